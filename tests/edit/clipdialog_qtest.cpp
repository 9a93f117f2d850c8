// The clip dialog with the real player on a 10 s file made at test time.
#include "edit/ui/clipdialog.h"
#include "engine_loader.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Drives the clip dialog with a real engine player on a ten-second clip made once per run,
// checking the start and end markers, the typed and player-set times, playback of the selection
// and what the dialog writes back into a task. Each test gets a fresh player, preview controller
// and dialog from init(). They are built in that order because each takes a pointer to the one
// before it, and cleanup() frees them in reverse. Most tests call showDialog() first so the file
// is open before they act. The expected marker places come from a track that starts at pixel 22
// with 399 steps of 25,063 µs, so a start time t sits at 22 + round(t / 25,063).
class ClipDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the 160x120 clip; initTestCase makes it once and every test opens the same file.
    QString m_file;
    // Held for the whole run; every player that init() makes comes from this library's engine.
    trelvane::EngineLibrary m_library;
    std::unique_ptr<trelvane::TFFPlayer> m_player;
    std::unique_ptr<QWidget> m_mainWindow;
    // The controller gets the player's raw pointer and the dialog gets the controller's, so these
    // members must outlive whatever uses them.
    std::unique_ptr<TPreviewController> m_preview;
    std::unique_ptr<TForm_clip> m_dialog;
    // The task the dialog edits; init() resets it and sets the source and the bitrates from which
    // the size estimate is computed.
    TTree m_task;

    // Each helper finds a control by object name; the cast yields null for a control of another
    // type, so text() needs a QLabel.
    QLineEdit *edit(const char *name) { return qobject_cast<QLineEdit *>(m_dialog->control(name)); }
    QPushButton *button(const char *name)
    {
        return qobject_cast<QPushButton *>(m_dialog->control(name));
    }
    QString text(const char *name)
    {
        return qobject_cast<QLabel *>(m_dialog->control(name))->text();
    }

    // Shows the dialog (not modal here) and waits until the file is open.
    void showDialog()
    {
        m_dialog->setTask(&m_task);
        m_dialog->show();
        // Spins the event loop for up to 5 s while the player opens the file.
        QVERIFY(QTest::qWaitFor([&] { return m_dialog->activated(); }, 5000));
        QVERIFY(m_dialog->isVisible());
    }

