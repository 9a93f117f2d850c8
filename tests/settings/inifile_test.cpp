// The INI files as bytes: a write changes only its key's line, whatever else the file holds
// (bytes that are not UTF-8, LF or CR line ends, junk, no final line end); the file is replaced
// by a rename; special files are never opened. Real files in temporary folders.
#include "settings/fileaccess.h"
#include "settings/inifile.h"
#include "settings/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/media_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the raw bytes with no decoding, so the comparisons see line ends and non-UTF-8 bytes
// exactly as stored; a file that cannot be opened reads as an empty array.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses ASSERT_TRUE inside a void helper, so a failed open ends only this helper; the calling test
// goes on and fails later when the bytes it reads do not match.
void WriteBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class IniFileTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder, and m_path names a file that does not exist yet, so
    // every test starts without a settings file.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("Setup.ini");
    }
    QTemporaryDir m_dir;
    QString m_path;
};

// One row of the write table: the file's bytes beforehand (empty means no file at all), the
// section and key written, the value, and the exact bytes the file must hold afterwards.
struct WriteCase
{
    const char *what;
    QByteArray before;
    const char *section;
    const char *key;
    QString value;
    QByteArray after;
};

TEST_F(IniFileTest, AWriteChangesOnlyItsKeysLine)
{
    // The bytes are not valid UTF-8, so this line only survives if the write copies untouched
    // lines byte for byte instead of decoding and re-encoding the file.
    const QByteArray latin1Folder = "OutputDir=/home/ren\xe9/Vid\xe9os";
    const WriteCase cases[] = {
        { "value replaced, a Latin-1 line and junk around it untouched",
          "junk line \xff\xfe\r\n[Setup]\r\n" + latin1Folder + "\r\nDate=2010-02-02\r\n; note\r\n",
          "Setup", "Date", "2026-12-16",
          "junk line \xff\xfe\r\n[Setup]\r\n" + latin1Folder + "\r\nDate=2026-12-16\r\n; note\r\n" },
        { "LF line ends stay LF, the new key goes after the section's last key",
          "[Setup]\nUpdate=1\n\n[ProFiles]\nDefault=3\n",
          "Setup", "Date_count", "2",
          "[Setup]\nUpdate=1\nDate_count=2\n\n[ProFiles]\nDefault=3\n" },
        { "the key's own spelling and the blanks before = are kept",
          "[setup]\r\n  DATE =old\r\n",
          "Setup", "Date", "new",
          "[setup]\r\n  DATE =new\r\n" },
        { "a last line without line end gets one before the new section",
          "[Setup]\r\nUpdate=1",
          "ProFiles", "Default", "7",
          "[Setup]\r\nUpdate=1\r\n\r\n[ProFiles]\r\nDefault=7\r\n" },
        { "a new file",
          "",
          "Setup", "ClipMode", "0",
          "[Setup]\r\nClipMode=0\r\n" },
        { "CR-only line ends",
          "[Setup]\rUpdate=1\r",
          "Setup", "Update", "0",
          "[Setup]\rUpdate=0\r" },
        { "a value cannot start a new line",
          "[Setup]\nSnapshot=x\n",
          "Setup", "Snapshot", "a\nb",
          "[Setup]\nSnapshot=a b\n" },
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first keeps one case from leaking into the next and lets the "a new
        // file" row start from nothing.
        QFile::remove(m_path);
        // An empty "before" creates no file, which is different from an empty file that exists.
        if (!c.before.isEmpty())
            WriteBytes(m_path, c.before);
        IniFile ini(m_path);
        // LastError is streamed only when the write fails, so a failing case prints why.
        ASSERT_TRUE(ini.WriteString(QLatin1String(c.section), QLatin1String(c.key), c.value))
            << ini.LastError().toStdString();
        EXPECT_EQ(ReadBytes(m_path), c.after);
    }
}

