// Whole runs through the real engine: a real task list, the progress dialog, real clips made
// with ffmpeg, outputs checked with ffprobe, the desktop actions recorded by a fake.
#include "convert/fake_converter.h"
#include "convert/fake_desktop_actions.h"
#include "convert/run_rules.h"
#include "convert/ui/converter_events.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/taskrules.h"
#include "tasks/ui/tasktreeview.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QProcess>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace {

// A task as adding a file and applying an MP4 video profile leave it.
TTree VideoTask(const QString &path, qint32 id)
{
    TTree t;
    t.TaskId = id;
    t.SourcePath = path;
    t.NameText = QFileInfo(path).fileName();
    t.NameSource = path;
    t.Duration = 1'000'000;
    t.HasAudio = t.HasVideo = true;
    t.SourceWidth = 160;
    t.SourceHeight = 120;
    t.ProfileIndex = 0;
    t.ProfileText = "MP4 Video";
    t.StateText = "Ready";
    t.EstimateText = "0.06 MB";
    t.Extension = ".mp4";
    t.Width = 320;
    t.Height = 240;
    t.AspectRatio = "Auto";
    t.Video_Bitrate = 384000;
    t.Frame_Rate = 25;
    t.Sample_Rate = 44100;
    t.Audio_Bitrate = 128000;
    t.Channels = 2;
    t.VideoEncoder = "mpeg4";
    t.AudioEncoder = "aac";
    t.Volume = -1;
    return t;
}

// The middle pixel of a file's first picture, decoded by the ffmpeg tool.
QColor MiddlePixel(const QString &file)
{
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin",
              "-loglevel",
              "error",
              "-i",
              file,
              "-frames:v",
              "1",
              "-vf",
              "crop=2:2:iw/2:ih/2,scale=1:1",
              "-f",
              "rawvideo",
              "-pix_fmt",
              "rgb24",
              "-" });
    if (!p.waitForFinished(60000))
        return {};
    const QByteArray rgb = p.readAllStandardOutput();
    return rgb.size() == 3 ? QColor(uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2])) : QColor();
}

