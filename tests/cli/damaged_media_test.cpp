// Damaged media made at test time (cut short, bytes flipped, header zeroed, garbage appended,
// empty, a FIFO) through the probe ("--info") and a conversion (trelvane-cli): nothing crashes
// or hangs (every run has a deadline), every file either works or fails with a message naming
// it and the reason, and no output is left behind except for files that converted.
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using namespace fixtures;

namespace {

struct Damaged
{
    QString path;
    QString how;
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The variants of one good file, written beside it.
QVector<Damaged> Spoil(const QString &good, const QString &dir)
{
    const QByteArray data = ReadAll(good);
    const QFileInfo fi(good);
    const QString stem = dir + "/" + fi.completeBaseName() + "-";
    const QString ext = "." + fi.suffix();
    std::mt19937 random(1234); // the same corpus on every run
    QVector<Damaged> out;
    auto add = [&](const QString &how, const QByteArray &bytes) {
        const QString path = stem + how + ext;
        Write(path, bytes);
        out.append({ path, how });
    };
    for (int percent : { 5, 50, 90 })
        add(QStringLiteral("cut%1").arg(percent), data.left(data.size() * percent / 100));
    QByteArray flipped = data;
    for (int k = 0; k < 48; ++k) {
        const int at = int(data.size() / 10 + random() % (data.size() * 9 / 10));
        flipped[at] = char(flipped[at] ^ (1 << (random() % 8)));
    }
    add("flipped", flipped);
    QByteArray zeroed = data;
    for (int i = 0; i < std::min<int>(4096, int(zeroed.size())); ++i)
        zeroed[i] = 0;
    add("zerohead", zeroed);
    QByteArray garbage = data;
    for (int i = 0; i < 65536; ++i)
        garbage += char(random());
    add("garbage", garbage);
    add("empty", QByteArray());
    return out;
}

// A damaged FLV whose timestamps jump by about 2^32 ms: the first 30 KB of a good one with the
// top byte of the timestamp (the byte that extends it past 24 bits) flipped in the headers of
// its first 16 tags. Its sound and picture then start 4,278,190 s on and, after those tags,
// jump another 16,777 s (the demuxer takes the good timestamps for ones that wrapped).
QString JumpingFlv(const QString &good, const QString &dir)
{
    QByteArray data = ReadAll(good).left(30 * 1024);
    int flipped = 0, tags = 0;
    for (int at = 13; at + 11 <= data.size();) {
        const auto byte = [&](int i) { return int(uint8_t(data[at + i])); };
        const int size = (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if ((byte(0) == 8 || byte(0) == 9) && flipped < 16) { // a sound or picture tag
            data[at + 7] = char(data[at + 7] ^ 0xff);
            ++flipped;
        }
        ++tags;
        at += 11 + size + 4;
    }
    EXPECT_EQ(flipped, 16);
    EXPECT_GT(tags, 24) << "tags with good timestamps follow";
    const QString path = dir + "/" + QFileInfo(good).completeBaseName() + "-tsjump.flv";
    Write(path, data);
    return path;
}

class DamagedMedia : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString src = s_dir->filePath("src");
        const QString media = s_dir->filePath("media");
        ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(media)
                    && QDir().mkpath(s_dir->filePath("ps")));
        const QString sources[] = {
            MakeClip(src, "h264.mp4", "160x120", 2.0, 2),
            MakeClip(src,
                     "mpeg4.avi",
                     "160x120",
                     2.0,
                     2,
                     25,
                     44100,
                     { "-c:v", "mpeg4", "-c:a", "libmp3lame" }),
            MakeClip(src,
                     "mpeg2.ts",
                     "160x120",
                     2.0,
                     1,
                     25,
                     48000,
                     { "-c:v", "mpeg2video", "-c:a", "mp2" }),
            MakeClip(src, "tone.wav", "", 2.0, 2),
            MakeClip(src,
                     "flv1.flv",
                     "160x120",
                     2.0,
                     1,
                     25,
                     44100,
                     { "-c:v", "flv", "-c:a", "libmp3lame", "-b:v", "64k", "-b:a", "32k" }),
        };
        for (const QString &s : sources)
            s_files += Spoil(s, media);
        // MPEG-PS, spoiled the same way, as merge members (not in the runs above: a program
        // stream's damage is judged alone and in a merge below).
        s_programStream = Spoil(MakeClip(src,
                                         "mpeg1.mpg",
                                         "160x120",
                                         3.0,
                                         2,
                                         25,
                                         44100,
                                         { "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg" }),
                                s_dir->filePath("ps"));
        s_jumpingFlv = JumpingFlv(sources[4], media);
        s_files.append({ s_jumpingFlv, "tsjump" });
        s_goodMp4 = sources[0];
        const QString fifo = media + "/fifo.mp4";
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        s_files.append({ fifo, "fifo" });

