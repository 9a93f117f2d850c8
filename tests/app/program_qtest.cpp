// The whole program as a person uses it: the main window with its parts wired, files added,
// a profile chosen, a clip set, the conversion started from the run button, and the results
// checked with ffprobe.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "convert/ui/convert_dialog.h"
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilebar.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/ui/profileui.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/ui/preferences_dialog.h"
#include "support/media_fixtures.h"
#include "tasks/tasklist.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

class ProgramTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_outDir;
    QString m_clipA, m_clipB, m_clipC, m_tone;

    // Presses "Finish" once the run's dialog shows it.
    void FinishWhenDone(TForm_Convert *dialog)
    {
        auto *poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [dialog, poll] {
            if (dialog->StateCaption() == QLatin1String("Finish")) {
                poll->stop();
                poll->deleteLater();
                dialog->Button_SP->click();
            }
        });
        poll->start(50);
    }

    static QAbstractButton *Button(TForm1 &w, const char *name)
    {
        return qobject_cast<QAbstractButton *>(w.control(QLatin1String(name)));
    }

    // The run button as a person presses it: enabled once the list has repainted.
    void RunAndFinish(TForm1 &w, ProgramParts &parts)
    {
        w.taskList().Refresh();
        QAbstractButton *run = Button(w, "YCLButton_RUN");
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled());
        FinishWhenDone(parts.convertDialog());
        run->click();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_clipA = fixtures::MakeClip(m_media.path(), "a.mp4", "320x180", 2.0);
        m_clipB = fixtures::MakeClip(m_media.path(), "b.mkv", "160x120", 1.0);
        m_clipC = fixtures::MakeClip(m_media.path(), "c.avi", "160x120", 1.0);
        m_tone = fixtures::MakeClip(m_media.path(), "tone.mp3", "", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        Paths::SetDataDirForTesting(m_data->path());
        m_outDir = m_data->filePath("out");
        QDir().mkpath(m_outDir);
        IniFile setup(Paths::SetupIni());
        setup.WriteString("Setup", "OutputDir", m_outDir);
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(m_data->filePath("messages.txt")));
    }

    void cleanup()
    {
        qunsetenv("TRELVANE_MESSAGE_LOG");
        Paths::SetDataDirForTesting({});
    }

    // Four checked tasks: one already "Done", one without a profile (an audio file under a
    // video profile); the run converts the other two and leaves the rest as they were.
    void runConvertsTheReadyTasks()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_clipA, m_clipB, m_clipC, m_tone });
        TaskList &list = w.taskList();
        auto tasks = list.TopLevelTasks();
        QCOMPARE(int(tasks.size()), 4);
        QCOMPARE(tasks[3]->rec.ProfileText, QStringLiteral("---"));
        QCOMPARE(tasks[0]->rec.StateText, QStringLiteral("Ready"));
        tasks[1]->rec.StateText = QStringLiteral("Done");

        // The last added task is selected and the panel shows nothing for it (no profile);
        // selecting the first fills the panel from its record.
        list.Select(tasks[0]);
        QComboBox *size = parts.profiles()->panel()->selector(QStringLiteral("Video_size"));
        QVERIFY(size);
        // New tasks take the default profile, the catalogue's first: "Nokia N95", 320x240 MP4.
        QCOMPARE(size->currentText(), QStringLiteral("320*240"));

        RunAndFinish(w, parts);

        QCOMPARE(tasks[0]->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(tasks[1]->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(tasks[2]->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(tasks[3]->rec.StateText, QStringLiteral("---"));
        const QStringList outputs = QDir(m_outDir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(outputs, QStringList({ "a_(new).mp4", "c_(new).mp4" }));
        for (const QString &name : outputs) {
            QJsonObject probe = fixtures::Probe(m_outDir + "/" + name);
            QJsonObject video = fixtures::FirstStream(probe, "video");
            QCOMPARE(video.value("width").toInt(), 320);
            QCOMPARE(video.value("height").toInt(), 240);
            QCOMPARE(fixtures::StreamCount(probe, "audio"), 1);
        }
        // Nothing went wrong that a person would have been told about.
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
    }

    // A damaged catalogue is reported; the program keeps running without the profile menu.
    void damagedCatalogueLeavesNoProfileMenu()
    {
        QTemporaryDir program;
        QFile bad(program.filePath("format.dat"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("<Product>\r\n<Profile No=\"1\" Ext=\".mp4\" Variant=\"\" Icon=\"I\" "
                  "Category=\"x\">\r\n");
        bad.close();
        Paths::SetProgramDirForTesting(program.path());
        TForm1 w;
        const bool created = w.FormCreate();
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY(created);
        QVERIFY(w.catalogueFailed());
        ProgramParts parts(w);
        QVERIFY(parts.profiles()->menu()->actions().isEmpty());
        QVERIFY(!parts.profiles()->bar()->isEnabled());
        QFile log(m_data->filePath("messages.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().startsWith("error: "), "the reader's error is shown");
    }

    // The After Done items of the Actions menu and the preferences' selector follow each other.
    void afterDoneMenuAndPreferencesMirror()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.action(QStringLiteral("OpenDestinationFolder1"))->trigger();
        QCOMPARE(parts.preferences()->AfterDoneIndex(), 2);
        parts.preferences()->SetAfterDoneIndex(4);
        QVERIFY(w.action(QStringLiteral("RestartComputer1"))->isChecked());
        QVERIFY(!w.action(QStringLiteral("OpenDestinationFolder1"))->isChecked());
    }

    // A panel change reaches the task and the conversion: a smaller picture size.
    void panelChangeReachesTheOutput()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_clipB });
        TaskNode *task = w.taskList().TopLevelTasks().front();
        w.taskList().Select(task);
        QComboBox *fps = parts.profiles()->panel()->selector(QStringLiteral("Video_FrameRate"));
        QVERIFY(fps && fps->count() > 1);
        const int pick = fps->currentIndex() == 0 ? 1 : 0;
        fps->setCurrentIndex(pick);
        const double rate = fps->itemText(pick).section(' ', 0, 0).toDouble();
        QCOMPARE(task->rec.Frame_Rate, rate);

        RunAndFinish(w, parts);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        QJsonObject probe = fixtures::Probe(m_outDir + "/b_(new)" + task->rec.Extension);
        const QStringList r
            = fixtures::FirstStream(probe, "video").value("r_frame_rate").toString().split('/');
        QVERIFY(r.size() == 2 && r[1].toDouble() > 0);
        QVERIFY2(qAbs(r[0].toDouble() / r[1].toDouble() - rate) < 0.01, qPrintable(r.join('/')));
    }

    // The output folder box follows "Setup.ini", and a second run never overwrites.
    void secondRunTakesANewName()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        QCOMPARE(w.outputFolderBox()->text(), m_outDir);
        w.show();
        w.AddFileList({ m_clipC });
        TaskNode *task = w.taskList().TopLevelTasks().front();
        for (int round = 0; round < 2; ++round) {
            task->rec.StateText = QStringLiteral("Ready");
            RunAndFinish(w, parts);
        }
        const QString ext = task->rec.Extension;
        QCOMPARE(QDir(m_outDir).entryList(QDir::Files, QDir::Name),
                 QStringList({ "c_(new)" + ext, "c_(new_1)" + ext }));
    }
};

QTEST_MAIN(ProgramTest)
#include "program_qtest.moc"
