/*
 * Helpers for the end-to-end tests that make media files with ffmpeg, inspect them with ffprobe
 * and read pixels and quality figures back. Run is the base: it starts a program, waits for it,
 * and gives its exit code, or -1 when it never starts, hangs or crashes. Ffmpeg builds on Run and
 * fails the test on a non-zero exit; the Make* functions build their clips through it from lavfi
 * sources. Probe gives ffprobe's JSON, which FirstStream, StreamCount and DurationSeconds read.
 * DecodeFrameRgb24 and MarkerCorners decode one frame each, and MeanSaturation and Ssim average a
 * value that ffmpeg prints for every frame.
 */
#include "support/media_fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace fixtures {

// qEnvironmentVariable returns the compiled-in TRELVANE_PROGRAM_DIR only when the variable is
// unset.
QString ProgramDir()
{
    // scripts/sanitize.sh points the end-to-end tests at a sanitizer build of the programs.
    return qEnvironmentVariable("TRELVANE_TEST_PROGRAM_DIR", QStringLiteral(TRELVANE_PROGRAM_DIR));
}

QString SourceDir()
{
    return QStringLiteral(TRELVANE_SOURCE_DIR);
}

// Gives -1 if the program has not started within 10 seconds, has not finished within timeoutMs, or
// crashed; otherwise gives its exit code. out and err may be null.
int Run(const QString &program, const QStringList &args, QString *out, QString *err, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // Standard input is closed at once, so a program that reads it gets end of file instead of
    // waiting until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // A hung program is killed and waited for, so no process outlives the call.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Adds no stdin, errors only and overwrite. ASSERT_EQ fails the test but returns only from this
// helper, so callers carry on and still return their path.
void Ffmpeg(const QStringList &args)
{
    QString err;
    QStringList all{"-nostdin", "-loglevel", "error", "-y"};
    all += args;
    int rc = Run(QStringLiteral("ffmpeg"), all, nullptr, &err);
    ASSERT_EQ(rc, 0) << "ffmpeg " << all.join(' ').toStdString() << "\n" << err.toStdString();
}

// An empty size leaves out the video input and channels 0 leaves out the audio. Channels 1 is
// mono, 2 is stereo and any other value is 5.1. For example, size 320x240, fps 25 and 2 seconds
// give testsrc2=size=320x240:rate=25:duration=2.
QString MakeClip(const QString &dir, const QString &name, const QString &size, double seconds,
                 int channels, double fps, int sampleRate, const QStringList &extraOutputArgs)
{
    QString path = dir + "/" + name;
    QStringList args;
    const QString d = QString::number(seconds);
    if (!size.isEmpty())
        args << "-f" << "lavfi" << "-i"
             << QString("testsrc2=size=%1:rate=%2:duration=%3").arg(size, QString::number(fps), d);
    if (channels > 0)
        args << "-f" << "lavfi" << "-i"
             << QString("sine=frequency=440:sample_rate=%1:duration=%2,aformat=channel_layouts=%3")
                    .arg(QString::number(sampleRate), d,
                         channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1");
    if (!size.isEmpty())
        args << "-pix_fmt" << "yuv420p";
    // extraOutputArgs come before the path, so ffmpeg applies them to the output file.
    args << extraOutputArgs << path;
    Ffmpeg(args);
    return path;
}

// Builds a one-second clip and stream-copies it in a loop without encoding again. For example, 10
// seconds gives -stream_loop 9, which is ten copies. The one-second file is deleted afterwards.
QString MakeLongClip(const QString &dir, const QString &name, const QString &size, int seconds,
                     int channels)
{
    const QString one = MakeClip(dir, QStringLiteral("one_second_of_") + name, size, 1.0, channels);
    const QString path = dir + "/" + name;
    Ffmpeg({ "-stream_loop", QString::number(seconds - 1), "-i", one, "-c", "copy", path });
    QFile::remove(one);
    return path;
}

// Gives an empty object when ffprobe fails, so the readers below see no streams and a duration of
// 0.
QJsonObject Probe(const QString &file)
{
    QString out, err;
    int rc = Run(QStringLiteral("ffprobe"),
                 {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file},
                 &out, &err);
    if (rc != 0)
        return {};
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Skips streams whose attached_pic disposition is set, such as cover art shown as a video stream.
// Gives an empty object if no stream matches.
QJsonObject FirstStream(const QJsonObject &probe, const QString &type)
{
    for (const QJsonValue &v : probe.value("streams").toArray()) {
        QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == type
            && s.value("disposition").toObject().value("attached_pic").toInt() == 0)
            return s;
    }
    return {};
}

// Unlike FirstStream, this also counts attached pictures.
int StreamCount(const QJsonObject &probe, const QString &type)
{
    int n = 0;
    for (const QJsonValue &v : probe.value("streams").toArray())
        if (v.toObject().value("codec_type").toString() == type)
            ++n;
    return n;
}

double DurationSeconds(const QJsonObject &probe)
{
    // ffprobe writes the duration as a JSON string; if it is missing, this gives 0.
    return probe.value("format").toObject().value("duration").toString().toDouble();
}

// Positive seconds seek from the start, negative seconds seek back from the end (-0.5 is half a
// second before it), and 0 takes the first frame. Gives an empty array on failure; width and
// height are set from the probe even then.
QByteArray DecodeFrameRgb24(const QString &file, double seconds, int *width, int *height)
{
    const QJsonObject v = FirstStream(Probe(file), QStringLiteral("video"));
    const int w = v.value("width").toInt(), h = v.value("height").toInt();
    if (width)
        *width = w;
    if (height)
        *height = h;
    QStringList args{ "-nostdin", "-loglevel", "error" };
    if (seconds > 0)
        args << "-ss" << QString::number(seconds);
    else if (seconds < 0)
        args << "-sseof" << QString::number(seconds);
    args << "-i" << file << "-frames:v" << "1" << "-f" << "rawvideo" << "-pix_fmt" << "rgb24"
         << "-";
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QByteArray rgb = p.readAllStandardOutput();
    // Accepted only if the bytes match the probed size exactly: 320x240 needs 230400.
    return w > 0 && h > 0 && rgb.size() == qsizetype(w) * h * 3 ? rgb : QByteArray();
}

bool PermissionChecksRequired()
{
    // Only the exact value "required" turns the permission checks on.
    return qEnvironmentVariable("TRELVANE_TEST_PERMISSIONS") == QLatin1String("required");
}

namespace {

// Writes a display matrix into the video track's header ("tkhd") of an MP4 file. (p, q) of
// the coded picture is shown at (a p + c q, b p + d q), y pointing down.
bool WriteDisplayMatrix(const QString &path, int a, int b, int c, int d)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = f.readAll();
    bool written = false;
    // Every "tkhd" in the raw bytes is tried. The matrix offset depends on the version byte that
    // follows the tag.
    for (qsizetype i = data.indexOf("tkhd"); i >= 0; i = data.indexOf("tkhd", i + 4)) {
        const qsizetype matrix = i + 4 + (data.at(i + 4) == 1 ? 48 : 40);
        // 44 bytes hold the nine 4-byte matrix values followed by the width and height.
        if (matrix + 44 > data.size())
            break;
        const auto *base = reinterpret_cast<const uchar *>(data.constData());
        if (qFromBigEndian<quint32>(base + matrix + 36) == 0)
            continue; // a sound track: no picture width
        // a, b, c and d are in 16.16 fixed point; the last entry is 1 in the 2.30 fixed point that
        // MP4 uses for that column.
        const qint32 values[9] = { a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, 0, 0,
                                   1 << 30 };
        for (int k = 0; k < 9; ++k)
            qToBigEndian<qint32>(values[k], reinterpret_cast<uchar *>(data.data()) + matrix + 4 * k);
        written = true;
    }
    // The whole buffer is written back from the start at the same size. Gives false if no video
    // track header was found.
    if (!written || !f.seek(0) || f.write(data) != data.size())
        return false;
    return true;
}

} // namespace

QString MakeOrientedClip(const QString &dir, const QString &name, int rotation, bool mirrored,
                         const QString &size, double seconds)
{
    // size is "WxH". The red square sits top-left and the lime square top-right, each min(w, h)/3
    // wide: 640x480 gives 160, with lime at x 480.
    const int w = size.section('x', 0, 0).toInt(), h = size.section('x', 1, 1).toInt();
    const int side = std::min(w, h) / 3;
    const QString path = dir + "/" + name;
    const QString picture = QString("color=c=gray:s=%1:r=25:d=%2,"
                                    "drawbox=x=0:y=0:w=%3:h=%3:color=red:t=fill,"
                                    "drawbox=x=%4:y=0:w=%3:h=%3:color=lime:t=fill")
                                .arg(size, QString::number(seconds), QString::number(side),
                                     QString::number(w - side));
    Ffmpeg({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100:duration=" + QString::number(seconds),
             "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
             "-shortest", path });
    // Clockwise quarter turns, then a left-right flip (the first column negated).
    int a = 1, b = 0, c = 0, d = 1;
    // A rotation other than 90, 180 or 270 keeps the identity matrix.
    switch (rotation) {
    case 90: a = 0, b = 1, c = -1, d = 0; break;
    case 180: a = -1, b = 0, c = 0, d = -1; break;
    case 270: a = 0, b = -1, c = 1, d = 0; break;
    default: break;
    }
    if (mirrored) {
        a = -a;
        c = -c;
    }
    // A plain clip keeps ffmpeg's own matrix. A failed write is only EXPECTed, so the path is
    // still returned.
    if (rotation || mirrored)
        EXPECT_TRUE(WriteDisplayMatrix(path, a, b, c, d)) << path.toStdString();
    return path;
}

QString MarkerCorners(const QString &file, double seconds, int *width, int *height)
{
    QStringList args{ "-nostdin", "-loglevel", "error" };
    if (seconds > 0)
        args << "-ss" << QString::number(seconds);
    // A PPM frame carries its own size, so width and height come from the decoded picture, not
    // from a probe.
    args << "-i" << file << "-frames:v" << "1" << "-f" << "image2pipe" << "-c:v" << "ppm" << "-";
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    // Failures give a text in parentheses, which then shows in the comparing test's message.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("(not decoded)");
    const QByteArray ppm = p.readAllStandardOutput();
    // "P6\nW H\n255\n" then the pixels.
    static const QRegularExpression header(QStringLiteral("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s"));
    // Only the first 32 bytes are matched, and only maxval 255 is accepted. start counts the
    // header through the one blank before the pixels.
    const QRegularExpressionMatch m = header.match(QString::fromLatin1(ppm.left(32)));
    if (!m.hasMatch())
        return QStringLiteral("(not a picture)");
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    const qsizetype start = m.capturedLength(0);
    if (ppm.size() < start + qsizetype(w) * h * 3)
        return QStringLiteral("(short picture)");
    if (width)
        *width = w;
    if (height)
        *height = h;
    return MarkerCornersOfRgb(reinterpret_cast<const uchar *>(ppm.constData() + start), w, h,
                              w * 3);
}

// For each colour, the centre of its matching pixels gives the quadrant: T or B from mean y
// against half the height, L or R from mean x. For example, red at 0..160 in 640x480 has its
// centre near (80, 80), which gives TL. Fewer than 16 hits give "--". stride allows for padded
// rows.
QString MarkerCornersOfRgb(const uchar *px, int w, int h, int stride)
{
    auto where = [&](bool red) {
        double sx = 0, sy = 0;
        qint64 n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uchar *q = px + qsizetype(y) * stride + x * 3;
                const bool hit = red ? q[0] > 150 && q[1] < 100 && q[2] < 100
                                     : q[1] > 150 && q[0] < 100 && q[2] < 100;
                if (hit) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        if (n < 16)
            return QStringLiteral("--");
        return QString(sy / n < h / 2.0 ? "T" : "B") + QString(sx / n < w / 2.0 ? "L" : "R");
    };
    return "red " + where(true) + ", green " + where(false);
}

// For example, 90 mirrored: TL turns to TR and flips to TL, and TR turns to BR and flips to BL,
// which gives "red TL, green BL".
QString ExpectedMarkerCorners(int rotation, bool mirrored)
{
    // The coded corners TL (red) and TR (green) turned clockwise, then flipped left-right.
    auto turn = [&](QString corner) {
        for (int r = 0; r < rotation; r += 90) {
            static const QStringList order{ "TL", "TR", "BR", "BL" }; // clockwise
            corner = order[(order.indexOf(corner) + 1) % 4];
        }
        if (mirrored)
            corner[1] = corner[1] == 'L' ? QChar('R') : QChar('L');
        return corner;
    };
    return "red " + turn("TL") + ", green " + turn("TR");
}

// testsrc2 is converted from BT.709 to BT.2020 with the given transfer as 10-bit 4:2:0 and encoded
// with x265. The colour tags are set both in the x265 stream and as ffmpeg output flags, and the
// track is tagged hvc1.
QString MakeHdrClip(const QString &dir, const QString &name, const QString &transfer,
                    const QString &size, double seconds)
{
    const QString path = dir + "/" + name;
    Ffmpeg({ "-f", "lavfi", "-i",
             QString("testsrc2=s=%1:r=10:d=%2").arg(size, QString::number(seconds)), "-vf",
             "zscale=tin=bt709:min=709:pin=bt709:rin=tv:t=" + transfer
                 + ":m=2020_ncl:p=bt2020:r=tv:npl=100,format=yuv420p10le",
             "-c:v", "libx265", "-x265-params",
             "log-level=error:colorprim=bt2020:transfer=" + transfer + ":colormatrix=bt2020nc",
             "-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc",
             "-tag:v", "hvc1", path });
    return path;
}

namespace {

// The mean of one signalstats / ssim value that ffmpeg prints for each frame.
double MeanPrinted(const QStringList &args, const QString &key)
{
    // Every key followed by a number is collected from stdout and stderr together and averaged:
    // frames printing 10, 20 and 30 give 20. Gives -1 if ffmpeg fails or nothing matches.
    QString out, err;
    if (Run(QStringLiteral("ffmpeg"), args, &out, &err) != 0)
        return -1;
    const QRegularExpression value(QRegularExpression::escape(key) + "([0-9.]+)");
    double sum = 0;
    int n = 0;
    for (auto it = value.globalMatch(out + err); it.hasNext();) {
        sum += it.next().captured(1).toDouble();
        ++n;
    }
    return n ? sum / n : -1;
}

} // namespace

double MeanSaturation(const QString &file)
{
    // metadata=print writes each frame's SATAVG to standard output; the null output discards the
    // frames.
    return MeanPrinted({ "-nostdin", "-v", "error", "-i", file, "-vf",
                         "format=yuv420p,signalstats,metadata=print:key=lavfi.signalstats.SATAVG:file=-",
                         "-f", "null", "-" },
                       QStringLiteral("lavfi.signalstats.SATAVG="));
}

double Ssim(const QString &file, const QString &reference)
{
    // scale2ref scales the reference (input 1) to the size of the tested file's video, and each
    // ssim line begins its overall value with "All:".
    return MeanPrinted({ "-nostdin", "-v", "error", "-i", file, "-i", reference, "-filter_complex",
                         "[1:v][0:v]scale2ref=flags=bicubic[ref][main];[main]format=yuv420p[m];"
                         "[ref]format=yuv420p[r];[m][r]ssim=stats_file=-",
                         "-f", "null", "-" },
                       QStringLiteral("All:"));
}

} // namespace fixtures