        // A program folder of its own: a video profile and an audio one.
        s_prog = s_dir->filePath("prog");
        ASSERT_TRUE(QDir().mkpath(s_prog + "/Merge") && QDir().mkpath(s_prog + "/Output"));
        ASSERT_TRUE(QFile::copy(ProgramDir() + "/trelvane-cli", s_prog + "/trelvane-cli"));
        QFile::setPermissions(s_prog + "/trelvane-cli",
                              QFile::permissions(s_prog + "/trelvane-cli") | QFile::ExeOwner);
        ASSERT_TRUE(QFile::link(ProgramDir() + "/LibAV", s_prog + "/LibAV"));
        ASSERT_TRUE(QFile::copy(ProgramDir() + "/format.dat", s_prog + "/format.dat"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_files.clear();
    }
    static int Cli(const QStringList &args, QString *out, QString *err)
    {
        // A hang would end here: Run kills the program at the deadline and answers -1.
        return fixtures::Run(s_prog + "/trelvane-cli", args, out, err, 180000);
    }
    static QStringList Paths(const QString &suffix = {})
    {
        QStringList paths;
        for (const Damaged &d : s_files)
            if (suffix.isEmpty() || d.path.endsWith(suffix))
                paths << d.path;
        return paths;
    }
    // The line "trelvane-cli: FILE: REASON" for a file, or empty.
    static QString FailureLine(const QString &err, const QString &file)
    {
        for (const QString &line : err.split('\n'))
            if (line.startsWith("trelvane-cli: " + file + ": "))
                return line.mid(QString("trelvane-cli: " + file + ": ").size()).trimmed();
        return {};
    }

    static inline QString s_jumpingFlv, s_goodMp4;
    static inline QVector<Damaged> s_programStream;
    static inline QTemporaryDir *s_dir = nullptr;
    static inline QVector<Damaged> s_files;
    static inline QString s_prog;
};

TEST_F(DamagedMedia, TheProbeDescribesOrNamesEveryFile)
{
    QString out, err;
    const int rc = Cli(QStringList { "--info" } + Paths(), &out, &err);
    ASSERT_TRUE(rc == 0 || rc == 1) << "crashed or hung: rc=" << rc << "\n" << err.toStdString();
    EXPECT_EQ(rc, 1) << "the empty files and the FIFO cannot be opened";
    for (const Damaged &d : s_files) {
        SCOPED_TRACE(d.path.toStdString());
        const bool shown = out.contains("File Name: " + d.path + "\n");
        const QString why = FailureLine(err, d.path);
        EXPECT_NE(shown, !why.isEmpty()) << "described or refused, never both or neither";
        if (!shown) {
            EXPECT_TRUE(why.startsWith("cannot open: ")) << why.toStdString();
            EXPECT_GT(why.size(), int(QString("cannot open: ").size()) + 3) << why.toStdString();
        }
        if (d.how == "empty" || d.how == "fifo")
            EXPECT_FALSE(shown);
    }
    EXPECT_TRUE(FailureLine(err, s_dir->filePath("media/fifo.mp4")).contains("not a regular file"));
}

// One run per kind of source, so that a fault shows which files it came with.
TEST_F(DamagedMedia, ConversionsEndWithAResultOrAReasonAndLeaveNoStrayFiles)
{
    const struct
    {
        const char *suffix;
        const char *profile;
    } runs[] = {
        { ".mp4", "0" }, { ".avi", "0" }, { ".ts", "0" }, { ".wav", "0" }, { ".flv", "0" }
    };
    // The shipped catalogue's first audio profile for the sound files.
    QString listing, unused;
    ASSERT_EQ(Cli({ "--list-profiles" }, &listing, &unused), 0);
    QString audioProfile;
    for (const QString &line : listing.split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 4 && (f[3] == ".mp3" || f[3] == ".aac" || f[3] == ".wav")) {
            audioProfile = f[0];
            break;
        }
    }
    ASSERT_FALSE(audioProfile.isEmpty()) << listing.toStdString();

