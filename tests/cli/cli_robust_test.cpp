// trelvane-cli with odd input: file names that are not UTF-8, special files in place of media
// and settings files, settings that name a profile that cannot work, "--info". Real files made
// by ffmpeg; every run is bounded.
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child program runs with the test's own environment.
extern char **environ;

using namespace fixtures;

namespace {

// Outcome of one RunRaw call; rc also stays -1, with empty output, when the pipes cannot be made
// or the program cannot be spawned.
struct RawResult
{
    int rc = -1; // -1: crashed or killed at the deadline
    QByteArray out, err;
    // Used as the failure message of the assertions, so a failing check shows the exit code and
    // both streams.
    std::string describe() const
    {
        return "rc=" + std::to_string(rc) + "\nstdout:\n" + out.toStdString() + "\nstderr:\n"
               + err.toStdString();
    }
};

// Runs a program with arguments given as bytes (QProcess would re-encode them as UTF-8).
RawResult RunRaw(const std::vector<QByteArray> &args, int timeoutMs = 120000)
{
    // Spawns args[0] with stdout and stderr on pipes, reads both until they close or the deadline
    // passes, then reaps the child and turns its status into rc.
    RawResult r;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except the two dup2'd onto its stdout and
    // stderr; a failure here returns rc -1 without running anything.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    // stdin is /dev/null, so a program that reads its input sees end of file at once instead of
    // waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    // argv points into the QByteArrays of args, which outlive the spawn; the list ends in nullptr
    // as exec requires.
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: argv[0] must be a path, it is not looked up on PATH.
    const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write ends; while it held them, read would never return 0 and the loop
    // would run to the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    // Pipes still open; the loop ends when both have reached end of file or when the deadline is
    // hit.
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Once the deadline passes the child is killed and rc becomes -1, even if it had just
        // exited on its own.
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Waits at most a second or the time left; a failed poll (such as one broken by a signal)
        // simply goes round again, and the deadline check still bounds the loop.
        if (poll(fds, 2, int(std::min<long long>(left, 1000))) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll ignores; POLLHUP and POLLERR are included so a
            // closed writer is noticed and read then returns 0 or -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            // Each ready pipe is read once per round, so both are drained alternately and the
            // child never stalls on a full pipe while the other is being read.
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Only pipes left open by a kill at the deadline are still open here.
    for (const pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // Reaps the child so it leaves no zombie; after SIGKILL this returns promptly.
    waitpid(pid, &status, 0);
    // A normal exit gives its code, for example exit(2) gives rc 2; death by a signal or a kill at
    // the deadline gives -1.
    r.rc = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// QFile::encodeName turns a QString path into the local file name bytes that the child's argv and
// the POSIX calls take.
QByteArray Bytes(const QString &s)
{
    return QFile::encodeName(s);
}

// Truncates any earlier content; on a failed open the ASSERT leaves the function and the test is
// marked failed.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QString ProfileXml(int no, const QString &ext, const QString &name, const QString &width)
{
    return QStringLiteral(
               "<Profile No=\"%1\" Ext=\"%2\" Variant=\"\" Icon=\"ICONX\" Category=\"9\">\n"
               "<Name>%3</Name>\n<Help/>\n<Description>test</Description>\n"
               "<SizeList>320*240</SizeList>\n<FrameRateList>25 fps</FrameRateList>\n"
               "<VideoBitrateList>384 kbps</VideoBitrateList>\n"
               "<AudioBitrateList>128 kbps</AudioBitrateList>\n"
               "<SampleRateList>44100 Hz</SampleRateList>\n"
               "<ChannelList>2 Channels Stereo</ChannelList>\n"
               "<AudioEnclist>aac</AudioEnclist>\n<VideoEnclist>mpeg4</VideoEnclist>\n"
               "<Video>\n<Width>%4</Width>\n<Size/>\n<Height>240</Height>\n"
               "<VideoBitrate>384000</VideoBitrate>\n<FrameRate>25000</FrameRate>\n"
               "<SampleRate>44100</SampleRate>\n<AudioBitrate>128000</AudioBitrate>\n"
               "<Channels>2</Channels>\n<Interpolation>0</Interpolation>\n"
               "<ResizeStyle>0</ResizeStyle>\n<Zoom>0</Zoom>\n<AudioEncoder>aac</AudioEncoder>\n"
               "<VideoEncoder>mpeg4</VideoEncoder>\n<Norm>0</Norm>\n<Formate>0</Formate>\n"
               "</Video>\n</Profile>\n")
        .arg(no)
        .arg(ext, name, width);
}

// Clips are made once for the suite; each test gets its own program folder holding a copy of the
// binary, its Output and Merge folders and its own settings files.
class CliRobust : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        s_video = MakeClip(s_dir->path(), "clip.mp4", "160x120", 1.0, 2);
        s_audio = MakeClip(s_dir->path(), "tone.wav", "", 1.0, 2);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // A program folder of its own for each test: its settings files are the test's.
        m_prog = s_dir->filePath(QStringLiteral("prog%1").arg(++s_count));
        ASSERT_TRUE(QDir().mkpath(m_prog + "/Output"));
        ASSERT_TRUE(QDir().mkpath(m_prog + "/Merge"));
        // The binary is copied, not linked, so its folder is the test's; the owner execute bit is
        // added to the copy.
        ASSERT_TRUE(QFile::copy(ProgramDir() + "/trelvane-cli", m_prog + "/trelvane-cli"));
        QFile::setPermissions(m_prog + "/trelvane-cli",
                              QFile::permissions(m_prog + "/trelvane-cli") | QFile::ExeOwner);
        ASSERT_TRUE(QFile::link(ProgramDir() + "/LibAV", m_prog + "/LibAV"));
        // Every test starts from a valid catalogue with width 320.
        WriteCatalogue("320");
    }
    void WriteCatalogue(const QString &width)
    {
        // Removing first means the write never opens whatever a test left there, such as a FIFO,
        // which would block the open.
        QFile::remove(m_prog + "/format.dat");
        WriteFile(m_prog + "/format.dat",
                  ("<Product name=\"Trelvane\">\n" + ProfileXml(1, ".mp4", "Test MP4", width)
                   + "</Product>\n")
                      .toUtf8());
    }
    RawResult Cli(std::vector<QByteArray> args, int timeoutMs = 120000)
    {
        // The program's path becomes argv[0] in front of the test's arguments.
        args.insert(args.begin(), Bytes(m_prog + "/trelvane-cli"));
        return RunRaw(args, timeoutMs);
    }
    QString OutDir()
    {
        const QString d = m_prog + QStringLiteral("/out");
        // EXPECT rather than ASSERT, since a fatal assertion cannot leave a function that returns
        // a value.
        EXPECT_TRUE(QDir().mkpath(d));
        return d;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_video, s_audio;
    // Numbers the per-test folders prog1, prog2, ... so no two tests share settings.
    static inline int s_count = 0;
    QString m_prog;
};

TEST_F(CliRobust, InfoDescribesEveryFileAndNamesTheOnesItCannotOpen)
{
    const QString fifo = m_prog + "/pipe.mp4";
    // The FIFO is named .mp4, so its name alone does not mark it as unreadable.
    ASSERT_EQ(mkfifo(Bytes(fifo).constData(), 0600), 0);
    const QString text = m_prog + "/notes.mp4";
    WriteFile(text, "not a media file");
    const QString missing = m_prog + "/missing.mp4";

    RawResult all = Cli({ "--info", Bytes(s_video), Bytes(s_audio) });
    ASSERT_EQ(all.rc, 0) << all.describe();
    EXPECT_EQ(all.out.count("File Name: "), 2) << all.describe();
    EXPECT_TRUE(all.out.contains("Duration: ")) << all.describe();
    EXPECT_TRUE(all.out.contains("clip.mp4") && all.out.contains("tone.wav"));
    EXPECT_FALSE(all.out.contains('\r')) << "lines end as the terminal expects";
    EXPECT_TRUE(all.err.isEmpty()) << all.describe();

    // Readable, unreadable and missing files mixed; the 60 s bound turns a hang on the FIFO into a
    // failure.
    RawResult some = Cli({ "--info", Bytes(text), Bytes(s_video), Bytes(fifo), Bytes(missing),
                           Bytes(s_audio) },
                         60000);
    EXPECT_EQ(some.rc, 1) << some.describe();
    EXPECT_EQ(some.out.count("File Name: "), 2) << "the readable files are still shown";
    // Each bad file is named by its path; the FIFO is refused as not a regular file and the
    // missing one with the system's error text.
    for (const QString &bad : { text, fifo, missing })
        EXPECT_TRUE(some.err.contains(Bytes(bad + ": cannot open: "))) << some.describe();
    EXPECT_TRUE(some.err.contains("not a regular file")) << some.describe();
    EXPECT_TRUE(some.err.contains("No such file or directory")) << some.describe();
    // --info writes no file to Output.
    EXPECT_EQ(QDir(m_prog + "/Output").entryList(QDir::Files).size(), 0);
}

// A name with a Latin-1 byte, as an old archive or a camera's card gives them: probed,
// converted, and the output named after the same bytes.
TEST_F(CliRobust, NamesThatAreNotUtf8AreKeptAsBytes)
{
    // Folder and file names are built as raw bytes that are not valid UTF-8; a hard link gives the
    // fixture clip that name without copying it.
    const QByteArray folder = Bytes(m_prog) + "/Vid\xe9os";
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    const QByteArray source = folder + "/f\xeate.mp4";
    ASSERT_EQ(link(Bytes(s_video).constData(), source.constData()), 0);
    // The output folder's name is not UTF-8 either.
    const QByteArray out = Bytes(OutDir()) + "/sortie \xe9t\xe9";
    ASSERT_EQ(mkdir(out.constData(), 0755), 0);

    RawResult info = Cli({ "--info", source });
    EXPECT_EQ(info.rc, 0) << info.describe();
    EXPECT_TRUE(info.out.contains("File Name: " + source)) << info.describe();

    RawResult r = Cli({ "-p", "0", "-o", out, source });
    ASSERT_EQ(r.rc, 0) << r.describe();
    // The output name is the source's own bytes plus "_(new)" and the profile's extension.
    const QByteArray expected = out + "/f\xeate_(new).mp4";
    EXPECT_TRUE(r.out.contains("done: " + source + " -> " + expected)) << r.describe();
    struct stat st;
    ASSERT_EQ(stat(expected.constData(), &st), 0) << "the output carries the source's bytes";
    EXPECT_GT(st.st_size, 0);
    // ffprobe reads it under a plain name.
    const QString plain = m_prog + "/plain.mp4";
    // Renamed to a plain name before probing, since Probe takes a QString; the width 320 comes
    // from the catalogue.
    ASSERT_EQ(rename(expected.constData(), Bytes(plain).constData()), 0);
    EXPECT_EQ(FirstStream(Probe(plain), "video")["width"].toInt(), 320);
}

TEST_F(CliRobust, SpecialFilesAreRefusedWithoutHanging)
{
    const QString out = OutDir();
    const QString fifo = m_prog + "/live.mp4";
    ASSERT_EQ(mkfifo(Bytes(fifo).constData(), 0600), 0);

    // As a media file: that file fails with its reason, the other converts.
    RawResult media = Cli({ "-p", "0", "-o", Bytes(out), Bytes(fifo), Bytes(s_video) }, 120000);
    // rc 1 means at least one file failed; the other file still converts, so only its output is in
    // the folder.
    EXPECT_EQ(media.rc, 1) << media.describe();
    EXPECT_TRUE(media.err.contains(Bytes(fifo) + ": cannot open: ")) << media.describe();
    EXPECT_TRUE(media.err.contains("not a regular file")) << media.describe();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList { "clip_(new).mp4" });

    // As "Setup.ini" and "User.ini": a warning, then the defaults.
    for (const char *name : { "Setup.ini", "User.ini" }) {
        SCOPED_TRACE(name);
        const QString ini = m_prog + "/" + name;
        // A FIFO under the settings name; with --dry-run nothing converts, and the run still ends
        // with rc 0 after the warning.
        ASSERT_EQ(mkfifo(Bytes(ini).constData(), 0600), 0);
        RawResult r = Cli({ "-p", "0", "-o", Bytes(out), "--dry-run", Bytes(s_video) }, 60000);
        EXPECT_EQ(r.rc, 0) << r.describe();
        EXPECT_TRUE(r.err.contains("warning: Cannot read \"" + Bytes(ini) + "\": it is a FIFO"))
            << r.describe();
        // Removed so that the next name and the later checks see no FIFO here.
        QFile::remove(ini);
    }

    // As "format.dat": the catalogue cannot be read, and the message says why.
    QFile::remove(m_prog + "/format.dat");
    // An unreadable catalogue fails the whole run with rc 2, unlike a failing input file, which
    // gives 1.
    ASSERT_EQ(mkfifo(Bytes(m_prog + "/format.dat").constData(), 0600), 0);
    RawResult cat = Cli({ "-p", "0", "-o", Bytes(out), Bytes(s_video) }, 60000);
    EXPECT_EQ(cat.rc, 2) << cat.describe();
    EXPECT_TRUE(cat.err.contains("format.dat\": it is a FIFO")) << cat.describe();
}

TEST_F(CliRobust, AnEmptyOutputDirMeansTheDefaultFolderAndSaysSo)
{
    WriteFile(m_prog + "/Setup.ini", "[Setup]\r\nOutputDir=\r\n");
    const QString cwd = m_prog + "/cwd";
    ASSERT_TRUE(QDir().mkpath(cwd));
    const QString before = QDir::currentPath();
    // The current folder is changed, so a file written there would show that the empty setting was
    // taken as a relative path.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    RawResult r = Cli({ "-p", "0", Bytes(s_video) });
    // Restored before any ASSERT can leave the test, so later tests keep their current folder.
    QDir::setCurrent(before);
    ASSERT_EQ(r.rc, 0) << r.describe();
    EXPECT_TRUE(r.err.contains("\"OutputDir\" in")) << r.describe();
    EXPECT_TRUE(r.err.contains("is empty; using the default output folder")) << r.describe();
    EXPECT_EQ(QDir(m_prog + "/Output").entryList(QDir::Files), QStringList { "clip_(new).mp4" });
    EXPECT_TRUE(QDir(cwd).entryList(QDir::Files).isEmpty()) << "nothing in the current folder";
}

// Faults in the settings are reported against the setting, with its value, never against the
// input file; and no output file is left behind.
TEST_F(CliRobust, ErrorsNameTheProfileOrSettingAtFault)
{
    const QString out = OutDir();
    // Three saved profiles, each with one fault that the expected messages below name.
    WriteFile(m_prog + "/User.ini",
              "[Save_1]\r\nIndex=57\r\nName=Lost Base\r\ncategoryid=11\r\nWidth=320\r\n"
              "Height=240\r\n"
              "[Save_2]\r\nIndex=0\r\nName=No Width\r\ncategoryid=11\r\nHeight=240\r\n"
              "[Save_3]\r\nIndex=0\r\nName=Huge\r\ncategoryid=11\r\nWidth=99999\r\nHeight=240\r\n");
    const struct
    {
        const char *profile;
        const char *message;
    } cases[] = {
        { "Lost Base", "the profile \"Lost Base\" names no output format" },
        { "No Width", "the profile \"No Width\" has the picture width -1" },
        { "Huge", "the profile \"Huge\" has the picture width 99999" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        RawResult r = Cli({ "-p", c.profile, "-o", Bytes(out), Bytes(s_video) });
        EXPECT_EQ(r.rc, 1) << r.describe();
        // The message follows the source path, and the fault is not reported as an aspect error.
        EXPECT_TRUE(r.err.contains(Bytes(s_video) + ": " + c.message)) << r.describe();
        EXPECT_FALSE(r.err.contains("aspect")) << r.describe();
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    }

    // A catalogue width beyond 32 bits is a malformed catalogue, named with its line and value.
    WriteCatalogue("99999999999");
    RawResult cat = Cli({ "-p", "0", "-o", Bytes(out), Bytes(s_video) });
    EXPECT_EQ(cat.rc, 2) << cat.describe();
    EXPECT_TRUE(cat.err.contains("line 15: \"99999999999\" is out of range for Width"))
        << cat.describe();
    // A negative one loads, and the conversion names the profile and the value.
    WriteCatalogue("-1");
    // -1 parses, so the failure comes later, at conversion, with rc 1.
    RawResult neg = Cli({ "-p", "0", "-o", Bytes(out), Bytes(s_video) });
    EXPECT_EQ(neg.rc, 1) << neg.describe();
    EXPECT_TRUE(neg.err.contains("the profile \"Test MP4\" has the picture width -1"))
        << neg.describe();
    // No run in this test leaves an output file.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

} // namespace
