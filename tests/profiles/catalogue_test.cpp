// The catalogue reader, ordering and comma lists, against small catalogue files written to a
// temporary folder, and the shipped "format.dat".
#include "profiles/catalogue.h"
#include "profiles/panel_rules.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Text of one catalogue record in which every field holds a valid value; a test spoils or drops a
// single field to aim at one rule of the reader. The reader goes line by line, so the order of the
// lines in text() is part of the format under test.
struct RecordText
{
    QString no = "1";
    QString ext = ".mp4";
    QString variant;
    QString icon = "ICONMP4";
    QString category = "9";
    QString name = "Test";
    QString description = "A test profile.";
    QString sizes = "320*240, 640*480";
    QString audioEnc = "<AudioEnclist>aac</AudioEnclist>"; // whole line; empty: no line
    QString videoEnc = "<VideoEnclist>h264</VideoEnclist>";
    QString width = "320";
    // The frame rate is written in thousandths: 25000 reads as 25.0 and 29970 as 29.97.
    QString frameRate = "25000";
    QString tail = "<AudioEncoder>aac</AudioEncoder>\n<VideoEncoder>h264</VideoEncoder>\n"
                   "<Norm>2</Norm>\n<Formate>1</Formate>\n";

    QString text() const
    {
        // The multi-argument arg fills %1 to %5 in one pass, so a value with quotes in it, as in
        // the "header without quotes" case, lands in the header as written.
        QString t = QStringLiteral("<Profile No=\"%1\" Ext=\"%2\" Variant=\"%3\" Icon=\"%4\" "
                                   "Category=\"%5\">\n")
                        .arg(no, ext, variant, icon, category);
        t += "<Name>" + name + "</Name>\n<Help/>\n<Description>" + description
            + "</Description>\n<SizeList>" + sizes
            + "</SizeList>\n<FrameRateList>15 fps, 25 fps, 29.97 fps</FrameRateList>\n"
              "<VideoBitrateList>384 kbps, 768 kbps</VideoBitrateList>\n"
              "<AudioBitrateList>12.2 kbps, 128 kbps</AudioBitrateList>\n"
              "<SampleRateList>44100 Hz</SampleRateList>\n"
              "<ChannelList>1 Channel Mono, 2 Channels Stereo</ChannelList>\n";
        // An empty audioEnc or videoEnc leaves its line out altogether, which is not the same as a
        // self-closing element.
        if (!audioEnc.isEmpty())
            t += audioEnc + "\n";
        if (!videoEnc.isEmpty())
            t += videoEnc + "\n";
        t += "<Video>\n<Width>" + width
            + "</Width>\n<Size/>\n<Height>240</Height>\n"
              "<VideoBitrate>384000</VideoBitrate>\n<FrameRate>"
            + frameRate
            + "</FrameRate>\n"
              "<SampleRate>44100</SampleRate>\n<AudioBitrate>128000</AudioBitrate>\n"
              "<Channels>2</Channels>\n<Interpolation>3</Interpolation>\n"
              "<ResizeStyle>4</ResizeStyle>\n<Zoom>5</Zoom>\n"
            + tail + "</Video>\n</Profile>\n";
        return t;
    }
};

// Each test gets its own temporary folder. write stores text as UTF-8 and returns the path. file
// wraps records in a Product element and can leave out the closing line.
class CatalogueFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString write(const QString &body, const QString &name = "format.dat")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a helper that
        // returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
        return path;
    }
    QString file(const QList<RecordText> &records, bool close = true)
    {
        QString t = "<Product name=\"x\">\n";
        for (const RecordText &r : records)
            t += r.text();
        if (close)
            t += "</Product>\n";
        return write(t);
    }
};