TEST_F(IniFileTest, AFolderWithBytesThatAreNotUtf8SurvivesReadingAndWritingBack)
{
    // The folder holds a byte that is not UTF-8; PathBytes must turn the QString back into exactly
    // these bytes, so reading the path is reversible.
    const QByteArray folder = "/data/caf\xe9/out";
    WriteBytes(m_path, "[Setup]\r\nOutputDir=" + folder + "\r\n");
    Preferences prefs(m_path);
    const QString dir = prefs.OutputDir();
    EXPECT_EQ(FileAccess::PathBytes(dir), folder);
    // Written back through the settings (as the folder button does): the same bytes.
    ASSERT_TRUE(prefs.SetOutputDir(dir));
    // The new key Date goes after OutputDir, the section's last key, and uses CRLF like the rest
    // of the file; the OutputDir line must come back identical.
    ASSERT_TRUE(prefs.SetDate(QStringLiteral("2026-01-01")));
    EXPECT_EQ(ReadBytes(m_path),
              "[Setup]\r\nOutputDir=" + folder + "\r\nDate=2026-01-01\r\n");
}

TEST_F(IniFileTest, TheFileIsReplacedByARenameKeepingItsPermissionsAndLinks)
{
    WriteBytes(m_path, "[Setup]\r\nUpdate=1\r\n");
    // Mode 0600 is set explicitly so the check after the write shows that the replacement kept
    // this mode rather than getting a default one.
    ASSERT_EQ(chmod(QFile::encodeName(m_path).constData(), 0600), 0);
    struct stat before, after;
    ASSERT_EQ(stat(QFile::encodeName(m_path).constData(), &before), 0);
    ASSERT_TRUE(IniFile(m_path).WriteBool("Setup", "Update", false));
    ASSERT_EQ(stat(QFile::encodeName(m_path).constData(), &after), 0);
    // A different inode means a new file was renamed over the old one instead of the old one being
    // rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed into place";
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // QDir::Hidden is included so a leftover temporary file whose name starts with a dot would
    // also be counted.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList { "Setup.ini" })
        << "no temporary file left behind";

    // A settings file kept elsewhere through a link: the link stays, its target changes.
    const QString real = m_dir.filePath("real.ini");
    const QString link = m_dir.filePath("User.ini");
    // This file uses LF line ends, and the expected result keeps them.
    WriteBytes(real, "[Save_1]\nIndex=-1\n");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(IniFile(link).WriteInteger("Save_1", "Index", 3));
    // The write goes through the link: the link must still be a symlink, and only the file it
    // points to changes.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(real), "[Save_1]\nIndex=3\n");
}

