// The converter as a task runner: output files, joins, several tasks, stop, pause, reports,
// thread priority and the equivalent command line.
#include "converter_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace convtest;

namespace {

class ConverterRunTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QString Clip(const QString &name, double seconds = 1.0, const QString &size = "320x240")
    {
        return fixtures::MakeClip(dir.path(), name, size, seconds, 2);
    }
    QTemporaryDir dir;
};

TEST_F(ConverterRunTest, AddTaskRefusesMissingAndCorruptInputsWithAReason)
{
    // Builds a 64 KB file whose bytes come from a formula on each index, so the input is neither
    // missing nor empty nor zero-filled, yet it is no media file the converter can open.
    QFile bad(Path("bad.mp4"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    QByteArray junk(64 * 1024, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919) ^ (i >> 3));
    bad.write(junk);
    bad.close();

    // Each of the three inputs (a missing path, the junk file, an empty path) must be refused with
    // -1, a non-empty message and its own errno code; the loop reuses one converter, so each
    // refusal must overwrite the previous error.
    auto conv = detail::MakeConverter();
    struct Case
    {
        QString file;
        // The errno value LastErrorCode must give for this input.
        int code;
    } cases[] = { { Path("missing.mp4"), ENOENT }, { Path("bad.mp4"), EINVAL }, { "", EINVAL } };
    for (const Case &c : cases) {
        EXPECT_EQ(conv->AddTask(c.file.toStdString(), {}), -1) << c.file.toStdString();
        EXPECT_FALSE(conv->LastError().empty());
        EXPECT_EQ(conv->LastErrorCode(), c.code) << conv->LastError();
    }
    // The refused inputs leave no half-made task behind.
    EXPECT_EQ(conv->TaskCount(), 0);
    // Extra inputs can only be added to an existing task, and the refusals above created none.
    EXPECT_EQ(conv->AddInputFile(0, Clip("a.mp4").toStdString(), {}), -1) << "no task 0 yet";
}

TEST_F(ConverterRunTest, OutputFileIsCreatedAtOnceAndNeverReplaced)
{
    QString src = Clip("s.mp4", 0.5);
    // A file already sits at the wanted name, holding known bytes so that any overwrite or
    // truncation would show when it is read back.
    QFile existing(Path("taken_(new).mp4"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    auto conv = detail::MakeConverter();
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("taken_(new).mp4"));
    // SetOutputFile refuses an existing file with EEXIST instead of replacing it.
    EXPECT_FALSE(conv->SetOutputFile(0, o.OutputFile, o));
    EXPECT_EQ(conv->LastErrorCode(), EEXIST);
    EXPECT_NE(conv->LastError().find("exists"), std::string::npos) << conv->LastError();
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
    existing.close();

    // The caller takes the next name; that file exists from now on.
    o.OutputFile = Path("taken_(new_1).mp4").toStdString();
    // With a free name, SetOutputFile creates the file right away, before any start, so the name
    // is held for this task from then on.
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o)) << conv->LastError();
    EXPECT_TRUE(QFile::exists(Path("taken_(new_1).mp4")));
    EXPECT_EQ(conv->GetOutputOptions(0).OutputFile, o.OutputFile);

    // A missing folder is another error than "exists".
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 1);
    TOutputOptions nofolder = Out(Path("no/such/folder.mp4"));
    // A path whose folder does not exist fails with ENOENT, so callers can tell it apart from a
    // taken name.
    EXPECT_FALSE(conv->SetOutputFile(1, nofolder.OutputFile, nofolder));
    EXPECT_EQ(conv->LastErrorCode(), ENOENT);
}

