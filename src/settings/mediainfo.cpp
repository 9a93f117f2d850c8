/*
 * Turns a probe's text description of a media file, its first video and audio stream records and a
 * file time into the strings of the information dialog's thirteen fields. FillFields is the entry
 * point: it pulls labelled values out of the text with LabelledValue and formats the rest with
 * FrameRateText and CreationTimeText. FileCreationTime produces the kind of time FillFields
 * expects, but the caller obtains it and passes it in. No function keeps state, so they can be
 * called in any order.
 */
#include "mediainfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace mediainfo {

QString LabelledValue(const QString &text, const QString &label, QChar terminator, int limit)
{
    // Only the first occurrence of the label counts, and the window starts right after it, so the
    // label itself is never part of the result.
    const int at = text.indexOf(label);
    if (at < 0)
        return {};
    const QString window = text.mid(at + label.size(), limit);
    const int end = window.indexOf(terminator);
    return end < 0 ? window : window.left(end);
}

QString FrameRateText(int num, int den)
{
    if (num <= 0 || den <= 0)
        return {};
    // The rate is rounded to hundredths before formatting. For 30000/1001 the rate is 29.97003,
    // times 100 rounds to 2997, giving "29.97". Trimming then turns 25/1's "25.00" into "25" and
    // 25/2's "12.50" into "12.5".
    const double rate = std::round(double(num) / den * 100.0) / 100.0;
    QString s = QString::number(rate, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

QString CreationTimeText(const QDateTime &local)
{
    if (!local.isValid())
        return {};
    return local.toString(QStringLiteral("yyyy-MM-dd,HH:mm:ss"));
}

QDateTime FileCreationTime(const QString &path)
{
    struct statx sx
    {
    };
    const QByteArray name = QFile::encodeName(path);
    // Both times are asked for in one call, and the returned mask tells which ones the file system
    // filled in; only whole seconds are kept below.
    if (::statx(AT_FDCWD, name.constData(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return {};
    const statx_timestamp &t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    return QDateTime::fromSecsSinceEpoch(qint64(t.tv_sec)).toLocalTime();
}

Fields FillFields(const QString &infoText,
                  const trelvane::VideoInfo &video,
                  const trelvane::AudioInfo &audio,
                  const QDateTime &created)
{
    const QChar cr(QLatin1Char('\r'));
    const QChar comma(QLatin1Char(','));
    Fields f;

    // The path ends at a carriage return or after 256 characters. Everything up to and including
    // its last '/' is the folder, so "/a/b.mp4" gives "b.mp4" and "/a/". A path without '/' is all
    // file name and leaves the folder empty, because lastIndexOf gives -1 and mid(0) takes the
    // whole path.
    const QString path = LabelledValue(infoText, QStringLiteral("File Name: "), cr, 256);
    if (!path.isEmpty()) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        f.fileName = path.mid(slash + 1);
        f.folder = slash >= 0 ? path.left(slash + 1) : QString();
    }
    f.duration = LabelledValue(infoText, QStringLiteral("Duration: "), cr, 51);
    const QString rate = LabelledValue(infoText, QStringLiteral("Bit Rate: "), cr, 51);
    // Only the first space-separated word of the value is kept, so a value such as "1536 kb/s"
    // becomes "1536 kbps".
    if (!rate.isEmpty())
        f.bitRate = rate.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" kbps");
    f.fileSize = LabelledValue(infoText, QStringLiteral("File Size: "), cr, 51);
    f.created = CreationTimeText(created);

    f.videoCodec = LabelledValue(infoText, QStringLiteral("Video: "), comma, 51);
    // A width of -1 leaves both the picture size and the frame rate empty.
    if (video.width != -1) {
        // The size as the picture is shown; how a player turns the stored picture, if it does.
        f.pictureSize = QStringLiteral("%1 X %2 pixels").arg(video.width).arg(video.height);
        if (video.rotation != 0)
            f.pictureSize += QStringLiteral(", turned %1\u00B0 clockwise").arg(video.rotation);
        if (video.mirrored)
            f.pictureSize += video.rotation != 0 ? QStringLiteral(" and mirrored")
                                                 : QStringLiteral(", mirrored");
        const QString fps = FrameRateText(video.frameRateNum, video.frameRateDen);
        if (!fps.isEmpty())
            f.frameRate = fps + QStringLiteral(" fps");
    }

    f.audioCodec = LabelledValue(infoText, QStringLiteral("Audio: "), comma, 51);
    // A negative number prints with a minus sign, so its field comes out empty: a bit rate of -1
    // formats as "-0.001 kbps" and is dropped.
    auto unlessMissing
        = [](const QString &s) { return s.contains(QLatin1Char('-')) ? QString() : s; };
    // The 'g' format with 15 digits drops trailing zeros: 128000 gives "128 kbps" and 96500 gives
    // "96.5 kbps".
    f.audioBitRate = unlessMissing(QString::number(double(audio.bitRate) / 1000.0, 'g', 15)
                                   + QStringLiteral(" kbps"));
    f.sampleRate = unlessMissing(QString::number(audio.sampleRate) + QStringLiteral(" Hz"));
    f.channels = unlessMissing(QString::number(audio.channels));
    return f;
}

} // namespace mediainfo
