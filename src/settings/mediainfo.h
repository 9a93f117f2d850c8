// The facts of the information dialog, read from the probe's description of a file and its
// first video and audio streams. Plain functions: no window, no engine.
#pragma once

#include "trelvane/probe.h"

#include <QDateTime>
#include <QString>

namespace mediainfo {

// The thirteen fields, in the dialog's order.
struct Fields
{
    QString fileName; // Edit1
    QString duration; // Edit2
    QString bitRate; // Edit3, "N kbps"
    QString folder; // edit4, ends with the folder separator
    QString fileSize; // edit5
    QString created; // edit6, "yyyy-mm-dd,hh:mm:ss"
    QString videoCodec; // edit7
    // edit8, "W X H pixels" as shown, then ", turned 90° clockwise", " and mirrored" when the
    // display matrix turns the stored picture
    QString pictureSize;
    QString frameRate; // edit9, "25 fps", "29.97 fps"
    QString audioCodec; // edit10
    QString audioBitRate; // edit11, "128 kbps"
    QString sampleRate; // edit12, "44100 Hz"
    QString channels; // edit13
};

// The text after label, up to (not including) the first terminator within limit characters
// after the label; the whole rest of those characters when there is none. Empty when the
// label does not occur.
QString LabelledValue(const QString &text, const QString &label, QChar terminator, int limit);

// A frame rate with at most two decimals and no trailing zeros: 25/1 "25", 30000/1001 "29.97".
// Empty when the rate is unknown.
QString FrameRateText(int num, int den);

// "2010-03-04,09:05:07"; empty for an invalid time.
QString CreationTimeText(const QDateTime &local);

// When the file was made: its birth time where the file system keeps one, else the time of
// its last status change. Invalid when the file cannot be read.
QDateTime FileCreationTime(const QString &path);

Fields FillFields(const QString &infoText,
                  const trelvane::VideoInfo &video,
                  const trelvane::AudioInfo &audio,
                  const QDateTime &created);

} // namespace mediainfo