TEST_F(ConverterRunTest, TasksThatNeverRanLeaveNoEmptyFilesBehind)
{
    QString src = Clip("s.mp4", 0.5);
    auto conv = detail::MakeConverter();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(conv->AddTask(src.toStdString(), {}), i);
        TOutputOptions o = Out(Path(QString("o%1.mp4").arg(i)));
        ASSERT_TRUE(conv->SetOutputFile(i, o.OutputFile, o));
    }
    // Removing task 0 deletes the file its SetOutputFile created, and the other task moves down to
    // index 0, as the next checks show.
    conv->RemoveTask(0);
    EXPECT_FALSE(QFile::exists(Path("o0.mp4")));
    EXPECT_EQ(conv->TaskCount(), 1);
    EXPECT_EQ(conv->GetOutputOptions(0).OutputFile, Path("o1.mp4").toStdString());
    // Someone else's file of the same name is not ours to delete.
    QFile::remove(Path("o1.mp4"));
    // A new empty file now stands at the same path; it is not the one the converter created, so
    // ClearTasks must leave it in place.
    QFile other(Path("o1.mp4"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_TRUE(conv->ClearTasks());
    EXPECT_TRUE(QFile::exists(Path("o1.mp4")));
    EXPECT_EQ(conv->TaskCount(), 0);
}

TEST_F(ConverterRunTest, JoinWritesTheInputsOneAfterAnotherWithCopiedStreams)
{
    // Two inputs of 1 s and 2 s, so the joined output must last about 3 s.
    QString a = Clip("a.mp4", 1.0), b = Clip("b.mp4", 2.0);
    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(a.toStdString(), {}), 0);
    ASSERT_EQ(conv->AddInputFile(0, b.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("joined.mp4"));
    o.JoinInputs = true;
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    // The decimal form of 4:3, the shape of the 320x240 clips.
    o.AspectText = "1.33333333333333";
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o)) << conv->LastError();

    // The command line joins the same way (the concat demuxer, list inline).
    QStringList args;
    for (const auto &arg : conv->CommandLine(0))
        args << QString::fromStdString(arg);
    ASSERT_FALSE(args.isEmpty());
    // The last argument is the task's output file, which already exists because SetOutputFile
    // created it; a fresh name lets the tool write.
    args.last() = Path("joined_by_ffmpeg.mp4");
    QString err;
    ASSERT_EQ(fixtures::Run("ffmpeg", args, nullptr, &err), 0) << err.toStdString();
    EXPECT_NEAR(
        fixtures::DurationSeconds(fixtures::Probe(Path("joined_by_ffmpeg.mp4"))), 3.0, 0.15);

    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    ExpectWellOrdered(l, 1);
    ASSERT_TRUE(l.Terminations().front().finished) << l.Terminations().front().errorText;

    QJsonObject probe = fixtures::Probe(Path("joined.mp4"));
    EXPECT_NEAR(fixtures::DurationSeconds(probe), 3.0, 0.15);
    QJsonObject v = fixtures::FirstStream(probe, "video");
    EXPECT_EQ(v["codec_name"].toString(), "h264");
    // With both codecs set to copy nothing is re-encoded, so the joined file holds exactly the
    // packets of both inputs added together.
    EXPECT_EQ(VideoCount(Path("joined.mp4"), "packets"),
              VideoCount(a, "packets") + VideoCount(b, "packets"))
        << "every packet copied once";
    EXPECT_EQ(fixtures::FirstStream(probe, "audio")["codec_name"].toString(), "aac");
    // The second part really follows the first: a frame near the end decodes.
    EXPECT_EQ(FrameRgb(Path("joined.mp4"), 2.8).size(), 320 * 240 * 3);
}

TEST_F(ConverterRunTest, CopyJoinOfDifferentPicturesFailsAndRemovesItsOutput)
{
    // The second input's picture is 160x120, so its stream cannot be copied after the 320x240 one.
    QString a = Clip("a.mp4", 0.5), b = Clip("b.mp4", 0.5, "160x120");
    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(a.toStdString(), {}), 0);
    ASSERT_EQ(conv->AddInputFile(0, b.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("joined.mp4"));
    o.JoinInputs = true;
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    // A good task after the failing one still runs.
    ASSERT_EQ(conv->AddTask(a.toStdString(), {}), 1);
    TOutputOptions good = Out(Path("good.mp4"));
    ASSERT_TRUE(conv->SetOutputFile(1, good.OutputFile, good));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    ExpectWellOrdered(l, 2);
    auto ends = l.Terminations();
    // Three reports: the failed task 0, the good task 1, then the final report.
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].taskIndex, 0);
    EXPECT_TRUE(ends[0].failed);
    EXPECT_FALSE(ends[0].finished);
    EXPECT_FALSE(ends[0].errorText.empty());
    // The failed task's output file, created by SetOutputFile, is deleted.
    EXPECT_FALSE(QFile::exists(Path("joined.mp4")));
    EXPECT_EQ(ends[1].taskIndex, 1);
    EXPECT_TRUE(ends[1].finished);
    EXPECT_FALSE(fixtures::Probe(Path("good.mp4")).isEmpty());
}

