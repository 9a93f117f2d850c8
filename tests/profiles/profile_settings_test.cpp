// The profile keys of "Setup.ini" and the user profiles of "User.ini", with real INI files in a
// temporary folder.
#include "profiles/profile_settings.h"
#include "profiles/user_profiles.h"
#include "settings/inifile.h"
#include "support/media_fixtures.h"
#include "support/unwritable_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ProfileFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString setup() const { return dir.filePath("Setup.ini"); }
    QString user() const { return dir.filePath("User.ini"); }

    // Two built-in profiles: a phone and an audio profile.
    Catalogue catalogue() const
    {
        Catalogue c;
        TFormat phone;
        phone.Name = "Phone";
        phone.Extension = ".3gp";
        phone.Variant = "v";
        phone.Icon = "ICONN95";
        phone.Description = "desc";
        phone.SizeList = "176*144, 320*240";
        phone.categoryid = 1;
        phone.Width = 176;
        phone.Height = 144;
        TFormat audio;
        audio.Name = "MP3";
        audio.Extension = ".mp3";
        audio.categoryid = 10;
        c.profiles << phone << audio;
        c.builtInCount = 2;
        return c;
    }

    static TTree Task(int profile, int width, double fps = 25)
    {
        TTree t;
        t.ProfileIndex = profile;
        t.Width = width;
        t.Height = 240;
        t.Video_Bitrate = 384000;
        t.Frame_Rate = fps;
        t.Sample_Rate = 44100;
        t.Audio_Bitrate = 12200;
        t.Channels = 1;
        t.Interpolation = 2;
        t.ResizeStyle = 3;
        t.Zoom = 4;
        t.AudioEncoder = "aac";
        t.VideoEncoder = "h263";
        t.Norm = 2;
        t.Formate = 5;
        t.AspectRatio = "16:9";
        t.Volume = 150;
        return t;
    }
};

TEST_F(ProfileFiles, SetupKeysDefaultWhenMissing)
{
    EXPECT_EQ(ProfileSetup::CurrentProfile(setup()), 0);
    EXPECT_EQ(ProfileSetup::RecentList(setup()), QVector<int>(10, -1));
    EXPECT_TRUE(ProfileSetup::LastRoot(setup()).isEmpty());
    EXPECT_EQ(ProfileSetup::LastSubitem(setup()), -1);
}

