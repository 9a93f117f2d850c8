#include "support/media_fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace fixtures {

QString ProgramDir()
{
    // scripts/sanitize.sh points the end-to-end tests at a sanitizer build of the programs.
    return qEnvironmentVariable("TRELVANE_TEST_PROGRAM_DIR", QStringLiteral(TRELVANE_PROGRAM_DIR));
}

QString SourceDir()
{
    return QStringLiteral(TRELVANE_SOURCE_DIR);
}

int Run(const QString &program, const QStringList &args, QString *out, QString *err, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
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

void Ffmpeg(const QStringList &args)
{
    QString err;
    QStringList all{"-nostdin", "-loglevel", "error", "-y"};
    all += args;
    int rc = Run(QStringLiteral("ffmpeg"), all, nullptr, &err);
    ASSERT_EQ(rc, 0) << "ffmpeg " << all.join(' ').toStdString() << "\n" << err.toStdString();
}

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
    args << extraOutputArgs << path;
    Ffmpeg(args);
    return path;
}

QString MakeLongClip(const QString &dir, const QString &name, const QString &size, int seconds,
                     int channels)
{
    const QString one = MakeClip(dir, QStringLiteral("one_second_of_") + name, size, 1.0, channels);
    const QString path = dir + "/" + name;
    Ffmpeg({ "-stream_loop", QString::number(seconds - 1), "-i", one, "-c", "copy", path });
    QFile::remove(one);
    return path;
}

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
    return probe.value("format").toObject().value("duration").toString().toDouble();
}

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
    return w > 0 && h > 0 && rgb.size() == qsizetype(w) * h * 3 ? rgb : QByteArray();
}

bool PermissionChecksRequired()
{
    return qEnvironmentVariable("TRELVANE_TEST_PERMISSIONS") == QLatin1String("required");
}

} // namespace fixtures
