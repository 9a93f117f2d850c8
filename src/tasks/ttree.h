// The task record: one per node of the task list.
#pragma once

#include <QString>
#include <QtGlobal>

struct TTree
{
    QString SourcePath; // full path of the source; a merged group's name; empty on edit nodes
    QString NameText; // column "File Name"
    qint32 TaskId = 0;
    QString DurationText; // column "Duration", hh:mm:ss
    QString SizeText; // column "Size"
    QString ProfileText; // column "Profile", "---" while no profile is applied
    QString EstimateText; // column "Estimated Size"
    QString StateText; // column "States": "---", "Ready", "Converting", "Waiting", "Done"
    QString NameSource; // base of the output file name
    // What the last run said about the task's finished output that the user should look at
    // (frames skipped, an output clearly shorter than the source); shown with the state.
    QString RunWarning;
    qint64 Duration = 0; // microseconds
    qint32 ProfileIndex = 0; // catalogue index, -1 when none
    bool HasAudio = false;
    bool HasVideo = false;
    qint32 SourceWidth = 0;
    qint32 SourceHeight = 0;
    // The source's first sound stream (0: unknown or none): what a lossless output keeps.
    qint32 SourceSampleRate = 0;
    qint32 SourceChannels = 0;
    QString Variant; // profile's format variant code ("mpg1", "PS3 " ...)
    QString Extension; // ".mp4", ".3gp", ".rm10" ...
    qint32 Width = 0;
    qint32 Height = 0;
    QString AspectRatio; // "Auto", "4:3", "16:9", "37:20", "47:20"
    qint64 Video_Bitrate = 0; // bit/s
    double Frame_Rate = 0;
    qint64 Sample_Rate = 0; // Hz
    qint64 Audio_Bitrate = 0; // bit/s
    qint32 Channels = 0;
    qint32 Interpolation = 0;
    qint32 ResizeStyle = 0;
    qint32 Zoom = 0;
    QString AudioEncoder;
    QString VideoEncoder;
    qint32 Norm = 0; // 0 automatic, 1 PAL, 2 NTSC
    qint32 Volume = 0; // 0..255, -1 keeps the original
    qint32 Formate = 0;
    bool EffectOn = false;
    bool EffectWholeFrame = false;
    double EffectScaleX = 0;
    double EffectScaleY = 0;
    qint32 EffectLeft = 0;
    qint32 EffectTop = 0;
    qint32 EffectRight = 0;
    qint32 EffectBottom = 0;
    qint32 EffectBandLeft = 0;
    qint32 EffectBandTop = 0;
    qint32 EffectBandRight = 0;
    qint32 EffectBandBottom = 0;
    qint32 Brightness = 0;
    qint32 Mosaic = 0;
    qint32 Contrast = 0;
    qint32 Saturation = 0;
    qint32 Blur = 0;
    qint32 Sharpen = 0;
    qint32 Emboss = 0;
    qint32 Noise = 0;
    qint32 OldFilm = 0;
    qint32 Red = 0;
    qint32 Green = 0;
    qint32 Blue = 0;
    bool Merged = false;
    bool ClipOn = false;
    qint64 ClipStart = 0; // microseconds
    qint64 ClipEnd = 0;
    bool CropOn = false;
    qint32 CropViewLeft = 0;
    qint32 CropViewRight = 0;
    qint32 CropViewTop = 0;
    qint32 CropViewBottom = 0;
    qint32 CropBandLeft = 0;
    qint32 CropBandRight = 0;
    qint32 CropBandTop = 0;
    qint32 CropBandBottom = 0;
    double CropScaleX = 0;
    double CropScaleY = 0;
    qint32 CropLeft = 0; // kept rectangle in source pixels
    qint32 CropRight = 0;
    qint32 CropTop = 0;
    qint32 CropBottom = 0;
};
