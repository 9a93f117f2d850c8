// Adding media: the dialog's filters, the folder filter on a real folder, the information text
// fields, and the add loop with the real engine probe over files made by ffmpeg, checked
// against ffprobe.
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/addmedia.h"
#include "trelvane/probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <iterator>

#include <gtest/gtest.h>

using namespace addmedia;

namespace {

// Writes `content` to a new file at `path`. A failed open ends only this helper, not the calling
// test.
void Touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// One probe serves every test in this binary and is built on the first call. The engine is loaded
// from the built program folder. When loading fails the pointer stays null for good, so callers
// assert non-null and print EngineHost::LastError().
trelvane::TAVProbe *SharedProbe()
{
    static std::unique_ptr<trelvane::TAVProbe> probe = [] {
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        std::unique_ptr<trelvane::TAVProbe> p;
        if (EngineHost::EnsureLoaded())
            p = EngineHost::Get()->CreateProbe();
        return p;
    }();
    return probe.get();
}

} // namespace

// Index 3 is the DVD entry, 9 the audio-only union, 11 the audio/video union and 12 "All Files".
// The unions list patterns upper-cased and space-separated, while single entries use ";" between
// lower-case patterns.
TEST(OpenDialog, ThirteenFiltersEndingWithAllFiles)
{
    const QStringList f = OpenDialogFilters();
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f.first(), "AVI *.avi;*.avm;*.avs (*.avi *.avm *.avs)");
    EXPECT_TRUE(f.last().startsWith("All Files *.*"));
    EXPECT_TRUE(f.at(3).startsWith("DVD *.vob"));
    // Entry 12 joins the video patterns and then the audio ones.
    EXPECT_TRUE(f.at(11).startsWith("All Supported Audio/Video Files (*.AVI *.AVM"));
    EXPECT_TRUE(f.at(11).endsWith("*.MTS *.MP3 *.AAC *.WAV *.WMA *.CDA *.FLAC *.M4A *.MID *.MKA "
                                  "*.MP2 *.MPA *.MPC *.APE *.OFR *.OGG *.RA *.WV *.TTA *.AC3 "
                                  "*.DTS)"));
    EXPECT_TRUE(f.at(9).startsWith("All Supported Audio Files  *.MP3;"));
}