QStringList ReadLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class BatchRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media; // the source clips, made once
    QString m_clipA, m_clipB, m_clipC, m_clipD;

    std::unique_ptr<QTemporaryDir> m_data, m_out;
    QString m_messages;
    std::unique_ptr<trelvane::TFFmpegVCL> m_engine;
    std::unique_ptr<trelvane::TAVProbe> m_probe;
    std::unique_ptr<QWidget> m_main;
    TTaskTree *m_tree = nullptr;
    RunFlags m_flags;
    std::unique_ptr<TForm_Convert> m_dialog;
    RecordingDesktopActions m_desktop;
    std::unique_ptr<BatchRun> m_run;
    int m_afterDone = 0;
    bool m_mainClosed = false;

    TaskNode *Add(const QString &clip)
    {
        return m_tree->AppendTask(VideoTask(clip, m_tree->TakeNextTaskNumber()));
    }

    // Presses "Finish" once the run shows it (after-done actions that keep the dialog open).
    void FinishWhenDone() { fixtures::FinishWhenDone(m_dialog.get()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_clipA = fixtures::MakeClip(m_media.path(), "a.mp4", "160x120", 1.0);
        m_clipB = fixtures::MakeClip(m_media.path(), "b.mp4", "160x120", 1.0);
        m_clipC = fixtures::MakeClip(m_media.path(), "c.mp4", "160x120", 1.0);
        m_clipD = fixtures::MakeClip(m_media.path(), "d clip.avi", "160x120", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_out = std::make_unique<QTemporaryDir>();
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        Paths::SetDataDirForTesting(m_data->path());
        m_messages = m_data->filePath("messages.txt");
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(m_messages));
        m_engine = EngineHost::Get()->CreateConverter();
        m_probe = EngineHost::Get()->CreateProbe();
        QVERIFY(m_engine && m_probe);
        m_main = std::make_unique<QWidget>();
        m_tree = new TTaskTree(m_main.get());
        m_main->show();
        m_flags = RunFlags {};
        m_dialog = std::make_unique<TForm_Convert>(&m_flags, m_main.get());
        m_dialog->SetMainWindow(m_main.get());
        m_dialog->SetEngine(m_engine.get());
        m_desktop.calls.clear();
        m_desktop.session.clear();
        m_afterDone = 0;
        m_mainClosed = false;
        m_run = std::make_unique<BatchRun>(
            *m_tree, *m_engine, *m_probe, *m_dialog, m_flags, m_desktop);
        m_run->SetAfterDoneSource([this] { return m_afterDone; });
        m_run->SetOutputDirSource([this] { return m_out->path(); });
        m_run->SetCloseMainWindow([this] { m_mainClosed = true; });
    }

    void cleanup()
    {
        m_run.reset();
        m_dialog.reset();
        m_main.reset();
        m_engine.reset();
        m_probe.reset();
        qunsetenv("TRELVANE_MESSAGE_LOG");
        Paths::SetDataDirForTesting({});
    }

    // The computer stays awake while the run converts; a run that ends while nobody looks at
    // the program is announced, one that ends in view is not.
    void sleepAndNotification()
    {
        Add(m_clipA);
        Add(m_clipB);
        bool watched = false;
        m_run->SetWatchedSource([&] { return watched; });
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(m_desktop.session.value(0), QString("InhibitSleep"));
        QCOMPARE(m_desktop.session.value(1), QString("ReleaseSleep"));
        QCOMPARE(m_desktop.session.filter("Notify"),
                 QStringList({ "Notify Trelvane: conversion finished | 2 files converted. | "
                               + m_out->path() }));
        QCOMPARE(m_desktop.session.last(), QString("ReleaseSleep"));

        m_desktop.session.clear();
        watched = true;
        for (TaskNode *n : m_tree->TopLevelTasks())
            n->rec.StateText = "Ready";
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QVERIFY(m_desktop.session.filter("Notify").isEmpty());
        QCOMPARE(m_desktop.session.first(), QString("InhibitSleep"));
        QCOMPARE(m_desktop.session.last(), QString("ReleaseSleep"));
        QCOMPARE(m_run->FinishedCount(), 2);
        QCOMPARE(m_run->FailedCount(), 0);
    }

    void summaryTexts()
    {
        QCOMPARE(BatchRun::SummaryText(1, 0), QString("1 file converted."));
        QCOMPARE(BatchRun::SummaryText(3, 1), QString("3 files converted, 1 failed."));
        QCOMPARE(BatchRun::SummaryText(0, 2), QString("0 files converted, 2 failed."));
    }

    void convertsCheckedReadyTasksOnly()
    {
        TaskNode *a = Add(m_clipA);
        TaskNode *b = Add(m_clipB);
        b->rec.StateText = "Done";
        TaskNode *c = Add(m_clipC);
        c->rec.ProfileText = "---";
        c->rec.StateText = "---";
        c->rec.ProfileIndex = -1;
        TaskNode *d = Add(m_clipD);
        QVERIFY(m_tree->IsChecked(a) && m_tree->IsChecked(d));
        m_afterDone = Preferences::kOpenFolder; // the dialog stays open: press "Finish"
        FinishWhenDone();

        m_run->YCLButton_RUNClick();

        QCOMPARE(ReadLines(m_messages), QStringList());
        QCOMPARE(m_run->Lists().taskNumbers,
                 QStringList({ QString::number(a->rec.TaskId), QString::number(d->rec.TaskId) }));
        QCOMPARE(a->rec.StateText, QString("Done"));
        QCOMPARE(b->rec.StateText, QString("Done"));
        QCOMPARE(c->rec.StateText, QString("---"));
        QCOMPARE(d->rec.StateText, QString("Done"));

        const QStringList outputs = QDir(m_out->path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(outputs, QStringList({ "a_(new).mp4", "d clip_(new).mp4" }));
        for (const QString &name : outputs) {
            const QJsonObject probe = fixtures::Probe(m_out->filePath(name));
            const QJsonObject v = fixtures::FirstStream(probe, "video");
            QCOMPARE(v.value("codec_name").toString(), QString("mpeg4"));
            QCOMPARE(v.value("width").toInt(), 320);
            QCOMPARE(v.value("height").toInt(), 240);
            QCOMPARE(fixtures::FirstStream(probe, "audio").value("codec_name").toString(),
                     QString("aac"));
            QVERIFY(qAbs(fixtures::DurationSeconds(probe) - 1.0) < 0.3);
        }

        const QString last = m_out->filePath("d clip_(new).mp4");
        QCOMPARE(m_run->LastOutputFile(), last);
        QCOMPARE(m_desktop.calls, QStringList { "ShowFileInFolder " + last });
        QCOMPARE(m_flags.engineMark, 0);
        QVERIFY(m_main->isEnabled());
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(m_dialog->Main_Gauge->text(), QString("100 %"));
        QCOMPARE(m_dialog->Tray()->PictureIndex(), 10);
        QVERIFY(!m_mainClosed);

        // A second run finds nothing left to do: no dialog, no engine task, and the user is
        // told why.
        m_run->YCLButton_RUNClick();
        QCOMPARE(m_engine->TaskCount(), 0);
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files).size(), 2);
        QCOMPARE(ReadLines(m_messages),
                 QStringList { "information: " + BatchRun::NothingToConvertMessage() });
    }

    void exitAndOpenFolderClosesTheDialogByItself()
    {
        TaskNode *a = Add(m_clipA);
        m_afterDone = Preferences::kExitAndOpenFolder;
        m_run->YCLButton_RUNClick(); // returns without anyone pressing "Finish"
        QCOMPARE(a->rec.StateText, QString("Done"));
        const QString out = m_out->filePath("a_(new).mp4");
        QVERIFY(QFile::exists(out));
        QCOMPARE(m_desktop.calls, QStringList({ "ShowFileInFolder " + out, "ExitProgram" }));
        QVERIFY(!m_dialog->isVisible());
    }

    void shutDownIsOnlyAskedOfTheDesktop()
    {
        Add(m_clipA);
        m_afterDone = Preferences::kShutDown;
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(m_desktop.calls, QStringList { "PowerOff" });
    }

    void uncreatableOutputIsReportedAndNothingRuns()
    {
        TaskNode *a = Add(m_clipA);
        m_run->SetOutputDirSource([this] { return m_out->filePath("no/such/folder"); });
        m_run->YCLButton_RUNClick();
        QCOMPARE(ReadLines(m_messages),
                 QStringList { "warning: " + BatchRun::OutputFailedMessage() });
        QCOMPARE(a->rec.StateText, QString("Ready"));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_flags.engineMark, -1);
        QVERIFY(m_desktop.calls.isEmpty());
    }

    void missingDataFileIsReported()
    {
        TaskNode *a = Add(m_clipA);
        QTemporaryDir bare; // a program folder without "data/oldfilm.dat"
        Paths::SetProgramDirForTesting(bare.path());
        m_run->YCLButton_RUNClick();
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QCOMPARE(ReadLines(m_messages),
                 QStringList { "warning: " + BatchRun::MissingFilesMessage() });
        QCOMPARE(a->rec.StateText, QString("Ready"));
        QCOMPARE(m_flags.engineMark, -1);
        QVERIFY(!m_dialog->isVisible());
    }

    // A stop keeps the partial output: its task says "Stopped" and the window names the file
    // as partial; a task that had completed stays "Done".
    void stoppedRunMarksTheUnfinishedTaskStopped()
    {
        QStringList notices;
        m_run->SetNotice([&](const QString &text) { notices << text; });
        // A long clip so the stop comes while it converts.
        const QString longClip = fixtures::MakeLongClip(m_out->path(), "long.mkv", "320x240", 30);
        TaskNode *a = Add(m_clipA);
        TaskNode *l = Add(longClip);
        l->rec.Duration = 30'000'000;
        // H.264 at 1280x720 keeps the engine busy for seconds even on a quiet machine, so the
        // stop lands while the Cancel button is enabled (1 % to 90 %).
        l->rec.Width = 1280;
        l->rec.Height = 720;
        l->rec.VideoEncoder = "h264";
        m_dialog->SetStopQuestion([](QWidget *) { return true; });
        auto *poll = new QTimer(m_dialog.get());
        connect(poll, &QTimer::timeout, this, [this, poll, a] {
            if (a->rec.StateText == "Done" && m_dialog->Gauge->value() > 0
                && m_dialog->Gauge->value() < 100) {
                poll->stop();
                m_dialog->Button_cancel->click();
            }
        });
        poll->start(20);
        m_run->YCLButton_RUNClick();
        QCOMPARE(a->rec.StateText, QString("Done"));
        // The stopped task's report comes after the dialog has closed.
        QTRY_COMPARE(l->rec.StateText, BatchRun::StoppedState());
        QCOMPARE(m_flags.engineMark, 0);
        QVERIFY(m_desktop.calls.isEmpty()); // a stopped run has no after-done action
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices.last(),
                 BatchRun::PartialOutputsNotice(
                     { "long.mkv (partial: " + m_out->filePath("long_(new).mp4") + ")" }));
        // The stopped task's output keeps what was converted and plays.
        const QJsonObject kept = fixtures::Probe(m_out->filePath("long_(new).mp4"));
        QVERIFY2(!kept.isEmpty(), "the stopped task's output is kept and readable");
        QVERIFY(fixtures::DurationSeconds(kept) > 0);
        QVERIFY(fixtures::DurationSeconds(kept) < 29.5);
    }

    void substitutionsShowInTheLogAndTheTaskProgress()
    {
        // A task that names "libfaac" (as an old user profile may), which this FFmpeg does not
        // have: the engine substitutes "aac" and says so.
        TaskNode *a = Add(m_clipA);
        a->rec.AudioEncoder = QStringLiteral("libfaac");
        QStringList log;
        m_run->SetLog([&log](const QString &line) { log << line; });
        m_afterDone = Preferences::kOpenFolder;
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(a->rec.StateText, QString("Done"));
        const QString out = m_out->filePath("a_(new).mp4");
        QVERIFY2(log.size() >= 1, qPrintable(log.join('|')));
        QVERIFY2(log.first().startsWith(out + ": ") && log.first().contains("libfaac")
                     && log.first().contains("\"aac\""),
                 qPrintable(log.join('|')));
        QVERIFY(m_run->TaskNotes(0).join(' ').contains("libfaac"));
        QVERIFY2(m_dialog->Label_notes->text().contains("libfaac"),
                 qPrintable(m_dialog->Label_notes->text()));
    }
    // A source cut in half converts as far as it goes: the task is "Done", but the list shows
    // "Done (warning)" with the reason as the state's tool tip, and the dialog's notes and the
    // run's summary carry it too. An intact source beside it has no warning.
    void truncatedSourceIsDoneWithAWarning()
    {
        const QString whole = fixtures::MakeClip(m_media.path(), "whole.mp4", "160x120", 6.0, 2,
                                                 25, 44100, { "-movflags", "+faststart" });
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray data = in.readAll();
        const QString cutPath = m_media.filePath("cut.mp4");
        QFile cut(cutPath);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(data.left(data.size() / 2));
        cut.close();
        TaskNode *good = Add(m_clipA);
        TaskNode *bad = Add(cutPath);
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(good->rec.StateText, QString("Done"));
        QCOMPARE(bad->rec.StateText, QString("Done"));
        QVERIFY(good->rec.RunWarning.isEmpty());
        QVERIFY2(bad->rec.RunWarning.contains("the source announces 6.0 s: the source seems cut off"),
                 qPrintable(bad->rec.RunWarning));
        QCOMPARE(taskrules::ColumnText(bad->rec, 5), QString("Done (warning)"));
        QCOMPARE(taskrules::ColumnText(good->rec, 5), QString("Done"));
        QVERIFY2(m_dialog->Label_notes->text().contains("seems cut off"),
                 qPrintable(m_dialog->Label_notes->text()));
        QVERIFY(fixtures::DurationSeconds(fixtures::Probe(m_out->filePath("cut_(new).mp4"))) < 5.0);
        QCOMPARE(BatchRun::SummaryText(2, 0, 1), QString("2 files converted (1 with a warning)."));
    }

    void frameHookPaintsOnlyTasksWithEffects()
    {
        TaskNode *plain = Add(m_clipA);
        TaskNode *effect = Add(m_clipB);
        effect->rec.EffectOn = true;
        TaskNode *effectOff = Add(m_clipC); // its "Effect" node unchecked: no hook at all
        std::mutex mutex;
        std::map<qint32, int> frames; // by task number; written by the worker thread
        m_run->SetEffectRenderer([&](const TTree &t, trelvane::Bitmap &frame, int64_t) {
            std::lock_guard lock(mutex);
            ++frames[t.TaskId];
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    uint8_t *px = frame.row(y) + 3 * x;
                    px[0] = 255;
                    px[1] = px[2] = 0;
                }
            return true;
        });
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(ReadLines(m_messages), QStringList());
        QCOMPARE(frames.size(), size_t(1));
        QVERIFY(frames[effect->rec.TaskId] >= 20); // 25 frames a second, one second
        const QColor red = MiddlePixel(m_out->filePath("b_(new).mp4"));
        QVERIFY2(red.red() > 200 && red.green() < 60 && red.blue() < 60, qPrintable(red.name()));
        for (const char *name : { "a_(new).mp4", "c_(new).mp4" }) {
            const QColor c = MiddlePixel(m_out->filePath(name));
            QVERIFY2(c.isValid() && !(c.red() > 200 && c.green() < 60 && c.blue() < 60),
                     qPrintable(c.name()));
        }
        QCOMPARE(plain->rec.StateText, QString("Done"));
        QCOMPARE(effectOff->rec.StateText, QString("Done"));
    }

    void reportHandlersDriveListDialogAndTray()
    {
        // The reports are fed by hand to a run over a converter that converts nothing.
        Preferences().SetThreadMode(0);
        FakeConverter fake;
        BatchRun run(*m_tree, fake, *m_probe, *m_dialog, m_flags, m_desktop);
        m_dialog->SetEngine(&fake);
        run.SetOutputDirSource([this] { return m_out->path(); });
        TaskNode *a = Add(m_clipA);
        TaskNode *b = Add(m_clipB);
        TaskNode *c = Add(m_clipC);
        QStringList seen;
        QTimer feed; // once the dialog has started the run
        connect(&feed, &QTimer::timeout, this, [&] {
            if (m_flags.engineMark != 1)
                return;
            feed.stop();
            run.FFVCLProgress({ 0, 0, 0 }); // no total time: only the state changes
            seen << a->rec.StateText << m_dialog->Main_Gauge->text();
            run.FFVCLProgress({ 1, 50, 100 });
            seen << b->rec.StateText << QString::number(m_dialog->Main_Gauge->value())
                 << QString::number(m_dialog->Tray()->PictureIndex()) << m_dialog->Label1->text();
            run.FFVCLTerminate({ 0, true, false, {} });
            seen << a->rec.StateText << run.LastOutputFile();
            run.FFVCLTerminate({ 1, false, true, "boom" });
            seen << b->rec.StateText;
            m_dialog->SetStopQuestion([](QWidget *) { return true; });
            m_dialog->CloseDialog();
        });
        feed.start(10);
        run.YCLButton_RUNClick();

        // The stop question holds the run (Pause) before the stop.
        QCOMPARE(fake.calls,
                 QStringList({ "ThreadPriority 0", "StartTask 1", "Pause", "Stop wait" }));
        QCOMPARE(run.Lists().taskNumbers.size(), 3);
        const QString outA = m_out->filePath("a_(new).mp4");
        QCOMPARE(seen,
                 QStringList({ "Converting",
                               "",
                               "Converting",
                               "50",
                               "5",
                               RunRules::ElideMiddle("Current Clip [2/3]: "
                                                       + m_out->filePath("b_(new).mp4")),
                               "Done",
                               outA,
                               "Converting" }));
        QCOMPARE(ReadLines(m_messages),
                 QStringList { "warning: " + BatchRun::TaskFailedMessage() });
        // After the dialog: the finished task stays done, the others are ready again.
        QCOMPARE(a->rec.StateText, QString("Done"));
        QCOMPARE(b->rec.StateText, QString("Ready"));
        QCOMPARE(c->rec.StateText, QString("Ready"));
        QVERIFY(m_desktop.calls.isEmpty());

        // Reports after the run (the dialog closed on a stop) move nothing and say nothing,
        // except the end of a task: a completed file is "Done", a failed one stays as it is.
        run.FFVCLProgress({ 2, 10, 100 });
        QCOMPARE(c->rec.StateText, QString("Ready"));
        run.FFVCLTerminate({ 2, false, true, "late failure" });
        QCOMPARE(c->rec.StateText, QString("Ready"));
        run.FFVCLTerminate({ 2, true, false, {} });
        QCOMPARE(c->rec.StateText, QString("Done"));
        run.FFVCLTerminate({ -1, false, false, {} });
        QCOMPARE(ReadLines(m_messages).size(), 1);
        QVERIFY(m_desktop.calls.isEmpty());
    }

    // Two conversions at once through the real engine: both run side by side, every task
    // ends "Done" with a good output, the total gauge only goes up and ends at 100, the
    // dialog names the tasks running at once.
    void twoAtOnceConvertEveryTask()
    {
        QList<TaskNode *> tasks;
        for (const QString &clip : { m_clipA, m_clipB, m_clipC, m_clipD })
            tasks << Add(clip);
        m_run->SetSimultaneousSource([] { return 2; });
        m_run->SetCoreCountSource([] { return 2; });
        int mostRunning = 0;
        int mostConverting = 0;
        QList<int> totals;
        QString runningLine;
        auto sample = [&] {
            mostRunning = std::max<int>(mostRunning, m_run->RunningTasks().size());
            int converting = 0;
            for (TaskNode *t : tasks)
                converting += t->rec.StateText == "Converting";
            mostConverting = std::max(mostConverting, converting);
            if (m_flags.engineMark == 1 && m_dialog->Main_Gauge->text().endsWith('%'))
                totals << m_dialog->Main_Gauge->value();
            if (m_run->RunningTasks().size() == 2)
                runningLine = m_dialog->Label_running->text();
        };
        // After the run's own handlers: what the dialog shows once each report is handled.
        connect(&m_run->Events(), &ConverterEvents::progress, this, sample);
        connect(&m_run->Events(), &ConverterEvents::note, this, sample);
        m_afterDone = Preferences::kOpenFolder;
        FinishWhenDone();
        m_run->YCLButton_RUNClick();

        QCOMPARE(ReadLines(m_messages), QStringList());
        QCOMPARE(m_dialog->SimultaneousCount(), 2);
        QVERIFY2(mostRunning == 2, qPrintable(QString::number(mostRunning)));
        QVERIFY2(mostConverting >= 2, qPrintable(QString::number(mostConverting)));
        QVERIFY2(runningLine.startsWith("2 conversions at once. Running: "),
                 qPrintable(runningLine));
        // The running files by name, never by number.
        QVERIFY2(QRegularExpression("Running: [a-d]( clip)?\\.(mp4|avi), [a-d]( clip)?\\.(mp4|avi)$")
                     .match(runningLine)
                     .hasMatch(),
                 qPrintable(runningLine));
        QVERIFY(!totals.isEmpty());
        for (int i = 1; i < totals.size(); ++i)
            QVERIFY2(totals[i] >= totals[i - 1], qPrintable(QString("%1 then %2").arg(totals[i - 1]).arg(totals[i])));
        QCOMPARE(m_dialog->Main_Gauge->value(), 100);
        QCOMPARE(m_dialog->Main_Gauge->text(), QString("100 %"));
        QCOMPARE(m_dialog->Tray()->PictureIndex(), 10);
        QCOMPARE(m_run->FinishedCount(), 4);
        // "Open Destination Folder" selects the last file of the list, whichever ended last.
        const QString last = m_out->filePath("d clip_(new).mp4");
        QCOMPARE(m_run->LastOutputFile(), last);
        QCOMPARE(m_desktop.calls, QStringList { "ShowFileInFolder " + last });
        for (TaskNode *t : tasks)
            QCOMPARE(t->rec.StateText, QString("Done"));
        const QStringList outputs = QDir(m_out->path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(outputs,
                 QStringList({ "a_(new).mp4", "b_(new).mp4", "c_(new).mp4", "d clip_(new).mp4" }));
        for (const QString &name : outputs) {
            const QJsonObject probe = fixtures::Probe(m_out->filePath(name));
            QCOMPARE(fixtures::FirstStream(probe, "video").value("codec_name").toString(),
                     QString("mpeg4"));
            QVERIFY2(qAbs(fixtures::DurationSeconds(probe) - 1.0) < 0.3, qPrintable(name));
        }
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(m_main->isEnabled());
    }

    // Pause holds both running conversions, Resume lets them finish; a stop with two running
    // ends both, keeps the finished output whole and the stopped ones playable, and leaves the
    // unfinished tasks "Ready".
    void twoAtOncePauseResumeAndStop()
    {
        const QString long1 = fixtures::MakeLongClip(m_media.path(), "long1.mkv", "320x240", 30);
        const QString long2 = fixtures::MakeLongClip(m_media.path(), "long2.mkv", "320x240", 30);
        TaskNode *a = Add(m_clipA);
        QList<TaskNode *> longs { Add(long1), Add(long2) };
        for (TaskNode *l : longs) {
            // H.264 at 1280x720 keeps the engine busy for seconds, even two at once.
            l->rec.Duration = 30'000'000;
            l->rec.Width = 1280;
            l->rec.Height = 720;
            l->rec.VideoEncoder = "h264";
        }
        m_run->SetSimultaneousSource([] { return 2; });
        m_run->SetCoreCountSource([] { return 2; });
        m_dialog->SetStopQuestion([](QWidget *) { return true; });

        int reportsWhilePaused = -1;
        bool paused = false, resumed = false;
        int progressReports = 0;
        QSet<int> written; // engine tasks that have written part of their output
        connect(&m_run->Events(),
                &ConverterEvents::progress,
                this,
                [&](const trelvane::ProgressReport &r) {
                    ++progressReports;
                    if (r.currentTime > 0)
                        written << r.taskIndex;
                });
        auto *poll = new QTimer(m_dialog.get());
        connect(poll, &QTimer::timeout, this, [&, poll] {
            const bool bothLongRunning = a->rec.StateText == "Done"
                && m_run->RunningTasks() == QList<int>({ 1, 2 }) && written.contains(1)
                && written.contains(2);
            if (!paused && bothLongRunning && m_dialog->Gauge->value() > 0) {
                paused = true;
                m_dialog->Button_SP->click(); // "Pause"
                QCOMPARE(m_dialog->StateCaption(), QString("Resume"));
                // Reports already on their way may still come; after a settling moment none.
                QTimer::singleShot(500, this, [&] {
                    reportsWhilePaused = progressReports;
                    QTimer::singleShot(1500, this, [&] {
                        reportsWhilePaused = progressReports - reportsWhilePaused;
                        m_dialog->Button_SP->click(); // "Resume"
                        resumed = true;
                    });
                });
            }
            if (resumed && m_dialog->StateCaption() == "Pause"
                && m_dialog->Button_cancel->isEnabled() && m_dialog->Gauge->value() < 100
                && m_run->RunningTasks().size() == 2) {
                poll->stop();
                m_dialog->Button_cancel->click(); // asks, then stops the engine and waits
            }
        });
        poll->start(20);
        m_run->YCLButton_RUNClick();

        QVERIFY(paused && resumed);
        QCOMPARE(reportsWhilePaused, 0);
        QVERIFY(!m_engine->IsWorking());
        QCOMPARE(m_flags.engineMark, 0);
        QCOMPARE(a->rec.StateText, QString("Done"));
        for (TaskNode *l : longs)
            QTRY_COMPARE(l->rec.StateText, BatchRun::StoppedState());
        QVERIFY(m_desktop.calls.isEmpty()); // a stopped run has no after-done action
        QCOMPARE(ReadLines(m_messages), QStringList());
        const QJsonObject whole = fixtures::Probe(m_out->filePath("a_(new).mp4"));
        QVERIFY(qAbs(fixtures::DurationSeconds(whole) - 1.0) < 0.3);
        for (const char *name : { "long1_(new).mp4", "long2_(new).mp4" }) {
            const QJsonObject kept = fixtures::Probe(m_out->filePath(name));
            QVERIFY2(!kept.isEmpty(), name);
            QVERIFY2(fixtures::DurationSeconds(kept) > 0 && fixtures::DurationSeconds(kept) < 29.5,
                     name);
        }
    }

    // The report handlers with two tasks at once, fed by hand: the dialog follows the oldest
    // running task (its line, gauge and preview), the total is the sum of both, a failed task
    // leaves the other running, and the engine is started with 2.
    void twoAtOnceDialogFollowsTheOldestTask()
    {
        FakeConverter fake;
        BatchRun run(*m_tree, fake, *m_probe, *m_dialog, m_flags, m_desktop);
        m_dialog->SetEngine(&fake);
        run.SetOutputDirSource([this] { return m_out->path(); });
        run.SetSimultaneousSource([] { return Preferences::kSimultaneousAutomatic; });
        run.SetCoreCountSource([] { return 2; }); // the fake's tasks name no encoder: 2
        TaskNode *a = Add(m_clipA);
        TaskNode *b = Add(m_clipB);
        TaskNode *c = Add(m_clipC);
        const auto line = [this](int i) {
            static const char *names[] = { "a_(new).mp4", "b_(new).mp4", "c_(new).mp4" };
            return RunRules::ElideMiddle(
                QString("Current Clip [%1/3]: %2").arg(i + 1).arg(m_out->filePath(names[i])));
        };
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(Qt::red);
        QStringList seen;
        auto look = [&] {
            seen << QString("%1 | %2 | %3 | %4")
                        .arg(m_dialog->Label1->text() == line(0) ? "line 1"
                                 : m_dialog->Label1->text() == line(1) ? "line 2"
                                 : m_dialog->Label1->text() == line(2) ? "line 3"
                                                                       : m_dialog->Label1->text())
                        .arg(m_dialog->Gauge->value())
                        .arg(m_dialog->Main_Gauge->value())
                        .arg(m_dialog->Label_running->text());
        };
        QTimer feed;
        connect(&feed, &QTimer::timeout, this, [&] {
            if (m_flags.engineMark != 1)
                return;
            feed.stop();
            run.FFVCLProgress({ 0, 30, 100 });
            run.FFVCLProgress({ 1, 60, 100 }); // the other task: the total only
            look();
            run.FFVCLPreviewBitmap(1, red); // not the followed task: not drawn
            seen << QString("preview %1").arg(m_dialog->Image_preview->Canvas().pixelColor(139, 105).name());
            run.FFVCLProgress({ 0, 50, 100 });
            look();
            run.FFVCLTerminate({ 0, true, false, {} }); // the followed task ends
            look();
            run.FFVCLProgress({ 2, 10, 100 }); // the third starts
            run.FFVCLProgress({ 1, 80, 100 }); // now task 2 is the oldest running
            look();
            run.FFVCLTerminate({ 1, false, true, "boom" }); // fails; task 3 goes on
            run.FFVCLProgress({ 2, 40, 100 });
            look();
            seen << a->rec.StateText << b->rec.StateText << c->rec.StateText;
            run.FFVCLTerminate({ 2, true, false, {} });
            run.FFVCLTerminate({ -1, true, false, {} });
            seen << m_dialog->StateCaption() << QString::number(m_dialog->Main_Gauge->value());
            m_dialog->Button_SP->click(); // "Finish"
        });
        feed.start(10);
        run.YCLButton_RUNClick();

        QCOMPARE(fake.calls, QStringList({ "ThreadPriority 3", "StartTask 2" }));
        QCOMPARE(seen,
                 QStringList({
                     "line 1 | 30 | 30 | 2 conversions at once. Running: a.mp4, b.mp4",
                     "preview #000000",
                     "line 1 | 50 | 37 | 2 conversions at once. Running: a.mp4, b.mp4", // 110/3
                     // the dialog goes on with task 2 at once, at its last percentage
                     "line 2 | 60 | 37 | 2 conversions at once. Running: b.mp4",
                     "line 2 | 80 | 63 | 2 conversions at once. Running: b.mp4, c.mp4", // 190/3
                     "line 3 | 40 | 80 | 2 conversions at once. Running: c.mp4", // 240/3
                     "Done",
                     "Converting",
                     "Converting",
                     "Finish",
                     "100",
                 }));
        QCOMPARE(ReadLines(m_messages), QStringList { "warning: " + BatchRun::TaskFailedMessage() });
        QCOMPARE(a->rec.StateText, QString("Done"));
        QCOMPARE(b->rec.StateText, QString("Ready"));
        QCOMPARE(c->rec.StateText, QString("Done"));
    }

    void busyEngineEndsTheRunSilently()
    {
        FakeConverter busy;
        busy.working = true;
        busy.AddTask("/in/x.avi", {});
        BatchRun run(*m_tree, busy, *m_probe, *m_dialog, m_flags, m_desktop);
        TaskNode *a = Add(m_clipA);
        run.YCLButton_RUNClick();
        QCOMPARE(busy.TaskCount(), 1);
        QVERIFY(busy.calls.isEmpty());
        QCOMPARE(a->rec.StateText, QString("Ready"));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(ReadLines(m_messages), QStringList());
    }

    // With the preference on, a finished task plays the chosen sound (still playing when the run
    // has ended: a minute of it); with the preference off nothing plays.
    void completionSoundFollowsThePreference_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void completionSoundFollowsThePreference()
    {
        QFETCH(bool, on);
        const QString wav = m_data->filePath("minute.wav");
        fixtures::Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=500:duration=60:sample_rate=8000",
                           "-ac", "1", "-c:a", "pcm_s16le", wav });
        Preferences prefs;
        QVERIFY(prefs.SetSound(on));
        QVERIFY(prefs.SetSoundFile(wav));
        TaskNode *a = Add(m_clipA);
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(a->rec.StateText, QString("Done"));
        QCOMPARE(m_run->Sound().IsOpen(), on);
        if (on)
            QVERIFY(m_run->Sound().QueuedBytes() > 0);
    }
};

QTEST_MAIN(BatchRunTest)
#include "batch_run_qtest.moc"