TEST_F(CatalogueFile, ReadsEveryFieldOfARecord)
{
    RecordText r;
    // The trailing blank must survive, so the reader keeps attribute values as they are.
    r.variant = "PS3 ";
    QVector<TFormat> out;
    QString error;
    ASSERT_TRUE(LoadCatalogue(file({ r }), out, &error)) << error.toStdString();
    ASSERT_EQ(out.size(), 1);
    const TFormat &p = out[0];
    EXPECT_EQ(p.ProfileNo, 1);
    EXPECT_EQ(p.Extension, ".mp4");
    EXPECT_EQ(p.Variant, "PS3 ");
    EXPECT_EQ(p.Icon, "ICONMP4");
    EXPECT_EQ(p.categoryid, 9);
    EXPECT_EQ(p.Name, "Test");
    EXPECT_EQ(p.Description, "A test profile.");
    EXPECT_EQ(p.SizeList, "320*240, 640*480");
    EXPECT_EQ(p.FrameRateList, "15 fps, 25 fps, 29.97 fps");
    EXPECT_EQ(p.VideoBitrateList, "384 kbps, 768 kbps");
    EXPECT_EQ(p.AudioBitrateList, "12.2 kbps, 128 kbps");
    EXPECT_EQ(p.SampleRateList, "44100 Hz");
    EXPECT_EQ(p.ChannelList, "1 Channel Mono, 2 Channels Stereo");
    EXPECT_EQ(p.AudioEnclist, "aac");
    EXPECT_EQ(p.VideoEnclist, "h264");
    EXPECT_EQ(p.Width, 320);
    EXPECT_EQ(p.Height, 240);
    EXPECT_EQ(p.Video_Bitrate, 384000);
    EXPECT_DOUBLE_EQ(p.Frame_Rate, 25.0);
    EXPECT_EQ(p.Sample_Rate, 44100);
    EXPECT_EQ(p.Audio_Bitrate, 128000);
    EXPECT_EQ(p.Channels, 2);
    EXPECT_EQ(p.Interpolation, 3);
    EXPECT_EQ(p.ResizeStyle, 4);
    EXPECT_EQ(p.Zoom, 5);
    EXPECT_EQ(p.AudioEncoder, "aac");
    EXPECT_EQ(p.VideoEncoder, "h264");
    EXPECT_EQ(p.Norm, 2);
    EXPECT_EQ(p.Formate, 1);
}

TEST_F(CatalogueFile, OptionalElementsAndLineEnds)
{
    // Self-closing lists, no video list line, no encoder names, no Norm/Formate; CR line ends.
    RecordText r;
    r.audioEnc = "<AudioEnclist/>";
    r.videoEnc.clear();
    r.tail = "<AudioEncoder/>\n<VideoEncoder/>\n";
    r.frameRate = "29970";
    RecordText second;
    second.name = "Second";
    QString body = "<Product>\n" + r.text() + second.text() + "</Product>\n";
    // Every line ends with a lone CR, so the reader must split on CR as well as LF.
    body.replace("\n", "\r");
    QVector<TFormat> out;
    QString error;
    ASSERT_TRUE(LoadCatalogue(write(body), out, &error)) << error.toStdString();
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(out[0].AudioEnclist.isEmpty());
    EXPECT_TRUE(out[0].VideoEnclist.isEmpty());
    EXPECT_TRUE(out[0].AudioEncoder.isEmpty());
    EXPECT_TRUE(out[0].VideoEncoder.isEmpty());
    // Norm and Formate are absent from the first record's tail and read as 0.
    EXPECT_EQ(out[0].Norm, 0);
    EXPECT_EQ(out[0].Formate, 0);
    EXPECT_DOUBLE_EQ(out[0].Frame_Rate, 29.97);
    // The record after it is read from the right lines.
    EXPECT_EQ(out[1].Name, "Second");
    // The second record's Norm of 2 shows that the reader did not take the second record's lines
    // for the first record's missing ones.
    EXPECT_EQ(out[1].Norm, 2);
}

