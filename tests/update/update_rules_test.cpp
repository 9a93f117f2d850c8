// The manifest reader, the manifest address and the confinement rules, on real folders.
#include "update/update_rules.h"
#include "upgrade/confinement.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using update::ManifestReading;

namespace {

// Builds a throwaway program folder "prog/" with a LibAV subfolder, an "outside" folder, a
// "prog-data" sibling, three links from inside the program folder that lead out of it, and an
// installed "format.dat". The links let the tests check that a path which stays inside as text but
// resolves outside is refused. Each test builds its own, and QTemporaryDir removes everything when
// the object goes.
struct ProgramFolder
{
    QTemporaryDir tmp;
    QString dir; // the program folder, ending in "/"
    QString outside;
    QString sibling; // "prog-data" beside "prog": its path starts like the program folder's
    ProgramFolder()
    {
        dir = tmp.path() + "/prog/";
        outside = tmp.path() + "/outside";
        sibling = tmp.path() + "/prog-data";
        QDir().mkpath(dir + "LibAV");
        QDir().mkpath(outside);
        QDir().mkpath(sibling);
        QFile::link(outside, dir + "escape"); // a folder inside that leads outside
        QFile::link(sibling, dir + "data");   // one that leads to the sibling
        QFile::link("../prog-data", dir + "rel"); // the same, relative
        // An installed file: a download named "format.dat" would replace it and is refused, while
        // "format.dat_" is a free name until something is put there.
        QFile installed(dir + "format.dat");
        installed.open(QIODevice::WriteOnly);
        installed.write("installed");
    }
};

QByteArray Manifest(const QByteArray &version, const QByteArray &pairs,
                    const QByteArray &message = "Trelvane 4.6 is out.\n")
{
    return version + "\n" + message + "<download>\n" + pairs + "<end>\n";
}

} // namespace

TEST(UpdateManifest, NewerVersionWithOneDownload)
{
    ProgramFolder p;
    // "Target: " is exactly 8 characters with nothing after it, so the file goes into the program
    // folder itself under the address's last segment.
    const auto r = update::ReadManifest(
        Manifest("4.6", "https://example.org/dl/Trelvane_\nTarget: \n"), 4.5, p.dir);
    ASSERT_EQ(r.kind, ManifestReading::Files) << r.refusal.toStdString();
    EXPECT_EQ(r.message, "Trelvane 4.6 is out.\n"); // the message keeps its line end
    ASSERT_EQ(r.downloads.size(), 1);
    EXPECT_EQ(r.downloads[0].address, "https://example.org/dl/Trelvane_");
    EXPECT_EQ(r.downloads[0].localPath, p.dir + "Trelvane_");
    // "Target: " does not mark a program, so the download is not made executable.
    EXPECT_FALSE(r.downloads[0].executable);
    // The first 8 characters of a target line mark a program; "Upgrade_" replaces the updater.
    const auto programs = update::ReadManifest(
        Manifest("4.6", "https://h/Upgrade_\nProgram:\nhttps://h/x_\nProgram:\\LibAV\n"), 4.5, p.dir);
    ASSERT_EQ(programs.kind, ManifestReading::Files) << programs.refusal.toStdString();
    EXPECT_TRUE(programs.downloads[0].executable);
    // After the 8 characters "Program:", "\LibAV" loses its leading "\" and becomes the folder
    // "LibAV/".
    EXPECT_EQ(programs.downloads[1].localPath, p.dir + "LibAV/x_");
    EXPECT_TRUE(programs.downloads[1].executable);
}

