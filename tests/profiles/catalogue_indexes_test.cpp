// Settings files written against the catalogue before it grew keep pointing at the same
// profiles: "Setup.ini" (current and recent profiles) and "User.ini" (the user profiles' bases),
// written by the program's own functions against the earlier catalogue, read after the grown
// "format.dat" is installed.
#include "profiles/catalogue.h"
#include "profiles/catalogue_indexes.h"
#include "profiles/user_profiles.h"
#include "settings/inifile.h"
#include "settings/preferences.h"
#include "support/media_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace catalogue_indexes;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shipped catalogue cut back to its first n records: the file as an earlier release had it
// (profiles are only ever appended).
QByteArray FirstRecords(const QByteArray &dat, int n)
{
    int at = 0;
    for (int k = 0; k < n; ++k) {
        at = dat.indexOf("</Profile>", at);
        if (at < 0)
            return {};
        at += int(qstrlen("</Profile>"));
    }
    const int eol = dat.indexOf('\n', at);
    return dat.left(eol + 1) + "</Product>\r\n";
}

int IndexOf(const Catalogue &c, const QString &name)
{
    for (int i = 0; i < c.builtInCount; ++i)
        if (c.profiles[i].Name == name)
            return i;
    return -1;
}

QString NameAt(const Catalogue &c, int index)
{
    return c.isValidIndex(index) ? c.profiles[index].Name : QStringLiteral("<%1>").arg(index);
}

} // namespace

TEST(CatalogueIndexes, MapFollowsTheRecordsThroughTheOrdering)
{
    // File order: categories 1, 9, 10, 9 | appended 10, 9, 1.
    const QVector<int> cats { 1, 9, 10, 9, 10, 9, 1 };
    // Old catalogue (4 records): [r0 c1] [r1 c9] [r3 c9] [r2 c10], users from 4.
    // New catalogue: [r0] [r6] [r1] [r3] [r5] [r2] [r4], users from 7.
    const struct
    {
        int old, now;
    } cases[] = { { 0, 0 }, { 1, 2 }, { 2, 3 }, { 3, 5 }, { 4, 7 }, { 5, 8 }, { -1, -1 } };
    for (const auto &c : cases)
        EXPECT_EQ(MapIndex(c.old, cats, 4), c.now) << c.old;
    // Nothing appended, or a file that does not know: indexes stay.
    EXPECT_EQ(MapIndex(3, cats, 7), 3);
    EXPECT_EQ(MapIndex(3, cats, -1), 3);
    EXPECT_EQ(OrderedPositions(cats), QVector<int>({ 0, 2, 5, 3, 6, 4, 1 }));
}