TEST_F(ProfileFiles, MakeCurrentShiftsTheRecentSlots)
{
    IniFile ini(setup());
    ini.WriteInteger("ProFiles", "Recent_1", 5);
    ini.WriteInteger("ProFiles", "Recent_2", 3);
    ini.WriteInteger("ProFiles", "Recent_3", 7);
    ASSERT_TRUE(ProfileSetup::MakeCurrent(setup(), 3));
    EXPECT_EQ(ini.ReadInteger("ProFiles", "Default", 0), 3);
    EXPECT_EQ(ProfileSetup::RecentList(setup()),
              QVector<int>({ 3, 5, -1, 7, -1, -1, -1, -1, -1, -1 }));

    for (int k = 1; k <= 10; ++k)
        ini.WriteInteger("ProFiles", "Recent_" + QString::number(k), k);
    ASSERT_TRUE(ProfileSetup::MakeCurrent(setup(), 99));
    EXPECT_EQ(ProfileSetup::RecentList(setup()), QVector<int>({ 99, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    ProfileSetup::WriteLastClick(setup(), "R2", 4);
    EXPECT_EQ(ini.ReadString("LastClick", "Root"), "R2");
    EXPECT_EQ(ini.ReadInteger("LastClick", "Subitem", -1), 4);
}

TEST_F(ProfileFiles, SavingShiftsSlotsNewestFirst)
{
    // Lines of the file that are no user profile stay as they are.
    QFile f(user());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; kept\r\n[Other]\r\nKey=1\r\n[save_1]\r\nIndex=-1\r\nStray=x\r\n[Tail]\r\nA=b\r\n");
    f.close();
    Catalogue c = catalogue();
    for (int k = 1; k <= 3; ++k)
        ASSERT_GE(SaveUserProfile(user(), Task(0, 100 + k), "Old " + QString::number(k), c), 0);
    const int index = SaveUserProfile(user(), Task(0, 320, 29.97), "New", c);
    ASSERT_EQ(index, 5);
    ASSERT_EQ(c.profiles.size(), 6);

    const auto entries = UserMenuEntries(user(), c);
    ASSERT_EQ(entries.size(), 4);
    QStringList names;
    for (const auto &e : entries) {
        names << e.second;
        EXPECT_EQ(c.profiles[e.first].Name, e.second); // each entry applies the profile it shows
    }
    EXPECT_EQ(names, QStringList({ "New", "Old 3", "Old 2", "Old 1" }));

    IniFile ini(user());
    EXPECT_EQ(ini.ReadString("Other", "Key"), "1");
    EXPECT_EQ(ini.ReadString("Tail", "A"), "b");
    EXPECT_EQ(ini.ReadInteger("Save_1", "Index", -1), 0);
    EXPECT_EQ(ini.ReadInteger("Save_1", "categoryid", -1), 11);
    EXPECT_EQ(ini.ReadString("Save_1", "Frame_Rate"), "29.97");
    EXPECT_EQ(ini.ReadInteger("Save_4", "Width", -1), 101);
    EXPECT_EQ(ini.ReadInteger("Save_5", "Index", -1), -1); // the empty slot moved down
    // Keys in their fixed order, no aspect ratio or volume.
    EXPECT_EQ(ini.ReadSection("Save_1"),
              QStringList({ "Index",
                            "Name",
                            "categoryid",
                            "Width",
                            "Height",
                            "Video_Bitrate",
                            "Frame_Rate",
                            "Sample_Rate",
                            "Audio_Bitrate",
                            "Channels",
                            "Interpolation",
                            "ResizeStyle",
                            "Zoom",
                            "AudioEncoder",
                            "VideoEncoder",
                            "Norm",
                            "Formate" }));

    // The record: the base's container and lists, the task's parameters.
    const TFormat &p = c.profiles[index];
    EXPECT_EQ(p.Extension, ".3gp");
    EXPECT_EQ(p.SizeList, "176*144, 320*240");
    EXPECT_EQ(p.Icon, "ICONN95");
    EXPECT_EQ(p.categoryid, 11);
    EXPECT_EQ(p.Width, 320);
    EXPECT_EQ(p.Audio_Bitrate, 12200);
    EXPECT_EQ(p.VideoEncoder, "h263");
    EXPECT_EQ(p.Formate, 5);
}

TEST_F(ProfileFiles, TwentyFirstSaveDropsTheOldestAndKeepsDecimals)
{
    Catalogue c = catalogue();
    ASSERT_GE(SaveUserProfile(user(), Task(0, 1, 29.97), "First", c), 0);
    for (int k = 2; k <= 21; ++k)
        ASSERT_GE(SaveUserProfile(user(), Task(1, k), "P" + QString::number(k), c), 0);
    IniFile ini(user());
    EXPECT_EQ(ini.ReadString("Save_1", "Name"), "P21");
    EXPECT_EQ(ini.ReadString("Save_20", "Name"), "P2");
    EXPECT_FALSE(ini.SectionExists("Save_21"));
    const auto entries = UserMenuEntries(user(), c);
    ASSERT_EQ(entries.size(), 20);
    for (const auto &e : entries)
        EXPECT_NE(e.second, "First");
    // The catalogue never shrinks: the dropped profile's record stays.
    EXPECT_EQ(c.profiles.size(), 2 + 21);

    // A 29.97 frame rate survives nineteen shifts.
    Catalogue d = catalogue();
    QFile::remove(user());
    ASSERT_GE(SaveUserProfile(user(), Task(0, 1, 29.97), "Fps", d), 0);
    for (int k = 0; k < 19; ++k)
        ASSERT_GE(SaveUserProfile(user(), Task(0, 2), "x", d), 0);
    EXPECT_EQ(ini.ReadString("Save_20", "Frame_Rate"), "29.97");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Save_20", "Frame_Rate", 0), 29.97);
}

TEST_F(ProfileFiles, LoadingAppendsUsedSlotsBehindTheBuiltIns)
{
    QFile f(user());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Save_1]\r\nIndex=1\r\nName=Voice\r\ncategoryid=11\r\nSample_Rate=8000\r\n"
            "[Save_2]\r\nIndex=-1\r\nName=Empty\r\n"
            "[Save_3]\r\nIndex=0\r\nName=Small\r\ncategoryid=11\r\nWidth=128\r\nHeight=96\r\n"
            "Frame_Rate=12.5\r\nVideoEncoder=h263\r\n"
            "[Save_4]\r\nIndex=57\r\nName=Orphan\r\ncategoryid=11\r\n");
    f.close();
    Catalogue c = catalogue();
    LoadUserProfiles(user(), c);
    ASSERT_EQ(c.profiles.size(), 5);
    EXPECT_EQ(c.builtInCount, 2);
    EXPECT_EQ(c.userSlots.mid(0, 5), QVector<int>({ 2, -1, 3, 4, -1 }));

    const TFormat &voice = c.profiles[2];
    EXPECT_EQ(voice.Name, "Voice");
    EXPECT_EQ(voice.Extension, ".mp3");
    EXPECT_EQ(voice.Sample_Rate, 8000);
    EXPECT_EQ(voice.Width, -1); // missing keys read as -1, strings empty
    EXPECT_EQ(voice.Norm, -1);
    EXPECT_TRUE(voice.AudioEncoder.isEmpty());

    const TFormat &small = c.profiles[3];
    EXPECT_EQ(small.Extension, ".3gp");
    EXPECT_EQ(small.Width, 128);
    EXPECT_DOUBLE_EQ(small.Frame_Rate, 12.5);
    EXPECT_EQ(small.VideoEncoder, "h263");
    EXPECT_EQ(small.categoryid, 11);

    // A base that is no profile at all gives an empty record.
    EXPECT_TRUE(c.profiles[4].Extension.isEmpty());
    EXPECT_EQ(c.profiles[4].Name, "Orphan");
}

// A profile saved from a task that used a user profile keeps its base's container and lists
// after restarts, when the user profiles are numbered anew in slot order.
TEST_F(ProfileFiles, ProfileSavedFromAUserProfileSurvivesRestarts)
{
    Catalogue c = catalogue(); // 0 phone (.3gp), 1 audio (.mp3)
    ASSERT_EQ(SaveUserProfile(user(), Task(1, 0), "Voice", c), 2);
    ASSERT_EQ(SaveUserProfile(user(), Task(0, 320), "Big", c), 3);
    // Saved from "Big" (catalogue index 3, which "Voice" will hold after a restart).
    ASSERT_EQ(SaveUserProfile(user(), Task(3, 176), "Big small", c), 4);
    EXPECT_EQ(c.profiles[4].Extension, ".3gp");
    // The file keeps its format: "Index" names the built-in profile at the root of the chain.
    EXPECT_EQ(IniFile(user()).ReadInteger("Save_1", "Index", -1), 0);

    for (int start = 1; start <= 2; ++start) {
        Catalogue r = catalogue();
        LoadUserProfiles(user(), r);
        // Slot order, newest first: "Big small" is now 2, "Big" 3, "Voice" 4 (or one further
        // down after the second save below).
        QStringList names;
        for (int i = 2; i < r.profiles.size(); ++i)
            names << r.profiles[i].Name;
        const TFormat &chained = r.profiles[names.indexOf("Big small") + 2];
        EXPECT_EQ(chained.Extension, ".3gp") << "start " << start;
        EXPECT_EQ(chained.SizeList, "176*144, 320*240");
        EXPECT_EQ(chained.Width, 176);
        EXPECT_EQ(r.profiles[names.indexOf("Voice") + 2].Extension, ".mp3");
        if (start == 1) {
            // Saved once more from the reloaded chained profile: still rooted in the phone.
            const int again = SaveUserProfile(user(), Task(2, 128), "Third", r);
            ASSERT_GE(again, 0);
            EXPECT_EQ(r.profiles[again].Extension, ".3gp");
            EXPECT_EQ(IniFile(user()).ReadInteger("Save_1", "Index", -1), 0);
        } else {
            EXPECT_EQ(r.profiles[names.indexOf("Third") + 2].Extension, ".3gp");
        }
    }
}

// A file written before the root was stored may name a user record as the base: it still
// loads, taking that record's base when the record is loaded already.
TEST_F(ProfileFiles, OlderFilesWithAUserBaseStillLoad)
{
    QFile f(user());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Save_1]\r\nIndex=0\r\nName=Phone copy\r\ncategoryid=11\r\nWidth=320\r\n"
            "[Save_2]\r\nIndex=2\r\nName=From the copy\r\ncategoryid=11\r\nWidth=176\r\n");
    f.close();
    Catalogue c = catalogue();
    LoadUserProfiles(user(), c);
    ASSERT_EQ(c.profiles.size(), 4);
    EXPECT_EQ(c.profiles[3].Name, "From the copy");
    EXPECT_EQ(c.profiles[3].Extension, ".3gp");
    EXPECT_EQ(c.profiles[3].Width, 176);
    EXPECT_EQ(RootBaseIndex(c, 3), 0);
}