TEST(UpdateManifest, VersionsAndLists)
{
    ProgramFolder p;
    // Same version, and an older one: nothing newer.
    EXPECT_EQ(update::ReadManifest(Manifest("4.5", ""), 4.5, p.dir).kind, ManifestReading::NotNewer);
    EXPECT_EQ(update::ReadManifest(Manifest("4.4", ""), 4.5, p.dir).kind, ManifestReading::NotNewer);
    // An unreadable version counts as 1.0.
    EXPECT_EQ(update::VersionNumber("four"), 1.0);
    // "four" reads as 1.0, which is above 0.9, so this manifest counts as newer.
    EXPECT_EQ(update::ReadManifest(Manifest("four", ""), 0.9, p.dir).kind, ManifestReading::Files);
    // A comma is read as the decimal point.
    EXPECT_EQ(update::VersionNumber("4,6"), 4.6);
    EXPECT_EQ(update::VersionNumber(update::ProgramVersion()), 4.5);
    // Newer without "<download>": nothing to do.
    EXPECT_EQ(update::ReadManifest("4.6\nHello\n", 4.5, p.dir).kind, ManifestReading::NoDownload);
    // "<download>" with no pairs: an update of no files.
    const auto none = update::ReadManifest(Manifest("4.6", ""), 4.5, p.dir);
    // A "<download>" with an empty list still gives Files, with nothing to fetch.
    EXPECT_EQ(none.kind, ManifestReading::Files);
    EXPECT_TRUE(none.downloads.isEmpty());
    // Target lines: 8 characters skipped, one leading "\" dropped, "\" separators.
    const auto two = update::ReadManifest(
        Manifest("5", "https://h/a/libx.so_\nFolder: \\LibAV\\\nhttps://h/b/format.dat_\nFolder: \n"),
        4.5, p.dir);
    ASSERT_EQ(two.kind, ManifestReading::Files) << two.refusal.toStdString();
    ASSERT_EQ(two.downloads.size(), 2);
    // "Folder: \LibAV\" minus 8 characters is "\LibAV\"; dropping the leading "\" and turning
    // separators into "/" gives "LibAV/".
    EXPECT_EQ(two.downloads[0].localPath, p.dir + "LibAV/libx.so_");
    EXPECT_EQ(two.downloads[1].localPath, p.dir + "format.dat_");
    // TargetFolder only turns text into a folder and adds the final "/". It does not check where
    // "data" leads; ReadManifest refuses that target in the hostile cases below.
    EXPECT_EQ(update::TargetFolder("Folder: \\data"), "data/");
    // "Folder:" has only 7 characters, so nothing is left after the skip.
    EXPECT_EQ(update::TargetFolder("Folder:"), "");
    EXPECT_EQ(update::TargetFolder("Folder: \\"), "");
}

TEST(UpdateManifest, LinkAndLongManifest)
{
    ProgramFolder p;
    const auto r = update::ReadManifest(
        "4.6\nSee the news <link>https://example.org/news\n<download>\n<end>\n", 4.5, p.dir);
    // A "<link>" in the message makes the reading a Link even though a download list follows. The
    // text before the marker stays as the message, with its line end.
    ASSERT_EQ(r.kind, ManifestReading::Link);
    EXPECT_EQ(r.link, "https://example.org/news");
    EXPECT_EQ(r.message, "See the news \n");
    // A file: link is refused rather than shown.
    EXPECT_EQ(update::ReadManifest("4.6\n<link>file:///etc/passwd\n<download>\n<end>\n", 4.5, p.dir)
                  .kind,
              ManifestReading::Refused);

    QByteArray longMessage;
    for (int i = 0; i < 60; ++i)
        longMessage += "Line " + QByteArray::number(i) + " of the news about this version.\n";
    // Makes sure the message really exceeds 1024 bytes, so the check below covers a long message
    // and not a short one.
    ASSERT_GT(longMessage.size(), 1024);
    const auto big = update::ReadManifest(Manifest("4.6", "", longMessage), 4.5, p.dir);
    EXPECT_EQ(big.message.toUtf8(), longMessage);
}

