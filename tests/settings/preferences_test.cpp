// The settings file: every key's default, its written form, unreadable and out-of-range values,
// and that writing one key keeps the others. Real INI files in temporary folders.
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test gets fresh program and data folders, and Paths points at them from SetUp until
// TearDown, so tests share no settings folders.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before Paths is given the path of a temporary folder
        // that could not be made.
        ASSERT_TRUE(m_prog.isValid());
        ASSERT_TRUE(m_data.isValid());
        Paths::SetProgramDirForTesting(m_prog.path());
        Paths::SetDataDirForTesting(m_data.path());
    }
    void TearDown() override
    {
        // The empty paths are set before the fixture is destroyed; the QTemporaryDir members then
        // remove their folders.
        Paths::SetProgramDirForTesting({});
        Paths::SetDataDirForTesting({});
    }
    // Returns an empty string when the file is missing or cannot be opened, so the contains()
    // checks that use it fail rather than stop the test.
    QString ReadFile() const
    {
        QFile f(Paths::SetupIni());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // WriteOnly truncates, so the file holds exactly the given bytes. The ASSERT only returns from
    // this helper; the calling test runs on after marking the failure.
    void WriteFile(const QByteArray &text) const
    {
        QFile f(Paths::SetupIni());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir m_prog;
    QTemporaryDir m_data;
};

// One row per key: how to read it as text, how to write a sample, the default, the sample's
// line in the file.
struct KeyCase
{
    const char *section;
    const char *key;
    // Each key is read as text, so strings, ints and bools are all compared the same way; bools
    // print as 0 or 1 through QString::number.
    std::function<QString(const Preferences &)> read;
    // Returns the setter's result, which the tests require to be true.
    std::function<bool(Preferences &)> writeSample;
    // Kept as a function because some defaults use Paths::DataDir() or ProgramDir(), which hold
    // the test folders only after SetUp has run.
    std::function<QString()> def;
    QString sampleValue; // what the file holds after writeSample, and what read then gives
};

std::vector<KeyCase> KeyCases()
{
    // A bool passed to n is promoted to int, so true gives "1" and false gives "0".
    auto n = [](int v) { return QString::number(v); };
    return {
        { "Setup",
          "OutputDir",
          [](auto &p) { return p.OutputDir(); },
          [](auto &p) { return p.SetOutputDir("/tmp/out put"); },
          [] { return Paths::DataDir() + "Output"; },
          "/tmp/out put" },
        { "Setup",
          "Snapshot",
          [](auto &p) { return p.SnapshotDir(); },
          [](auto &p) { return p.SetSnapshotDir("/tmp/snaps"); },
          [] { return Paths::DataDir() + "Snapshot"; },
          "/tmp/snaps" },
        { "Setup",
          "SoundFile",
          [](auto &p) { return p.SoundFile(); },
          [](auto &p) { return p.SetSoundFile("/tmp/ding.wav"); },
          [] { return Paths::ProgramDir() + "Complete.wav"; },
          "/tmp/ding.wav" },
        { "Setup",
          "Snapshot_count",
          [n](auto &p) { return n(p.SnapshotCount()); },
          [](auto &p) { return p.SetSnapshotCount(42); },
          [] { return QString("0"); },
          "42" },
        { "Setup",
          "Snapshot_format",
          [n](auto &p) { return n(p.SnapshotFormat()); },
          [](auto &p) { return p.SetSnapshotFormat(5); },
          [] { return QString("0"); },
          "5" },
        { "Setup",
          "ThreadMode",
          [n](auto &p) { return n(p.ThreadMode()); },
          [](auto &p) { return p.SetThreadMode(0); },
          [] { return QString("3"); },
          "0" },
        { "Setup",
          "Simultaneous",
          [n](auto &p) { return n(p.Simultaneous()); },
          [](auto &p) { return p.SetSimultaneous(Preferences::kSimultaneousAutomatic); },
          [] { return QString("1"); },
          "0" },
        { "Setup",
          "Sound",
          [n](auto &p) { return n(p.Sound()); },
          [](auto &p) { return p.SetSound(false); },
          [] { return QString("1"); },
          "0" },
        { "Setup",
          "ClipMode",
          [n](auto &p) { return n(p.ClipMode()); },
          [](auto &p) { return p.SetClipMode(false); },
          [] { return QString("1"); },
          "0" },
        { "Setup",
          "Update",
          [n](auto &p) { return n(p.UpdateCheck()); },
          [](auto &p) { return p.SetUpdateCheck(false); },
          [] { return QString("1"); },
          "0" },
        { "Setup",
          "Autoupdate",
          [n](auto &p) { return n(p.AutoUpdate()); },
          [](auto &p) { return p.SetAutoUpdate(2); },
          [] { return QString("1"); },
          "2" },
        { "Setup",
          "Date",
          [](auto &p) { return p.Date(); },
          [](auto &p) { return p.SetDate("2024-05-17"); },
          [] { return QString("2010-02-02"); },
          "2024-05-17" },
        { "Setup",
          "Date_count",
          [n](auto &p) { return n(p.DateCount()); },
          [](auto &p) { return p.SetDateCount(6); },
          [] { return QString("0"); },
          "6" },
        { "ProFiles",
          "Default",
          [n](auto &p) { return n(p.DefaultProfile()); },
          [](auto &p) { return p.SetDefaultProfile(17); },
          [] { return QString("0"); },
          "17" },
        { "ProFiles",
          "Recent_1",
          [n](auto &p) { return n(p.Recent(1)); },
          [](auto &p) { return p.SetRecent(1, 4); },
          [] { return QString("-1"); },
          "4" },
        { "ProFiles",
          "Recent_10",
          [n](auto &p) { return n(p.Recent(10)); },
          [](auto &p) { return p.SetRecent(10, 9); },
          [] { return QString("-1"); },
          "9" },
        { "LastClick",
          "Root",
          [](auto &p) { return p.LastClickRoot(); },
          [](auto &p) { return p.SetLastClickRoot("Nokia N-series"); },
          [] { return QString(); },
          "Nokia N-series" },
        { "LastClick",
          "Subitem",
          [n](auto &p) { return n(p.LastClickSubitem()); },
          [](auto &p) { return p.SetLastClickSubitem(3); },
          [] { return QString("-1"); },
          "3" },
    };
}

// One pass per key: start without a file, check the default, write the sample, then check the raw
// file and a second Preferences.
TEST_F(PreferencesTest, EveryKeyDefaultsWritesAndReadsBack)
{
    for (const KeyCase &c : KeyCases()) {
        // All keys run inside one test, so each failure is labelled with its section/key.
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Removes the previous key's write, so each row starts without a file and its default
        // check is meaningful.
        QFile::remove(Paths::SetupIni());
        Preferences p;
        EXPECT_EQ(p.path(), Paths::SetupIni());
        EXPECT_EQ(c.read(p), c.def()) << "missing file gives the default";
        ASSERT_TRUE(c.writeSample(p));
        // Stored at once, in the named section and key, as plain text.
        EXPECT_EQ(IniFile(Paths::SetupIni()).ReadString(c.section, c.key), c.sampleValue);
        // The section header must appear as "[Setup]", "[ProFiles]" or "[LastClick]" in the text
        // of the file.
        EXPECT_TRUE(ReadFile().contains(QString("[%1]").arg(c.section)));
        // A second accessor (nothing cached) sees the value.
        EXPECT_EQ(c.read(Preferences()), c.sampleValue);
    }
}

// All samples go through one object before anything is read, so a write that lost another key,
// even one in a different section, shows up as a mismatch.
TEST_F(PreferencesTest, AllKeysLiveSideBySideInOneFile)
{
    Preferences p;
    for (const KeyCase &c : KeyCases())
        ASSERT_TRUE(c.writeSample(p));
    for (const KeyCase &c : KeyCases())
        EXPECT_EQ(c.read(p), c.sampleValue) << c.key;
}

// CRLF lines hold words, values outside their range and a negative number. Update=0 is valid, and
// reading it as false shows that valid values still get through.
TEST_F(PreferencesTest, UnreadableAndOutOfRangeNumbersGiveTheDefault)
{
    WriteFile("[Setup]\r\nThreadMode=fast\r\nSnapshot_format=9\r\nAutoupdate=-1\r\n"
              "Sound=yes\r\nClipMode=2\r\nUpdate=0\r\nSnapshot_count=abc\r\n"
              "[ProFiles]\r\nRecent_3=x\r\n");
    Preferences p;
    EXPECT_EQ(p.ThreadMode(), 3);
    EXPECT_EQ(p.SnapshotFormat(), 0);
    EXPECT_EQ(p.AutoUpdate(), 1);
    EXPECT_TRUE(p.Sound()) << "a word is unreadable: default true";
    EXPECT_TRUE(p.ClipMode()) << "any integer other than 0 reads as true";
    EXPECT_FALSE(p.UpdateCheck());
    EXPECT_EQ(p.SnapshotCount(), 0);
    EXPECT_EQ(p.Recent(3), -1);
    // Index 0 and 11 lie on either side of Recent_1..Recent_10; they read as -1, and writing to
    // one of them reports failure.
    EXPECT_EQ(p.Recent(0), -1) << "outside Recent_1..Recent_10";
    EXPECT_EQ(p.Recent(11), -1);
    EXPECT_FALSE(p.SetRecent(11, 2));
}

TEST_F(PreferencesTest, WritingOneKeyKeepsForeignLinesAndSections)
{
    // Keys and sections this program does not know, a comment, blank lines: all kept byte for
    // byte; only the written key's line is added or changed.
    const QByteArray original = "; written by hand\r\n"
                                "[Window]\r\nLeft=12\r\nTop=40\r\n\r\n"
                                "[Setup]\r\nOutputDir=/data/out\r\nTheme=dark\r\n\r\n"
                                "[ProFiles]\r\nDefault=12\r\nPinned=3,4\r\n"
                                "[Plugins]\r\nfoo=bar\r\n";
    WriteFile(original);
    // Reads raw bytes rather than QString, so CRLF endings and every byte are compared exactly.
    auto fileBytes = [] {
        QFile f(Paths::SetupIni());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        // The object lives only in this block, so it is gone before the file is read back.
        Preferences p;
        ASSERT_TRUE(p.SetThreadMode(5));
    }
    QByteArray added = fileBytes();
    // Exactly one new line. Removing it must give the original bytes back, so nothing else was
    // moved, rewritten or lost.
    ASSERT_EQ(added.count("ThreadMode=5\r\n"), 1) << added.toStdString();
    EXPECT_EQ(QByteArray(added).replace("ThreadMode=5\r\n", ""), original)
        << "every other byte stays: " << added.toStdString();

    {
        Preferences p;
        ASSERT_TRUE(p.SetThreadMode(2));
    }
    // Expected: the first result with 5 changed to 2, so the line is changed where it stands.
    EXPECT_EQ(fileBytes(), QByteArray(added).replace("ThreadMode=5", "ThreadMode=2"))
        << "a changed key keeps its place";

    // A fresh reader finds the written key in its section and the foreign ones as they were.
    const IniFile fresh(Paths::SetupIni());
    // The -1 fallback separates a missing key from the written value 2.
    EXPECT_EQ(fresh.ReadInteger("Setup", "ThreadMode", -1), 2);
    EXPECT_EQ(fresh.ReadString("Setup", "Theme"), "dark");
    EXPECT_EQ(fresh.ReadString("Window", "Top"), "40");
    EXPECT_EQ(fresh.ReadString("Plugins", "foo"), "bar");
    EXPECT_EQ(fresh.ReadString("ProFiles", "Pinned"), "3,4");
    Preferences again;
    EXPECT_EQ(again.OutputDir(), "/data/out");
    EXPECT_EQ(again.DefaultProfile(), 12);
    EXPECT_EQ(again.ThreadMode(), 2);
}

TEST(PreferencesRules, UpdateIntervalAndThreadPriority)
{
    struct
    {
        // Index into the interval choices; days is the expected result. Indexes 7 and -1 lie
        // outside 0..2 and both give 30.
        int index;
        int days;
    } intervals[] = { { 0, 1 }, { 1, 7 }, { 2, 30 }, { 7, 30 }, { -1, 30 } };
    for (auto c : intervals)
        EXPECT_EQ(Preferences::UpdateIntervalDays(c.index), c.days) << c.index;

    using P = trelvane::ThreadPriority;
    // Indexes 0..5 map to these priorities in order; 6 and -1 fall back to Normal.
    const P expected[] = { P::Idle, P::Lowest, P::Lower, P::Normal, P::Higher, P::Highest };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Preferences::ToThreadPriority(i), expected[i]) << i;
    EXPECT_EQ(Preferences::ToThreadPriority(6), P::Normal);
    EXPECT_EQ(Preferences::ToThreadPriority(-1), P::Normal);
}

} // namespace