    const QString outDir = s_dir->filePath("out");
    ASSERT_TRUE(QDir().mkpath(outDir));
    const QStringList mediaBefore = QDir(s_dir->filePath("media")).entryList(QDir::AllEntries);
    QSet<QString> produced;
    for (const auto &run : runs) {
        SCOPED_TRACE(run.suffix);
        const QString profile = QString(run.suffix) == ".wav" ? audioProfile : run.profile;
        const QStringList files = Paths(run.suffix);
        QString out, err;
        const int rc = Cli(QStringList { "-p", profile, "-o", outDir } + files, &out, &err);
        ASSERT_TRUE(rc == 0 || rc == 1) << "crashed or hung: rc=" << rc << "\n"
                                        << err.toStdString();
        // "done: SOURCE -> OUTPUT", with " (N damaged frames skipped, M error messages from
        // FFmpeg)" after a damaged source (either part may be missing).
        static const QRegularExpression done(
            "^done: (.*) -> (.*?)( \\(([0-9]+ damaged frames skipped)?(, )?([0-9]+ error "
            "messages? from FFmpeg)?\\))?$",
            QRegularExpression::MultilineOption);
        QMap<QString, QString> converted;
        for (auto it = done.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            converted.insert(m.captured(1), m.captured(2));
        }
        for (const QString &file : files) {
            SCOPED_TRACE(file.toStdString());
            if (converted.contains(file)) {
                const QString output = converted.value(file);
                produced << QFileInfo(output).fileName();
                EXPECT_GT(QFileInfo(output).size(), 0);
                EXPECT_FALSE(Probe(output).isEmpty()) << "a reported output is a readable file";
                continue;
            }
            const QString why = FailureLine(err, file);
            EXPECT_FALSE(why.isEmpty()) << "a failure names the file\n" << err.toStdString();
            EXPECT_GT(why.size(), 8) << "and says why: " << why.toStdString();
        }
        EXPECT_EQ(rc == 0, converted.size() == files.size()) << err.toStdString();
    }
    const QStringList left = QDir(outDir).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()), produced)
        << "only the outputs of files that converted stay: " << left.join(", ").toStdString();
    // Only the lock every run holds on the folder (its leftovers are removed at the start).
    EXPECT_EQ(QDir(s_prog + "/Merge").entryList(QDir::Files | QDir::Hidden),
              QStringList { ".lock" });
    EXPECT_EQ(QDir(s_dir->filePath("media")).entryList(QDir::AllEntries), mediaBefore)
        << "nothing was written beside the inputs";
}

// The FLV whose timestamps jump, alone and as the first member of a merge with a good clip:
// each run ends in time with a file that lasts what the sources hold (not the 4,278,190 s the
// jump makes of it, nor an output that grows until the disk is full), with a warning that
// names the jump.
TEST_F(DamagedMedia, TimestampsThatJumpGiveAShortFileWithAWarning)
{
    const struct
    {
        const char *profile;
        bool merge;
        double maxSeconds; // the sources hold 0.8 s (the FLV's first 30 KB) and 2 s
    } runs[] = {
        { "Nokia 6600", false, 2.5 },     { "3GP Video", false, 2.5 },
        { "MP4 H.264 Video", false, 2.5 }, { "MKV Video", false, 2.5 },
        { "MKV Video", true, 4.5 },        { "Nokia 7610", true, 4.5 },
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(std::string(run.profile) + (run.merge ? " (merge)" : ""));
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        QStringList args = { "-p", run.profile, "-o", out.path() };
        if (run.merge)
            args << "--merge" << "Joined" << s_jumpingFlv << s_goodMp4;
        else
            args << s_jumpingFlv;
        QString stdOut, err;
        const int rc = fixtures::Run(s_prog + "/trelvane-cli", args, &stdOut, &err, 120000);
        ASSERT_EQ(rc, 0) << "crashed, hung or refused: rc=" << rc << "\n" << err.toStdString();
        // A merged item is converted in one pass as one file: its warning names the item.
        EXPECT_TRUE(err.contains("warning: " + (run.merge ? QString("Joined") : s_jumpingFlv) + ": "))
            << err.toStdString();
        EXPECT_TRUE(err.contains("timestamps jump")) << err.toStdString();
        const QStringList made = QDir(out.path()).entryList(QDir::Files);
        ASSERT_EQ(made.size(), 1) << made.join(", ").toStdString();
        const QString file = out.filePath(made.front());
        const QJsonObject probe = Probe(file);
        const double seconds = DurationSeconds(probe);
        EXPECT_GT(seconds, run.merge ? 2.0 : 0.5);
        EXPECT_LT(seconds, run.maxSeconds);
        for (const char *type : { "video", "audio" }) {
            const QJsonObject stream = FirstStream(probe, type);
            ASSERT_FALSE(stream.isEmpty()) << type;
            EXPECT_LT(stream.value("start_time").toString().toDouble(), 0.5) << type;
        }
        EXPECT_LT(QFileInfo(file).size(), 4 * 1024 * 1024);
        EXPECT_TRUE(QDir(s_prog + "/Merge").entryList(QDir::Files).isEmpty());
    }
}