// Every rule that refuses a manifest, one line each; nothing of a refused manifest is kept.
TEST(UpdateManifest, HostileManifestsAreRefusedNamingTheRule)
{
    ProgramFolder p;
    // Each case gives the pairs after "<download>" and a fragment the refusal text must contain.
    // In the C strings "\\" is one backslash, so "Target: \\\\etc" is the line "Target: \\etc",
    // which is still absolute after one "\" is dropped. "x_" with "x__" collides because "x__"
    // without its final "_" is "x_", whichever comes first.
    const struct
    {
        const char *pairs;
        const char *rule; // part of the refusal
    } cases[] = {
        { "http://h/Trelvane_\nTarget: \n", "not an https: address" },
        { "ftp://h/Trelvane_\nTarget: \n", "not an https: address" },
        { "https:///Trelvane_\nTarget: \n", "not an https: address" },
        { "https://h/dl/\nTarget: \n", "names no file" },
        { "https://h/dl/..\nTarget: \n", "not a file name" },
        { "https://h/dl/.\nTarget: \n", "not a file name" },
        { "https://h/dl/a\\..\\..\\x_\nTarget: \n", "folder separator" },
        { "https://h/dl/Trelvane_\r\nTarget: \n", "control character" },
        { "https://h/dl/Trel%2Fvane_\nTarget: \n", "%-escape" },
        { "https://h/dl/x\nTarget: \n", "names no file to replace" },
        { "https://h/dl/Setup.ini_\nTarget: \n", "\"Setup.ini\"" },
        { "https://h/dl/user.iniX\nTarget: \n", "\"user.ini\"" },
        { "https://h/dl/Update.datX\nTarget: \n", "\"Update.dat\"" },
        { "https://h/dl/Setup.ini\nTarget: \n", "\"Setup.ini\"" },
        { "https://h/dl/x.so_\nTarget: /etc\n", "is absolute" },
        { "https://h/dl/x.so_\nTarget: \\\\etc\n", "is absolute" },
        { "https://h/dl/x.so_\nTarget: C:\\Windows\n", "is absolute" },
        { "https://h/dl/x.so_\nTarget: \\..\\..\\etc\n", "holds \"..\"" },
        { "https://h/dl/x.so_\nTarget: \\LibAV\\..\\..\\x\n", "holds \"..\"" },
        { "https://h/dl/x.so_\nTarget: \\escape\n", "outside the program folder" },
        { "https://h/dl/x.so_\nTarget: \\escape\\new\\deeper\n", "outside the program folder" },
        { "https://h/dl/x.so_\nTarget: \\LibAV\tx\n", "control character" },
        { "https://h/dl/x.so_\nTarget: \\data\n", "outside the program folder" },
        { "https://h/dl/x.so_\nTarget: \\rel\\new\n", "outside the program folder" },
        { "https://h/dl/Window.ini_\nTarget: \n", "\"Window.ini\"" },
        { "https://h/dl/Tasks.journal_\nTarget: \n", "\"Tasks.journal\"" },
        { "https://h/dl/Tasks.journal.damaged_\nTarget: \n", "\"Tasks.journal.damaged\"" },
        { "https://h/dl/LibAV_\nTarget: \n", "which is not a file" },
        { "https://h/dl/x_\nTarget: \\Snapshot\n", "own folder \"Snapshot\"" },
        { "https://h/dl/x_\nTarget: \\.\\merge\\a\n", "own folder \"Merge\"" },
        // Downloads that would replace an installed file, the updater or each other.
        { "https://h/dl/format.dat\nTarget: \n", "installed \"format.dat\"" },
        { "https://h/dl/Upgrade\nTarget: \n", "updater" },
        { "https://h/a/x_\nTarget: \nhttps://h/b/x_\nTarget: \n", "another file of the update" },
        { "https://h/a/x_\nTarget: \nhttps://h/b/x__\nTarget: \n", "replace another file" },
        { "https://h/b/x__\nTarget: \nhttps://h/a/x_\nTarget: \n", "another file of the update" },
        // A good entry before a bad one: the whole update is refused.
        { "https://h/dl/Trelvane_\nTarget: \nhttp://h/dl/format.dat_\nTarget: \n", "https:" },
        // A list that never ends.
        { "https://h/dl/Trelvane_\n", "no target line" },
    };
    for (const auto &c : cases) {
        QByteArray text = "4.6\nNews\n<download>\n" + QByteArray(c.pairs);
        // Every case except the last gets "<end>", so the last case is a list that stops after an
        // address with no target line, not merely a missing "<end>".
        if (QByteArray(c.rule) != "no target line")
            text += "<end>\n";
        const auto r = update::ReadManifest(text, 4.5, p.dir);
        EXPECT_EQ(r.kind, ManifestReading::Refused) << c.pairs;
        // Even the case whose first entry is good must leave no downloads: a refusal drops the
        // whole list.
        EXPECT_TRUE(r.downloads.isEmpty()) << c.pairs;
        EXPECT_TRUE(r.refusal.contains(QLatin1String(c.rule))) << c.pairs << " -> " << r.refusal.toStdString();
    }
    // Without "<end>".
    EXPECT_EQ(update::ReadManifest("4.6\nNews\n<download>\nhttps://h/a_\nTarget: \n", 4.5, p.dir)
                  .refusal,
              "the download list does not end with \"<end>\"");
    // A download whose own name is a link is refused too (writing it would follow the link).
    QFile::link(p.outside + "/victim", p.dir + "format.dat_");
    // The link points at a file that does not exist yet, so the name is taken by a dangling link
    // and is still refused.
    EXPECT_EQ(update::ReadManifest(Manifest("4.6", "https://h/format.dat_\nTarget: \n"), 4.5, p.dir)
                  .kind,
              ManifestReading::Refused);
}

