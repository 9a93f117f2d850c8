/*
 * Saves a picture as a snapshot file in one of six formats. Encode turns a packed 8-bit RGB bitmap
 * into file bytes, through libpng for PNG and Magick++ for the rest. Write puts those bytes into a
 * new file, and Save picks the first free name from the counter on. Format indexes outside 0 to 5
 * fall back to JPEG.
 */
#include "preview/snapshot.h"

#include <QFile>
#include <QFileInfo>

#include <Magick++.h>
#include <png.h>

#include <mutex>

namespace snapshot {
namespace {

void InitMagick()
{
    // Magick++ is set up once per process, on the first non-PNG snapshot, even when several
    // threads get here together.
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), static_cast<qsizetype>(length));
}

// 8-bit RGB, every row filtered with Paeth, zlib level 9.
bool EncodePng(const trelvane::Bitmap &picture, QByteArray &out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to here; the structures are then freed and false
    // returned, with out possibly holding a partial stream.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, &AppendPng, nullptr);
    png_set_IHDR(png,
                 info,
                 static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height),
                 8,
                 PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(picture.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

int CheckedIndex(int formatIndex)
{
    // Any index outside 0..5 becomes 0, the JPEG entry of Extension and Encode.
    return formatIndex >= 0 && formatIndex <= 5 ? formatIndex : 0;
}

} // namespace

QString Extension(int formatIndex)
{
    static const char *const ext[] = { ".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG" };
    return QString::fromLatin1(ext[CheckedIndex(formatIndex)]);
}

QString FileName(const QString &folder, const QString &openFile, int counter, int formatIndex)
{
    QString name = folder;
    if (!name.endsWith(u'/') && !name.endsWith(u'\\'))
        name += u'/';
    // counter is 0-based: counter 4 for "clip.mp4" with index 0 gives clip_5.JPG.
    return name + QFileInfo(openFile).completeBaseName() + u'_' + QString::number(counter + 1)
        + Extension(formatIndex);
}

QByteArray Encode(const trelvane::Bitmap &picture, int formatIndex)
{
    // An empty picture or padded rows (stride not width*3) give an empty result, which Write
    // treats as a failure.
    if (picture.empty() || picture.stride != picture.width * 3)
        return {};
    if (CheckedIndex(formatIndex) == 5) {
        QByteArray png;
        return EncodePng(picture, png) ? png : QByteArray();
    }
    // Magick reads width*height*3 bytes straight from pixels as packed RGB, which is why padded
    // rows are refused above.
    InitMagick();
    try {
        Magick::Image image(static_cast<size_t>(picture.width),
                            static_cast<size_t>(picture.height),
                            "RGB",
                            Magick::CharPixel,
                            picture.pixels.data());
        switch (CheckedIndex(formatIndex)) {
        case 0:
            image.magick("JPEG");
            image.quality(100);
            break;
        case 1:
            image.magick("BMP");
            break;
        case 2:
            image.magick("TGA");
            break;
        case 3:
            image.magick("TIFF");
            image.compressType(Magick::LZWCompression);
            break;
        case 4:
            image.magick("GIF");
            break;
        }
        Magick::Blob blob;
        // Encodes into memory in the format set by magick(); any Magick++ exception gives an empty
        // array.
        image.write(&blob);
        return QByteArray(static_cast<const char *>(blob.data()),
                          static_cast<qsizetype>(blob.length()));
    } catch (const Magick::Exception &) {
        return {};
    }
}

bool Write(const trelvane::Bitmap &picture, int formatIndex, const QString &path, QString *error)
{
    const QByteArray data = Encode(picture, formatIndex);
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("The picture could not be encoded.");
        return false;
    }
    QFile file(path);
    // NewOnly makes the open fail when the file exists, so a name taken since Save checked it is
    // not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.close();
        // A short or unflushed write removes the file, so no truncated snapshot stays behind.
        file.remove();
        return false;
    }
    file.close();
    return true;
}

int Save(const trelvane::Bitmap &picture,
         const QString &folder,
         const QString &openFile,
         int counter,
         int formatIndex,
         QString *written)
{
    // Returns -1 when the folder is missing, a write fails, or no free name turns up within 100000
    // numbers.
    if (!QFileInfo(folder).isDir())
        return -1;
    // A name already taken (an older snapshot) is skipped, never replaced.
    for (int n = counter; n < counter + 100000; ++n) {
        const QString path = FileName(folder, openFile, n, formatIndex);
        if (QFileInfo::exists(path))
            continue;
        // A failed Write ends the search rather than trying the next name, even when the name was
        // taken meanwhile.
        if (!Write(picture, formatIndex, path))
            return -1;
        if (written)
            *written = path;
        // The result is the counter for the next snapshot: saving as clip_3 (n = 2) returns 3.
        return n + 1;
    }
    return -1;
}

} // namespace snapshot
