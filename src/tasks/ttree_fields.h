// The task record's own list of its fields (tasks/ttree.h), by name.
#pragma once

#include "tasks/ttree.h"

// Every field of the task record, once, by name: whatever keeps or compares whole records (the
// task-list journal, its tests) goes through this list. A field added to TTree belongs here
// too (here, beside the record); the journal's tests check that the list covers the record.
template<typename Record, typename Visit>
void VisitTTreeFields(Record &t, Visit &&v)
{
    v("SourcePath", t.SourcePath);
    v("NameText", t.NameText);
    v("TaskId", t.TaskId);
    v("DurationText", t.DurationText);
    v("SizeText", t.SizeText);
    v("ProfileText", t.ProfileText);
    v("EstimateText", t.EstimateText);
    v("StateText", t.StateText);
    v("NameSource", t.NameSource);
    v("RunWarning", t.RunWarning);
    v("Duration", t.Duration);
    v("ProfileIndex", t.ProfileIndex);
    v("HasAudio", t.HasAudio);
    v("HasVideo", t.HasVideo);
    v("SourceWidth", t.SourceWidth);
    v("SourceHeight", t.SourceHeight);
    v("SourceSampleRate", t.SourceSampleRate);
    v("SourceChannels", t.SourceChannels);
    v("Variant", t.Variant);
    v("Extension", t.Extension);
    v("Width", t.Width);
    v("Height", t.Height);
    v("AspectRatio", t.AspectRatio);
    v("Video_Bitrate", t.Video_Bitrate);
    v("Frame_Rate", t.Frame_Rate);
    v("Sample_Rate", t.Sample_Rate);
    v("Audio_Bitrate", t.Audio_Bitrate);
    v("Channels", t.Channels);
    v("Interpolation", t.Interpolation);
    v("ResizeStyle", t.ResizeStyle);
    v("Zoom", t.Zoom);
    v("AudioEncoder", t.AudioEncoder);
    v("VideoEncoder", t.VideoEncoder);
    v("Norm", t.Norm);
    v("Volume", t.Volume);
    v("Formate", t.Formate);
    v("EffectOn", t.EffectOn);
    v("EffectWholeFrame", t.EffectWholeFrame);
    v("EffectScaleX", t.EffectScaleX);
    v("EffectScaleY", t.EffectScaleY);
    v("EffectLeft", t.EffectLeft);
    v("EffectTop", t.EffectTop);
    v("EffectRight", t.EffectRight);
    v("EffectBottom", t.EffectBottom);
    v("EffectBandLeft", t.EffectBandLeft);
    v("EffectBandTop", t.EffectBandTop);
    v("EffectBandRight", t.EffectBandRight);
    v("EffectBandBottom", t.EffectBandBottom);
    v("Brightness", t.Brightness);
    v("Mosaic", t.Mosaic);
    v("Contrast", t.Contrast);
    v("Saturation", t.Saturation);
    v("Blur", t.Blur);
    v("Sharpen", t.Sharpen);
    v("Emboss", t.Emboss);
    v("Noise", t.Noise);
    v("OldFilm", t.OldFilm);
    v("Red", t.Red);
    v("Green", t.Green);
    v("Blue", t.Blue);
    v("Merged", t.Merged);
    v("ClipOn", t.ClipOn);
    v("ClipStart", t.ClipStart);
    v("ClipEnd", t.ClipEnd);
    v("CropOn", t.CropOn);
    v("CropViewLeft", t.CropViewLeft);
    v("CropViewRight", t.CropViewRight);
    v("CropViewTop", t.CropViewTop);
    v("CropViewBottom", t.CropViewBottom);
    v("CropBandLeft", t.CropBandLeft);
    v("CropBandRight", t.CropBandRight);
    v("CropBandTop", t.CropBandTop);
    v("CropBandBottom", t.CropBandBottom);
    v("CropScaleX", t.CropScaleX);
    v("CropScaleY", t.CropScaleY);
    v("CropLeft", t.CropLeft);
    v("CropRight", t.CropRight);
    v("CropTop", t.CropTop);
    v("CropBottom", t.CropBottom);
}