TEST_F(ConverterRunTest, SeveralTasksAtOnceEachReportOnceAndTheFinalComesLast)
{
    QString src = Clip("s.mp4", 1.0, "160x120");
    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    // Four containers, each with its own extension and tag, all converted from the same source.
    const char *exts[] = { ".mp4", ".avi", ".3gp", ".flv" };
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(conv->AddTask(src.toStdString(), {}), i);
        TOutputOptions o = Out(Path(QString("m%1").arg(i) + exts[i]));
        // Tags 100 to 103 tell the tasks apart; the loop after the run checks that each task keeps
        // its own.
        o.UserTag = 100 + i;
        ASSERT_TRUE(conv->SetOutputFile(i, o.OutputFile, o));
    }
    ASSERT_TRUE(conv->StartTask(2));
    EXPECT_TRUE(conv->IsWorking());
    // While the run is going, ClearTasks refuses and leaves every task in place.
    EXPECT_FALSE(conv->ClearTasks()) << "tasks are not removed while working";
    // A second start while the first run is still working is refused.
    EXPECT_FALSE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    conv->Stop(true);
    EXPECT_FALSE(conv->IsWorking());
    ExpectWellOrdered(l, 4);
    // The final report carries task index -1 and is skipped here; every task's own report must say
    // finished.
    for (const auto &t : l.Terminations())
        if (t.taskIndex >= 0)
            EXPECT_TRUE(t.finished) << t.taskIndex << ": " << t.errorText;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(conv->GetOutputOptions(i).UserTag, 100 + i);
        EXPECT_NEAR(
            fixtures::DurationSeconds(fixtures::Probe(Path(QString("m%1").arg(i) + exts[i]))),
            1.0,
            0.3);
    }
    EXPECT_TRUE(conv->ClearTasks());
}

// A conversion that takes a few seconds on a shared machine.
TOutputOptions SlowOutput(const QString &file)
{
    // The veryslow x264 preset makes the 6 s 640x480 clip take long enough for a stop to land in
    // the middle of the work.
    TOutputOptions o = Out(file);
    o.VideoCodec = "libx264";
    o.VideoPreset = "libx264-veryslow";
    return o;
}

TEST_F(ConverterRunTest, StopHalfWayKeepsThePartialOutputAndStillSendsTheFinalReport)
{
    QString src = Clip("long.mp4", 6.0, "640x480");
    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = SlowOutput(Path("partial.mp4"));
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 1);
    TOutputOptions second = Out(Path("second.mp4"));
    ASSERT_TRUE(conv->SetOutputFile(1, second.OutputFile, second));
    ASSERT_TRUE(conv->StartTask(1));
    // Waiting for a progress report past time 0 makes sure some output has been written before the
    // stop.
    ASSERT_TRUE(l.WaitFor([](const auto &e) {
        return e.kind == RecordingListener::Event::Progress && e.progress.currentTime > 0;
    }));
    conv->Stop(true);
    // Stop(true) has ended the work by the time it returns.
    EXPECT_FALSE(conv->IsWorking());
    ASSERT_TRUE(l.WaitFinal(std::chrono::seconds(5)));
    auto ends = l.Terminations();
    // Only the running task reports; task 1 never started, so there is no report for it, just the
    // final one with index -1.
    ASSERT_EQ(ends.size(), 2u) << "the stopped task's report, then the final one";
    EXPECT_EQ(ends[0].taskIndex, 0);
    EXPECT_FALSE(ends[0].finished);
    EXPECT_FALSE(ends[0].failed);
    // The stopped task's partial output is kept and, as the probe below shows, readable.
    EXPECT_TRUE(ends[0].outputKept);
    EXPECT_EQ(ends[1].taskIndex, -1);
    EXPECT_FALSE(fixtures::Probe(Path("partial.mp4")).isEmpty()) << "partial output kept, readable";
    EXPECT_TRUE(QFile::exists(src));
    // The task that never started gave its name back when the run ended.
    EXPECT_FALSE(QFile::exists(Path("second.mp4")));
    // ClearTasks deletes only outputs of tasks that never ran, so the kept partial file stays.
    EXPECT_TRUE(conv->ClearTasks());
    EXPECT_TRUE(QFile::exists(Path("partial.mp4")));
}

