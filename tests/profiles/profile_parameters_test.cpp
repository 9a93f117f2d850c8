// The one copy of a profile's parameter set: every field arrives, nothing else is touched.
#include "profiles/profile_parameters.h"
#include "profiles/tformat.h"
#include "tasks/ttree.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One field of the set: writes a value that no other row uses into a profile, and reads the
// same field back from a task, as text so that every type compares the same way.
struct Field
{
    const char *name;
    std::function<void(TFormat &)> setInProfile;
    std::function<QString(const TTree &)> readFromTask;
    std::function<void(TTree &)> setInTask;
    std::function<QString(const TFormat &)> readFromProfile;
    QString expected;
};

#define FIELD(NAME, VALUE, TEXT)                                                     \
    Field { #NAME, [](TFormat &p) { p.NAME = VALUE; },                                \
            [](const TTree &t) { return QVariant::fromValue(t.NAME).toString(); },  \
            [](TTree &t) { t.NAME = VALUE; },                                        \
            [](const TFormat &p) { return QVariant::fromValue(p.NAME).toString(); }, \
            QStringLiteral(TEXT) }

const std::vector<Field> &Fields()
{
    static const std::vector<Field> fields = {
        FIELD(Width, 1001, "1001"),
        FIELD(Height, 1002, "1002"),
        FIELD(Video_Bitrate, 1003000, "1003000"),
        FIELD(Frame_Rate, 10.04, "10.04"),
        FIELD(Sample_Rate, 1005, "1005"),
        FIELD(Audio_Bitrate, 1006000, "1006000"),
        FIELD(Channels, 1007, "1007"),
        FIELD(Interpolation, 1008, "1008"),
        FIELD(ResizeStyle, 1009, "1009"),
        FIELD(Zoom, 1010, "1010"),
        FIELD(AudioEncoder, QStringLiteral("audio-1011"), "audio-1011"),
        FIELD(VideoEncoder, QStringLiteral("video-1012"), "video-1012"),
        FIELD(Norm, 1013, "1013"),
        FIELD(Formate, 1014, "1014"),
    };
    return fields;
}

} // namespace

// Sets every field of the set in a From record to its own value, copies, and checks each one
// in the To record.
template<typename From, typename To, typename Set, typename Read>
void ExpectEveryFieldCopied(Set setField, Read readField)
{
    From from;
    for (const Field &f : Fields())
        setField(f, from);
    To to;
    CopyProfileParameters(from, to);
    for (const Field &f : Fields())
        EXPECT_EQ(readField(f, to), f.expected) << f.name;
}

TEST(CopyProfileParameters, EveryFieldOfTheSetArrives)
{
    // Profile to task (applying a profile, "Default" in the profile dialog) ...
    ExpectEveryFieldCopied<TFormat, TTree>([](const Field &f, TFormat &p) { f.setInProfile(p); },
                                           [](const Field &f, const TTree &t) {
                                               return f.readFromTask(t);
                                           });
    // ... and task to profile (saving a user profile).
    ExpectEveryFieldCopied<TTree, TFormat>([](const Field &f, TTree &t) { f.setInTask(t); },
                                           [](const Field &f, const TFormat &p) {
                                               return f.readFromProfile(p);
                                           });
}

TEST(CopyProfileParameters, LeavesEverythingOutsideTheSetAlone)
{
    TFormat p;
    p.Name = QStringLiteral("Profile");
    p.Extension = QStringLiteral(".mp4");
    p.Variant = QStringLiteral("mpg1");
    TTree t;
    t.ProfileIndex = 7;
    t.ProfileText = QStringLiteral("Before");
    t.Extension = QStringLiteral(".avi");
    t.Variant = QStringLiteral("old");
    t.AspectRatio = QStringLiteral("16:9");
    t.Volume = 200;
    t.StateText = QStringLiteral("Done");
    t.ClipOn = true;
    t.Brightness = 12;
    CopyProfileParameters(p, t);
    EXPECT_EQ(t.ProfileIndex, 7);
    EXPECT_EQ(t.ProfileText, QStringLiteral("Before"));
    EXPECT_EQ(t.Extension, QStringLiteral(".avi"));
    EXPECT_EQ(t.Variant, QStringLiteral("old"));
    EXPECT_EQ(t.AspectRatio, QStringLiteral("16:9"));
    EXPECT_EQ(t.Volume, 200);
    EXPECT_EQ(t.StateText, QStringLiteral("Done"));
    EXPECT_TRUE(t.ClipOn);
    EXPECT_EQ(t.Brightness, 12);
}

TEST(CopyProfileParameters, NarrowerFieldsTakeTheValueConverted)
{
    // The slots of "User.ini" keep bit rates as 32-bit numbers.
    struct Narrow
    {
        int Width = 0, Height = 0, Video_Bitrate = 0;
        double Frame_Rate = 0;
        int Sample_Rate = 0, Audio_Bitrate = 0, Channels = 0, Interpolation = 0, ResizeStyle = 0,
            Zoom = 0;
        QString AudioEncoder, VideoEncoder;
        int Norm = 0, Formate = 0;
    } n;
    TTree t;
    t.Video_Bitrate = 2500000;
    t.Sample_Rate = 48000;
    t.Frame_Rate = 29.97;
    CopyProfileParameters(t, n);
    EXPECT_EQ(n.Video_Bitrate, 2500000);
    EXPECT_EQ(n.Sample_Rate, 48000);
    EXPECT_DOUBLE_EQ(n.Frame_Rate, 29.97);
}
