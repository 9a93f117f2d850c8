// Test helpers: temporary folders, small media files made by the ffmpeg tool, and
// ffprobe's view of a file (independent of the engine under test).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fixtures {

// The built program folder (Trelvane, trelvane-cli, LibAV/, format.dat ...); the environment
// variable TRELVANE_TEST_PROGRAM_DIR names another one (a sanitizer build).
QString ProgramDir();
QString SourceDir();

// Runs a program; returns its exit code (-1 when it could not start). Output is collected.
int Run(const QString &program, const QStringList &args, QString *out = nullptr,
        QString *err = nullptr, int timeoutMs = 120000);

// Runs ffmpeg with "-nostdin -loglevel error -y" in front; fails the test on error.
void Ffmpeg(const QStringList &args);

// A test clip: lavfi test pattern and tone. size "WxH" (empty: no video), seconds,
// audio channels (0: no audio), container by the file name's extension.
QString MakeClip(const QString &dir, const QString &name, const QString &size = "320x240",
                 double seconds = 2.0, int channels = 2, double fps = 25, int sampleRate = 44100,
                 const QStringList &extraOutputArgs = {});

// A long test clip made quickly: one second encoded as MakeClip does, then repeated with
// stream copy (no encoding) to `seconds` (whole seconds).
QString MakeLongClip(const QString &dir, const QString &name, const QString &size, int seconds,
                     int channels = 2);

// ffprobe -show_format -show_streams as JSON.
QJsonObject Probe(const QString &file);
// The first stream of a type ("video", "audio") from Probe(); empty when none.
QJsonObject FirstStream(const QJsonObject &probe, const QString &type);
int StreamCount(const QJsonObject &probe, const QString &type);
double DurationSeconds(const QJsonObject &probe);

// One picture of a file as RGB24, decoded by the ffmpeg tool: the first one, or the one shown
// at `seconds` (seeking from the end when negative, e.g. -0.1 for the last ones). width and
// height, when given, get ffprobe's size of the first video stream. Empty when the tool fails
// or the bytes do not make one picture of that size.
QByteArray DecodeFrameRgb24(const QString &file, double seconds = 0, int *width = nullptr,
                            int *height = nullptr);

// Root's rights ignore file permissions, so a check of a read-only folder or an unreadable file
// cannot run as root and skips. scripts/test.sh runs those checks once more without root's
// rights with TRELVANE_TEST_PERMISSIONS=required: there, a check that cannot run fails.
bool PermissionChecksRequired();

// A phone's clip: the coded picture (size "WxH") is grey with a red square in its top-left
// corner and a green one in its top-right corner; the MP4's display matrix tells players to
// turn it clockwise by `rotation` degrees (0, 90, 180, 270) and then, when mirrored, to flip
// it left to right. H.264 with sound, `seconds` long.
QString MakeOrientedClip(const QString &dir, const QString &name, int rotation, bool mirrored,
                         const QString &size = QStringLiteral("320x180"), double seconds = 1.0);

// Where the red and the green square are in a picture decoded by the ffmpeg tool (which turns
// it by the file's display matrix as players do): "red TL, green TR" (T/B for the upper or
// lower half, L/R for the left or right half of the frame), "--" for a colour not found.
// width and height get the decoded picture's size.
QString MarkerCorners(const QString &file, double seconds = 0, int *width = nullptr,
                      int *height = nullptr);

// The same for an RGB24 picture in memory (rows top-down, `stride` bytes apart).
QString MarkerCornersOfRgb(const uchar *rgb, int width, int height, int stride);

// Where MarkerCorners finds the squares on a picture turned as MakeOrientedClip describes.
QString ExpectedMarkerCorners(int rotation, bool mirrored);

// An HDR clip as phones record it: 10-bit HEVC (libx265) in BT.2020 with the transfer "smpte2084"
// (PQ, HDR10) or "arib-std-b67" (HLG), made from a colourful test picture with zscale; MP4.
QString MakeHdrClip(const QString &dir, const QString &name, const QString &transfer,
                    const QString &size = QStringLiteral("320x240"), double seconds = 1.0);

// The mean saturation (signalstats SATAVG) of a file's pictures as ffmpeg decodes them to 8-bit
// 4:2:0, averaged over the frames; -1 when the tool fails.
double MeanSaturation(const QString &file);

// ffmpeg's SSIM ("All") of a file's pictures against a reference, the reference scaled to the
// file's size first; -1 when the tool fails.
double Ssim(const QString &file, const QString &reference);

} // namespace fixtures
