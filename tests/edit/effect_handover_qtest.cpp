// Files handed over by a second start while a run paints effects: the whole program (main
// window and its parts) converts a task with Old Film; in the middle of the run two files
// arrive as a second start delivers them. The handed files are probed and added on the UI
// thread while the worker thread paints, and the output must not notice: its frames, decoded
// by the ffmpeg tool, are byte for byte those of the same run without a hand-over.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "edit/effects/frame_effects.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/tasklist.h"
#include "tasks/ui/tasktreeview.h"

#include <QAbstractButton>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr int kW = 96, kH = 64;
constexpr uint64_t kSeed = 77;

// A lossless task, so that the decoded output is exactly what the hook painted.
TTree LosslessTask(const QString &path, qint32 id)
{
    TTree t;
    t.TaskId = id;
    t.SourcePath = t.NameSource = path;
    t.NameText = QFileInfo(path).fileName();
    t.Duration = 20'000'000;
    t.HasVideo = true;
    t.SourceWidth = kW;
    t.SourceHeight = kH;
    t.ProfileIndex = 0;
    t.ProfileText = "Lossless";
    t.StateText = "Ready";
    t.Extension = ".avi";
    t.Width = kW;
    t.Height = kH;
    t.AspectRatio = "Auto";
    t.Video_Bitrate = 1000000;
    t.Frame_Rate = 25;
    t.VideoEncoder = "png";
    t.Volume = -1;
    t.EffectOn = true;
    t.EffectWholeFrame = true;
    t.OldFilm = 20;
    return t;
}

// Every picture of a file as RGB24, decoded by the ffmpeg tool.
QByteArray AllPictures(const QString &file)
{
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin", "-loglevel", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24",
              "-" });
    if (!p.waitForFinished(120000))
        return {};
    return p.readAllStandardOutput();
}

} // namespace

class EffectHandoverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_outDir, m_source;
    QStringList m_handed;

    // One run of the program's task with the renderer seeded the same way each time. With
    // handOver, the files arrive as from a second start at the run's first progress report; the
    // run is held until both are in the list, then paints the rest of its frames.
    // Returns the output file; *addedDuringRun counts the handed files that joined the task
    // list while the conversion still went on.
    QString Run(TForm1 &w, ProgramParts &parts, TaskNode *task, bool handOver, int *addedDuringRun)
    {
        effects::FrameEffects *fx = parts.frameEffects();
        fx->SetRandomSource(std::make_unique<effects::SeededRandom>(kSeed));
        fx->RebuildOldFilmLines(task->rec.OldFilm, kW);
        task->rec.StateText = "Ready";
        TaskList &list = w.taskList();
        int handedAt = 0;
        bool held = false;
        *addedDuringRun = 0;
        TForm_Convert *dialog = parts.convertDialog();
        QMetaObject::Connection added = connect(
            w.tree()->model(),
            &QAbstractItemModel::rowsInserted,
            this,
            [&, dialog](const QModelIndex &parent) {
                if (!parent.isValid() && parts.batchRun()->Running()
                    && dialog->StateCaption() != QLatin1String("Finish"))
                    ++*addedDuringRun;
                if (held && *addedDuringRun == m_handed.size()) {
                    held = false;
                    dialog->Button_SP->click(); // "Resume"
                }
            });
        QMetaObject::Connection progress = connect(
            &parts.batchRun()->Events(),
            &ConverterEvents::progress,
            this,
            [&](const trelvane::ProgressReport &r) {
                if (r.totalTime <= 0)
                    return;
                if (!handOver || handedAt > 0 || r.currentTime >= r.totalTime
                    || dialog->StateCaption() != QLatin1String("Pause"))
                    return;
                // Held at its first report, so that even a fast machine cannot end the run
                // before the files land; the worker goes on from the frame it reached.
                held = true;
                dialog->Button_SP->click(); // "Pause"
                for (const QString &file : std::as_const(m_handed))
                    w.openPaths({ file }); // what a second start does
                handedAt = int(m_handed.size());
            });
        auto *poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [dialog, poll] {
            if (dialog->StateCaption() == QLatin1String("Finish")) {
                poll->stop();
                poll->deleteLater();
                dialog->Button_SP->click();
            }
        });
        poll->start(50);
        QAbstractButton *run = w.findChild<QAbstractButton *>("YCLButton_RUN");
        list.Refresh();
        if (!run || !QTest::qWaitFor([run] { return run->isEnabled(); }, 5000))
            return {};
        run->click();
        disconnect(progress);
        disconnect(added);
        return m_outDir + "/" + QFileInfo(task->rec.SourcePath).completeBaseName() + "_(new"
            + (handOver ? "_1" : "") + ").avi";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_source = fixtures::MakeClip(m_media.path(),
                                      "source.avi",
                                      QString("%1x%2").arg(kW).arg(kH),
                                      20.0,
                                      0,
                                      25,
                                      44100,
                                      { "-c:v", "png", "-pix_fmt", "rgb24" });
        m_handed << fixtures::MakeClip(m_media.path(), "handed1.mp4", "160x120", 1.0, 1)
                 << fixtures::MakeClip(m_media.path(), "handed2.mkv", "320x240", 1.0, 2);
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

    void handOverDuringARunLeavesTheOutputUnchanged()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        TaskList &list = w.taskList();
        TaskNode *task = list.AppendTask(LosslessTask(m_source, list.TakeNextTaskNumber()));
        list.Select(task);

        int added = 0;
        const QString plain = Run(w, parts, task, false, &added);
        QVERIFY(!plain.isEmpty());
        QCOMPARE(task->rec.StateText, QString("Done"));
        QVERIFY(parts.batchRun()->TaskNotes(0).filter("overlay").isEmpty());
        const QByteArray want = AllPictures(plain);
        QCOMPARE(want.size(), qsizetype(500) * kW * kH * 3);

        const QString handed = Run(w, parts, task, true, &added);
        QCOMPARE(task->rec.StateText, QString("Done"));
        QCOMPARE(added, 2); // both files were added in the middle of the run
        QCOMPARE(int(list.TopLevelTasks().size()), 3);
        QVERIFY(parts.batchRun()->TaskNotes(0).filter("overlay").isEmpty());
        const QByteArray got = AllPictures(handed);
        QCOMPARE(got.size(), want.size());
        // Frame by frame, to name the first that differs.
        const qsizetype frame = qsizetype(kW) * kH * 3;
        for (qsizetype i = 0; i < got.size() / frame; ++i)
            QVERIFY2(got.mid(i * frame, frame) == want.mid(i * frame, frame),
                     qPrintable(QString("frame %1 differs").arg(i)));
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
    }
};

QTEST_MAIN(EffectHandoverTest)
#include "effect_handover_qtest.moc"
