// Crop as a person uses it in the program: a file with a red rectangle on blue is added, the crop
// button opens the dialog, the rectangle's edges are typed, OK adds the "Crop" node, and the
// conversion keeps exactly the rectangle; unchecking the node converts the whole picture again.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "convert/ui/convert_dialog.h"
#include "edit/ui/cropdialog.h"
#include "edit/ui/frameview.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/tasklist.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

class CropProgramTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_outDir, m_box, m_tone;

    static QAbstractButton *Button(QWidget &w, const char *name)
    {
        return w.findChild<QAbstractButton *>(QLatin1String(name));
    }

    void RunAndFinish(TForm1 &w, ProgramParts &parts)
    {
        w.taskList().Refresh();
        QAbstractButton *run = Button(w, "YCLButton_RUN");
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled());
        fixtures::FinishWhenDone(parts.convertDialog());
        run->click();
    }

    // The output's middle frame as RGB24, with its size from ffprobe.
    static QByteArray Frame(const QString &file, int &w, int &h)
    {
        return fixtures::DecodeFrameRgb24(file, 0.5, &w, &h);
    }

    // Pixels that are clearly blue (the source's background) and clearly red (its rectangle).
    static void Count(const QByteArray &rgb, int &blue, int &red)
    {
        blue = red = 0;
        const auto *p = reinterpret_cast<const uint8_t *>(rgb.constData());
        for (qsizetype i = 0; i + 2 < rgb.size(); i += 3) {
            blue += p[i + 2] > 150 && p[i] < 90 && p[i + 1] < 90;
            red += p[i] > 150 && p[i + 1] < 90 && p[i + 2] < 90;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_box = m_media.filePath("box.mkv");
        // A red 160 x 60 rectangle at (80, 90) on blue, 320 x 240, lossless.
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           "color=c=blue:s=320x240:r=25:d=1",
                           "-vf",
                           "drawbox=x=80:y=90:w=160:h=60:color=red:t=fill",
                           "-pix_fmt",
                           "yuv444p",
                           "-c:v",
                           "ffv1",
                           m_box });
        m_tone = fixtures::MakeClip(m_media.path(), "tone.mp3", "", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_outDir = m_data->filePath("out");
        fixtures::StartProgramData(m_data->path(), m_outDir);
    }

    void cleanup()
    {
        fixtures::EndProgramData();
    }

    // The crop commands follow the selected task: on for a video, off for an audio file.
    void commandsFollowTheSelection()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_box, m_tone });
        TaskList &list = w.taskList();
        auto tasks = list.TopLevelTasks();
        QCOMPARE(int(tasks.size()), 2);
        list.Select(tasks[0]);
        list.Refresh();
        QTRY_VERIFY(Button(w, "Button_Crop")->isEnabled());
        QVERIFY(w.action("Crop1")->isEnabled());
        w.preparePopup(tasks[0]);
        QVERIFY(w.action("AddCrop1")->isEnabled());

        list.Select(tasks[1]);
        list.Refresh();
        QTRY_VERIFY(!Button(w, "Button_Crop")->isEnabled());
        QVERIFY(!w.action("Crop1")->isEnabled());
        w.preparePopup(tasks[1]);
        QVERIFY(!w.action("AddCrop1")->isEnabled());
    }

    void croppedConversionShowsTheRectangleAlone()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_box });
        TaskList &list = w.taskList();
        TaskNode *task = list.TopLevelTasks().front();
        list.Select(task);
        list.Refresh();
        QTRY_VERIFY(Button(w, "Button_Crop")->isEnabled());

        // The dialog: edges typed, OK.
        TForm_crop *dialog = parts.cropDialog();
        QVERIFY(dialog);
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (acted || !dialog->isVisible() || !dialog->activated())
                return;
            acted = true;
            dialog->findChild<QCheckBox *>("PREVIEW_CHECK")->setChecked(false);
            dialog->PREVIEW_CHECKClick();
            const std::pair<const char *, int> edges[]
                = { { "edit1", 80 }, { "edit2", 240 }, { "edit3", 90 }, { "edit4", 150 } };
            for (const auto &[name, value] : edges)
                dialog->findChild<QSpinBox *>(name)->setValue(value);
            Button(*dialog, "Button_OK")->click();
        });
        poll.start();
        Button(w, "Button_Crop")->click();
        QVERIFY(acted);
        QVERIFY(task->rec.CropOn);

        // One "Crop" node with its five lines.
        TaskNode *node = nullptr;
        for (int i = 0; i < task->childCount(); ++i)
            if (task->child(i)->rec.NameText == "Crop") {
                QVERIFY2(!node, "a single Crop node");
                node = task->child(i);
            }
        QVERIFY(node);
        QVERIFY(list.IsChecked(node));
        QCOMPARE(node->childCount(), 5);
        QCOMPARE(node->child(4)->rec.NameText, QString("Cropped area size = 160 X 60"));

        RunAndFinish(w, parts);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        const QString first = m_outDir + "/box_(new)" + task->rec.Extension;
        int width = 0, height = 0, blue = 0, red = 0;
        QByteArray rgb = Frame(first, width, height);
        // The first profile's picture size (320 x 240), whatever the task says.
        QCOMPARE(width, 320);
        QCOMPARE(height, 240);
        QCOMPARE(rgb.size(), qsizetype(width) * height * 3);
        Count(rgb, blue, red);
        QCOMPARE(blue, 0); // nothing of the surroundings
        QVERIFY2(red > width * height / 4, "the rectangle fills the picture between its bars");

        // Unchecking the node turns the crop off: the whole picture comes back.
        list.SetChecked(node, false);
        QVERIFY(!task->rec.CropOn);
        task->rec.StateText = QStringLiteral("Ready"); // as after a panel change
        RunAndFinish(w, parts);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        rgb = Frame(m_outDir + "/box_(new_1)" + task->rec.Extension, width, height);
        Count(rgb, blue, red);
        QVERIFY2(blue > width * height / 2, "the blue surroundings are back");
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
    }

    // Edges typed with the keyboard while the dialog's preview plays (Enter and Tab take them)
    // reach the converted file: four coloured quarters inside a blue surround, cropped to exactly
    // the quarters, fill the output frame; each quarter sits where the rectangle puts it and
    // nothing of the surround shows.
    void edgesTypedWhileThePreviewPlaysReachTheFile()
    {
        // 320 x 240, blue; the 160 x 120 rectangle at (80, 60) holds red, green, yellow and
        // magenta quarters of 80 x 60.
        const QString quarters = m_media.filePath("quarters.mkv");
        fixtures::Ffmpeg({ "-f", "lavfi", "-i", "color=c=blue:s=320x240:r=25:d=1", "-vf",
                           "drawbox=x=80:y=60:w=80:h=60:color=red:t=fill,"
                           "drawbox=x=160:y=60:w=80:h=60:color=lime:t=fill,"
                           "drawbox=x=80:y=120:w=80:h=60:color=yellow:t=fill,"
                           "drawbox=x=160:y=120:w=80:h=60:color=magenta:t=fill",
                           "-pix_fmt", "yuv444p", "-c:v", "ffv1", quarters });
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ quarters });
        TaskList &list = w.taskList();
        TaskNode *task = list.TopLevelTasks().front();
        list.Select(task);
        list.Refresh();
        QTRY_VERIFY(Button(w, "Button_Crop")->isEnabled());

        TForm_crop *dialog = parts.cropDialog();
        QVERIFY(dialog);
        struct Typed
        {
            const char *box;
            int value;
            Qt::Key key;
        };
        const Typed typed[] = { { "edit1", 80, Qt::Key_Return },
                                { "edit2", 240, Qt::Key_Tab },
                                { "edit3", 60, Qt::Key_Enter },
                                { "edit4", 180, Qt::Key_Return } };
        bool acted = false, played = false;
        QString shown;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (acted || !dialog->isVisible() || !dialog->activated())
                return;
            acted = true;
            auto *preview = dialog->findChild<QCheckBox *>("PREVIEW_CHECK");
            if (!preview->isChecked())
                preview->click();
            played = dialog->timer()->isActive();
            QSignalSpy ticks(dialog->timer(), &QTimer::timeout);
            for (const Typed &t : typed) {
                auto *box = dialog->findChild<QSpinBox *>(t.box);
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, QString::number(t.value));
                // The preview's refreshes pass between the digits and the key that takes them.
                const int seen = ticks.count();
                if (!QTest::qWaitFor([&] { return ticks.count() >= seen + 2; }, 10000))
                    played = false;
                QTest::keyClick(box, t.key);
            }
            played = played && dialog->timer()->isActive();
            for (const Typed &t : typed)
                shown += QString::number(dialog->findChild<QSpinBox *>(t.box)->value()) + ' ';
            Button(*dialog, "Button_OK")->click();
        });
        poll.start();
        Button(w, "Button_Crop")->click();
        QVERIFY(acted);
        QVERIFY2(played, "the preview played while the edges were typed");
        QCOMPARE(shown, QStringLiteral("80 240 60 180 "));
        QVERIFY(task->rec.CropOn);
        QCOMPARE((QList<int> { task->rec.CropLeft, task->rec.CropRight, task->rec.CropTop,
                               task->rec.CropBottom }),
                 (QList<int> { 80, 240, 60, 180 }));

        RunAndFinish(w, parts);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        int width = 0, height = 0;
        const QByteArray rgb
            = Frame(m_outDir + "/quarters_(new)" + task->rec.Extension, width, height);
        // The first profile's 320 x 240: the 4:3 rectangle fills it, twice its size.
        QCOMPARE(width, 320);
        QCOMPARE(height, 240);
        QCOMPARE(rgb.size(), qsizetype(width) * height * 3);
        const auto *px = reinterpret_cast<const uint8_t *>(rgb.constData());
        // The colour of a decoded pixel, by which channels are clearly on.
        auto colour = [&](int x, int y) {
            const uint8_t *p = px + (y * width + x) * 3;
            const int r = p[0] > 150, g = p[1] > 150, b = p[2] > 150;
            const int off = (p[0] < 100) + (p[1] < 100) + (p[2] < 100);
            if (r + g + b + off != 3)
                return 'm'; // mixed: an edge
            return "kBGCRMYW"[r * 4 + g * 2 + b];
        };
        int blue = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                blue += colour(x, y) == 'B';
        QCOMPARE(blue, 0); // nothing of the surround
        // Where the quarters meet: at the middle of the frame, where the rectangle's middle
        // lands (the scaler and the encoder blend a pixel or two across a colour edge).
        auto firstOf = [&](char want, int x, int y, int dx, int dy) {
            for (; x < width && y < height; x += dx, y += dy)
                if (colour(x, y) == want)
                    return dx ? x : y;
            return -1;
        };
        QVERIFY(qAbs(firstOf('G', 0, 60, 1, 0) - 160) <= 2);
        QVERIFY(qAbs(firstOf('M', 0, 180, 1, 0) - 160) <= 2);
        QVERIFY(qAbs(firstOf('Y', 80, 0, 0, 1) - 120) <= 2);
        QVERIFY(qAbs(firstOf('M', 240, 0, 0, 1) - 120) <= 2);
        // Each quarter fills its quarter of the frame, away from the edges.
        const struct
        {
            int x0, y0;
            char want;
        } quarter[] = { { 0, 0, 'R' }, { 160, 0, 'G' }, { 0, 120, 'Y' }, { 160, 120, 'M' } };
        for (const auto &q : quarter) {
            int right = 0, all = 0;
            for (int y = q.y0 + 4; y < q.y0 + 116; ++y)
                for (int x = q.x0 + 4; x < q.x0 + 156; ++x, ++all)
                    right += colour(x, y) == q.want;
            QVERIFY2(right == all,
                     qPrintable(QString("quarter %1: %2 of %3 pixels").arg(q.want).arg(right).arg(all)));
        }
    }
};

QTEST_MAIN(CropProgramTest)
#include "crop_program_qtest.moc"
