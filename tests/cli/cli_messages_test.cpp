// What trelvane-cli says, run as a subprocess on real files made by ffmpeg: values the engine
// cannot honour are refused with the profile or option and the value; shipped profiles never
// cause a substitution note; names that are not UTF-8 work as relative paths and show as
// given; a truncated source converts with a warning; the libraries' own log lines never reach
// the terminal; stops keep every converted picture and are reported as they happened.
#include "support/media_fixtures.h"

#include "profiles/catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace fixtures;

namespace {

struct RawResult
{
    int rc = -1; // -1: crashed or killed at the deadline
    QByteArray out, err;
    std::string describe() const
    {
        return "rc=" + std::to_string(rc) + "\nstdout:\n" + out.toStdString() + "\nstderr:\n"
               + err.toStdString();
    }
};

// Called after each read with the program's id and what it wrote so far.
using Watch = std::function<void(pid_t, const QByteArray &out, const QByteArray &err)>;

// Called while the program's standard output is held with its id; returns true to let it go.
using Release = std::function<bool(pid_t)>;

// Runs a program with arguments given as bytes (QProcess would re-encode them as UTF-8) in the
// folder cwd (empty: this one). With `release`, the program's standard output starts as a full
// pipe that is not read: its first line of output waits until `release` returns true.
RawResult RunRaw(const std::vector<QByteArray> &args,
                 const QByteArray &cwd = {},
                 const Watch &watch = {},
                 int timeoutMs = 240000,
                 const Release &release = {})
{
    RawResult r;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return r;
    qsizetype filler = 0;
    if (release) {
        // The smallest pipe (one page), filled up without waiting.
        fcntl(outPipe[1], F_SETPIPE_SZ, 4096);
        const int flags = fcntl(outPipe[1], F_GETFL);
        fcntl(outPipe[1], F_SETFL, flags | O_NONBLOCK);
        const QByteArray block(4096, '#');
        ssize_t n;
        while ((n = ::write(outPipe[1], block.constData(), size_t(block.size()))) > 0)
            filler += n;
        fcntl(outPipe[1], F_SETFL, flags); // the program's writes wait, as on any pipe
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.isEmpty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.constData());
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    int open = 2;
    bool killed = false;
    bool holding = bool(release);
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (holding && release(pid))
            holding = false;
        // While held, only the error output is read, in short steps to ask `release` again.
        if (poll(fds + (holding ? 1 : 0), holding ? 1 : 2,
                 int(std::min<long long>(left, holding ? 10 : 1000)))
            < 0)
            continue;
        for (int i = holding ? 1 : 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, n);
                if (watch)
                    watch(pid, r.out, r.err);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.rc = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out.remove(0, std::min(filler, r.out.size()));
    return r;
}

// True while the process's main thread waits in a write to its standard output (the kernel's
// view of the system call under way: /proc/PID/syscall names the call and its arguments).
bool WaitsWritingStdout(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> call = f.readAll().split(' ');
    bool ok = false;
    return call.size() > 1 && call[0].toLong(&ok) == SYS_write && ok
           && call[1].toLong(nullptr, 16) == 1;
}

QByteArray Bytes(const QString &s)
{
    return QFile::encodeName(s);
}

void WriteFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ffprobe's view of a file named by bytes.
QJsonObject ProbeBytes(const QByteArray &path)
{
    const RawResult r = RunRaw({ "ffprobe", "-v", "error", "-print_format", "json",
                                 "-show_format", "-show_streams", path });
    return r.rc == 0 ? QJsonDocument::fromJson(r.out).object() : QJsonObject();
}

double StreamSeconds(const QJsonObject &probe, const QString &type)
{
    const QJsonObject s = FirstStream(probe, type);
    return s.value("duration").toString().toDouble();
}

struct Values
{
    QString ext = ".mp4";
    QString name = "Test MP4";
    int width = 320, height = 240;
    QString videoBitrate = "384000";
    QString frameRate = "25000"; // thousandths
    QString audioBitrate = "128000";
    QString channels = "2";
    QString venc = "h264", aenc = "aac";
};

QString ProfileXml(int no, const Values &v)
{
    return QStringLiteral(
               "<Profile No=\"%1\" Ext=\"%2\" Variant=\"\" Icon=\"ICONX\" Category=\"9\">\n"
               "<Name>%3</Name>\n<Help/>\n<Description>test</Description>\n"
               "<SizeList>%4*%5</SizeList>\n<FrameRateList>25 fps</FrameRateList>\n"
               "<VideoBitrateList>384 kbps</VideoBitrateList>\n"
               "<AudioBitrateList>128 kbps</AudioBitrateList>\n"
               "<SampleRateList>44100 Hz</SampleRateList>\n"
               "<ChannelList>2 Channels Stereo</ChannelList>\n"
               "<AudioEnclist>%10</AudioEnclist>\n<VideoEnclist>%11</VideoEnclist>\n"
               "<Video>\n<Width>%4</Width>\n<Size/>\n<Height>%5</Height>\n"
               "<VideoBitrate>%6</VideoBitrate>\n<FrameRate>%7</FrameRate>\n"
               "<SampleRate>44100</SampleRate>\n<AudioBitrate>%8</AudioBitrate>\n"
               "<Channels>%9</Channels>\n<Interpolation>0</Interpolation>\n"
               "<ResizeStyle>0</ResizeStyle>\n<Zoom>0</Zoom>\n<AudioEncoder>%10</AudioEncoder>\n"
               "<VideoEncoder>%11</VideoEncoder>\n<Norm>0</Norm>\n<Formate>0</Formate>\n"
               "</Video>\n</Profile>\n")
        .arg(no)
        .arg(v.ext, v.name)
        .arg(v.width)
        .arg(v.height)
        .arg(v.videoBitrate, v.frameRate, v.audioBitrate, v.channels, v.aenc, v.venc);
}

class CliMessages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        s_video = MakeClip(s_dir->path(), "clip.mp4", "160x120", 1.0, 2);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // A program folder of its own for each test: its catalogue and settings are the test's.
        m_prog = s_dir->filePath(QStringLiteral("prog%1").arg(++s_count));
        ASSERT_TRUE(QDir().mkpath(m_prog + "/Output"));
        ASSERT_TRUE(QDir().mkpath(m_prog + "/Merge"));
        ASSERT_TRUE(QFile::copy(ProgramDir() + "/trelvane-cli", m_prog + "/trelvane-cli"));
        QFile::setPermissions(m_prog + "/trelvane-cli",
                              QFile::permissions(m_prog + "/trelvane-cli") | QFile::ExeOwner);
        ASSERT_TRUE(QFile::link(ProgramDir() + "/LibAV", m_prog + "/LibAV"));
        WriteCatalogue({ Values {} });
    }
    void WriteCatalogue(const QList<Values> &profiles)
    {
        QString xml = "<Product name=\"Trelvane\">\n";
        for (int i = 0; i < profiles.size(); ++i)
            xml += ProfileXml(i + 1, profiles[i]);
        xml += "</Product>\n";
        QFile::remove(m_prog + "/format.dat");
        WriteFile(Bytes(m_prog + "/format.dat"), xml.toUtf8());
    }
    RawResult Cli(std::vector<QByteArray> args,
                  const QByteArray &cwd = {},
                  const Watch &watch = {},
                  const Release &release = {})
    {
        args.insert(args.begin(), Bytes(m_prog + "/trelvane-cli"));
        return RunRaw(args, cwd, watch, 240000, release);
    }
    QString NewOut()
    {
        const QString d = m_prog + QStringLiteral("/out%1").arg(++m_outCount);
        EXPECT_TRUE(QDir().mkpath(d));
        return d;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_video;
    static inline int s_count = 0;
    QString m_prog;
    int m_outCount = 0;
};