// A closing Product on the second line ends the read successfully; the complete record after it is
// not read.
TEST_F(CatalogueFile, ProductCloseOnSecondLineGivesEmptyCatalogue)
{
    QVector<TFormat> out;
    QString error;
    EXPECT_TRUE(
        LoadCatalogue(write("<Product>\r\n</Product>\r\n" + RecordText().text()), out, &error));
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(CatalogueFile, MalformedFilesNameTheFault)
{
    struct Case
    {
        const char *what;
        std::function<void(RecordText &)> spoil;
        bool close;
        const char *errorPart; // the error names this text
        int kept; // complete profiles left in the catalogue
    };
    // Each spoil changes one field of the second record. The load must fail, the error must name
    // the bad text or the field, and kept counts the records finished before the fault.
    const Case cases[] = {
        { "width not a number", [](RecordText &r) { r.width = "32O"; }, true, "\"32O\"", 1 },
        { "frame rate not a number",
          [](RecordText &r) { r.frameRate = "25.0"; },
          true,
          "\"25.0\"",
          1 },
        { "category not a number",
          [](RecordText &r) { r.category = "Nine"; },
          true,
          "\"Nine\"",
          1 },
        { "header without quotes",
          [](RecordText &r) { r.no = "1\" Ext=\""; },
          true,
          "category",
          1 },
        // Both records are complete; the end of the file is the fault.
        { "no closing product line", [](RecordText &) {}, false, "</Product>", 2 },
        // Numbers beyond a 32-bit field are as malformed as words: they would wrap (320 here).
        { "width beyond 32 bits",
          [](RecordText &r) { r.width = "4294967616"; },
          true,
          "\"4294967616\" is out of range for Width",
          1 },
        { "width far beyond",
          [](RecordText &r) { r.width = "99999999999"; },
          true,
          "99999999999",
          1 },
        { "category beyond 32 bits",
          [](RecordText &r) { r.category = "4294967305"; },
          true,
          "\"4294967305\" is out of range for category",
          1 },
        { "norm beyond 32 bits",
          [](RecordText &r) { r.tail = "<Norm>-2147483649</Norm>\n"; },
          true,
          "out of range for Norm",
          1 },
        { "beyond 64 bits",
          [](RecordText &r) { r.width = "123456789012345678901234"; },
          true,
          "\"123456789012345678901234\"",
          1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordText good;
        RecordText bad;
        c.spoil(bad);
        QVector<TFormat> out;
        QString error;
        EXPECT_FALSE(LoadCatalogue(file({ good, bad }, c.close), out, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
        // The good record is always completed before the bad one is met, so out[0] is always
        // present. Without the closing line both records count.
        EXPECT_EQ(out.size(), c.kept);
        EXPECT_EQ(out[0].Name, "Test"); // the good record stays
    }
}

TEST_F(CatalogueFile, TruncatedRecordNamesTheMissingLine)
{
    const QString whole = "<Product>\n" + RecordText().text();
    const QStringList lines = whole.split('\n');
    // Cut in the middle of the record's values: the line of "Height" (line 17) is missing.
    const QString path = write(lines.mid(0, 16).join('\n') + "\n");
    QVector<TFormat> out;
    QString error;
    EXPECT_FALSE(LoadCatalogue(path, out, &error));
    EXPECT_TRUE(error.contains("line 17")) << error.toStdString();
    EXPECT_TRUE(error.contains("Height")) << error.toStdString();
}

TEST_F(CatalogueFile, AFifoIsRefusedWithoutWaitingForAWriter)
{
    const QString path = dir.filePath("format.dat");
    // A FIFO opened for reading blocks until a writer appears, so the loader has to notice the
    // file's type before opening it. Otherwise this test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QVector<TFormat> out;
    QString error;
    EXPECT_FALSE(LoadCatalogue(path, out, &error)); // returns: never opened
    EXPECT_TRUE(error.contains(path) && error.contains("FIFO")) << error.toStdString();
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(CatalogueFile, MissingFileIsAnError)
{
    QVector<TFormat> out;
    QString error;
    EXPECT_FALSE(LoadCatalogue(dir.filePath("nothing.dat"), out, &error));
    EXPECT_TRUE(error.contains("nothing.dat"));
}

// The sort is stable by category. The first category present keeps its number, and each later
// distinct one is numbered from 2 upward. For {9,1,10,1,9,3}, the order by category is positions
// 1, 3, 5, 0, 4, 2, and 1 stays 1, then 3 becomes 2, 9 becomes 3 and 10 becomes 4.
TEST(OrderCatalogue, SortsStablyAndRenumbersWithoutGaps)
{
    struct Case
    {
        QVector<int> categories;
        QVector<int> expected;
        QStringList expectedNames; // names are the file positions
    };
    const Case cases[] = {
        { { 1, 1, 3, 3, 7 }, { 1, 1, 2, 2, 3 }, { "0", "1", "2", "3", "4" } },
        { { 9, 1, 10, 1, 9, 3 }, { 1, 1, 2, 3, 3, 4 }, { "1", "3", "5", "0", "4", "2" } },
        { { 5 }, { 5 }, { "0" } },
        { { 2, 3, 3 }, { 2, 2, 2 }, { "0", "1", "2" } }, // the first profile keeps its number
        { {}, {}, {} },
    };
    for (const Case &c : cases) {
        QVector<TFormat> profiles;
        for (int i = 0; i < c.categories.size(); ++i) {
            TFormat p;
            p.categoryid = c.categories[i];
            p.Name = QString::number(i);
            profiles << p;
        }
        OrderCatalogue(profiles);
        QVector<int> got;
        QStringList names;
        for (const TFormat &p : profiles) {
            got << p.categoryid;
            names << p.Name;
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(names, c.expectedNames);
    }
}

// Items are split at commas. A quoted item may hold commas, and two quotes inside it stand for
// one. Blanks and tabs before an item are dropped, but those after it stay. A trailing comma adds
// an empty item, and empty text gives no items.
TEST(SplitCommaList, FollowsTheListRule)
{
    struct Case
    {
        QString text;
        QStringList items;
    };
    const Case cases[] = {
        { "320*240, 640*480", { "320*240", "640*480" } },
        { "\"320*240\",\"640*480\"", { "320*240", "640*480" } },
        { "320*240 , 640*480", { "320*240 ", "640*480" } }, // the blank stays with the item
        { "1 Channel Mono, 2 Channels Stereo", { "1 Channel Mono", "2 Channels Stereo" } },
        { "\"a, b\", \"say \"\"hi\"\"\"", { "a, b", "say \"hi\"" } },
        { "\t 25 fps,", { "25 fps", "" } },
        { "", {} },
        { "Default", { "Default" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommaList(c.text), c.items) << c.text.toStdString();
}

// Captions exist for 0 to 11 only; anything outside that range, negative included, gives an empty
// string.
TEST(CategoryCaption, NamesTheTwelveEntries)
{
    EXPECT_EQ(CategoryCaption(0), "Recent");
    EXPECT_EQ(CategoryCaption(1), "Nokia N-series");
    EXPECT_EQ(CategoryCaption(8), "Nokia 3-series");
    EXPECT_EQ(CategoryCaption(9), "Common Video");
    EXPECT_EQ(CategoryCaption(10), "Nokia Audio");
    EXPECT_EQ(CategoryCaption(11), "User Defined");
    EXPECT_TRUE(CategoryCaption(12).isEmpty());
    EXPECT_TRUE(CategoryCaption(-1).isEmpty());
}

TEST_F(CatalogueFile, ProgramCatalogueOrdersThenAppendsUserProfiles)
{
    RecordText audio;
    audio.name = "Audio";
    audio.category = "10";
    // A width of 0, as audio profiles have; the shipped-catalogue check below skips the video
    // lists for such profiles.
    audio.width = "0";
    RecordText video;
    video.name = "Video";
    video.category = "9";
    const QString formatDat = file({ audio, video });
    QFile user(dir.filePath("User.ini"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("[Save_1]\r\nIndex=0\r\nName=Mine\r\ncategoryid=11\r\nWidth=176\r\n");
    user.close();

    Catalogue c;
    QString error;
    // The built-in records are read and ordered first, then the Save_ sections of User.ini are
    // appended after them, so user profiles start at builtInCount.
    ASSERT_TRUE(LoadProgramCatalogue(formatDat, dir.filePath("User.ini"), c, &error));
    ASSERT_EQ(c.profiles.size(), 3);
    EXPECT_EQ(c.builtInCount, 2);
    // Category 9 sorts first and keeps its number; the next category present becomes 2.
    EXPECT_EQ(c.profiles[0].Name, "Video");
    EXPECT_EQ(c.profiles[0].categoryid, 9);
    EXPECT_EQ(c.profiles[1].categoryid, 2);
    EXPECT_EQ(c.profiles[2].Name, "Mine");
    EXPECT_EQ(c.profiles[2].Extension, ".mp4"); // from its base, index 0
    // The first saved user slot sits at catalogue index 2, right after the two built-in profiles.
    EXPECT_EQ(c.userSlots[0], 2);

    // One tab-separated line per profile: the index, the category number with its caption, the
    // name and the extension.
    const QStringList listing = CatalogueListing(c);
    ASSERT_EQ(listing.size(), 3);
    EXPECT_EQ(listing[0], "0\t9 Common Video\tVideo\t.mp4");
    EXPECT_EQ(listing[2], "2\t11 User Defined\tMine\t.mp4");
}

TEST_F(CatalogueFile, MalformedProgramCatalogueAppendsNoUserProfiles)
{
    RecordText bad;
    bad.width = "wide";
    QFile user(dir.filePath("User.ini"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("[Save_1]\r\nIndex=0\r\nName=Mine\r\n");
    user.close();
    Catalogue c;
    QString error;
    EXPECT_FALSE(
        LoadProgramCatalogue(file({ RecordText(), bad }), dir.filePath("User.ini"), c, &error));
    // The record read before the fault stays, and User.ini's profile is never appended after a
    // failed read.
    EXPECT_EQ(c.profiles.size(), 1);
    EXPECT_TRUE(error.contains("\"wide\""));
}

// The catalogue the program ships: every profile reads, all ten categories are present, and
// each profile's defaults are items of its own lists, so the panel shows them.
TEST(ShippedCatalogue, DefaultsAreItemsOfTheirLists)
{
    const QString path = fixtures::SourceDir() + "/resources/format.dat";
    QVector<TFormat> profiles;
    QString error;
    ASSERT_TRUE(LoadCatalogue(path, profiles, &error)) << error.toStdString();
    // Ordering runs first so that the ten categories checked at the end are the renumbered ones,
    // as the program shows them.
    OrderCatalogue(profiles);
    QSet<int> categories;
    const QSet<QString> videoWords {
        "Default", "xvid", "divx", "h264", "x264",       "mpeg4",
        "h263",    "wmv2", "wmv3", "flv",  "mpeg1video", "mpeg2video",
        "libx265", "libvpx-vp9", "libsvtav1"
    };
    const QSet<QString> audioWords { "Default", "aac",     "mp3",       "ac3", "flac",
                                     "mp2a",    "wma7",    "libopus",   "libvorbis", "alac" };
    for (int i = 0; i < profiles.size(); ++i) {
        TFormat p = profiles[i];
        SCOPED_TRACE(p.Name.toStdString());
        categories << p.categoryid;
        EXPECT_FALSE(p.Description.isEmpty());
        EXPECT_TRUE(p.Extension.startsWith('.'));
        EXPECT_TRUE(p.Icon.startsWith("ICON"));
        // HasVideo is set so that the task takes the video values and the panel fills its video
        // lists.
        TTree t;
        t.HasVideo = true;
        ApplyProfileToTask(p, i, t);
        ApplyDefaultEncoderNames(p, t);
        // The panel fill gives each list's items and the index chosen for the task's value. An
        // index of 0 or more means the profile's default is one of its own items.
        const PanelFill f = ComputePanelFill(p, t);
        // A width of 0 marks a profile without video, so its video lists are not checked.
        if (p.Width != 0) {
            EXPECT_EQ(f.Video_size.items.indexOf(f.Video_size.selectText),
                      f.Video_size.selectIndex);
            EXPECT_GE(f.Video_size.items.indexOf(QString("%1*%2").arg(p.Width).arg(p.Height)), 0);
            EXPECT_GE(f.video_quality.selectIndex, 0);
            EXPECT_GE(f.Video_FrameRate.selectIndex, 0);
            EXPECT_GE(f.Video_Encoder.selectIndex, 0);
            for (const QString &w : f.Video_Encoder.items)
                EXPECT_TRUE(videoWords.contains(w)) << w.toStdString();
        }
        // Audio quality is checked only when the profile has an audio bitrate above zero.
        if (p.Audio_Bitrate > 0)
            EXPECT_GE(f.audio_quality.selectIndex, 0);
        EXPECT_GE(f.Audio_SampleRate.selectIndex, 0);
        EXPECT_GE(f.Channels.selectIndex, 0);
        EXPECT_GE(f.Audio_Encoder.selectIndex, 0);
        for (const QString &w : f.Audio_Encoder.items)
            EXPECT_TRUE(audioWords.contains(w)) << w.toStdString();
    }
    // After ordering, the first category keeps its number and the rest follow from 2, so ten
    // distinct categories starting at 1 must fill 1 to 10 without a gap.
    for (int c = 1; c <= 10; ++c)
        EXPECT_TRUE(categories.contains(c)) << "category " << c;
}

} // namespace