// The folder the add dialogs open in: the user's Videos folder (home when there is none) until
// one was used; a remembered folder that has gone falls back the same way.
TEST_F(PreferencesTest, LastAddFolderFallsBackToVideosThenHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // qgetenv gives a null array for an unset variable, which the restore below uses to unset
    // XDG_CONFIG_HOME rather than set it to empty.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // With HOME on a temporary folder, QDir::homePath() and the Videos folder both resolve inside
    // it, and the real home is never touched.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    // One object is used throughout: the results change after mkpath and removeRecursively, so
    // LastAddDir checks the folders on every call.
    Preferences prefs;

    EXPECT_EQ(prefs.LastAddDir(), QDir::homePath()); // no Videos folder
    ASSERT_TRUE(QDir(home.path()).mkpath("Videos"));
    EXPECT_EQ(prefs.LastAddDir(), home.filePath("Videos"));

    ASSERT_TRUE(QDir(home.path()).mkpath("clips"));
    ASSERT_TRUE(prefs.SetLastAddDir(home.filePath("clips")));
    EXPECT_TRUE(ReadFile().contains("LastAddDir=" + home.filePath("clips")));
    // A new object finds the stored folder in the file.
    EXPECT_EQ(Preferences().LastAddDir(), home.filePath("clips"));
    ASSERT_TRUE(QDir(home.filePath("clips")).removeRecursively());
    // The stored folder is gone, so the result falls back to Videos, which still exists.
    EXPECT_EQ(prefs.LastAddDir(), home.filePath("Videos"));

    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

// "Simultaneous": 0 is Automatic, 1..64 a count; anything else reads as one at a time, so a
// damaged file never starts a run with a surprising number of conversions.
TEST_F(PreferencesTest, SimultaneousConversionsKeepsItsRange)
{
    // stored is written as the value of Simultaneous=; read is what Simultaneous() must return.
    // Only 0 and 1..64 are kept; 65, -1, a word and empty all read as 1.
    struct
    {
        const char *stored;
        int read;
    } cases[] = { { "0", 0 },   { "1", 1 },   { "2", 2 },  { "64", 64 },
                  { "65", 1 },  { "-1", 1 },  { "two", 1 }, { "", 1 } };
    for (const auto &c : cases) {
        // Each case replaces the whole file with a single Simultaneous line.
        WriteFile(QByteArray("[Setup]\r\nSimultaneous=") + c.stored + "\r\n");
        EXPECT_EQ(Preferences().Simultaneous(), c.read) << c.stored;
    }
    QFile::remove(Paths::SetupIni());
    // No file gives 1, not the Automatic value 0.
    EXPECT_EQ(Preferences().Simultaneous(), 1) << "no file: one at a time, as always";
    ASSERT_TRUE(Preferences().SetSimultaneous(2));
    EXPECT_TRUE(ReadFile().contains("Simultaneous=2")) << qPrintable(ReadFile());
    EXPECT_EQ(Preferences().Simultaneous(), 2);
}