// After a stop a task may have had no report at all; the final report still comes last.
void ExpectWellOrderedOrUnrun(RecordingListener &l)
{
    // After a stop the reports may be only the final one, or a task report that is not finished
    // followed by the final one; either way the final one is last.
    auto ends = l.Terminations();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().taskIndex, -1);
    // The bound stops one short, leaving out the final report checked above.
    for (size_t i = 0; i + 1 < ends.size(); ++i)
        EXPECT_FALSE(ends[i].finished);
    // No event may arrive after the final report.
    EXPECT_FALSE(l.afterFinal);
}

TEST_F(ConverterRunTest, PauseHoldsTheWorkAndResumeCompletesIt)
{
    QString src = Clip("s.mp4", 2.0);
    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("paused.mp4"));
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    conv->Pause(); // before the start: the worker waits at its first packet
    ASSERT_TRUE(conv->StartTask(1));
    // One second with no final report while paused; IsWorking still true and no task report mean
    // the worker is holding, not done.
    EXPECT_FALSE(l.WaitFinal(std::chrono::seconds(1)));
    EXPECT_TRUE(conv->IsWorking());
    EXPECT_TRUE(l.Terminations().empty());
    conv->Resume();
    ASSERT_TRUE(l.WaitFinal());
    ExpectWellOrdered(l, 1);
    EXPECT_TRUE(l.Terminations().front().finished);
    // After the resume the whole 2 s clip is converted, so the pause lost nothing.
    EXPECT_NEAR(fixtures::DurationSeconds(fixtures::Probe(Path("paused.mp4"))), 2.0, 0.2);

    // Stop while paused ends the run too.
    auto conv2 = detail::MakeConverter();
    RecordingListener l2;
    conv2->SetListener(&l2);
    ASSERT_EQ(conv2->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o2 = Out(Path("stopped.mp4"));
    ASSERT_TRUE(conv2->SetOutputFile(0, o2.OutputFile, o2));
    conv2->Pause();
    ASSERT_TRUE(conv2->StartTask(1));
    // The stop comes while the worker is still paused; it must not wait for a resume, and the
    // final report must arrive within 5 s.
    conv2->Stop(true);
    ASSERT_TRUE(l2.WaitFinal(std::chrono::seconds(5)));
    ExpectWellOrderedOrUnrun(l2);
    EXPECT_TRUE(conv2->ClearTasks());
    // Nothing was written, so ClearTasks removes the file that SetOutputFile created.
    EXPECT_FALSE(QFile::exists(Path("stopped.mp4")));
}

// Reports the nice value of the thread that converts.
class NiceListener : public RecordingListener
{
public:
    void OnProgress(const ProgressReport &r) override
    {
        // OnProgress runs on a converting thread; on Linux getpriority with PRIO_PROCESS and a
        // thread id from gettid reads that one thread's nice value, not the process's.
        nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))));
        RecordingListener::OnProgress(r);
    }
    // -100 lies outside the nice range of -20 to 19, so a value that was never stored cannot pass
    // for a real one.
    std::atomic<int> nice { -100 };
};

