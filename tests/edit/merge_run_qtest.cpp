// Merged groups through a whole run: each group one engine task that joins its members in one
// pass, nothing written to the "Merge" folder, what prevents a group said before the run, and a
// stop that keeps what was joined. Real clips of different sizes, rates and channels (one
// without sound), the real engine, the results checked with ffmpeg's tools.
#include "edit/merge_apply.h"
#include "edit/merge_checks.h"
#include "edit/ui/merge_run.h"

#include "convert/fake_desktop_actions.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/converter_events.h"
#include "convert/ui/convert_dialog.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/addmedia.h"
#include "tasks/ui/tasktreeview.h"

#include "trelvane/probe.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using mergecheck::Spans;

namespace {

// The MP4 profile every task here gets.
void ApplyMp4(TaskNode *node)
{
    TTree &t = node->rec;
    t.ProfileIndex = 0;
    t.ProfileText = "MP4 Video";
    t.StateText = "Ready";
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
}

QStringList ReadLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool Near(const std::pair<double, double> &span, double from, double to, double tolerance)
{
    return qAbs(span.first - from) <= tolerance && qAbs(span.second - to) <= tolerance;
}

QString Show(const Spans &spans)
{
    QStringList s;
    for (const auto &p : spans)
        s << QStringLiteral("[%1, %2]").arg(p.first).arg(p.second);
    return s.join(' ');
}

} // namespace

class MergeRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    // a: 160x120 25 fps stereo 44.1 kHz; mute: black 320x240 30 fps without sound;
    // c: 240x180 15 fps mono 48 kHz; d, e: small clips of two sizes.
    QString m_a, m_mute, m_c, m_d, m_e;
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
    std::unique_ptr<MergeRun> m_merge;
    QString m_outputDir;

    QString MergeFolder() const { return Paths::MergeDir(); }

    // The files become tasks, then groups as the merge dialog would make them.
    void Build(const QList<QStringList> &groups, const QStringList &names)
    {
        QStringList all;
        for (const QStringList &g : groups)
            all += g;
        for (const QString &f : all) {
            QVERIFY(m_probe->LoadFile(QFile::encodeName(f).toStdString()));
            TTree rec = addmedia::NewTaskRecord(f, *m_probe, m_tree->TakeNextTaskNumber());
            m_probe->Close();
            ApplyMp4(m_tree->AppendTask(rec));
        }
        MergeLists lists;
        SavedGroups saved;
        FillMergeLists(*m_tree, lists, saved);
        for (int g = 0; g < groups.size(); ++g) {
            QList<int> rows;
            for (const QString &f : groups[g])
                rows << lists.Singles().indexOf(f);
            lists.SetSinglesSelection(rows, rows.value(0));
            QVERIFY(lists.Merge([this] { return m_tree->TakeNextTaskNumber(); }));
            if (!names.value(g).isEmpty())
                lists.Rename(g, names[g]);
        }
        MergeApplyHooks h;
        h.applyCurrentProfile = ApplyMp4;
        ApplyMergeLists(*m_tree, lists, saved, *m_probe, h);
    }

    void FinishWhenDone() { fixtures::FinishWhenDone(m_dialog.get()); }

    QStringList MergeFolderFiles() const
    {
        return QDir(MergeFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        const QString dir = m_media.path();
        m_a = fixtures::MakeClip(dir, "a.mp4", "160x120", 1.2, 2, 25, 44100);
        m_mute = mergecheck::MakeMuteBlack(dir, "mute.mp4", "320x240", 1.0, 30);
        m_c = fixtures::MakeClip(dir, "c.mkv", "240x180", 1.4, 1, 15, 48000);
        m_d = fixtures::MakeClip(dir, "d.mp4", "160x120", 1.0);
        m_e = fixtures::MakeClip(dir, "e.avi", "200x150", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_out = std::make_unique<QTemporaryDir>();
        m_outputDir = m_out->path();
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
        m_run = std::make_unique<BatchRun>(
            *m_tree, *m_engine, *m_probe, *m_dialog, m_flags, m_desktop);
        m_run->SetAfterDoneSource([] { return int(Preferences::kOpenFolder); });
        m_run->SetOutputDirSource([this] { return m_outputDir; });
        m_merge = std::make_unique<MergeRun>(*m_run, *m_dialog);
    }

    void cleanup()
    {
        m_merge.reset();
        m_run.reset();
        m_dialog.reset();
        m_main.reset();
        m_engine.reset();
        m_probe.reset();
        qunsetenv("TRELVANE_MESSAGE_LOG");
        Paths::SetDataDirForTesting({});
    }

    void twoGroupsJoinIntoOneFileEachWithSoundInStep_data()
    {
        QTest::addColumn<int>("simultaneous");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two at once") << 2;
    }

    void twoGroupsJoinIntoOneFileEachWithSoundInStep()
    {
        QFETCH(int, simultaneous);
        m_run->SetSimultaneousSource([simultaneous] { return simultaneous; });
        m_run->SetCoreCountSource([] { return 2; });
        // One engine task per group, however many run at once.
        QStringList ends;
        connect(&m_run->Events(), &ConverterEvents::terminated, this,
                [&](const trelvane::TerminateReport &r) {
                    ends << QString("task %1").arg(r.taskIndex);
                });
        Build({ { m_a, m_mute, m_c }, { m_d, m_e } }, { QString(), "Holiday" });
        QCOMPARE(m_tree->Root().childCount(), 2);
        TaskNode *g1 = m_tree->Root().child(0);
        TaskNode *g2 = m_tree->Root().child(1);
        QCOMPARE(g1->rec.NameText, QString("Merged Item 1"));
        QCOMPARE(g2->rec.NameText, QString("Holiday"));

        // While the members are joined, nothing is written to the Merge folder.
        QStringList seenTemp;
        QStringList seenStates;
        auto *watch = new QTimer(m_dialog.get());
        connect(watch, &QTimer::timeout, this, [&] {
            for (const QString &f : MergeFolderFiles())
                if (!seenTemp.contains(f))
                    seenTemp << f;
            if (!seenStates.contains(g1->rec.StateText))
                seenStates << g1->rec.StateText;
        });
        watch->start(20);
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        watch->stop();

        QCOMPARE(ReadLines(m_messages), QStringList());
        QCOMPARE(m_dialog->SimultaneousCount(), simultaneous);
        QCOMPARE(ends.size(), 2 + 1); // two joins, the end
        QStringList joins = ends.mid(0, 2);
        joins.sort();
        QCOMPARE(joins, QStringList({ "task 0", "task 1" }));
        QCOMPARE(ends[2], QString("task -1"));
        QVERIFY2(seenTemp.isEmpty(), qPrintable(seenTemp.join(',')));
        QVERIFY2(!seenStates.contains("Waiting"), qPrintable(seenStates.join(',')));
        QCOMPARE(g1->rec.StateText, QString("Done"));
        QCOMPARE(g2->rec.StateText, QString("Done"));
        // The join tasks belong to the groups in order; the Merge folder is empty again.
        QCOMPARE(m_run->Lists().taskNumbers,
                 QStringList({ QString::number(g1->rec.TaskId), QString::number(g2->rec.TaskId) }));
        QCOMPARE(MergeFolderFiles(), QStringList());
        QVERIFY(m_dialog->PREVIEW_CHECK->isEnabled());
        QVERIFY(!m_flags.joinPhase);

        const QStringList outputs = QDir(m_outputDir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(outputs, QStringList({ "Holiday_(new).mp4", "Merged Item 1_(new).mp4" }));

        // Group 1: three parts of different sizes and rates, one without sound.
        const QString one = QDir(m_outputDir).filePath("Merged Item 1_(new).mp4");
        const QJsonObject probe = fixtures::Probe(one);
        const QJsonObject v = fixtures::FirstStream(probe, "video");
        const QJsonObject a = fixtures::FirstStream(probe, "audio");
        QCOMPARE(v.value("codec_name").toString(), QString("mpeg4"));
        QCOMPARE(v.value("width").toInt(), 320);
        QCOMPARE(v.value("height").toInt(), 240);
        QCOMPARE(a.value("codec_name").toString(), QString("aac"));
        QCOMPARE(a.value("sample_rate").toString(), QString("44100"));
        QCOMPARE(a.value("channels").toInt(), 2);
        const double video = mergecheck::StreamEnd(one, "v:0");
        const double audio = mergecheck::StreamEnd(one, "a:0");
        // The sum of the parts, within a frame (and the sound's encoder delay per joint).
        QVERIFY2(qAbs(video - 3.6) < 0.1, qPrintable(QString::number(video)));
        QVERIFY2(qAbs(audio - video) < 0.1, qPrintable(QString("%1 %2").arg(audio).arg(video)));
        QVERIFY2(mergecheck::LargestGap(one, "a:0") < 0.05, "the sound has no holes");
        // The black part without sound sits at the same place in picture and sound.
        const Spans blacks = mergecheck::Blacks(one);
        const Spans silences = mergecheck::Silences(one);
        QVERIFY2(blacks.size() == 1 && Near(blacks[0], 1.2, 2.2, 0.1), qPrintable(Show(blacks)));
        QVERIFY2(silences.size() == 1 && Near(silences[0], 1.2, 2.2, 0.1),
                 qPrintable(Show(silences)));
        QVERIFY2(qAbs(blacks[0].first - silences[0].first) < 0.08
                     && qAbs(blacks[0].second - silences[0].second) < 0.08,
                 qPrintable(Show(blacks) + " / " + Show(silences)));

        const QString two = QDir(m_outputDir).filePath("Holiday_(new).mp4");
        QVERIFY(qAbs(mergecheck::StreamEnd(two, "v:0") - 2.0) < 0.1);
        QCOMPARE(fixtures::StreamCount(fixtures::Probe(two), "audio"), 1);
        QCOMPARE(m_run->LastOutputFile(), two);
    }

    // An output folder that cannot be written is found before anything is converted; the
    // message is the only one (no "nothing to convert" after it).
    void aJoinOutputThatCannotBeCreatedIsSaidBeforeTheRun()
    {
        Build({ { m_d, m_e } }, {});
        TaskNode *g = m_tree->Root().child(0);
        m_outputDir = m_out->filePath("missing folder");
        m_run->YCLButton_RUNClick(); // returns at once: nothing runs

        const QStringList messages = ReadLines(m_messages);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(MergeRun::MergeErrorMessage()), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains("Merged Item 1"), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains("missing folder"), qPrintable(messages[0]));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_flags.engineMark, -1); // the engine never started
        QVERIFY(m_desktop.calls.isEmpty()); // no after-done action
        QCOMPARE(g->rec.StateText, QString("Ready")); // it waited; the run's end resets it
        QCOMPARE(MergeFolderFiles(), QStringList());
        QVERIFY(!QFileInfo::exists(m_outputDir));
    }

    // A member that cannot be converted is named with its group and the reason; only that
    // group is left out, the others are joined.
    void aMemberThatCannotBeConvertedLeavesOnlyItsGroupOut()
    {
        const QString gone = m_out->filePath("gone.avi");
        QVERIFY(QFile::copy(m_e, gone));
        Build({ { m_d, gone }, { m_a, m_c } }, { QString(), "Kept" });
        TaskNode *g1 = m_tree->Root().child(0);
        TaskNode *g2 = m_tree->Root().child(1);
        QVERIFY(QFile::remove(gone));
        FinishWhenDone();
        m_run->YCLButton_RUNClick();

        const QStringList messages = ReadLines(m_messages);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("\"Merged Item 1\"") && messages[0].contains("gone.avi")
                     && messages[0].contains("No such file"),
                 qPrintable(messages[0]));
        QVERIFY2(!messages[0].contains("disk space"), qPrintable(messages[0]));
        QCOMPARE(g2->rec.StateText, QString("Done"));
        QCOMPARE(g1->rec.StateText, QString("Ready"));
        QCOMPARE(QDir(m_outputDir).entryList(QDir::Files), QStringList({ "Kept_(new).mp4" }));
        QCOMPARE(MergeFolderFiles(), QStringList());
    }

    // A group whose first member has no picture still gets one: black for that member.
    void aGroupStartingWithSoundOnlyHasAPicture()
    {
        const QString sound = fixtures::MakeClip(m_out->path(), "sound.mp3", "", 1.0, 1, 25, 22050);
        Build({ { sound, m_d, m_e } }, { "Song" });
        FinishWhenDone();
        m_run->YCLButton_RUNClick();
        QCOMPARE(ReadLines(m_messages), QStringList());
        const QString out = QDir(m_outputDir).filePath("Song_(new).mp4");
        const QJsonObject probe = fixtures::Probe(out);
        QCOMPARE(fixtures::StreamCount(probe, "video"), 1);
        QCOMPARE(fixtures::StreamCount(probe, "audio"), 1);
        const double video = mergecheck::StreamEnd(out, "v:0");
        QVERIFY2(qAbs(video - 3.0) < 0.045, qPrintable(QString::number(video)));
        QVERIFY2(qAbs(mergecheck::StreamEnd(out, "a:0") - video) < 0.045, "sound ends with it");
        const Spans blacks = mergecheck::Blacks(out);
        QVERIFY2(blacks.size() == 1 && Near(blacks[0], 0, 1.0, 0.045), qPrintable(Show(blacks)));
    }

    // A stopped join keeps what was joined so far, as any stopped task does, and says so.
    void stoppingAJoinKeepsWhatWasJoined()
    {
        const QString big
            = fixtures::MakeLongClip(m_out->path(), "big.avi", "640x480", 20, 2);
        Build({ { m_d, big } }, {});
        TaskNode *g = m_tree->Root().child(0);
        g->rec.Width = 1280; // enough work that the stop lands while it runs
        g->rec.Height = 720;
        g->rec.VideoEncoder = "h264";
        m_dialog->SetStopQuestion([](QWidget *) { return true; });
        auto *poll = new QTimer(m_dialog.get());
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (m_run->Lists().taskNumbers.size() == 1 && m_dialog->Gauge->value() > 5
                && m_dialog->Gauge->value() < 100) {
                poll->stop();
                m_dialog->Button_cancel->click();
            }
        });
        poll->start(20);
        m_run->YCLButton_RUNClick();

        // The stopped task's report comes after the dialog has closed.
        QTRY_COMPARE(g->rec.StateText, BatchRun::StoppedState());
        QCOMPARE(MergeFolderFiles(), QStringList());
        QCOMPARE(QDir(m_outputDir).entryList(QDir::Files, QDir::Name),
                 QStringList({ "Merged Item 1_(new).mp4", "big.avi" }));
        const double kept = mergecheck::StreamEnd(
            QDir(m_outputDir).filePath("Merged Item 1_(new).mp4"), "v:0");
        QVERIFY2(kept > 0.2 && kept < 21, qPrintable(QString::number(kept)));
        QVERIFY(m_desktop.calls.isEmpty());
    }
};

QTEST_MAIN(MergeRunTest)
#include "merge_run_qtest.moc"