// A download may take a name where nothing is, or where an unfinished update's download
// (listed in "Update.dat") is.
TEST(UpdateManifest, LeftoversOfAnUnfinishedUpdate)
{
    ProgramFolder p;
    QFile left(p.dir + "format.dat_");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    const QByteArray manifest = Manifest("4.6", "https://h/format.dat_\nTarget: \n");
    // An empty leftover file under the download's name blocks it while nothing lists it.
    EXPECT_EQ(update::ReadManifest(manifest, 4.5, p.dir).kind, ManifestReading::Refused);
    QFile dat(p.dir + "Update.dat");
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    // The first line is the program name, then one full path per download.
    dat.write(update::UpdateDatText("Trelvane", { p.dir + "format.dat_" }));
    dat.close();
    EXPECT_EQ(update::PendingDownloads(p.dir), QStringList{ p.dir + "format.dat_" });
    // Once "Update.dat" lists the leftover, its name may be taken again.
    EXPECT_EQ(update::ReadManifest(manifest, 4.5, p.dir).kind, ManifestReading::Files);
    // Listed or not, an installed file stays protected.
    EXPECT_EQ(update::CheckFreeName(p.dir + "format.dat", update::PendingDownloads(p.dir)).isEmpty(),
              false);
}

// Lines of "Update.dat", as Upgrade checks them.
TEST(UpdateConfinement, UpdateDatLines)
{
    ProgramFolder p;
    // The folder is passed without its final "/".
    const QString prog = p.dir.chopped(1);
    EXPECT_EQ(confinement::CheckInstallPath(p.dir + "Trelvane_", prog), "");
    EXPECT_EQ(confinement::CheckInstallPath(p.dir + "LibAV/libx.so_", prog), "");
    EXPECT_EQ(confinement::CheckInstallPath(p.dir + "Upgrade_", prog), "");
    // "Outputs" only begins like the program's own folder "Output", so it is allowed.
    EXPECT_EQ(confinement::CheckInstallPath(p.dir + "Outputs/x_", prog), "");
    // Unlike the manifest cases, these are full paths as they appear in "Update.dat". Protected
    // names match regardless of case, and variants with suffixes such as "-2", ".lock" or a dot
    // and further characters are protected too.
    const struct
    {
        QString path;
        const char *rule;
    } cases[] = {
        { p.outside + "/Trelvane_", "outside the program folder" },
        { "/etc/passwdX", "outside the program folder" },
        { p.dir + "escape/Trelvane_", "outside the program folder" },
        { p.dir + "LibAV/../../outside/x_", "holds \"..\"" },
        { "Trelvane_", "not a full path" },
        { p.dir + "Setup.ini_", "\"Setup.ini\"" },
        { p.dir + "Update.dat_", "\"Update.dat\"" },
        { p.dir + "x", "names no file to replace" },
        { p.dir + "a%41_", "%-escape" },
        { p.dir + "a\x01_", "control character" },
        { p.sibling + "/x_", "outside the program folder" },
        { p.dir + "data/x_", "outside the program folder" },
        { p.dir + "rel/x_", "outside the program folder" },
        { p.dir + "Window.ini_", "\"Window.ini\"" },
        { p.dir + "Upgrade", "updater" },
        { p.dir + "Output/x_", "own folder \"Output\"" },
        // Every file the program writes beside its settings, and the files on their way.
        { p.dir + "Tasks.journal_", "\"Tasks.journal\"" },
        { p.dir + "tasks.JOURNAL_", "\"tasks.JOURNAL\"" },
        { p.dir + "Tasks.journal.damaged_", "\"Tasks.journal.damaged\"" },
        { p.dir + "Tasks.journal.damaged-2_", "\"Tasks.journal.damaged-2\"" },
        { p.dir + "Setup.ini.Ab3xYz_", "\"Setup.ini.Ab3xYz\"" },
        { p.dir + "Window.ini.lock_", "\"Window.ini.lock\"" },
    };
    for (const auto &c : cases) {
        const QString rule = confinement::CheckInstallPath(c.path, prog);
        EXPECT_TRUE(rule.contains(QLatin1String(c.rule)))
            << c.path.toStdString() << " -> " << rule.toStdString();
    }
    // Only files are replaced, not a folder (the check refuses it before anything is fetched).
    EXPECT_TRUE(confinement::CheckTargetIsFile(p.dir + "LibAV_").contains("which is not a file"));
    EXPECT_EQ(confinement::CheckTargetIsFile(p.dir + "format.dat_"), "");
    EXPECT_EQ(confinement::CheckTargetIsFile(p.dir + "new.so_"), "");
    // The program line must equal the program name exactly. Empty, other names, paths, a trailing
    // space or another case are all refused.
    EXPECT_EQ(confinement::CheckProgramLine("Trelvane", "Trelvane"), "");
    for (const char *line : { "", "sh", "../Trelvane", "/bin/sh", "Trelvane ", "trelvane" })
        EXPECT_FALSE(confinement::CheckProgramLine(line, "Trelvane").isEmpty()) << line;
}