TEST_F(ConverterRunTest, ThreadPriorityLowersTheWorkersOnly)
{
    QString src = Clip("s.mp4", 0.5);
    const int before = getpriority(PRIO_PROCESS, 0);
    auto conv = detail::MakeConverter();
    NiceListener l;
    conv->SetListener(&l);
    // Idle must put the converting thread at nice 19, the lowest priority, while the calling
    // thread keeps its own value.
    conv->SetThreadPriority(ThreadPriority::Idle);
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("idle.mp4"));
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    EXPECT_EQ(l.nice.load(), 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before) << "the caller's thread is untouched";

    // The highest level raises the workers where the rights allow it (root, CAP_SYS_NICE);
    // without them the request fails quietly and the conversion still runs.
    bool canRaise = false;
    // The probe runs on a throwaway thread, so a raise that succeeds changes only that thread,
    // which ends at join, and not the test's thread.
    std::thread([&] {
        canRaise = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20) == 0;
    }).join();
    conv->SetThreadPriority(ThreadPriority::TimeCritical);
    NiceListener high;
    conv->SetListener(&high);
    // The first run is over, so ClearTasks must succeed before the listener's new task is added.
    ASSERT_TRUE(conv->ClearTasks());
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o2 = Out(Path("high.mp4"));
    ASSERT_TRUE(conv->SetOutputFile(0, o2.OutputFile, o2));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(high.WaitFinal());
    const auto ended = high.Terminations();
    ASSERT_FALSE(ended.empty());
    // TimeCritical must never stop the conversion, whether or not the raise is allowed.
    EXPECT_TRUE(ended.front().finished && !ended.front().failed);
    if (canRaise)
        EXPECT_EQ(high.nice.load(), -20);
    else
        EXPECT_GE(high.nice.load(), before) << "no rights: never lower than the caller";
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}

TEST_F(ConverterRunTest, CommandLineDoesTheSameWorkWithTheFfmpegTool)
{
    QString src = Clip("s.mp4", 1.0);
    auto conv = detail::MakeConverter();
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("ours.3gp"));
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "libfaac";
    o.FrameSizeText = "176x132";
    o.PadTop = o.PadBottom = 6;
    o.FrameRateText = "15";
    o.AudioSampleRate = 22050;
    o.AudioChannels = 1;
    o.AudioBitrate = 64000;
    o.AudioVolumeLevel = 128;
    o.RecordTime = 800000;
    // Extra options go in as key=value lines, each ending in CRLF.
    o.ExtraOptions = "croptop=0\r\ncropbottom=0\r\ncropleft=20\r\ncropright=20\r\n";
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    std::vector<std::string> args = conv->CommandLine(0);
    ASSERT_FALSE(args.empty());
    // The command line carries -n and never -y, so the tool refuses to overwrite an existing file.
    EXPECT_NE(std::find(args.begin(), args.end(), "-n"), args.end()) << "never overwrite";
    EXPECT_EQ(std::find(args.begin(), args.end(), "-y"), args.end());
    EXPECT_EQ(args.back(), o.OutputFile);

    // The tool refuses the name we hold; with another name it makes the same file.
    QStringList qargs;
    for (const auto &a : args)
        qargs << QString::fromStdString(a);
    // The tool fails here because the converter's own output file already exists at this name.
    EXPECT_NE(fixtures::Run("ffmpeg", qargs), 0) << "ffmpeg must not overwrite";
    qargs.last() = Path("theirs.3gp");
    QString err;
    ASSERT_EQ(fixtures::Run("ffmpeg", qargs, nullptr, &err), 0) << err.toStdString();

    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    QJsonObject ours = fixtures::Probe(Path("ours.3gp")),
                theirs = fixtures::Probe(Path("theirs.3gp"));
    for (const char *type : { "video", "audio" }) {
        QJsonObject a = fixtures::FirstStream(ours, type), b = fixtures::FirstStream(theirs, type);
        // Video and audio share one key list; a key missing from both streams compares equal, so
        // keys such as sample_rate pass for video.
        for (const char *key :
             { "codec_name", "width", "height", "sample_rate", "channels", "r_frame_rate" })
            EXPECT_EQ(a[key], b[key]) << type << " " << key;
    }
    // Durations must match within 0.1 s and peak volume within 1.5 dB, because the two encoders'
    // outputs can differ slightly.
    EXPECT_NEAR(fixtures::DurationSeconds(ours), fixtures::DurationSeconds(theirs), 0.1);
    EXPECT_NEAR(MaxVolume(Path("ours.3gp")), MaxVolume(Path("theirs.3gp")), 1.5);
}

} // namespace

