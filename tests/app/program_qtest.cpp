// The whole program as a person uses it: the main window with its parts wired, files added,
// a profile chosen, a clip set, the conversion started from the run button, and the results
// checked with ffprobe.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilebar.h"
#include "profiles/ui/profilemenu.h"
#include "preview/ui/previewcontroller.h"
#include "profiles/ui/profiledialogs.h"
#include "profiles/ui/profileui.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/ui/preferences_dialog.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/tasklist.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

// Counts the close events a widget receives.
class CloseCounter : public QObject
{
public:
    CloseCounter(QWidget *widget, int *count)
        : m_count(count)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++*m_count;
        return false;
    }

private:
    int *m_count;
};

class ProgramTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_outDir;
    QString m_clipA, m_clipB, m_clipC, m_tone, m_long;


    static QAbstractButton *Button(TForm1 &w, const char *name)
    {
        return qobject_cast<QAbstractButton *>(w.control(QLatin1String(name)));
    }

    // Runs the application's event loop as main() does, after start() has been queued; true
    // when something ended the program (the loop) before the deadline.
    static bool ProgramEnds(const std::function<void()> &start)
    {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(3);
        });
        watchdog.start(120000);
        QTimer::singleShot(0, start);
        const int code = QCoreApplication::exec();
        return !timedOut && code == 0;
    }

    // Calls fn once, as soon as the run's dialog shows a run under way.
    static void WhenRunning(TForm_Convert *dialog, const std::function<void()> &fn)
    {
        auto *poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [dialog, poll, fn] {
            if (dialog->StateCaption() == QLatin1String("Pause") && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                fn();
            }
        });
        poll->start(20);
    }

    // The run button as a person presses it: enabled once the list has repainted.
    void RunAndFinish(TForm1 &w, ProgramParts &parts)
    {
        w.taskList().Refresh();
        QAbstractButton *run = Button(w, "YCLButton_RUN");
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled());
        fixtures::FinishWhenDone(parts.convertDialog());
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
        m_long = fixtures::MakeLongClip(m_media.path(), "long.mp4", "640x360", 30);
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

    // "Exit" of the tray menu ends the program while the window is hidden in the tray: with no
    // run, and during a run (after the stop question). The event loop must end; a hidden
    // window that merely closes would leave an invisible process behind.
    void trayExitEndsTheProgram_data()
    {
        QTest::addColumn<bool>("duringRun");
        QTest::newRow("no run") << false;
        QTest::newRow("during a run") << true;
    }
    void trayExitEndsTheProgram()
    {
        QFETCH(bool, duringRun);
        TForm1 w;
        w.endProgram = [] { QCoreApplication::exit(0); }; // as main() does
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        TForm_Convert *dialog = parts.convertDialog();
        dialog->SetTrayAvailable([] { return true; });
        dialog->SetStopQuestion([](QWidget *) { return true; });
        w.show();
        QAction *exit = dialog->Tray()->Exit2;
        if (!duringRun) {
            w.hide(); // as in the tray
            QVERIFY(ProgramEnds([exit] { exit->trigger(); }));
        } else {
            w.AddFileList({ m_long });
            w.taskList().Refresh();
            QTRY_VERIFY(Button(w, "YCLButton_RUN")->isEnabled());
            WhenRunning(dialog, [dialog, exit] {
                dialog->Button2Click(); // "Background": to the tray
                exit->trigger();
            });
            QVERIFY(ProgramEnds([&] { Button(w, "YCLButton_RUN")->click(); }));
            QVERIFY(!w.isVisible());
        }
        QVERIFY(!dialog->Tray()->IsVisible());
        QVERIFY(!dialog->isVisible());
    }

    // The "Exit" after-done action ends the program also when the run was sent to the tray.
    void afterDoneExitInTheTrayEndsTheProgram()
    {
        TForm1 w;
        w.endProgram = [] { QCoreApplication::exit(0); }; // as main() does
        int closes = 0;
        CloseCounter counter(&w, &closes);
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        parts.preferences()->SetAfterDoneIndex(1);
        TForm_Convert *dialog = parts.convertDialog();
        dialog->SetTrayAvailable([] { return true; });
        w.show();
        w.AddFileList({ m_clipA });
        w.taskList().Refresh();
        QTRY_VERIFY(Button(w, "YCLButton_RUN")->isEnabled());
        bool inTray = false;
        WhenRunning(dialog, [dialog, &inTray] {
            dialog->Button2Click();
            inTray = true;
        });
        QVERIFY(ProgramEnds([&] { Button(w, "YCLButton_RUN")->click(); }));
        QVERIFY(inTray);
        QCOMPARE(w.taskList().TopLevelTasks().front()->rec.StateText, QStringLiteral("Done"));
        QVERIFY(!dialog->Tray()->IsVisible());
        // The action closed the window once, which ended the program; a close of the action
        // still pending when the program's parts go is dropped with them (no wait needed here).
        QCOMPARE(closes, 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!dialog->isVisible());
    }

    // "Cancel" on "Are you sure to stop converting?" with the real engine and the real question
    // box: the run goes on from where it held, and the output is whole: every second of the
    // source, every picture at the profile's rate, and its sound to the end.
    void cancelOnTheStopQuestionLetsTheRunFinish()
    {
        qunsetenv("TRELVANE_MESSAGE_LOG"); // the question is shown, and answered below
        // Long enough that the run is still going when its gauge first moves (a second in),
        // on any machine.
        const QString source = fixtures::MakeLongClip(m_media.path(), "ninety.mp4", "640x360", 90);
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        TForm_Convert *dialog = parts.convertDialog();
        w.show();
        w.AddFileList({ source });
        TaskNode *task = w.taskList().TopLevelTasks().front();
        const QString output = m_outDir + "/ninety_(new)" + task->rec.Extension;

        QString question, stateWhenAsked;
        bool outputWhenAsked = false;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QLatin1String("SkinMessage1"))
                return;
            answer.stop();
            question = box->text();
            stateWhenAsked = dialog->StateCaption();
            outputWhenAsked = QFileInfo(output).size() > 0;
            box->button(QMessageBox::Cancel)->click();
        });
        // "Cancel" of the progress dialog asks once the run has shown progress.
        bool asked = false;
        QTimer press;
        press.setInterval(20);
        connect(&press, &QTimer::timeout, this, [&] {
            if (dialog->StateCaption() != QLatin1String("Pause") || dialog->Gauge->value() <= 0)
                return;
            press.stop();
            answer.start();
            dialog->Button_cancel->click(); // opens the question, returns once it is answered
            asked = true;
        });
        press.start();
        RunAndFinish(w, parts);

        QVERIFY(asked);
        QCOMPARE(question, TForm_Convert::StopQuestion());
        QCOMPARE(stateWhenAsked, QStringLiteral("Pause")); // asked while the run was under way
        QVERIFY2(outputWhenAsked, "the file had been started when the question came");
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(QDir(m_outDir).entryList(QDir::Files), QStringList { "ninety_(new)" + task->rec.Extension });
        QVERIFY2(!w.noticeText().contains("partial"), qPrintable(w.noticeText()));

        // What the source holds, as the ffmpeg tools read it: its picture's length, and the
        // length of its decoded sound (the source repeats one second, and each repeat brings
        // the sound encoder's padding along, so the sound runs longer than the picture).
        const double length = fixtures::FirstStream(fixtures::Probe(source), "video")
                                  .value("duration")
                                  .toString()
                                  .toDouble();
        QVERIFY(length > 89.9);
        QProcess decode;
        decode.start("ffmpeg", { "-nostdin", "-v", "error", "-i", source, "-vn", "-ac", "2", "-ar",
                                 "44100", "-f", "s16le", "-" });
        QVERIFY(decode.waitForFinished(120000));
        const double soundLength = decode.readAllStandardOutput().size() / 4.0 / 44100;
        QVERIFY(soundLength > 89.9);

        // ffprobe's count of what the output holds: every picture at the profile's 25 a second
        // and all the sound.
        QString out, err;
        QCOMPARE(fixtures::Run("ffprobe",
                               { "-v", "error", "-count_frames", "-select_streams", "v:0",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                 output },
                               &out, &err),
                 0);
        QVERIFY2(qAbs(out.trimmed().toInt() - length * 25) <= 1.0,
                 qPrintable(QString("%1 pictures for %2 s").arg(out.trimmed()).arg(length)));
        const QJsonObject probe = fixtures::Probe(output);
        const double picture
            = fixtures::FirstStream(probe, "video").value("duration").toString().toDouble();
        const double sound
            = fixtures::FirstStream(probe, "audio").value("duration").toString().toDouble();
        const QString lengths = QString("source: picture %1 s, sound %2 s; output: picture %3 s, "
                                        "sound %4 s")
                                    .arg(length)
                                    .arg(soundLength)
                                    .arg(picture)
                                    .arg(sound);
        QVERIFY2(qAbs(picture - length) < 0.1, qPrintable(lengths));
        QVERIFY2(qAbs(sound - soundLength) < 0.1, qPrintable(lengths));
    }

    // "Convert" with nothing convertible says why; a checked task without a profile is named
    // when the others are converted without it.
    void nothingToConvertIsExplained()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_tone }); // an audio file under a video profile: no profile
        w.taskList().Refresh();
        QAbstractButton *run = Button(w, "YCLButton_RUN");
        QTRY_VERIFY(run->isEnabled());
        run->click();
        QFile log(m_data->filePath("messages.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).trimmed(),
                 "information: " + BatchRun::NothingToConvertMessage());
        log.close();

        w.AddFileList({ m_clipC });
        RunAndFinish(w, parts);
        QCOMPARE(w.taskList().TopLevelTasks().back()->rec.StateText, QStringLiteral("Done"));
        QVERIFY2(w.noticeText().contains("no profile") && w.noticeText().contains("tone.mp3"),
                 qPrintable(w.noticeText()));
    }

    // "Profile Settings" works after switching between an audio task and a video task;
    // "Change Profile" and "Add Profile" open the profile menu.
    void profileCommandsDoWhatTheySay()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_clipA, m_tone });
        TaskList &list = w.taskList();
        TaskNode *video = list.TopLevelTasks()[0];
        TaskNode *audio = list.TopLevelTasks()[1];
        QAction *settings = w.action("ProfileSettings1");
        for (int round = 0; round < 2; ++round) {
            list.Select(audio);
            w.Tree1AfterPaint();
            QVERIFY(!settings->isEnabled());
            list.Select(video);
            w.Tree1AfterPaint();
            QVERIFY(settings->isEnabled());
            bool opened = false;
            QTimer::singleShot(0, &w, [&] {
                opened = parts.profiles()->settingsDialog()->isVisible();
                parts.profiles()->settingsDialog()->reject();
            });
            settings->trigger();
            QVERIFY2(opened, QByteArray("round " + QByteArray::number(round)).constData());
        }
        ProfileMenu *menu = parts.profiles()->menu();
        w.preparePopup(video);
        for (const char *name : { "ChangeProfile1", "casdf1" }) {
            QAction *a = w.action(QLatin1String(name));
            QVERIFY2(a->isEnabled(), name);
            a->trigger();
            QTRY_VERIFY2(menu->isVisible(), name);
            menu->close();
            QTRY_VERIFY(!menu->isVisible());
        }
    }

    // The mean loudness of a file's sound in dB, as the ffmpeg tool measures it.
    static double MeanVolume(const QString &file)
    {
        QString out, err;
        fixtures::Run("ffmpeg",
                      { "-nostdin", "-hide_banner", "-i", file, "-vn", "-af", "volumedetect",
                        "-f", "null", "-" },
                      &out,
                      &err);
        const QRegularExpressionMatch m
            = QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(err);
        return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
    }

    // The panel shows the selected task's own aspect ratio and volume, and a change of any
    // selector writes only that selector's value: the volume set on one task never reaches
    // another, neither on the screen nor in its output.
    void panelShowsAndWritesOnlyTheSelectedTask()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_clipA, m_clipC });
        TaskList &list = w.taskList();
        TaskNode *first = list.TopLevelTasks()[0];
        TaskNode *second = list.TopLevelTasks()[1];
        ParameterPanel *panel = parts.profiles()->panel();
        QComboBox *volume = panel->selector("Audio_Volume");
        QComboBox *aspect = panel->selector("AspectRatio");
        QComboBox *bitrate = panel->selector("video_quality");

        list.Select(first);
        volume->setCurrentIndex(volume->findText("150 (59 %)"));
        aspect->setCurrentIndex(aspect->findText("16:9"));
        QCOMPARE(first->rec.Volume, 150);
        QCOMPARE(first->rec.AspectRatio, QString("16:9"));

        list.Select(second);
        QCOMPARE(volume->currentText(), QString("Keep original volume"));
        QCOMPARE(aspect->currentText(), QString("Auto"));
        // Another selector changed on the second task: only its bit rate changes.
        const qint64 oldRate = second->rec.Video_Bitrate;
        const QString oldAspect = second->rec.AspectRatio; // none yet: fitted as "Auto"
        bitrate->setCurrentIndex(bitrate->currentIndex() == 0 ? 1 : 0);
        QVERIFY(second->rec.Video_Bitrate != oldRate);
        QCOMPARE(second->rec.Volume, -1);
        QCOMPARE(second->rec.AspectRatio, oldAspect);
        QCOMPARE(first->rec.Volume, 150);

        // Back to the first: its own values again, also a volume that is not in the list.
        list.Select(first);
        QCOMPARE(volume->currentText(), QString("150 (59 %)"));
        QCOMPARE(aspect->currentText(), QString("16:9"));
        second->rec.Volume = 120;
        list.Select(second);
        QCOMPARE(volume->currentText(), QString("120 (47 %)"));
        list.Select(first);
        QCOMPARE(volume->findText("120 (47 %)"), -1); // the odd value was the second task's only
        second->rec.Volume = -1;

        // The outputs: the second keeps the source's loudness, the first is turned down.
        RunAndFinish(w, parts);
        QCOMPARE(first->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(second->rec.StateText, QStringLiteral("Done"));
        const double source = MeanVolume(m_clipC);
        const double kept = MeanVolume(m_outDir + "/c_(new).mp4");
        const double lowered = MeanVolume(m_outDir + "/a_(new).mp4");
        QVERIFY2(qAbs(kept - source) < 1.0,
                 qPrintable(QString("source %1 dB, output %2 dB").arg(source).arg(kept)));
        QVERIFY2(lowered < MeanVolume(m_clipA) - 2.0,
                 qPrintable(QString("first task's output %1 dB").arg(lowered)));
    }

    // A snapshot taken in the preview counts in the preferences' "Statistics" at once.
    void snapshotCountShowsInThePreferences()
    {
        const QString shots = m_data->filePath("shots");
        QVERIFY(QDir().mkpath(shots));
        IniFile(Paths::SetupIni()).WriteString("Setup", "Snapshot", shots);
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_clipA });
        QCOMPARE(parts.preferences()->SnapshotCount(), 0);
        TPreviewController *preview = parts.preview();
        preview->YCLButton_playClick();
        preview->YCLButton_pauseClick();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     if (QDir(shots).isEmpty())
                                         preview->YCLButton_shotClick();
                                     return !QDir(shots).isEmpty();
                                 })(),
                                 10000);
        QCOMPARE(parts.preferences()->SnapshotCount(), 1);
        QCOMPARE(parts.preferences()->findChild<QLineEdit *>("Edit4")->text(), QString("1"));
        QCOMPARE(IniFile(Paths::SetupIni()).ReadInteger("Setup", "Snapshot_count", -1), 1);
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

    // A profile saved from the panel converts with its own settings, in the same session and
    // after the program has been started anew (it then comes from "User.ini" alone).
    void userProfileConvertsAfterRestart()
    {
        int saved = -1;
        {
            TForm1 w;
            QVERIFY(w.FormCreate());
            ProgramParts parts(w);
            w.show();
            w.AddFileList({ m_clipB });
            TaskNode *task = w.taskList().TopLevelTasks().front();
            w.taskList().Select(task);
            QComboBox *size = parts.profiles()->panel()->selector(QStringLiteral("Video_size"));
            QVERIFY(size);
            QVERIFY(size->findText(QStringLiteral("176*144")) >= 0);
            size->setCurrentText(QStringLiteral("176*144"));
            QCOMPARE(task->rec.Width, 176);

            QTimer::singleShot(0, this, [&parts] {
                TForm_SavePro *s = parts.profiles()->saveDialog();
                s->Edit1->setText(QStringLiteral("Tiny phone"));
                s->findChild<QPushButton *>(QStringLiteral("OK"))->click();
            });
            saved = parts.profiles()->Saveprofileas1Click();
            QVERIFY(saved >= 0);
            QCOMPARE(IniFile(Paths::UserIni()).ReadString("Save_1", "Name"),
                     QStringLiteral("Tiny phone"));

            QMenu *user = parts.profiles()->menu()->categoryMenu(11);
            QAction *entry = nullptr;
            for (QAction *a : user->actions())
                if (a->text() == QLatin1String("Tiny phone"))
                    entry = a;
            QVERIFY(entry);
            entry->trigger();
            QCOMPARE(task->rec.ProfileIndex, saved);
            RunAndFinish(w, parts);
            QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        }
        {
            TForm1 w; // the next start
            QVERIFY(w.FormCreate());
            ProgramParts parts(w);
            w.show();
            w.AddFileList({ m_clipC });
            TaskNode *task = w.taskList().TopLevelTasks().front();
            w.taskList().Select(task);
            QMenu *user = parts.profiles()->menu()->categoryMenu(11);
            QAction *entry = nullptr;
            for (QAction *a : user->actions())
                if (a->text() == QLatin1String("Tiny phone"))
                    entry = a;
            QVERIFY2(entry, "the saved profile is listed under \"User Defined\" after a restart");
            entry->trigger();
            QCOMPARE(task->rec.ProfileText, QStringLiteral("Tiny phone"));
            RunAndFinish(w, parts);
            QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        }
        const QStringList outputs = QDir(m_outDir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(outputs.size(), 2);
        for (const QString &name : outputs) {
            const QJsonObject video
                = fixtures::FirstStream(fixtures::Probe(m_outDir + "/" + name), "video");
            QCOMPARE(video.value("width").toInt(), 176);
            QCOMPARE(video.value("height").toInt(), 144);
        }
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
