// Looking at a joined file with the ffmpeg tools: where its picture is black, where its sound
// is silent, and where each stream ends. A member made of a black picture without sound must
// show up as one black stretch and one silent stretch at the same place: that is sound and
// picture in step at both of its joints.
#pragma once

#include "support/media_fixtures.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace mergecheck {

using Spans = std::vector<std::pair<double, double>>;

// A black picture without sound, as a member that has no sound.
inline QString MakeMuteBlack(
    const QString &dir, const QString &name, const QString &size, double seconds, double fps)
{
    const QString path = dir + "/" + name;
    fixtures::Ffmpeg({ "-f",
                       "lavfi",
                       "-i",
                       QStringLiteral("color=c=black:s=%1:r=%2:d=%3")
                           .arg(size, QString::number(fps), QString::number(seconds)),
                       "-pix_fmt",
                       "yuv420p",
                       path });
    return path;
}

inline Spans Parse(const QString &text, const QString &startKey, const QString &endKey)
{
    Spans out;
    const QRegularExpression start(startKey + QStringLiteral(":\\s*(-?[0-9.]+)"));
    const QRegularExpression end(endKey + QStringLiteral(":\\s*(-?[0-9.]+)"));
    double from = -1;
    for (const QString &line : text.split('\n')) {
        auto s = start.match(line);
        if (s.hasMatch())
            from = s.captured(1).toDouble();
        auto e = end.match(line);
        if (e.hasMatch() && from >= 0) {
            out.emplace_back(from, e.captured(1).toDouble());
            from = -1;
        }
    }
    return out;
}

// Stretches of at least 0.3 s without sound.
inline Spans Silences(const QString &file)
{
    QString out, err;
    fixtures::Run(
        "ffmpeg",
        { "-nostdin", "-i", file, "-af", "silencedetect=n=-50dB:d=0.3", "-f", "null", "-" },
        &out,
        &err);
    return Parse(err, "silence_start", "silence_end");
}

// Stretches of at least 0.3 s of black picture.
inline Spans Blacks(const QString &file)
{
    QString out, err;
    fixtures::Run("ffmpeg",
                  { "-nostdin", "-i", file, "-vf", "blackdetect=d=0.3", "-f", "null", "-" },
                  &out,
                  &err);
    return Parse(err, "black_start", "black_end");
}

// Where a stream's last packet ends, in seconds.
inline double StreamEnd(const QString &file, const QString &stream)
{
    QString out;
    fixtures::Run("ffprobe",
                  { "-v",
                    "error",
                    "-select_streams",
                    stream,
                    "-show_entries",
                    "packet=pts_time,duration_time",
                    "-of",
                    "csv=p=0",
                    file },
                  &out);
    double end = 0;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() >= 2)
            end = std::max(end, f[0].toDouble() + f[1].toDouble());
    }
    return end;
}

// The largest step between consecutive packet times of a stream (a hole in it), in seconds.
inline double LargestGap(const QString &file, const QString &stream)
{
    QString out;
    fixtures::Run("ffprobe",
                  { "-v",
                    "error",
                    "-select_streams",
                    stream,
                    "-show_entries",
                    "packet=pts_time,duration_time",
                    "-of",
                    "csv=p=0",
                    file },
                  &out);
    std::vector<std::pair<double, double>> packets;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() >= 2)
            packets.emplace_back(f[0].toDouble(), f[1].toDouble());
    }
    std::sort(packets.begin(), packets.end());
    double gap = 0;
    for (size_t i = 1; i < packets.size(); ++i)
        gap = std::max(gap, packets[i].first - (packets[i - 1].first + packets[i - 1].second));
    return gap;
}

} // namespace mergecheck
