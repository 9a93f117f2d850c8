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
};

QTEST_MAIN(CropProgramTest)
#include "crop_program_qtest.moc"
