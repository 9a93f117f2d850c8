// The crop dialog with the real engine probe on files made at test time.
#include "edit/ui/cropdialog.h"
#include "edit/ui/frameview.h"
#include "engine_loader.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace crop {
char *toString(const Rect &r)
{
    return qstrdup(QByteArray::number(r.left) + "," + QByteArray::number(r.top) + "-"
                   + QByteArray::number(r.right) + "," + QByteArray::number(r.bottom));
}
char *toString(const Band &b)
{
    return qstrdup(QByteArray::number(b.left) + "," + QByteArray::number(b.top) + "-"
                   + QByteArray::number(b.right) + "," + QByteArray::number(b.bottom));
}
} // namespace crop

Q_DECLARE_METATYPE(crop::Rect)
Q_DECLARE_METATYPE(crop::Band)

class CropDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file; // 640 x 480, 1 s at 10 fps: every frame shows its own number
    QString m_messages;
    trelvane::EngineLibrary m_library;
    std::unique_ptr<TForm_crop> m_dialog;
    TTree m_task;

    QSpinBox *box(const char *name) { return qobject_cast<QSpinBox *>(m_dialog->control(name)); }
    QPushButton *button(const char *name)
    {
        return qobject_cast<QPushButton *>(m_dialog->control(name));
    }
    QCheckBox *previewCheck()
    {
        return qobject_cast<QCheckBox *>(m_dialog->control("PREVIEW_CHECK"));
    }
    crop::Rect boxes()
    {
        return { box("edit1")->value(),
                 box("edit3")->value(),
                 box("edit2")->value(),
                 box("edit4")->value() };
    }
    // Types a number into a box and presses Enter, as a person does.
    void type(const char *name, int value)
    {
        QSpinBox *b = box(name);
        b->setFocus();
        b->selectAll();
        QTest::keyClicks(b, QString::number(value));
        QTest::keyClick(b, Qt::Key_Return);
    }

    // Shows the dialog (not modal here) and waits until its file is open.
    void showDialog(bool preview = true)
    {
        previewCheck()->setChecked(preview);
        m_dialog->setTask(&m_task);
        m_dialog->show();
        QVERIFY(QTest::qWaitFor([&] { return m_dialog->activated(); }, 5000));
        QVERIFY(m_dialog->isVisible());
    }

    QStringList messages()
    {
        QFile f(m_messages);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Runs CropCommand with the dialog modal; act() runs once the dialog shows its file.
    bool runCommand(const std::function<void()> &act,
                    QStringList *lines = nullptr,
                    QString *node = nullptr)
    {
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!acted && m_dialog->isVisible() && m_dialog->activated()) {
                acted = true;
                act();
                if (m_dialog->isVisible())
                    m_dialog->reject(); // act() failed before it closed the dialog
            }
        });
        poll.start();
        auto addEditNode = [&](const QString &name, const QStringList &l) {
            if (node)
                *node = name;
            if (lines)
                *lines = l;
        };
        return CropCommand(&m_task, *m_dialog, nullptr, addEditNode);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_library.Load((fixtures::ProgramDir() + "/LibAV").toStdString()));
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=640x480:rate=10:duration=1",
                           "-c:v",
                           "mpeg4",
                           "-q:v",
                           "3",
                           m_dir.filePath("src.avi") });
        m_file = m_dir.filePath("src.avi");
        m_messages = m_dir.filePath("messages.txt");
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(m_messages));
    }
    void init()
    {
        QFile::remove(m_messages);
        m_dialog = std::make_unique<TForm_crop>(m_library.engine());
        m_task = TTree {};
        m_task.SourcePath = m_file;
        m_task.HasVideo = true;
        m_task.SourceWidth = 640;
        m_task.SourceHeight = 480;
    }
    void cleanup() { m_dialog.reset(); }

    // A phone's clip turned by its display matrix: the dialog shows it upright and its edges
    // count in the upright picture's pixels (the task's size comes from the probe, as when the
    // file is added).
    void turnedClipIsShownUpright()
    {
        const QString file
            = fixtures::MakeOrientedClip(m_dir.path(), "phone90.mp4", 90, false, "320x180", 0.4);
        auto probe = m_library.engine()->CreateProbe();
        QVERIFY(probe->LoadFile(file.toStdString()));
        int w = 0, h = 0;
        probe->FirstVideoSize(w, h);
        probe->Close();
        QCOMPARE(QSize(w, h), QSize(180, 320));
        m_task.SourcePath = file;
        m_task.SourceWidth = w;
        m_task.SourceHeight = h;
        showDialog(false);
        QCOMPARE(boxes(), (crop::Rect { 0, 0, 180, 320 }));
        QCOMPARE(box("edit_x")->value(), 180);
        QCOMPARE(box("edit_y")->value(), 320);
        const QImage frame
            = m_dialog->rightPicture()->frame().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(frame.size(), QSize(180, 320));
        QCOMPARE(fixtures::MarkerCornersOfRgb(frame.constBits(), frame.width(), frame.height(),
                                              int(frame.bytesPerLine())),
                 fixtures::ExpectedMarkerCorners(90, false));
        if (!qEnvironmentVariableIsEmpty("TRELVANE_SHOT_DIR"))
            m_dialog->grab().save(qEnvironmentVariable("TRELVANE_SHOT_DIR") + "/crop_turned.png");
    }

    void controlsAndNames()
    {
        QCOMPARE(m_dialog->windowTitle(), QString("Crop"));
        const char *names[] = { "Image32",       "Image",          "edit1",     "edit2",
                                "edit3",         "edit4",          "edit_x",    "edit_y",
                                "PREVIEW_CHECK", "bsSkinButton14", "Button_OK", "button_cancel" };
        for (const char *n : names) {
            QWidget *w = m_dialog->control(n);
            QVERIFY2(w, n);
            QVERIFY2(!w->accessibleName().isEmpty() || qobject_cast<QAbstractButton *>(w), n);
        }
        QCOMPARE(m_dialog->leftPicture()->size(), QSize(280, 209));
        QCOMPARE(m_dialog->rightPicture()->size(), QSize(280, 209));
        QCOMPARE(button("bsSkinButton14")->text(), QString("Default"));
        QVERIFY(previewCheck()->isChecked());
        QCOMPARE(m_dialog->timer()->interval(), 50);
        QVERIFY(!m_dialog->timer()->isActive());
        QVERIFY(box("edit_x")->isReadOnly());
    }

    // The first opening selects the whole frame; the boxes' maxima follow the source.
    void firstOpeningSelectsTheWholeFrame()
    {
        showDialog(false);
        QCOMPARE(boxes(), (crop::Rect { 0, 0, 640, 480 }));
        QCOMPARE(box("edit_x")->value(), 640);
        QCOMPARE(box("edit_y")->value(), 480);
        QCOMPARE(box("edit1")->maximum(), 640);
        QCOMPARE(box("edit2")->maximum(), 640);
        QCOMPARE(box("edit3")->maximum(), 480);
        QCOMPARE(box("edit4")->maximum(), 480);
        QCOMPARE(m_dialog->leftPicture()->band(), (crop::Band { 0, 0, 279, 209 })); // clamped
        QCOMPARE(m_dialog->rightPicture()->frame().size(), QSize(640, 480));
        QVERIFY(!m_dialog->timer()->isActive());
    }

    // Typed edges, then arrow keys: every step moves the typed edges by exactly one source
    // pixel and leaves the other axis's edges as typed.
    void arrowStepsMoveTypedEdgesByOnePixel()
    {
        showDialog(false);
        type("edit2", 360);
        type("edit1", 200);
        type("edit4", 180);
        type("edit3", 100);
        QCOMPARE(boxes(), (crop::Rect { 200, 100, 360, 180 }));
        FrameView *view = m_dialog->leftPicture();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(boxes(), (crop::Rect { 201, 100, 361, 180 }));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(boxes(), (crop::Rect { 201, 101, 361, 181 }));
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(boxes(), (crop::Rect { 191, 101, 351, 181 }));
        QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(boxes(), (crop::Rect { 191, 101, 351, 180 }));
        QCOMPARE(box("edit_x")->value(), 160);
        QCOMPARE(m_dialog->rightPicture()->frame().size(), QSize(160, 79));
    }

    void typedEdgesKeepTheirDistance()
    {
        showDialog(false);
        type("edit2", 305);
        QCOMPARE(box("edit2")->value(), 305);
        type("edit1", 300); // within 10 pixels of Right: 20 pixels from it
        QCOMPARE(box("edit1")->value(), 285);
        QCOMPARE(box("edit_x")->value(), 20);
        type("edit3", 100);
        type("edit4", 105); // within 10 pixels of Top
        QCOMPARE(box("edit4")->value(), 120);
        QCOMPARE(boxes(), (crop::Rect { 285, 100, 305, 120 }));
        QCOMPARE(box("edit_y")->value(), 20);
        // The band went there, and the right picture shows that part alone.
        const crop::Rect fromBand = m_dialog->leftPicture()->sourceRect();
        QVERIFY(std::abs(fromBand.left - 285) <= 3 && std::abs(fromBand.right - 305) <= 3);
        QCOMPARE(m_dialog->rightPicture()->frame().size(), QSize(20, 20));
    }

    void draggingTheBandUpdatesTheBoxes()
    {
        showDialog(false);
        FrameView *view = m_dialog->leftPicture();
        const QPointF from(278, 208), to(139, 104);
        QMouseEvent press(QEvent::MouseButtonPress,
                          from,
                          view->mapToGlobal(from),
                          Qt::LeftButton,
                          Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        QMouseEvent move(QEvent::MouseMove,
                         to,
                         view->mapToGlobal(to),
                         Qt::NoButton,
                         Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        QMouseEvent release(QEvent::MouseButtonRelease,
                            to,
                            view->mapToGlobal(to),
                            Qt::LeftButton,
                            Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
        QCOMPARE(boxes(), (crop::Rect { 0, 0, 321, 241 }));
        QCOMPARE(m_dialog->rightPicture()->frame().size(), QSize(321, 241));
        // The arrow keys move it on, by source pixels (ten with Shift).
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(boxes(), (crop::Rect { 10, 0, 331, 241 }));

    }

    // "Default" selects the whole frame again, and the boxes follow at once so that OK stores
    // what the band shows.
    void defaultSelectsTheWholeFrame()
    {
        showDialog(false);
        type("edit1", 100);
        QCOMPARE(box("edit1")->value(), 100);
        QTest::mouseClick(button("bsSkinButton14"), Qt::LeftButton);
        QCOMPARE(boxes(), (crop::Rect { 0, 0, 640, 480 }));
        QCOMPARE(m_dialog->leftPicture()->band(), (crop::Band { 0, 0, 279, 209 }));
    }

    // With "Preview" the dialog plays two frames per tick and starts again after the end.
    void previewPlaysAndLoops()
    {
        showDialog(true);
        QVERIFY(m_dialog->timer()->isActive());
        QList<quint64> seen; // a checksum of the left picture after each tick
        bool repeated = false;
        connect(m_dialog->timer(), &QTimer::timeout, this, [&] {
            const QImage &f = m_dialog->leftPicture()->frame();
            const quint64 sum = qHashBits(f.constBits(), size_t(f.sizeInBytes()));
            if (!seen.isEmpty() && seen.last() == sum)
                return; // the tick that rewound shows the same picture once more
            if (seen.contains(sum) && seen.size() >= 4)
                repeated = true;
            seen << sum;
        });
        QVERIFY(QTest::qWaitFor([&] { return repeated; }, 20000));
        QVERIFY(seen.size() >= 5); // 10 frames, every second one shown: 5 pictures per pass
        // While it plays, typed edges hold and the right picture shows the kept part.
        type("edit1", 200);
        QVERIFY(QTest::qWaitFor([&] { return m_dialog->rightPicture()->frame().width() == 440; },
                                5000));
        QCOMPARE(box("edit1")->value(), 200);
        previewCheck()->click();
        QVERIFY(!m_dialog->timer()->isActive());
        previewCheck()->click();
        QVERIFY(m_dialog->timer()->isActive());
        m_dialog->reject();
        QVERIFY(!m_dialog->timer()->isActive());
    }

    // OK writes the task; the command switches the crop on and rebuilds the "Crop" node; the
    // next opening shows the band where it was left.
    void okAddsTheCropNodeAndTheBandComesBack()
    {
        QStringList lines;
        QString node;
        crop::Band band;
        const bool changed = runCommand(
            [&] {
                type("edit1", 10);
                type("edit2", 630);
                type("edit3", 12);
                type("edit4", 470);
                band = m_dialog->leftPicture()->band();
                QTest::mouseClick(button("Button_OK"), Qt::LeftButton);
            },
            &lines,
            &node);
        QVERIFY(changed);
        QVERIFY(m_task.CropOn);
        QCOMPARE(node, QString("Crop"));
        QCOMPARE(lines,
                 (QStringList { "Left = 10",
                                "Right   = 630",
                                "Top = 12",
                                "Bottom = 470",
                                "Cropped area size = 620 X 458" }));
        QCOMPARE(m_task.CropLeft, 10);
        QCOMPARE(m_task.CropRight, 630);
        QCOMPARE(m_task.CropTop, 12);
        QCOMPARE(m_task.CropBottom, 470);
        QCOMPARE(m_task.CropViewLeft, 10);
        QCOMPARE(m_task.CropViewBottom, 470);
        QCOMPARE(m_task.CropScaleX, 640.0 / 279);
        QCOMPARE(m_task.CropScaleY, 480.0 / 209);
        const crop::Rect rounded = crop::RoundBand(band);
        QCOMPARE(m_task.CropBandLeft, rounded.left);
        QCOMPARE(m_task.CropBandTop, rounded.top);
        QCOMPARE(m_task.CropBandRight, rounded.right);
        QCOMPARE(m_task.CropBandBottom, rounded.bottom);
        QVERIFY(!m_dialog->isVisible());

        // Opening again: the band where it was, the boxes from it.
        showDialog(false);
        QCOMPARE(crop::RoundBand(m_dialog->leftPicture()->band()), rounded);
        const crop::Rect again = boxes();
        QVERIFY(std::abs(again.left - 10) <= 2 && std::abs(again.right - 630) <= 2);
        QVERIFY(std::abs(again.top - 12) <= 2 && std::abs(again.bottom - 470) <= 2);
        m_dialog->reject();
    }

    void cancelChangesNothing()
    {
        m_task.CropLeft = 7;
        const bool changed = runCommand([&] {
            type("edit1", 100);
            QTest::mouseClick(button("button_cancel"), Qt::LeftButton);
        });
        QVERIFY(!changed);
        QVERIFY(!m_task.CropOn);
        QCOMPARE(m_task.CropLeft, 7);
        QVERIFY(!m_dialog->timer()->isActive());
        QVERIFY(messages().isEmpty());
    }

    // Less than 2 x 2 pixels kept (once made even): OK says so and the dialog stays open; the
    // task is not touched and gets no node.
    void tooSmallACropIsRefused_data()
    {
        QTest::addColumn<crop::Band>("band");
        QTest::newRow("no width") << crop::Band { 100, 50, 100, 150 };
        QTest::newRow("no height") << crop::Band { 60, 80, 200, 80 };
    }
    void tooSmallACropIsRefused()
    {
        QFETCH(crop::Band, band);
        QString node;
        bool stayedOpen = false;
        const bool changed = runCommand(
            [&] {
                previewCheck()->click(); // the band's changes then show at once
                FrameView *view = m_dialog->leftPicture();
                view->setBand(band);
                m_dialog->BandResized();
                QVERIFY(box("edit_x")->value() < 2 || box("edit_y")->value() < 2);
                QTest::mouseClick(button("Button_OK"), Qt::LeftButton);
                stayedOpen = m_dialog->isVisible();
            },
            nullptr,
            &node);
        QVERIFY(stayedOpen);
        QVERIFY(!changed);
        QVERIFY(!m_task.CropOn);
        QVERIFY(node.isEmpty());
        QCOMPARE(m_task.CropViewLeft, 0); // nothing stored
        QCOMPARE(m_task.CropViewRight, 0);
        QCOMPARE(messages().size(), 1);
        QVERIFY(messages().front().startsWith("warning: The cropped area is too small"));
    }

    // Typing into a box while the preview plays: the 50 ms refreshes leave the box alone, so
    // every typed digit stays; Enter or Tab takes the number and the band follows.
    void typingWhilePreviewPlays_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("key");
        QTest::newRow("Left, Enter") << "edit1" << 101 << int(Qt::Key_Return);
        QTest::newRow("Right, Tab") << "edit2" << 517 << int(Qt::Key_Tab);
        QTest::newRow("Bottom, Enter") << "edit4" << 333 << int(Qt::Key_Enter);
    }
    void typingWhilePreviewPlays()
    {
        QFETCH(QString, edit);
        QFETCH(int, value);
        QFETCH(int, key);
        showDialog(true);
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        QVERIFY(m_dialog->timer()->isActive());
        QSpinBox *b = box(edit.toLatin1().constData());
        b->setFocus();
        b->selectAll();
        QSignalSpy ticks(m_dialog->timer(), &QTimer::timeout);
        QString typed;
        for (const QChar digit : QString::number(value)) {
            QTest::keyClicks(b, QString(digit));
            typed += digit;
            // Slower than a tick: several refreshes pass between two keys.
            const int seen = ticks.count();
            QTRY_VERIFY(ticks.count() >= seen + 3);
            QCOMPARE(b->text(), typed);
        }
        const crop::Rect before = boxes();
        QTest::keyClick(b, Qt::Key(key));
        crop::Rect want = before;
        if (edit == "edit1")
            want.left = value;
        else if (edit == "edit2")
            want.right = value;
        else
            want.bottom = value;
        QCOMPARE(boxes(), want);
        // The band moved there, and the kept part follows at the next refreshes.
        const crop::Rect fromBand = m_dialog->leftPicture()->sourceRect();
        QVERIFY(std::abs(fromBand.left - want.left) <= 3);
        QVERIFY(std::abs(fromBand.right - want.right) <= 3);
        QVERIFY(std::abs(fromBand.bottom - want.bottom) <= 3);
        QTRY_COMPARE(m_dialog->rightPicture()->frame().size(), QSize(want.width(), want.height()));
        const int seen = ticks.count();
        QTRY_VERIFY(ticks.count() >= seen + 3);
        QCOMPARE(boxes(), want); // still exactly as typed
        m_dialog->reject();
    }

    // The rectangle confirmed with OK comes back exactly when the dialog opens again (also
    // while the preview plays), and OK without a change keeps it.
    void reopeningReturnsTheConfirmedNumbers_data()
    {
        QTest::addColumn<crop::Rect>("typed"); // left, top, right, bottom
        QTest::newRow("100/600/50/350") << crop::Rect { 100, 50, 600, 350 };
        QTest::newRow("odd edges") << crop::Rect { 11, 13, 631, 467 };
        QTest::newRow("one pixel from the corner") << crop::Rect { 1, 1, 639, 479 };
    }
    void reopeningReturnsTheConfirmedNumbers()
    {
        QFETCH(crop::Rect, typed);
        previewCheck()->setChecked(false);
        QVERIFY(runCommand([&] {
            type("edit1", typed.left);
            type("edit2", typed.right);
            type("edit3", typed.top);
            type("edit4", typed.bottom);
            QTest::mouseClick(button("Button_OK"), Qt::LeftButton);
        }));
        const crop::Rect stored { m_task.CropLeft, m_task.CropTop, m_task.CropRight,
                                  m_task.CropBottom };
        QCOMPARE(stored, typed);
        for (bool preview : { false, true }) {
            previewCheck()->setChecked(preview);
            QStringList lines;
            QVERIFY(runCommand(
                [&] {
                    QCOMPARE(boxes(), typed);
                    if (preview) {
                        QSignalSpy ticks(m_dialog->timer(), &QTimer::timeout);
                        QTRY_VERIFY(ticks.count() >= 3);
                        QCOMPARE(boxes(), typed);
                    }
                    QTest::mouseClick(button("Button_OK"), Qt::LeftButton);
                },
                &lines));
            QCOMPARE((crop::Rect { m_task.CropLeft, m_task.CropTop, m_task.CropRight,
                                   m_task.CropBottom }),
                     typed);
            QCOMPARE(m_task.CropViewLeft, typed.left);
            QCOMPARE(m_task.CropViewBottom, typed.bottom);
            QCOMPARE(lines.last(),
                     QString("Cropped area size = %1 X %2").arg(typed.width()).arg(typed.height()));
        }
    }

    void mergedGroupsAndFilesWithoutPictureAreRefused()
    {
        m_task.Merged = true;
        QVERIFY(!runCommand([] {}));
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(messages().isEmpty());

        // Not a media file: the dialog closes at once and says why.
        m_task.Merged = false;
        const QString junk = m_dir.filePath("junk.avi");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a video");
        f.close();
        m_task.SourcePath = junk;
        QVERIFY(!runCommand([] {}));
        QVERIFY(m_dialog->failedToOpen());
        QVERIFY(!m_task.CropOn);
        QCOMPARE(messages().size(), 1);
        QVERIFY(messages().front().startsWith("warning:", Qt::CaseInsensitive));

        // An audio file has no picture either.
        m_task.SourcePath = fixtures::MakeClip(m_dir.path(), "tone.wav", "", 0.5, 1);
        QVERIFY(!runCommand([] {}));
        QVERIFY(m_dialog->failedToOpen());
    }
};

QTEST_MAIN(CropDialogTest)
#include "cropdialog_qtest.moc"