// The match is a substring test on the lower-cased extension, not a whole-pattern match. "x.mp"
// and "v.a" are taken because their text occurs inside longer patterns, while "m2ts" and "doc"
// occur nowhere. A name without a dot is never taken.
TEST(FolderFilter, ExtensionIsASubstringOfTheFilterInLowerCase)
{
    const struct
    {
        const char *name;
        bool taken;
    } cases[] = {
        { "a.MP4", true },      { "b.txt", false },        { "c", false },
        { "x.mp", true },       { "clip.avi", true },      { "song.Flac", true },
        { "show.m2ts", false }, { "movie.tar.mkv", true }, { "v.a", true },
        { "notes.doc", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderFilterAccepts(QString::fromLatin1(c.name)), c.taken) << c.name;
}

// Only "a.MP4" may come back. The hidden file is skipped, the folder named "d.avi" is not taken as
// media, and the file inside it is not reached, so the listing does not descend.
TEST(FolderFilter, ListsOnlyMatchingFilesOfTheFolderItself)
{
    QTemporaryDir dir;
    Touch(dir.filePath("a.MP4"));
    Touch(dir.filePath("b.txt"));
    Touch(dir.filePath("c"));
    Touch(dir.filePath(".hidden.mp4"));
    QDir(dir.path()).mkdir("d.avi");
    Touch(dir.filePath("d.avi/inner.avi"));
    const QStringList found = ListFolderMedia(dir.path());
    ASSERT_EQ(found.size(), 1) << found.join(", ").toStdString();
    EXPECT_EQ(QFileInfo(found.first()).fileName(), "a.MP4");
}

// A folder is added in the order a file manager shows it, whatever order the file system
// keeps; a name that is not UTF-8 comes back with its own bytes, also for a relative folder.
TEST(FolderFilter, SortsByNameAndKeepsTheBytesOfEveryName)
{
    QTemporaryDir dir;
    // Byte 0xE9 alone is not valid UTF-8. The file is made with fopen on raw bytes so that Qt's
    // name encoding cannot change it.
    const QByteArray latin1 = QByteArray("caf") + char(0xe9) + " clip.avi";
    const QStringList names = { "clip10.mp4", "B.mp4", "clip2.mp4", "a.mp4", "Clip1.mkv" };
    for (const QString &n : names)
        Touch(dir.filePath(n));
    {
        const QByteArray path = QFile::encodeName(dir.path()) + "/" + latin1;
        FILE *f = std::fopen(path.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // The trailing slash checks that a path ending in "/" still yields absolute paths that exist.
    QStringList found = ListFolderMedia(dir.path() + "/");
    QStringList shown;
    for (const QString &f : found)
        shown << f.mid(f.lastIndexOf('/') + 1);
    ASSERT_EQ(shown.size(), 6) << shown.join(", ").toStdString();
    // The order ignores case and reads digit runs as numbers: "caf…" sorts before "Clip1" since
    // 'a' < 'l', and "clip2" before "clip10".
    EXPECT_EQ(shown.mid(0, 3), QStringList({ "a.mp4", "B.mp4", FileAccess::PathFromBytes(latin1) }));
    EXPECT_EQ(shown.mid(3), QStringList({ "Clip1.mkv", "clip2.mp4", "clip10.mp4" }));
    for (const QString &f : found) {
        EXPECT_TRUE(QDir::isAbsolutePath(f)) << f.toStdString();
        EXPECT_TRUE(FileAccess::Exists(f)) << f.toStdString();
    }

    // Relative to the working folder.
    const QString old = QDir::currentPath();
    // The current folder becomes the temporary folder's parent, so the folder can be named by its
    // bare name. It is restored before any assertion can end the test early.
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(dir.path()).absolutePath()));
    found = ListFolderMedia(QFileInfo(dir.path()).fileName());
    QDir::setCurrent(old);
    ASSERT_EQ(found.size(), 6);
    for (const QString &f : found)
        EXPECT_TRUE(FileAccess::Exists(f)) << f.toStdString();
}

TEST(FolderFilter, NameOrderAsFileManagersShowIt)
{
    const char *const sorted[] = { "a.mp4",     "B.mp4",      "clip1.mp4", "Clip2.mp4",
                                   "clip02b.mp4", "clip10.mp4", "clip10a.mp4", "z" };
    const int n = int(std::size(sorted));
    // All 64 ordered pairs are checked. The sign of the comparison must follow the array order,
    // and only identical names compare equal. "clip02b" falls between "Clip2" and "clip10" because
    // 2 and 02 are equal numbers, and then '.' sorts before 'b'.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            const int c = CompareNames(sorted[i], sorted[k]);
            EXPECT_EQ(c < 0, i < k) << sorted[i] << " / " << sorted[k];
            EXPECT_EQ(c == 0, i == k) << sorted[i] << " / " << sorted[k];
        }
}

TEST(InfoText, DurationAndSizeFields)
{
    // The stream line's duration must be ignored: only the first "Duration:" is read.
    const QString info = "File Name: /x/y.mp4\r\nDuration: 00:01:02.345, start: 0\r\n"
                         "File Size: 1.50 gb\r\nStream #0: Duration: 99:99:99.999\r\n";
    // The second argument is the number of characters kept. With 8 the time is cut to whole
    // seconds, and with 12 the milliseconds are kept.
    EXPECT_EQ(DurationField(info, 8), "00:01:02");
    EXPECT_EQ(DurationField(info, 12), "00:01:02.345");
    EXPECT_EQ(SizeField(info), "1.50 GB");
    EXPECT_EQ(DurationField("no such line", 8), "");
    EXPECT_EQ(SizeField("File Size: 1024 Byte"), "1024 BYTE"); // no line end: to the text's end
    // The carriage return is looked for within 51 characters of "File Size:".
    const QString longLine = "File Size: " + QString(60, 'a') + "\r\n";
    // With no carriage return in reach, exactly 40 upper-cased characters of the value come back.
    EXPECT_EQ(SizeField(longLine), QString(40, 'A'));
}