TEST(CatalogueIndexes, OldSettingsKeepTheirProfilesAfterTheCatalogueGrew)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = fixtures::ProgramDir() + "/format.dat";
    const QString oldDat = dir.filePath("old-format.dat");
    {
        QFile f(oldDat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FirstRecords(ReadAll(shipped), kFirstBuiltInCount));
    }
    const QString setupIni = dir.filePath("Setup.ini");
    const QString userIni = dir.filePath("User.ini");

    // The earlier program: its catalogue, two user profiles saved, a current profile and a
    // recent list chosen.
    Catalogue before;
    QString error;
    ASSERT_TRUE(LoadProgramCatalogue(oldDat, userIni, before, &error)) << error.toStdString();
    ASSERT_EQ(before.builtInCount, kFirstBuiltInCount);
    const QStringList names { "FLAC Audio", "MP2 Audio", "MKV Video", "Nokia N95", "M4A Audio" };
    for (const QString &n : names)
        ASSERT_GE(IndexOf(before, n), 0) << n.toStdString();
    TTree aacTask;
    aacTask.ProfileIndex = IndexOf(before, "AAC Audio");
    aacTask.Sample_Rate = 44100;
    aacTask.Audio_Bitrate = 96000;
    aacTask.Channels = 1;
    const int myAac = kFirstBuiltInCount + 1;
    ASSERT_GE(SaveUserProfile(userIni, aacTask, "My AAC", before), 0);
    TTree mp3Task = aacTask;
    mp3Task.ProfileIndex = IndexOf(before, "MP3 Audio");
    ASSERT_GE(SaveUserProfile(userIni, mp3Task, "My MP3", before), 0);
    // The user profiles' indexes as the earlier program numbered them at its next start (newest
    // first), which is when they were chosen.
    before = Catalogue();
    ASSERT_TRUE(LoadProgramCatalogue(oldDat, userIni, before, &error)) << error.toStdString();
    const int myMp3 = kFirstBuiltInCount;
    ASSERT_EQ(before.profiles.value(myMp3).Name, "My MP3");
    ASSERT_EQ(before.profiles.value(myAac).Name, "My AAC");
    // Files of the earlier program carry no catalogue count.
    ASSERT_TRUE(IniFile(userIni).EraseSection("Catalogue"));
    Preferences prefs(setupIni);
    ASSERT_TRUE(prefs.SetDefaultProfile(IndexOf(before, "FLAC Audio")));
    const QVector<int> recent { myMp3, IndexOf(before, "MP2 Audio"), IndexOf(before, "MKV Video"),
                                IndexOf(before, "Nokia N95"), myAac, IndexOf(before, "M4A Audio"),
                                -1 };
    for (int k = 0; k < recent.size(); ++k)
        ASSERT_TRUE(prefs.SetRecent(k + 1, recent[k]));
    const QStringList recentNames { "My MP3", "MP2 Audio", "MKV Video", "Nokia N95",
                                    "My AAC", "M4A Audio" };

    // Two starts of today's program: the first moves the indexes, the second finds them right.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Catalogue now;
        ASSERT_TRUE(LoadProgramCatalogue(shipped, userIni, now, &error)) << error.toStdString();
        ASSERT_GT(now.builtInCount, kFirstBuiltInCount) << "the catalogue grew";
        ASSERT_TRUE(MigrateSetupIni(setupIni, now.fileCategories));

        EXPECT_EQ(NameAt(now, prefs.DefaultProfile()), "FLAC Audio");
        for (int k = 0; k < recentNames.size(); ++k)
            EXPECT_EQ(NameAt(now, prefs.Recent(k + 1)), recentNames[k]) << "Recent_" << k + 1;
        EXPECT_EQ(prefs.Recent(recentNames.size() + 1), -1);
        // The user profiles keep their bases: container, lists and the saved parameters.
        const auto menu = UserMenuEntries(userIni, now);
        ASSERT_EQ(menu.size(), 2);
        for (const auto &[index, name] : menu) {
            const TFormat &p = now.profiles[index];
            const bool mp3 = name == "My MP3";
            EXPECT_EQ(NameAt(now, p.BaseIndex), mp3 ? "MP3 Audio" : "AAC Audio");
            EXPECT_EQ(p.Extension, mp3 ? ".mp3" : ".aac");
            EXPECT_EQ(p.Channels, 1);
        }
        EXPECT_EQ(StoredBuiltInCount(setupIni), now.builtInCount);
        EXPECT_EQ(StoredBuiltInCount(userIni), now.builtInCount);
    }
}

TEST(CatalogueIndexes, FilesOfTodaysProgramAreNotMovedAgain)
{
    QTemporaryDir dir;
    const QString shipped = fixtures::ProgramDir() + "/format.dat";
    const QString setupIni = dir.filePath("Setup.ini");
    const QString userIni = dir.filePath("User.ini");
    Catalogue cat;
    QString error;
    ASSERT_TRUE(LoadProgramCatalogue(shipped, userIni, cat, &error)) << error.toStdString();
    // A first start without settings: "Setup.ini" is made with the count, "User.ini" is not made.
    ASSERT_TRUE(MigrateSetupIni(setupIni, cat.fileCategories));
    EXPECT_EQ(StoredBuiltInCount(setupIni), cat.builtInCount);
    EXPECT_EQ(StoredBuiltInCount(userIni), -1);
    // A profile appended in this release is chosen and a user profile saved from it.
    const int opus = IndexOf(cat, "Opus Audio");
    ASSERT_GE(opus, kFirstBuiltInCount);
    ASSERT_TRUE(Preferences(setupIni).SetDefaultProfile(opus));
    TTree t;
    t.ProfileIndex = opus;
    ASSERT_GE(SaveUserProfile(userIni, t, "Mine", cat), 0);
    EXPECT_EQ(StoredBuiltInCount(userIni), cat.builtInCount) << "a new User.ini says its count";

    Catalogue next;
    ASSERT_TRUE(LoadProgramCatalogue(shipped, userIni, next, &error));
    ASSERT_TRUE(MigrateSetupIni(setupIni, next.fileCategories));
    EXPECT_EQ(NameAt(next, Preferences(setupIni).DefaultProfile()), "Opus Audio");
    const auto menu = UserMenuEntries(userIni, next);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(NameAt(next, next.profiles[menu[0].first].BaseIndex), "Opus Audio");
}