// A WAV that holds no sample at all: every audio profile of the catalogue refuses it the same
// way (an encoder that writes only headers, as FLAC's does, converts nothing either), and no
// output is left.
TEST_F(DamagedMedia, ASoundWithoutSamplesIsRefusedByEveryAudioProfile)
{
    const QString wav = s_dir->filePath("media/nosamples.wav");
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-frames:a", "0",
                       "-c:a", "pcm_s16le", wav });
    ASSERT_TRUE(QFileInfo::exists(wav));
    QString listing, unused;
    ASSERT_EQ(Cli({ "--list-profiles" }, &listing, &unused), 0);
    QStringList audioProfiles;
    for (const QString &line : listing.split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 4 && f[1].endsWith("Nokia Audio"))
            audioProfiles << f[2];
    }
    ASSERT_GE(audioProfiles.size(), 11) << listing.toStdString();
    for (const QString &profile : audioProfiles) {
        SCOPED_TRACE(profile.toStdString());
        QTemporaryDir out;
        QString stdOut, err;
        const int rc = Cli({ "-p", profile, "-o", out.path(), wav }, &stdOut, &err);
        EXPECT_EQ(rc, 1) << stdOut.toStdString() << err.toStdString();
        EXPECT_FALSE(stdOut.contains("done:")) << stdOut.toStdString();
        EXPECT_TRUE(FailureLine(err, wav).contains(
            "Nothing was converted: the source has no frames"))
            << err.toStdString();
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }
}

// A damaged MPEG-PS as the first member of a merge is judged as when it is converted alone:
// refused both ways, or converted both ways with the same warning about it.
TEST_F(DamagedMedia, ADamagedProgramStreamIsJudgedTheSameInAMerge)
{
    auto warned = [](const QString &err, const QString &file) {
        return err.contains("warning: " + file + ": ");
    };
    for (const Damaged &d : s_programStream) {
        SCOPED_TRACE(d.path.toStdString());
        QTemporaryDir out;
        QString aloneOut, aloneErr, mergeOut, mergeErr;
        const int alone = fixtures::Run(s_prog + "/trelvane-cli",
                                        { "-p", "Nokia 6600", "-o", out.path(), d.path },
                                        &aloneOut,
                                        &aloneErr,
                                        120000);
        const int merged = fixtures::Run(
            s_prog + "/trelvane-cli",
            { "-p", "Nokia 6600", "-o", out.path(), "--merge", "Joined", d.path, s_goodMp4 },
            &mergeOut,
            &mergeErr,
            120000);
        ASSERT_TRUE(alone == 0 || alone == 1) << aloneErr.toStdString();
        ASSERT_TRUE(merged == 0 || merged == 1) << mergeErr.toStdString();
        EXPECT_EQ(alone, merged) << "alone:\n"
                                 << aloneErr.toStdString() << "\nin a merge:\n"
                                 << mergeErr.toStdString();
        if (alone == 0 && merged == 0)
            EXPECT_EQ(warned(aloneErr, d.path), warned(mergeErr, "Joined"))
                << "alone:\n"
                << aloneErr.toStdString() << "\nin a merge:\n"
                << mergeErr.toStdString();
        EXPECT_TRUE(QDir(s_prog + "/Merge").entryList(QDir::Files).isEmpty());
    }
}

// A picture of one pixel, with no crop asked for: refused because it is too small for the
// profile, not because of crop margins nobody gave.
TEST_F(DamagedMedia, APictureTooSmallForTheProfileIsSaidSo)
{
    const QString tiny = s_dir->filePath("src/tiny.mkv");
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "color=c=red:s=16x16:r=25:d=1", "-vf", "scale=1:1",
                       "-c:v", "ffv1", "-pix_fmt", "yuv444p", tiny });
    QTemporaryDir out;
    QString stdOut, err;
    EXPECT_EQ(Cli({ "-p", "MP4 H.264 Video", "-o", out.path(), tiny }, &stdOut, &err), 1);
    const QString why = FailureLine(err, tiny);
    EXPECT_TRUE(why.contains("too small for the profile")) << err.toStdString();
    EXPECT_FALSE(why.contains("crop")) << err.toStdString();
}

} // namespace