// Every shipped profile converts with the encoders of this build under their own names: no
// "not in this build" or "not available" note, and the stream ffprobe finds is the codec the
// profile names.
TEST_F(CliMessages, ShippedProfilesNeedNoSubstitution)
{
    ASSERT_TRUE(QFile::remove(m_prog + "/format.dat"));
    ASSERT_TRUE(QFile::copy(ProgramDir() + "/format.dat", m_prog + "/format.dat"));
    Catalogue cat;
    QString error;
    ASSERT_TRUE(LoadProgramCatalogue(m_prog + "/format.dat", "/nonexistent/User.ini", cat, &error))
        << error.toStdString();
    ASSERT_GT(cat.builtInCount, 0);
    const QString src = MakeClip(s_dir->path(), "tiny.mp4", "64x48", 0.4, 2);
    const QString tone = MakeClip(s_dir->path(), "tiny.wav", "", 0.4, 2);
    // ffprobe's names of the codecs the profiles' audio names stand for.
    const QMap<QString, QString> audioCodec { { "aac", "aac" },   { "mp3", "mp3" },
                                              { "ac3", "ac3" },   { "flac", "flac" },
                                              { "mp2a", "mp2" },  { "wma7", "wmav2" } };
    static const QRegularExpression substituted(
        QStringLiteral("not in this build|is not available|cannot hold"));
    for (int i = 0; i < cat.builtInCount; ++i) {
        const TFormat &p = cat.profiles[i];
        SCOPED_TRACE(QStringLiteral("profile %1 \"%2\"").arg(i).arg(p.Name).toStdString());
        const QString out = NewOut();
        const RawResult r = Cli({ "-p", QByteArray::number(i), "-o", Bytes(out),
                                  Bytes(p.Width == 0 ? tone : src) });
        ASSERT_EQ(r.rc, 0) << r.describe();
        EXPECT_FALSE(QString::fromUtf8(r.err).contains(substituted)) << r.describe();
        const QStringList files = QDir(out).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << r.describe();
        const QJsonObject probe = Probe(out + "/" + files.first());
        ASSERT_FALSE(probe.isEmpty());
        const QString want = audioCodec.value(p.AudioEncoder.toLower());
        if (!want.isEmpty())
            EXPECT_EQ(FirstStream(probe, "audio").value("codec_name").toString(), want);
    }
}