TEST(UpdateAddress, HttpsOnly)
{
    QString error;
    // An empty setting builds the default address from the host name alone.
    EXPECT_EQ(update::ManifestAddress("", "updates.example.org", &error),
              "https://updates.example.org/update/trelvanepro/up.txt");
    // The setting is trimmed before use.
    EXPECT_EQ(update::ManifestAddress(" https://mirror.example.org/u/up.txt ", "h", &error),
              "https://mirror.example.org/u/up.txt");
    for (const char *bad : { "http://mirror.example.org/up.txt", "ftp://m/up.txt", "file:///up.txt",
                             "mirror.example.org/up.txt", "https://" }) {
        // Cleared so that each check sees only the message from its own call.
        error.clear();
        EXPECT_EQ(update::ManifestAddress(bad, "h", &error), "") << bad;
        EXPECT_TRUE(error.contains("only https: addresses")) << bad;
    }
    // With no setting and no host there is no address, and the error is kNoServer.
    EXPECT_EQ(update::ManifestAddress("", "", &error), "");
    EXPECT_EQ(error, update::kNoServer);
}

TEST(UpdateDat, LinesEndWithCrLf)
{
    // Each line, including the program name on the first, ends in CR LF; with no downloads only
    // the name line remains.
    EXPECT_EQ(update::UpdateDatText("Trelvane", { "/p/Trelvane_", "/p/LibAV/x_" }),
              QByteArray("Trelvane\r\n/p/Trelvane_\r\n/p/LibAV/x_\r\n"));
    EXPECT_EQ(update::UpdateDatText("Trelvane", {}), QByteArray("Trelvane\r\n"));
}

// Names the program writes are protected; names that only begin like them are not.
TEST(UpdateConfinement, ProtectedNames)
{
    for (const char *name : { "Setup.ini", "User.ini", "Window.ini", "Update.dat", "Tasks.journal",
                              "Tasks.journal.damaged", "Tasks.journal.damaged-7", "SETUP.INI",
                              "Window.ini.lock", "Setup.ini.x8Yq2A" })
        EXPECT_TRUE(confinement::IsProtectedName(QLatin1String(name))) << name;
    // A name is protected only if it matches a protected name, or one with an allowed suffix.
    // Something added in front ("MySetup.ini"), letters added at the end ("Setup.inix",
    // "Tasks.journals") or a shorter form ("Tasks", "Window") does not match.
    for (const char *name : { "Setup.inix", "Tasks", "Tasks.journals", "Window", "format.dat",
                              "MySetup.ini", "Trelvane" })
        EXPECT_FALSE(confinement::IsProtectedName(QLatin1String(name))) << name;
}