TEST_F(ProfileFiles, UnwritableUserFileSavesNothing)
{
    Catalogue c = catalogue();
    const QString bad = dir.filePath("missing-folder/User.ini");
    EXPECT_EQ(SaveUserProfile(bad, Task(0, 320), "X", c), -1);
    EXPECT_EQ(c.profiles.size(), 2);
    EXPECT_EQ(c.userSlots, QVector<int>(20, -1));
}

// A settings folder that cannot be written (a locked home, a system-wide install) holding a
// "User.ini" with one saved profile: a further save is refused, the catalogue stays as it was,
// and the file and the folder are untouched (no temporary file left behind either).
TEST_F(ProfileFiles, SaveIntoALockedFolderChangesNothing)
{
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString userIni = folder + "/User.ini";
    Catalogue c = catalogue();
    ASSERT_EQ(SaveUserProfile(userIni, Task(0, 320), "First", c), 2);
    QFile before(userIni);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    const QVector<int> savedSlots = c.userSlots;

    fixtures::UnwritableFolder lock(folder);
    if (!lock.unwritable()) {
        if (fixtures::PermissionChecksRequired())
            FAIL() << "a read-only folder is writable: these rights ignore file permissions";
        GTEST_SKIP() << "this user writes the folder whatever its permissions and flags say";
    }
    EXPECT_EQ(SaveUserProfile(userIni, Task(0, 176), "Second", c), -1);
    EXPECT_EQ(c.profiles.size(), 3);
    EXPECT_EQ(c.userSlots, savedSlots);
    QFile after(userIni);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList { "User.ini" });

    // After a restart the one saved profile is all there is.
    Catalogue again = catalogue();
    LoadUserProfiles(userIni, again);
    ASSERT_EQ(again.profiles.size(), 3);
    EXPECT_EQ(again.profiles[2].Name, "First");
}

} // namespace
