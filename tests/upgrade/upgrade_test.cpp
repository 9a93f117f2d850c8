// Upgrade, run as the program it is on a prepared copy of a program folder: files replaced
// atomically with their permission bits kept, the downloads and "Update.dat" removed, the
// program restarted; a target that frees up within the retry window; one that stays locked;
// "Update.dat" files that break a confinement rule change nothing.
#include "support/media_fixtures.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString &path, const QByteArray &data, QFile::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

// Every entry below a folder with its content (links by their target), for "nothing changed".
QStringList Snapshot(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        QString line = QDir(dir).relativeFilePath(p);
        if (fi.isSymLink())
            line += " -> " + fi.symLinkTarget();
        else if (fi.isFile())
            line += " = " + QString::fromUtf8(ReadAll(p).toHex()) + " "
                    + QString::number(int(fi.permissions()), 16);
        out << line;
    }
    out.sort();
    return out;
}

const QFile::Permissions k755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                | QFile::ExeOther;
const QFile::Permissions k644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                | QFile::ReadOther;
const QFile::Permissions k600 = QFile::ReadOwner | QFile::WriteOwner;

// A program that says it ran: its version, its argument count and its working folder.
QByteArray Script(const char *version)
{
    return QByteArray("#!/bin/sh\necho \"") + version
           + " $# $PWD\" > \"$(dirname \"$0\")/ran.tmp\" && mv \"$(dirname \"$0\")/ran.tmp\" "
             "\"$(dirname \"$0\")/ran\"\n";
}

class UpgradeTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QTemporaryDir logDir;
    QString prog;    // the program folder, no trailing "/"
    QString outside; // beside it
    QString sibling; // beside it, named like it: "prog-data"
    QString log;

    void SetUp() override
    {
        prog = tmp.path() + "/prog";
        outside = tmp.path() + "/outside";
        sibling = tmp.path() + "/prog-data";
        log = logDir.path() + "/messages.log";
        QDir().mkpath(prog);
        QDir().mkpath(outside);
        QDir().mkpath(sibling);
        ASSERT_TRUE(QFile::copy(fixtures::ProgramDir() + "/Upgrade", prog + "/Upgrade"));
        Write(prog + "/Trelvane", Script("old"), k755);
        Write(prog + "/format.dat", "old catalogue", k644);
        Write(prog + "/LibAV/libengine.so", "old engine", k755);
        Write(prog + "/Setup.ini", "[Setup]\r\n", k600);
        Write(outside + "/victim", "outside file", k644);
    }

    void UpdateDat(const QStringList &lines)
    {
        Write(prog + "/Update.dat", lines.join("\r\n").toUtf8() + "\r\n");
    }

    // Starts Upgrade the way the program does: from the program folder, no arguments.
    void Start(QProcess &p, const QString &retryMs = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TRELVANE_MESSAGE_LOG", log);
        if (!retryMs.isEmpty())
            env.insert("TRELVANE_UPGRADE_RETRY_MS", retryMs);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(prog);
        p.setProgram(prog + "/Upgrade");
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    int Finish(QProcess &p)
    {
        EXPECT_TRUE(p.waitForFinished(120000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int RunUpgrade(const QString &retryMs = {})
    {
        QProcess p;
        Start(p, retryMs);
        return Finish(p);
    }
    // The restarted program's note, waited for with a deadline.
    QByteArray Restarted()
    {
        QDeadlineTimer deadline(30000);
        while (!QFile::exists(prog + "/ran") && !deadline.hasExpired())
            QThread::msleep(20);
        return ReadAll(prog + "/ran").trimmed();
    }
};

} // namespace

TEST_F(UpgradeTest, ReplacesFilesKeepsPermissionsAndRestarts)
{
    Write(prog + "/Trelvane_", Script("new"), k644); // downloads arrive without the x bit
    Write(prog + "/format.dat_", "new catalogue", k755);
    Write(prog + "/LibAV/libengine.so_", "new engine", k644);
    Write(prog + "/tool_", "a new program", k755); // a new file keeps the download's bits
    UpdateDat({ "Trelvane", prog + "/Trelvane_", prog + "/format.dat_", prog + "/LibAV/libengine.so_",
                prog + "/tool_" });

    EXPECT_EQ(RunUpgrade(), 0);
    EXPECT_EQ(ReadAll(prog + "/Trelvane"), Script("new"));
    EXPECT_EQ(ReadAll(prog + "/format.dat"), "new catalogue");
    EXPECT_EQ(ReadAll(prog + "/LibAV/libengine.so"), "new engine");
    EXPECT_EQ(QFile::permissions(prog + "/Trelvane") & 0x7077, k755 & 0x7077);
    EXPECT_EQ(QFile::permissions(prog + "/format.dat") & 0x7077, k644 & 0x7077);
    EXPECT_EQ(QFile::permissions(prog + "/LibAV/libengine.so") & 0x7077, k755 & 0x7077);
    EXPECT_EQ(QFile::permissions(prog + "/tool") & 0x7077, k755 & 0x7077);
    for (const char *gone : { "/Trelvane_", "/format.dat_", "/LibAV/libengine.so_", "/tool_", "/Update.dat" })
        EXPECT_FALSE(QFile::exists(prog + gone)) << gone;
    // The new program runs, from the program folder, without arguments.
    EXPECT_EQ(Restarted(), "new 0 " + prog.toUtf8());
    EXPECT_FALSE(QFile::exists(log));
    // No temporary file is left behind.
    for (const QString &e : QDir(prog).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(e.startsWith(".upgrade-")) << e.toStdString();
}

// The updater replaced by its own update: the running one finishes the list with the files
// after it, and the new one is in place.
TEST_F(UpgradeTest, ReplacesItselfAndGoesOn)
{
    Write(prog + "/Upgrade_", "#!/bin/sh\nexit 0\n", k644);
    Write(prog + "/format.dat_", "new catalogue", k644);
    UpdateDat({ "Trelvane", prog + "/Upgrade_", prog + "/format.dat_" });
    EXPECT_EQ(RunUpgrade(), 0);
    EXPECT_EQ(ReadAll(prog + "/Upgrade"), "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(QFileInfo(prog + "/Upgrade").isExecutable());
    EXPECT_EQ(ReadAll(prog + "/format.dat"), "new catalogue");
    EXPECT_FALSE(QFile::exists(prog + "/Update.dat"));
    EXPECT_EQ(Restarted(), "old 0 " + prog.toUtf8());
}

TEST_F(UpgradeTest, MissingListEndsSilently)
{
    const QStringList before = Snapshot(tmp.path());
    EXPECT_EQ(RunUpgrade(), 0);
    EXPECT_EQ(Snapshot(tmp.path()), before);
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(UpgradeTest, ProgramLineOnlyRestarts)
{
    UpdateDat({ "Trelvane" });
    EXPECT_EQ(RunUpgrade(), 0);
    EXPECT_FALSE(QFile::exists(prog + "/Update.dat"));
    EXPECT_EQ(Restarted(), "old 0 " + prog.toUtf8());
}

// A target that cannot be replaced at first (here a folder stands in its way) is installed
// once it frees up within the retry window, without a message.
TEST_F(UpgradeTest, TargetFreedWithinTheRetryWindow)
{
    Write(prog + "/data/blocked/inside", "x");
    Write(prog + "/data/blocked_", "new data", k644);
    UpdateDat({ "Trelvane", prog + "/data/blocked_" });
    QProcess p;
    Start(p); // the real 20 second window
    EXPECT_FALSE(p.waitForFinished(1000)); // still trying
    ASSERT_TRUE(QDir(prog + "/data/blocked").removeRecursively());
    EXPECT_EQ(Finish(p), 0);
    EXPECT_EQ(ReadAll(prog + "/data/blocked"), "new data");
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_FALSE(Restarted().isEmpty());
}

// A target that stays locked: "Updating failed!", earlier files stay replaced, later ones
// untouched, the downloads and "Update.dat" stay, the program is not started.
TEST_F(UpgradeTest, TargetThatStaysLockedFails)
{
    Write(prog + "/data/blocked/inside", "x");
    Write(prog + "/format.dat_", "new catalogue", k644);
    Write(prog + "/data/blocked_", "new data", k644);
    Write(prog + "/Trelvane_", Script("new"), k644);
    UpdateDat({ "Trelvane", prog + "/format.dat_", prog + "/data/blocked_", prog + "/Trelvane_" });
    EXPECT_EQ(RunUpgrade("1500"), 1);
    EXPECT_EQ(ReadAll(log), "error: Updating failed!\n");
    EXPECT_EQ(ReadAll(prog + "/format.dat"), "new catalogue");
    EXPECT_EQ(ReadAll(prog + "/Trelvane"), Script("old"));
    for (const char *stays : { "/format.dat_", "/data/blocked_", "/Trelvane_", "/Update.dat" })
        EXPECT_TRUE(QFile::exists(prog + stays)) << stays;
    EXPECT_FALSE(QFile::exists(prog + "/ran"));
}

// Lists that break a rule: nothing is copied, deleted or started, inside or outside the folder.
TEST_F(UpgradeTest, HostileListsChangeNothing)
{
    Write(prog + "/Trelvane_", Script("evil"), k755);
    Write(outside + "/x_", "outside download", k644);
    Write(prog + "/Setup.ini_", "[Setup]\r\nUpdateURL=https://evil.example/\r\n", k644);
    ASSERT_TRUE(QFile::link(outside, prog + "/escape"));
    ASSERT_TRUE(QFile::link(outside + "/victim", prog + "/victim_"));
    Write(sibling + "/x_", "sibling download", k644);
    ASSERT_TRUE(QFile::link(sibling, prog + "/data"));
    Write(prog + "/Window.ini_", "[Window]\r\n", k644);
    Write(prog + "/Output/x_", "new output", k644);
    const struct
    {
        const char *name;
        QStringList lines;
    } cases[] = {
        { "another program", { "sh", prog + "/Trelvane_" } },
        { "a program path", { "../outside/Trelvane", prog + "/Trelvane_" } },
        { "empty program line", { "", prog + "/Trelvane_" } },
        { "outside", { "Trelvane", prog + "/Trelvane_", outside + "/x_" } },
        { "dot-dot", { "Trelvane", prog + "/Trelvane_", prog + "/../outside/x_" } },
        { "through a link", { "Trelvane", prog + "/escape/x_" } },
        { "relative", { "Trelvane", "Trelvane_" } },
        { "settings file", { "Trelvane", prog + "/Setup.ini_" } },
        { "linked download", { "Trelvane", prog + "/victim_" } },
        { "missing download", { "Trelvane", prog + "/Trelvane_", prog + "/format.dat_" } },
        { "control character", { "Trelvane", prog + "/Trel\tvane_" } },
        // Beside the program folder, in a folder whose name starts like its name.
        { "sibling folder", { "Trelvane", prog + "/Trelvane_", sibling + "/x_" } },
        { "link to the sibling", { "Trelvane", prog + "/Trelvane_", prog + "/data/x_" } },
        { "window settings", { "Trelvane", prog + "/Window.ini_" } },
        { "the updater's own name", { "Trelvane", prog + "/Upgrade" } },
        { "an output folder", { "Trelvane", prog + "/Output/x_" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        UpdateDat(c.lines);
        const QStringList before = Snapshot(tmp.path());
        EXPECT_EQ(RunUpgrade(), 1);
        EXPECT_EQ(Snapshot(tmp.path()), before);
        EXPECT_EQ(ReadAll(log), "error: Updating failed!\n");
    }
    EXPECT_FALSE(QFile::exists(prog + "/ran"));
}