private slots:
    void initTestCase()
    {
        // SDL's dummy audio driver lets the player run without a sound device.
        qputenv("SDL_AUDIODRIVER", "dummy");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_library.Load((fixtures::ProgramDir() + "/LibAV").toStdString()));
        // A 10 s file, so the dialog's full range is 10,000,000 µs.
        m_file = fixtures::MakeLongClip(m_dir.path(), "ten.mp4", "160x120", 10, 0);
    }
    void init()
    {
        // A new player for every test, so no position, pause state or open file carries over from
        // the last one.
        m_player = m_library.engine()->CreatePlayer();
        m_mainWindow = std::make_unique<QWidget>();
        m_preview = std::make_unique<TPreviewController>(m_player.get(), PreviewWidgets {});
        m_dialog = std::make_unique<TForm_clip>(m_preview.get());
        m_task = TTree {};
        m_task.SourcePath = m_file;
        m_task.Video_Bitrate = 1000000;
        m_task.Audio_Bitrate = 128000;
    }
    void cleanup()
    {
        // Freed in reverse of creation: the dialog uses the controller, and the controller uses
        // the player.
        m_dialog.reset();
        m_preview.reset();
        m_player.reset();
    }

    void wholeTrackWithoutAClip()
    {
        showDialog();
        QCOMPARE(m_dialog->PlayerDuration, qint64(10000000));
        QCOMPARE(text("Label7"), QString("00:00:10.000"));
        // With no clip stored, the markers span the whole track, pixels 22 to 421, 399 steps
        // apart.
        QCOMPARE(m_dialog->startLeft(), 22);
        QCOMPARE(m_dialog->endLeft(), 421);
        QCOMPARE(m_dialog->StartTime, 0);
        QCOMPARE(m_dialog->EndTime, 10000137); // 399 steps of 25,063 µs
        QCOMPARE(edit("Edit2")->text(), QString("00:00:10.000"));
        QCOMPARE(m_task.ClipEnd, 10000137); // written as the edit changed
        // Setting start or end from the player position stays off before playback moves, and
        // play-selection stays off while the selection is the whole track.
        QVERIFY(!button("YCLButton1")->isEnabled());
        QVERIFY(!button("YCLButton2")->isEnabled());
        QVERIFY(button("YCLButton_play")->isEnabled());
        QVERIFY(!button("YCLButton_play1")->isEnabled());
        QVERIFY(m_player->IsPaused());
    }

    void typedTimes()
    {
        showDialog();
        struct Step
        {
            const char *edit;
            const char *typed;
            const char *shown;
            int startLeft, endLeft;
        };
        // A typed time becomes a marker at round(µs / 25,063) steps from pixel 22. For example, 8
        // s is 319.2, giving 341, and 12 s is 478.8, giving 501. A refused entry puts back the
        // field's previous text and leaves both markers where they were.
        const Step steps[] = {
            { "Edit1", "0:0:2.5", "00:00:02.500", 122, 421 }, // 99.75 -> position 100
            { "Edit1", "1:2", "00:00:02.500", 122, 421 }, // invalid: previous text
            { "Edit1", "a:b:c", "00:00:02.500", 122, 421 },
            { "Edit1", "0:0:-5", "00:00:02.500", 122, 421 }, // negative: refused
            { "Edit1", "0:-0.01:3", "00:00:02.500", 122, 421 }, // 2.4 s, but a field is negative
            { "Edit1", "0:0:11", "00:00:02.500", 122, 421 }, // not before the end
            { "Edit2", "0:0:1", "00:00:10.000", 122, 421 }, // not after the start
            { "Edit2", "0:0:8", "00:00:08.000", 122, 341 },
            { "Edit2", "0:0:12", "00:00:12.000", 122, 501 }, // not limited to the file
            { "Edit1", "0:0:12", "00:00:02.500", 122, 501 },
        };
        for (const Step &s : steps) {
            QLineEdit *e = edit(s.edit);
            e->clear();
            QTest::keyClicks(e, s.typed);
            // bsSkinButton1 and bsSkinButton2 are the small OK buttons beside Edit1 and Edit2; a
            // typed time takes effect only when one is clicked.
            QTest::mouseClick(
                button(QByteArray(s.edit) == "Edit1" ? "bsSkinButton1" : "bsSkinButton2"),
                Qt::LeftButton);
            QCOMPARE(e->text(), QString(s.shown));
            QCOMPARE(m_dialog->startLeft(), s.startLeft);
            QCOMPARE(m_dialog->endLeft(), s.endLeft);
        }
        QCOMPARE(m_task.ClipStart, 2500000);
        QCOMPARE(m_task.ClipEnd, 12000000);
        // Label3 shows the selection's length: 12 s minus 2.5 s.
        QCOMPARE(text("Label3"), QString("00:00:09.500"));
        QVERIFY(button("YCLButton_play1")->isEnabled());

        // Reset selects the whole track again.
        QTest::mouseClick(button("bsSkinButton3"), Qt::LeftButton);
        // Reset restores the whole-track end of 10,000,137 µs, which is 399 whole steps, not the
        // file's 10,000,000.
        QCOMPARE(m_dialog->startLeft(), 22);
        QCOMPARE(m_dialog->endLeft(), 421);
        QCOMPARE(m_task.ClipStart, 0);
        QCOMPARE(m_task.ClipEnd, 10000137);
        QVERIFY(!button("YCLButton_play1")->isEnabled());
    }

    // Enter in a time field applies the typed time as the small OK beside it does; the dialog
    // stays open. Enter elsewhere is still the dialog's OK.
    void enterInATimeFieldAppliesIt()
    {
        showDialog();
        // Counts finished() so the test can tell that Return in a time field left the dialog open.
        QSignalSpy closed(m_dialog.get(), &QDialog::finished);
        const struct
        {
            const char *edit;
            const char *typed;
            int startLeft, endLeft;
        } steps[] = { { "Edit1", "0:0:2.5", 122, 421 }, { "Edit2", "0:0:8", 122, 341 } };
        for (const auto &step : steps) {
            QLineEdit *e = edit(step.edit);
            e->setFocus();
            e->clear();
            QTest::keyClicks(e, step.typed);
            QTest::keyClick(e, Qt::Key_Return);
            QCOMPARE(closed.count(), 0);
            QVERIFY(m_dialog->isVisible());
            QCOMPARE(m_dialog->startLeft(), step.startLeft);
            QCOMPARE(m_dialog->endLeft(), step.endLeft);
        }
        QTest::keyClick(edit("Edit1"), Qt::Key_Enter); // the keypad's Enter too
        QCOMPARE(closed.count(), 0);
        // Both Return presses were applied, so 2.5 s and 8 s are now the task's clip.
        QCOMPARE(m_task.ClipStart, 2500000);
        QCOMPARE(m_task.ClipEnd, 8000000);
        // With OK focused, Return accepts and closes the dialog.
        button("Button_OK")->setFocus();
        QTest::keyClick(button("Button_OK"), Qt::Key_Return);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    }

    // Every caption fits its button and every label its text, in the default font and with
    // text a quarter larger; nothing overlaps the track.
    void captionsFitTheirButtons_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("125 % text") << 1.25;
    }
    void captionsFitTheirButtons()
    {
        QFETCH(double, scale);
        // The application font changes before the dialog is built, so its layout is made with the
        // larger text.
        const QFont before = QApplication::font();
        QFont big = before;
        big.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(big);
        // The destructor puts the font back even when a failing QVERIFY returns early from this
        // slot, so later tests keep the default font.
        struct Restore
        {
            QFont font;
            ~Restore() { QApplication::setFont(font); }
        } restore { before };
        // A separate dialog that is never shown; only its geometry is checked.
        TForm_clip dialog(m_preview.get());
        QCOMPARE(dialog.startLeft(), 22);
        QCOMPARE(dialog.endLeft(), 421);
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            // The caption with the style's padding: what the button needs to show it whole.
            const int needed = qMax(b->sizeHint().width(),
                                    b->fontMetrics().horizontalAdvance(b->text()) + 8);
            QVERIFY2(b->width() >= needed,
                     qPrintable(b->objectName() + ": " + QString::number(b->width())));
            QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(b->objectName()));
            QVERIFY2(dialog.rect().contains(b->geometry()), qPrintable(b->objectName()));
        }
        for (QLabel *l : dialog.findChildren<QLabel *>()) {
            // An empty label has no text that must fit.
            if (l->text().isEmpty())
                continue;
            QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()),
                     qPrintable(l->objectName()));
            QVERIFY2(dialog.rect().contains(l->geometry()), qPrintable(l->objectName()));
        }
        // The rows do not run into one another.
        QList<QWidget *> rows { dialog.control("bsSkinSlider2"), dialog.control("YCLButton_play"),
                                dialog.control("YCLButton_start"), dialog.control("Label3"),
                                dialog.control("Edit1"), dialog.control("Button_OK") };
        // Each row's bottom must lie above the next row's top, in the listed order from the slider
        // down to OK.
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY2(rows[i - 1]->geometry().bottom() < rows[i]->geometry().top(),
                     qPrintable(rows[i]->objectName()));
    }

    void draggingMarkers()
    {
        showDialog();
        // A press at x 500 and a move to 600 drag the start marker 100 pixels to 122, which is 100
        // × 25,063 = 2,506,300 µs.
        m_dialog->YCLButton_startMouseDown(500);
        m_dialog->YCLButton_startMouseMove(600); // start +100
        QCOMPARE(m_dialog->startLeft(), 122);
        QCOMPARE(m_dialog->StartTime, 100 * 25063);
        QCOMPARE(edit("Edit1")->text(), QString("00:00:02.506"));
        QVERIFY(button("YCLButton_play1")->isEnabled());
        // Releasing ends the drag, so the end move that follows finds nothing being dragged.
        m_dialog->YCLButton_startMouseUp();
        m_dialog->YCLButoon_endMouseMove(0); // not dragging: nothing
        QCOMPARE(m_dialog->endLeft(), 421);
        m_dialog->YCLButton_startMouseDown(600);
        // The press at 600 and the move to 300 pull the end 300 pixels left, from 421 to 121, past
        // the start at 122. It stops at 129, seven pixels right of the start, and its time is (129
        // − 22) × 25,063 µs.
        m_dialog->YCLButoon_endMouseMove(300); // end -300: into the start, kept 7 right
        QCOMPARE(m_dialog->endLeft(), 129);
        QCOMPARE(m_dialog->EndTime, 107 * 25063);
        QCOMPARE(m_task.ClipEnd, 107 * 25063);
        m_dialog->YCLButton_startMouseUp();
        // Cancel keeps the moved times in the task.
        m_dialog->reject();
        QCOMPARE(m_task.ClipStart, 100 * 25063);
        // ClipOn stays false; cancelling keeps the dragged times but does not switch the clip on.
        QCOMPARE(m_task.ClipOn, false);
    }

    void settingFromThePlayerPosition()
    {
        showDialog();
        // Label8 shows the player position. Waiting for it to leave zero means the seek has
        // landed, possibly up to 0.2 s before the requested 5 s.
        m_player->Seek(5000000, 0);
        QVERIFY(QTest::qWaitFor([&] { return text("Label8") != "00:00:00.000"; }, 5000));
        const qint64 p = m_player->Position();
        QVERIFY(p > 4800000 && p <= 5000000);
        QVERIFY(button("YCLButton2")->isEnabled());
        m_dialog->YCLButton2Click();
        QCOMPARE(m_dialog->EndTime, p);
        // The place of p in track steps: at p = 5,000,000 µs, 199.5 rounds to 200, so endLeft
        // would be 228.
        const int pos = qRound(double(p) / (10000000.0 / 399));
        QCOMPARE(m_dialog->endLeft(), 28 + pos); // 6 pixels right of the mapped place
        // The position now equals the end, so setting the start from it is refused.
        QVERIFY(!button("YCLButton1")->isEnabled());
        m_dialog->YCLButton1Click(); // position not before the end: nothing
        QCOMPARE(m_dialog->StartTime, 0);

        // Back near 2 s, before the end, so the start can be taken from the position.
        m_player->Seek(2000000, 0);
        QVERIFY(QTest::qWaitFor([&] { return m_player->Position() < 2100000; }, 5000));
        m_dialog->YCLButton1Click();
        QCOMPARE(m_dialog->StartTime, m_player->Position());
        QCOMPARE(m_dialog->startLeft(),
                 22 + qRound(double(m_player->Position()) / (10000000.0 / 399)));
    }

    void playSelectionPausesAtTheEndTime()
    {
        showDialog();
        // The end is set to 2 s first and then the start to 1 s. Each is applied through the slot
        // behind its small OK button.
        edit("Edit2")->setText("0:0:2");
        m_dialog->bsSkinButton2Click();
        edit("Edit1")->setText("0:0:1");
        m_dialog->bsSkinButton1Click();
        QVERIFY(button("YCLButton_play1")->isEnabled());
        QTest::mouseClick(button("YCLButton_play1"), Qt::LeftButton);
        QVERIFY(m_dialog->PlaySelection);
        QVERIFY(!button("YCLButton_play")->isEnabled());
        // The wait allows for reaching the end of the 10 s file as well; the range check below
        // tells a pause at 2 s apart from that.
        QVERIFY(QTest::qWaitFor([&] { return m_player->IsPaused(); }, 10000));
        // Paused by the dialog at the end time, not by the end of the 10 s file; how far past
        // the end time depends on how soon the position reached the window.
        const qint64 p = m_player->Position();
        QVERIFY2(p >= 2000000 && p < 9000000, QByteArray::number(p));
        QVERIFY(button("YCLButton_play")->isEnabled());
        QVERIFY(!button("YCLButton_pause")->isEnabled());

        // After Stop, Play opens the same file again and plays.
        QTest::mouseClick(button("YCLButton_stop"), Qt::LeftButton);
        // A stream index of -1 means Stop closed the file.
        QCOMPARE(m_player->VideoStreamIndex(), -1);
        QCOMPARE(text("Label8"), QString("00:00:00.000"));
        QVERIFY(!button("YCLButton1")->isEnabled() && !button("YCLButton2")->isEnabled());
        QTest::mouseClick(button("YCLButton_play"), Qt::LeftButton);
        QVERIFY(m_player->VideoStreamIndex() >= 0);
        QVERIFY(!m_player->IsPaused());
        QVERIFY(!m_dialog->PlaySelection);
        QVERIFY(QTest::qWaitFor([&] { return text("Label8") != "00:00:00.000"; }, 5000));
    }

    void storedClipIsShownAndOkAddsTheNode()
    {
        m_task.ClipOn = true;
        m_task.ClipStart = 4000000;
        m_task.ClipEnd = 4050000; // markers would be 2 pixels apart
        QString nodeName;
        QStringList nodeLines;
        bool changed = false;
        // Queued before ClipCommand, so it runs once the dialog's event loop spins. It checks the
        // stored clip and clicks OK while ClipCommand is still waiting.
        QTimer::singleShot(0, this, [&] {
            QVERIFY(QTest::qWaitFor([&] { return m_dialog->activated(); }, 5000));
            // 4,000,000 / 25,063 is 159.6, which rounds to 160. The end, 161.6, rounds to 162 and
            // is shown 6 pixels right of that.
            QCOMPARE(m_dialog->startLeft(), 22 + 160);
            QCOMPARE(m_dialog->endLeft(), 22 + 162 + 6);
            QCOMPARE(edit("Edit1")->text(), QString("00:00:04.000"));
            // 14 s lies past the file; the end field accepts it, as typedTimes showed.
            edit("Edit2")->setText("0:0:14");
            m_dialog->bsSkinButton2Click();
            QTest::mouseClick(button("Button_OK"), Qt::LeftButton);
        });
        changed = ClipCommand(&m_task,
                              *m_dialog,
                              m_preview.get(),
                              [&](const QString &name, const QStringList &lines) {
                                  nodeName = name;
                                  nodeLines = lines;
                              });
        QVERIFY(changed);
        QVERIFY(m_task.ClipOn);
        // 1,128,000 bit/s × 10 s ÷ 8 is 1,410,000 bytes.
        QCOMPARE(m_task.EstimateText, QString("1.41 MB")); // 10 s at 1,000 + 128 kbit/s
        QCOMPARE(nodeName, QString("Clip"));
        QCOMPARE(nodeLines,
                 QStringList({ "StartTime = 00:00:04.000",
                               "EndTime   = 00:00:14.000",
                               "TotalTime = 00:00:10.000" }));
        QVERIFY(m_player->IsPaused());
        QCOMPARE(m_player->VideoStreamIndex(), -1); // closing stopped the player
    }

    void refusalsAndFailures()
    {
        // A merged group: nothing happens, the dialog never shows.
        m_task.Merged = true;
        bool called = false;
        // For a merged task, ClipCommand returns false without showing the dialog or calling the
        // node callback.
        QVERIFY(!ClipCommand(
            &m_task, *m_dialog, m_preview.get(), [&](const QString &, const QStringList &) {
                called = true;
            }));
        QVERIFY(!m_dialog->isVisible());

        // A file that cannot be opened closes the dialog with Cancel; the clip is untouched.
        m_task = TTree {};
        m_task.SourcePath = m_dir.filePath("missing.avi");
        // A known value that shows the failed open wrote nothing back into the task.
        m_task.ClipStart = 123;
        QVERIFY(!ClipCommand(
            &m_task, *m_dialog, m_preview.get(), [&](const QString &, const QStringList &) {
                called = true;
            }));
        QVERIFY(!called);
        QCOMPARE(m_task.ClipStart, 123);
        QVERIFY(!m_task.ClipOn);
    }
};

QTEST_MAIN(ClipDialogTest)
#include "clipdialog_qtest.moc"
