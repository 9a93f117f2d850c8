// One output profile of the catalogue.
#pragma once

#include <QString>
#include <QtGlobal>

struct TFormat
{
    qint32 ProfileNo = 0;
    QString Extension; // with its dot
    QString Variant;
    QString Icon;      // "ICON..." picture name
    qint32 categoryid = 0;
    QString Name;
    QString Description;
    QString SizeList;         // comma lists, items exactly as the panel writes them
    QString FrameRateList;
    QString VideoBitrateList;
    QString AudioBitrateList;
    QString SampleRateList;
    QString ChannelList;
    QString AudioEnclist;
    QString VideoEnclist;
    qint32 Width = 0; // 0: audio-only profile
    qint32 Height = 0;
    qint64 Video_Bitrate = 0; // bit/s
    double Frame_Rate = 0;
    qint64 Sample_Rate = 0;
    qint64 Audio_Bitrate = 0;
    qint32 Channels = 0;
    qint32 Interpolation = 0;
    qint32 ResizeStyle = 0;
    qint32 Zoom = 0;
    QString AudioEncoder;
    QString VideoEncoder;
    qint32 Norm = 0;
    qint32 Formate = 0;
    // A user profile's base: the catalogue index of the built-in profile its container, lists
    // and description come from (-1: none, or a built-in profile itself). Kept in memory only;
    // "User.ini" stores it as the section's "Index".
    qint32 BaseIndex = -1;
};