TEST_F(IniFileTest, SpecialFilesAreNeverOpenedAndSayWhatTheyAre)
{
    // A FIFO without a writer: opening it for reading would wait for ever.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    // m_path is a FIFO that no process writes to, so a blocking open would hang the test.
    IniFile ini(m_path);
    // Reading a special file gives the default value at once instead of waiting.
    EXPECT_EQ(ini.ReadInteger("Setup", "ThreadMode", 3), 3);
    EXPECT_EQ(Preferences(m_path).OutputDir(), Preferences::DefaultOutputDir());
    // Writing must fail and leave the FIFO in place; LastError and Problem must both name the
    // file's kind.
    EXPECT_FALSE(ini.WriteInteger("Setup", "ThreadMode", 1));
    EXPECT_TRUE(ini.LastError().contains("FIFO")) << ini.LastError().toStdString();
    const QString problem = ini.Problem();
    EXPECT_TRUE(problem.contains(m_path) && problem.contains("FIFO")) << problem.toStdString();
    struct stat st;
    ASSERT_EQ(lstat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was not replaced";

    // A folder under the name.
    const QString folder = m_dir.filePath("User.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder sitting at the file's path makes the write fail, and Problem must say it is a
    // folder.
    EXPECT_FALSE(IniFile(folder).WriteString("Save_1", "Name", "x"));
    EXPECT_TRUE(IniFile(folder).Problem().contains("folder"));
    // A missing file is no problem: the first write creates it.
    EXPECT_TRUE(IniFile(m_dir.filePath("new.ini")).Problem().isEmpty());
}

TEST_F(IniFileTest, AnUnreadableFileIsNotReplaced)
{
    // The key keep=me must survive; it is the evidence that nothing was rebuilt from an empty
    // read.
    WriteBytes(m_path, "[Setup]\r\nSnapshot_count=9\r\nkeep=me\r\n");
    // Mode 0200 makes the file writable but not readable.
    ASSERT_EQ(chmod(QFile::encodeName(m_path).constData(), 0200), 0);
    // If the file still opens, the process ignores file permissions. The mode is restored first,
    // then the test either fails or is skipped, depending on what the fixture requires.
    if (QFile(m_path).open(QIODevice::ReadOnly)) {
        ASSERT_EQ(chmod(QFile::encodeName(m_path).constData(), 0600), 0);
        if (fixtures::PermissionChecksRequired())
            FAIL() << "an unreadable file reads: these rights ignore file permissions";
        GTEST_SKIP() << "running with rights that ignore file permissions";
    }
    // The write must fail rather than replace the file with one built from nothing, which would
    // lose Snapshot_count=9 and keep=me.
    EXPECT_FALSE(IniFile(m_path).WriteInteger("Setup", "Snapshot_count", 0));
    // Read permission is restored so the unchanged bytes can be compared.
    ASSERT_EQ(chmod(QFile::encodeName(m_path).constData(), 0600), 0);
    EXPECT_EQ(ReadBytes(m_path), "[Setup]\r\nSnapshot_count=9\r\nkeep=me\r\n");
}

// A value of only blanks counts as empty, just like no value. A missing key is not "empty", yet it
// still falls back to the default folder.
TEST_F(IniFileTest, EmptyOutputDirFallsBackToTheDefaultFolder)
{
    const struct
    {
        QByteArray file;
        bool empty;
    } cases[] = {
        { "[Setup]\r\nOutputDir=\r\n", true },
        { "[Setup]\r\nOutputDir=   \r\n", true },
        { "[Setup]\r\n", false },
        { "[Setup]\r\nOutputDir=/tmp/x\r\n", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.constData());
        WriteBytes(m_path, c.file);
        Preferences prefs(m_path);
        EXPECT_EQ(prefs.OutputDirIsEmpty(), c.empty);
        // Only the row that holds a real folder gives that folder back; every other row gives the
        // default folder.
        if (c.file.contains("/tmp/x"))
            EXPECT_EQ(prefs.OutputDir(), "/tmp/x");
        else
            EXPECT_EQ(prefs.OutputDir(), Preferences::DefaultOutputDir());
    }
}

// The buffer mixes CRLF and LF. Sections ("a") and keys ("Z") match without regard to case. Blanks
// around "=" and after the value are trimmed, and a line starting with ";" is a comment. "0x10"
// reads as 16, and 99999999999 does not fit in 32 bits, so ReadInteger gives the default while
// ReadInt64 returns the number.
TEST(IniDocumentTest, ReadsSectionsKeysAndValuesFromOneParse)
{
    IniDocument doc("[A]\r\nx=1\r\n;y=2\r\n  z = 3 \r\n[B]\nx=0x10\nhuge=99999999999\n");
    EXPECT_EQ(doc.Sections(), (QStringList { "A", "B" }));
    EXPECT_EQ(doc.ReadSection("a"), (QStringList { "x", "z" }));
    EXPECT_EQ(doc.ReadInteger("A", "Z", -1), 3);
    EXPECT_EQ(doc.ReadInteger("A", "y", -1), -1) << "a comment is no key";
    EXPECT_EQ(doc.ReadInteger("B", "x", -1), 16);
    EXPECT_EQ(doc.ReadInteger("B", "huge", -1), -1) << "beyond 32 bits: the default";
    EXPECT_EQ(doc.ReadInt64("B", "huge", -1), 99999999999LL);
}

} // namespace