namespace {

struct OddInput
{
    const char *name;
    const char *file;
    // Empty means the clip is made with no picture stream.
    const char *size; // "" no video
    int channels; // 0 no audio
    const char *output;
    // Which kinds of stream the output must hold, one stream each when true.
    bool wantVideo, wantAudio;
};

class ConverterOddInputTest : public ::testing::TestWithParam<OddInput>
{
};

// Sources with one kind of stream only, and names that are not plain.
TEST_P(ConverterOddInputTest, ConvertsWhatIsThere)
{
    const OddInput &c = GetParam();
    QTemporaryDir dir;
    // Each case makes its clip in its own temporary folder, so names cannot clash between cases.
    QString src = fixtures::MakeClip(dir.path(), c.file, c.size, 1.0, c.channels);
    QString out = dir.path() + "/" + c.output;
    RecordingListener l;
    // Out picks the container from the output's extension, so an mp3 output keeps only the sound.
    RunResult r = ConvertOne(src, Out(out), l);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    QJsonObject probe = fixtures::Probe(out);
    EXPECT_EQ(fixtures::StreamCount(probe, "video"), c.wantVideo ? 1 : 0);
    EXPECT_EQ(fixtures::StreamCount(probe, "audio"), c.wantAudio ? 1 : 0);
    EXPECT_NEAR(fixtures::DurationSeconds(probe), 1.0, 0.3);
}

// Picture without sound, sound without picture into mp4 and avi, a name with a colon and non-ASCII
// letters, and a video source written to an audio-only format.
INSTANTIATE_TEST_SUITE_P(
    Sources,
    ConverterOddInputTest,
    ::testing::Values(
        OddInput { "silent_video", "silent.mp4", "160x120", 0, "o.3gp", true, false },
        OddInput { "audio_to_mp4", "tone.wav", "", 2, "o.mp4", false, true },
        OddInput { "audio_to_avi", "tone.mp3", "", 1, "o.avi", false, true },
        OddInput { "colon_and_umlaut", "clip: ä ö.mp4", "160x120", 2, "out: ü.flv", true, true },
        OddInput { "video_to_mp3", "v.mp4", "160x120", 2, "o.mp3", false, true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConverterDamagedInput, TruncatedStreamConvertsWhatCanBeReadOrFailsCleanly)
{
    QTemporaryDir dir;
    QString src = fixtures::MakeClip(dir.path(), "full.ts", "160x120", 2.0, 2);
    QFile full(src);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QByteArray data = full.readAll();
    // Keep the first half, and scramble a stretch in its middle.
    data.truncate(data.size() / 2);
    // Overwrites up to 4000 bytes starting at the middle of the kept half; the second bound stops
    // at the end if the half is shorter than that.
    for (int i = data.size() / 2; i < data.size() / 2 + 4000 && i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31);
    QFile cut(dir.path() + "/cut.ts");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(data);
    cut.close();

    QString out = dir.path() + "/o.mp4";
    RecordingListener l;
    RunResult r = ConvertOne(cut.fileName(), Out(out), l);
    // Damage may make the run fail, but the task must still start and report in order.
    ASSERT_TRUE(r.started);
    ExpectWellOrdered(l, 1);
    // Either result is accepted: a finished run must give a readable file between 0.3 and 1.6 s
    // long, and a failed run must leave no file behind.
    if (r.report.finished) {
        QJsonObject probe = fixtures::Probe(out);
        ASSERT_FALSE(probe.isEmpty());
        EXPECT_GT(fixtures::DurationSeconds(probe), 0.3);
        EXPECT_LT(fixtures::DurationSeconds(probe), 1.6);
    } else {
        EXPECT_TRUE(r.report.failed);
        EXPECT_FALSE(QFile::exists(out));
    }
}

} // namespace
