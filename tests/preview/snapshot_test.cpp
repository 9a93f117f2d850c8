// Snapshot pictures read back by independent tools (identify, Python's zlib for PNG rows).
#include "preview/snapshot.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Builds a w by h picture of three bytes per pixel, each channel changing along a different axis
// (x, y, x+y), so a writer that swaps channels or rows would change the output. x * 255 / w stays
// below 255 because x < w.
trelvane::Bitmap Gradient(int w, int h)
{
    trelvane::Bitmap b;
    b.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = b.row(y) + x * 3;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x + y) & 0xff);
        }
    return b;
}

// Runs identify -verbose and returns its text. A nonzero exit is a non-fatal failure, so the
// calling test goes on with whatever was captured.
QString Identify(const QString &file)
{
    QString out;
    EXPECT_EQ(fixtures::Run("identify", { "-verbose", file }, &out), 0);
    return out;
}

// The name is the folder without a trailing slash, then the file's name without its last extension
// ("my.film" keeps its dot), then counter + 1, then the format's upper-case extension. Index 0 is
// JPG, 1 BMP, 2 TGA, 3 TIFF, 4 GIF and 5 PNG; any other index falls back to JPG.
TEST(Snapshot, NamesFollowTheFolderFileAndCounter)
{
    struct Case
    {
        const char *folder, *file;
        int counter, format;
        const char *expected;
    };
    const Case cases[] = {
        { "/shots", "/video/clip.avi", 4, 0, "/shots/clip_5.JPG" },
        { "/shots/", "/video/clip.avi", 0, 5, "/shots/clip_1.PNG" },
        { "/shots", "/v/my.film.mkv", 9, 3, "/shots/my.film_10.TIFF" },
        { "/shots", "/v/a.mp4", 0, 1, "/shots/a_1.BMP" },
        { "/shots", "/v/a.mp4", 0, 2, "/shots/a_1.TGA" },
        { "/shots", "/v/a.mp4", 0, 4, "/shots/a_1.GIF" },
        { "/shots", "/v/a.mp4", 0, 9, "/shots/a_1.JPG" }, // unknown index: JPEG
    };
    for (const Case &c : cases)
        EXPECT_EQ(snapshot::FileName(c.folder, c.file, c.counter, c.format), c.expected);
}

// Each format is written into the same folder under "shot" plus its extension. identify must
// report the format, the 64x48 geometry and, for JPEG and TIFF, the quality or compression line.
TEST(Snapshot, EachFormatIsWrittenWithItsParameters)
{
    QTemporaryDir dir;
    const trelvane::Bitmap picture = Gradient(64, 48);
    struct Case
    {
        int format;
        const char *identifyFormat;
        const char *mustShow; // a line identify -verbose shows for the parameters
    };
    const Case cases[] = {
        { 0, "JPEG", "Quality: 100" },     { 1, "BMP", nullptr }, { 2, "TGA", nullptr },
        { 3, "TIFF", "Compression: LZW" }, { 4, "GIF", nullptr }, { 5, "PNG", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifyFormat);
        const QString path = dir.filePath("shot" + snapshot::Extension(c.format));
        ASSERT_TRUE(snapshot::Write(picture, c.format, path));
        const QString info = Identify(path);
        EXPECT_TRUE(info.contains(QStringLiteral("Format: %1").arg(c.identifyFormat)))
            << info.left(300).toStdString();
        EXPECT_TRUE(info.contains("Geometry: 64x48")) << info.left(300).toStdString();
        if (c.mustShow)
            EXPECT_TRUE(info.contains(c.mustShow)) << info.toStdString();
    }
    // The PNG rows: every row's filter byte is 4 (Paeth) and the stream is at level 9.
    const QString png = dir.filePath("shot.PNG");
    // The script skips the 8-byte PNG signature and walks the chunks: a 4-byte length, a 4-byte
    // type, the body and a 4-byte CRC, hence 12 + n. It takes the bytes per pixel from IHDR's
    // colour type and depth and joins the IDAT bodies. After inflating, each row starts with its
    // filter byte, one byte before width * bpp pixel bytes. The top two bits of the zlib header's
    // second byte are the compression level field.
    const char *script = R"PY(
import sys, struct, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat, width, height = 8, b'', 0, 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        width, height, depth, color = struct.unpack('>IIBB', body[:10])
        bpp = {2: 3, 6: 4, 0: 1, 4: 2, 3: 1}[color] * depth // 8
    if kind == b'IDAT':
        idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
stride = width * bpp + 1
print('filters', sorted(set(raw[r * stride] for r in range(height))))
print('flevel', idat[1] >> 6)
)PY";
    QString out;
    ASSERT_EQ(fixtures::Run("python3", { "-c", script, png }, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("filters [4]")) << out.toStdString();
    EXPECT_TRUE(out.contains("flevel 3")) << out.toStdString(); // zlib's "maximum compression"
}

// Save returns the counter it used and reports the written path through its last argument. With
// format 5, the names end in .PNG.
TEST(Snapshot, SaveCountsOnAndNeverReplacesAFile)
{
    QTemporaryDir dir;
    const trelvane::Bitmap picture = Gradient(32, 24);
    QString written;
    int counter = 0;
    // Counter 0 names the file clip_1.PNG and comes back as 1, ready for the next call.
    counter = snapshot::Save(picture, dir.path(), "/videos/clip.avi", counter, 5, &written);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(QFileInfo(written).fileName(), "clip_1.PNG");
    counter = snapshot::Save(picture, dir.path(), "/videos/clip.avi", counter, 5, &written);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(QFileInfo(written).fileName(), "clip_2.PNG");

    // A file that already has the next name is kept; the snapshot takes the following number.
    QFile old(dir.filePath("clip_3.PNG"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    // Counter 2 would name clip_3.PNG, which already exists, so Save moves on to clip_4.PNG and
    // returns 4. Reading the old file back shows its bytes were left as written.
    counter = snapshot::Save(picture, dir.path(), "/videos/clip.avi", counter, 5, &written);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(QFileInfo(written).fileName(), "clip_4.PNG");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("keep me"));
}

TEST(Snapshot, MissingOrReadOnlyFolderSavesNothing)
{
    QTemporaryDir dir;
    const trelvane::Bitmap picture = Gradient(8, 8);
    // A folder that does not exist gives -1 and creates nothing.
    EXPECT_EQ(snapshot::Save(picture, dir.filePath("missing"), "/v/a.avi", 3, 0), -1);
    // An empty picture is never written.
    EXPECT_EQ(snapshot::Save(trelvane::Bitmap{}, dir.path(), "/v/a.avi", 3, 0), -1);
    // Neither failed call left a file in the temporary folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    // Owner may read and list the folder but not write in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Some rights write through folder permissions. Then the refusal cannot be exercised, and
    // PermissionChecksRequired decides whether that is a failure or a skip.
    if (QFileInfo(locked).isWritable()) {
        if (fixtures::PermissionChecksRequired())
            FAIL() << "a read-only folder is writable: these rights ignore file permissions";
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_EQ(snapshot::Save(picture, locked, "/v/a.avi", 3, 0), -1);
    // The refused save left nothing inside the locked folder.
    EXPECT_TRUE(QDir(locked).isEmpty());
    // An empty picture is never written.
    EXPECT_EQ(snapshot::Save(trelvane::Bitmap {}, dir.path(), "/v/a.avi", 3, 0), -1);
}

} // namespace