// A profile value the engine cannot honour is refused before anything is written, with the
// profile's name and the value; nothing lands outside the output folder.
TEST_F(CliMessages, ProfileValuesTheEngineCannotHonourAreRefused)
{
    struct Case
    {
        const char *what;
        std::function<void(Values &)> change;
        QString said; // part of the message
    };
    const QList<Case> cases {
        { "an extension that climbs out of the output folder",
          [](Values &v) { v.ext = "/../../x.mp4"; },
          "has the file extension \"/../../x.mp4\"" },
        { "an extension with a folder in it", [](Values &v) { v.ext = ".d/x.mp4"; },
          "has the file extension \".d/x.mp4\"" },
        { "1000 channels", [](Values &v) { v.channels = "1000"; }, "has 1000 audio channels" },
        { "negative channels", [](Values &v) { v.channels = "-2"; }, "has -2 audio channels" },
        { "frame rate 0", [](Values &v) { v.frameRate = "0"; }, "has the frame rate 0:" },
        { "negative frame rate", [](Values &v) { v.frameRate = "-5000"; },
          "has the frame rate -5:" },
        { "video bit rate 0", [](Values &v) { v.videoBitrate = "0"; },
          "has the video bit rate 0 bit/s" },
        { "negative video bit rate", [](Values &v) { v.videoBitrate = "-1"; },
          "has the video bit rate -1 bit/s" },
        { "a video bit rate beyond 32 bits", [](Values &v) { v.videoBitrate = "9200000000000000000"; },
          "has the video bit rate 9200000000000000000 bit/s" },
        { "a negative audio bit rate", [](Values &v) { v.audioBitrate = "-128000"; },
          "has the audio bit rate -128000 bit/s" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Values v;
        v.name = "Bad Values";
        c.change(v);
        WriteCatalogue({ v });
        const QString out = NewOut() + "/a/b";
        ASSERT_TRUE(QDir().mkpath(out));
        const RawResult r = Cli({ "-p", "Bad Values", "-o", Bytes(out), Bytes(s_video) });
        EXPECT_EQ(r.rc, 1) << r.describe();
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(err.contains("clip.mp4: the profile \"Bad Values\" " + c.said)) << r.describe();
        EXPECT_TRUE(r.out.isEmpty()) << r.describe();
        for (const QString &dir : { out, out + "/..", out + "/../.." })
            EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty()) << dir.toStdString();
    }
}

