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

} // namespace fixtures