TEST(AddFiles, SkipsFilesThatDoNotOpenAndFillsTheRestInOrder)
{
    trelvane::TAVProbe *probe = SharedProbe();
    ASSERT_NE(probe, nullptr) << EngineHost::LastError().toStdString();
    QTemporaryDir dir;
    QStringList files;
    files << fixtures::MakeClip(dir.path(), "one.mp4", "320x240", 1.0, 2);
    // 3000 bytes of 'z' under an .avi name, which the probe cannot open.
    Touch(dir.filePath("broken.avi"), QByteArray(3000, 'z'));
    files << dir.filePath("broken.avi");
    files << fixtures::MakeClip(dir.path(), "tone.wav", "", 1.5, 1);
    files << fixtures::MakeClip(dir.path(), "silent.mkv", "176x144", 2.0, 0);
    // MakeClip overwrites the same file, so one path is added twice and counts as two tasks.
    files << fixtures::MakeClip(dir.path(), "one.mp4", "320x240", 1.0, 2); // again, made anew

    std::vector<TTree> added;
    QStringList log;
    QStringList events;
    // Task numbers start at 10, so the four added records must carry 10 to 13 in input order.
    int next = 10;
    AddHooks h;
    h.processEvents = [&] { events << "events"; };
    h.setPanelFilling = [&](bool on) { events << (on ? "fill on" : "fill off"); };
    h.nextTaskNumber = [&] { return next++; };
    h.log = [&](const QString &line) { log << line; };
    h.addTask = [&](TTree &&rec, const QString &label) {
        EXPECT_EQ(label.size(), 12) << label.toStdString();
        added.push_back(std::move(rec));
    };
    // Five inputs give four tasks. The broken file is skipped and leaves exactly one log line.
    EXPECT_EQ(AddFiles(files, *probe, h, true), 4);
    // The probe must be closed again after the last file.
    EXPECT_FALSE(probe->IsOpen());
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(log.size(), 1);
    // The flag is cleared right before the last file, so that file's selection fills the panel.
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.at(events.size() - 2), "fill off");
    EXPECT_EQ(events.last(), "events");

    const char *names[] = { "one.mp4", "tone.wav", "silent.mkv", "one.mp4" };
    for (size_t i = 0; i < added.size(); ++i) {
        const TTree &r = added[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(r.TaskId, 10 + int(i));
        EXPECT_EQ(r.NameText, names[i]);
        EXPECT_EQ(r.NameSource, r.SourcePath);
        EXPECT_EQ(r.ProfileText, "---");
        EXPECT_EQ(r.EstimateText, "---");
        EXPECT_EQ(r.StateText, "---");
        // Fields the add does not fill keep the marker values "---" and -1.
        EXPECT_EQ(r.ProfileIndex, -1);
        EXPECT_EQ(r.Volume, -1);
        EXPECT_EQ(r.SizeText, r.SizeText.toUpper());
        // Sizes of these small clips are shown in kilobytes, in upper case.
        EXPECT_TRUE(r.SizeText.endsWith(" KB")) << r.SizeText.toStdString();
        EXPECT_EQ(r.DurationText.size(), 8);

        const QJsonObject probeJson = fixtures::Probe(r.SourcePath);
        const QJsonObject video = fixtures::FirstStream(probeJson, "video");
        EXPECT_EQ(r.HasVideo, !video.isEmpty());
        EXPECT_EQ(r.HasAudio, fixtures::StreamCount(probeJson, "audio") > 0);
        // A file with no video, such as tone.wav, must report -1 for both sizes.
        EXPECT_EQ(r.SourceWidth, video.isEmpty() ? -1 : video.value("width").toInt());
        EXPECT_EQ(r.SourceHeight, video.isEmpty() ? -1 : video.value("height").toInt());
        // Duration is held in microseconds and compared with ffprobe to within 0.1 s.
        EXPECT_NEAR(r.Duration / 1e6, fixtures::DurationSeconds(probeJson), 0.1);
        // Every clip is under ten seconds, so the text is "00:00:0" plus the whole seconds,
        // truncated. For example, the 1.5 s wav gives "00:00:01".
        EXPECT_EQ(r.DurationText, QString("00:00:0%1").arg(int(r.Duration / 1000000)));
    }
}