// Bad option values end with status 2 like every other bad option, naming option and value;
// good encoder names still work.
TEST_F(CliMessages, OptionValuesTheEngineCannotHonourExitWithStatus2)
{
    const QList<std::pair<std::vector<QByteArray>, QString>> bad {
        { { "--vcodec", "nosuch" }, "invalid --vcodec \"nosuch\": this build has no video encoder" },
        { { "--acodec", "nosuch" }, "invalid --acodec \"nosuch\": this build has no audio encoder" },
        { { "--vcodec", "mp3" }, "invalid --vcodec \"mp3\"" }, // an audio encoder
        { { "--channels", "1000" }, "invalid --channels \"1000\"" },
        { { "--fps", "0" }, "invalid --fps \"0\"" },
        { { "--fps", "-25" }, "invalid --fps \"-25\"" },
        { { "--vbitrate", "0" }, "invalid --vbitrate \"0\"" },
        { { "--vbitrate", "9200000000000000000" }, "invalid --vbitrate \"9200000000000000000\"" },
    };
    const QString out = NewOut();
    for (const auto &[options, said] : bad) {
        SCOPED_TRACE(said.toStdString());
        std::vector<QByteArray> args { "-p", "Test MP4", "-o", Bytes(out) };
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(Bytes(s_video));
        const RawResult r = Cli(args);
        EXPECT_EQ(r.rc, 2) << r.describe();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(said)) << r.describe();
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    }
    const RawResult good = Cli({ "-p", "Test MP4", "-o", Bytes(out), "--vcodec", "mpeg4",
                                 "--acodec", "mp3", Bytes(s_video) });
    ASSERT_EQ(good.rc, 0) << good.describe();
    const QJsonObject probe = Probe(out + "/clip_(new).mp4");
    EXPECT_EQ(FirstStream(probe, "video").value("codec_name").toString(), "mpeg4");
    EXPECT_EQ(FirstStream(probe, "audio").value("codec_name").toString(), "mp3");
}

