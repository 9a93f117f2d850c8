// Damaged media made at test time (cut short, bytes flipped, header zeroed, garbage appended,
// empty, a FIFO) through the probe ("--info") and a conversion (trelvane-cli): nothing crashes
// or hangs (every run has a deadline), every file either works or fails with a message naming
// it and the reason, and no output is left behind except for files that converted.
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

class DamagedMedia : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString src = s_dir->filePath("src");
        const QString media = s_dir->filePath("media");
        ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(media));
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
        };
        for (const QString &s : sources)
            s_files += Spoil(s, media);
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
    } runs[] = { { ".mp4", "0" }, { ".avi", "0" }, { ".ts", "0" }, { ".wav", "0" } };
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
    EXPECT_TRUE(QDir(s_prog + "/Merge").entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(s_dir->filePath("media")).entryList(QDir::AllEntries), mediaBefore)
        << "nothing was written beside the inputs";
}

} // namespace