// Names that are not UTF-8 (Latin-1 "café") given relative to the current folder, for the file
// and the output folder: they convert, and every line names them with their own bytes.
TEST_F(CliMessages, NonUtf8RelativeNamesKeepTheirBytes)
{
    const QByteArray work = Bytes(m_prog) + "/w\xe9rk";
    ASSERT_EQ(::mkdir(work.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((work + "/sortie \xe9t\xe9").constData(), 0755), 0);
    const QByteArray name = "caf\xe9 clip.mp4";
    WriteFile(work + "/" + name, ReadFile(s_video));

    // An odd crop gives a note that names the file.
    const RawResult r = Cli({ "-p", "Test MP4", "-o", "sortie \xe9t\xe9", "--crop", "1,1,159,119",
                              "--acodec", "libfaac", name },
                            work);
    ASSERT_EQ(r.rc, 0) << r.describe();
    const QByteArray output = work + "/sortie \xe9t\xe9/caf\xe9 clip_(new).mp4";
    EXPECT_TRUE(r.out.contains("done: " + work + "/" + name + " -> " + output)) << r.describe();
    EXPECT_FALSE(r.err.contains("\xef\xbf\xbd")) << "no replacement character\n" << r.describe();
    // The engine's substitution note names the output by its bytes too.
    EXPECT_TRUE(r.err.contains("note: " + output + ": audio encoder \"libfaac\"")) << r.describe();
    const QJsonObject probe = ProbeBytes(output);
    ASSERT_FALSE(probe.isEmpty()) << output.toStdString();
    EXPECT_EQ(FirstStream(probe, "video").value("width").toInt(), 320);
    EXPECT_EQ(StreamCount(probe, "audio"), 1);

    const RawResult info = Cli({ "--info", name }, work);
    EXPECT_EQ(info.rc, 0) << info.describe();
    RunRaw({ "rm", "-rf", work }); // QTemporaryDir cannot remove names that are not UTF-8
}

// Faults of the output folder and file are said once, with what happened.
TEST_F(CliMessages, OutputFaultsAreSaidOnceWithWhatHappened)
{
    const QString file = m_prog + "/not-a-folder";
    WriteFile(Bytes(file), "x");
    const RawResult given = Cli({ "-p", "Test MP4", "-o", Bytes(file), Bytes(s_video) });
    EXPECT_EQ(given.rc, 2) << given.describe();
    EXPECT_TRUE(given.err.contains("the output folder \"" + Bytes(file)
                                   + "\" given with --output is a file, not a folder"))
        << given.describe();

    const QString home = m_prog + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    WriteFile(Bytes(home + "/Setup.ini"), "[Setup]\r\nOutputDir=" + Bytes(file) + "\r\n");
    const RawResult fromIni = Cli({ "--home", Bytes(home), "-p", "Test MP4", Bytes(s_video) });
    EXPECT_EQ(fromIni.rc, 2) << fromIni.describe();
    EXPECT_TRUE(fromIni.err.contains("\"OutputDir\" in \"" + Bytes(home) + "/Setup.ini\""))
        << fromIni.describe();
    EXPECT_TRUE(fromIni.err.contains("is a file, not a folder")) << fromIni.describe();

    // An output name longer than a file name may be: the name appears once.
    const QString longName = QString(246, QLatin1Char('n')) + ".mp4";
    ASSERT_TRUE(QFile::copy(s_video, m_prog + "/" + longName));
    const QString out = NewOut();
    const RawResult tooLong
        = Cli({ "-p", "Test MP4", "-o", Bytes(out), Bytes(m_prog + "/" + longName) });
    EXPECT_EQ(tooLong.rc, 1) << tooLong.describe();
    const QByteArray outName = Bytes(out + "/" + longName.chopped(4) + "_(new).mp4");
    EXPECT_EQ(tooLong.err.count(outName), 1) << tooLong.describe();
    EXPECT_TRUE(tooLong.err.contains("File name too long")) << tooLong.describe();
}

// A source cut short converts as far as it goes and ends "done" with a warning that names the
// file and says what is missing; an intact source has no warning.
TEST_F(CliMessages, TruncatedSourceEndsDoneWithAWarning)
{
    struct Case
    {
        const char *name;
        QStringList args;
    };
    const QList<Case> cases {
        { "cut.webm", { "-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis" } },
        { "cut.mp4", { "-movflags", "+faststart" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = MakeClip(s_dir->path(), QString("whole-") + c.name, "160x120", 6.0,
                                       2, 25, 44100, c.args);
        const QByteArray data = ReadFile(whole);
        const QString cut = s_dir->filePath(c.name);
        WriteFile(Bytes(cut), data.left(data.size() / 2));

        const QString out = NewOut();
        const RawResult r = Cli({ "-p", "Test MP4", "-o", Bytes(out), Bytes(whole), Bytes(cut) });
        ASSERT_EQ(r.rc, 0) << r.describe();
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(r.out.contains("done: " + Bytes(cut))) << r.describe();
        static const QRegularExpression warning(
            QStringLiteral("trelvane-cli: warning: .*/cut\\.\\w+: the output is ([0-9.]+) s long, "
                           "the source announces ([0-9.]+) s: the source seems cut off"));
        const auto m = warning.match(err);
        ASSERT_TRUE(m.hasMatch()) << r.describe();
        EXPECT_NEAR(m.captured(2).toDouble(), 6.0, 0.2);
        EXPECT_FALSE(err.contains("whole-" + QString(c.name) + ": the output"))
            << "the intact source converts without a warning\n" << r.describe();
        EXPECT_TRUE(err.contains("converted with a warning")) << r.describe();
        EXPECT_FALSE(err.contains(QRegularExpression(": Input/output error$",
                                                     QRegularExpression::MultilineOption)))
            << r.describe();
        const double written = DurationSeconds(Probe(out + "/cut_(new).mp4"));
        EXPECT_GT(written, 0.5);
        EXPECT_LT(written, 5.0);
        EXPECT_NEAR(written, m.captured(1).toDouble(), 0.3);
    }
}

// What the libraries log about a damaged source ("[h263 @ 0x...] Error at MB: 86") never
// reaches the terminal; the done line counts it.
TEST_F(CliMessages, LibraryLogLinesAreCountedNotPrinted)
{
    const QString clean = MakeClip(s_dir->path(), "h263.avi", "176x144", 4.0, 1, 25, 22050,
                                   { "-c:v", "h263", "-c:a", "pcm_s16le" });
    QByteArray data = ReadFile(clean);
    for (int k = 0; k < 12; ++k) {
        const int at = data.size() * (20 + 6 * k) / 100;
        for (int i = at; i < at + 300; ++i)
            data[i] = static_cast<char>(data[i] ^ (0x35 + i * 7));
    }
    const QString damaged = s_dir->filePath("h263-damaged.avi");
    WriteFile(Bytes(damaged), data);
    ::unsetenv("TRELVANE_FFMPEG_LOG");
    const QString out = NewOut();
    const RawResult r = Cli({ "-p", "Test MP4", "-o", Bytes(out), Bytes(damaged) });
    ASSERT_EQ(r.rc, 0) << r.describe();
    static const QRegularExpression raw(QStringLiteral("\\[\\w+ @ 0x[0-9a-f]+\\]"));
    EXPECT_FALSE(QString::fromUtf8(r.err).contains(raw)) << r.describe();
    EXPECT_FALSE(QString::fromUtf8(r.out).contains(raw)) << r.describe();
    static const QRegularExpression counted(
        QStringLiteral("^done: .*h263-damaged.avi -> .* \\((\\d+ damaged frames skipped, )?(\\d+) "
                       "error messages? from FFmpeg\\)$"),
        QRegularExpression::MultilineOption);
    const auto m = counted.match(QString::fromUtf8(r.out));
    ASSERT_TRUE(m.hasMatch()) << r.describe();
    EXPECT_GT(m.captured(2).toInt(), 0);
    EXPECT_GT(DurationSeconds(Probe(out + "/h263-damaged_(new).mp4")), 1.0);
}

// A second Ctrl-C while the first is being handled keeps the pictures the H.264 encoder holds:
// the kept file's picture ends with its sound, not a second and a half before it.
TEST_F(CliMessages, SecondInterruptKeepsThePicture)
{
    Values big;
    big.name = "Big MP4";
    big.width = 640;
    big.height = 480;
    WriteCatalogue({ big });
    // Encoded whole, not repeated from one second (MakeLongClip): each repeated second brings
    // its sound encoder's padding along, so such a source decodes to more sound than picture
    // and the kept part could not show whether the encoder's pictures were kept.
    const QString source = MakeClip(s_dir->path(), "long.mp4", "64x48", 300.0, 2);
    const QString out = NewOut();
    int sent = 0;
    const RawResult r = Cli({ "-p", "Big MP4", "-o", Bytes(out), Bytes(source) }, {},
                            [&](pid_t pid, const QByteArray &, const QByteArray &err) {
                                if (sent == 0 && err.contains("% long_(new)")) {
                                    ::kill(pid, SIGINT);
                                    ++sent;
                                } else if (sent == 1 && err.contains("interrupted, stopping")) {
                                    ::kill(pid, SIGINT);
                                    ++sent;
                                }
                            });
    ASSERT_EQ(sent, 2) << r.describe();
    EXPECT_EQ(r.rc, 1) << r.describe();
    const QByteArray output = Bytes(out + "/long_(new).mp4");
    EXPECT_TRUE(r.err.contains("long.mp4: stopped; the part converted so far is kept in " + output
                               + " (a partial file: the first "))
        << r.describe();
    // "already stopping" is said only when the second signal comes before the stop has
    // ended, which the test cannot order; what must hold either way is the kept picture.
    const QJsonObject probe = Probe(out + "/long_(new).mp4");
    ASSERT_FALSE(probe.isEmpty());
    const double video = StreamSeconds(probe, "video");
    const double audio = StreamSeconds(probe, "audio");
    EXPECT_GT(video, 0.0);
    EXPECT_NEAR(video, audio, 0.5) << "the picture ends with the sound";
}

// A signal that comes once the last file has finished stops nothing: the run's outcome stands
// (status 0) and the program says why it did not stop anything. The signal comes at a point
// the test controls: the program's output is a full pipe, so it waits writing the "done:" line
// of its last (and only) file, which it writes once that file is finished; the signal comes
// while it waits there, and then the pipe is read.
TEST_F(CliMessages, InterruptAfterTheLastFileIsNoFailure)
{
    const QString out = NewOut();
    bool sent = false;
    const RawResult r = Cli({ "-p", "Test MP4", "-o", Bytes(out), Bytes(s_video) }, {}, {},
                            [&](pid_t pid) {
                                if (!WaitsWritingStdout(pid))
                                    return false;
                                ::kill(pid, SIGINT);
                                sent = true;
                                return true;
                            });
    ASSERT_TRUE(sent) << r.describe();
    EXPECT_EQ(r.rc, 0) << r.describe();
    EXPECT_TRUE(r.out.startsWith("done: ")) << r.describe();
    EXPECT_TRUE(r.err.contains("interrupted when every file had been converted: nothing was "
                               "stopped"))
        << r.describe();
    EXPECT_FALSE(r.err.contains("stopped;")) << r.describe();
    EXPECT_NEAR(DurationSeconds(Probe(out + "/clip_(new).mp4")), 1.0, 0.3);
}

} // namespace
