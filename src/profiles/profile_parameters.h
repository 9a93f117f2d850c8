// The parameter set a profile gives a task: picture size, bit rates, frame and sample rate,
// channels, resizing, encoders, norm and format. Profiles (TFormat), tasks (TTree), the slots of
// "User.ini" and the profile dialog's snapshot all hold it under the same field names; this is
// the one place that lists it.
#pragma once

#include <type_traits>

// Copies every field of the parameter set from `from` into `to`, converting each value to the
// destination's field type. Nothing else of either record is read or written.
template<typename From, typename To>
void CopyProfileParameters(const From &from, To &to)
{
    auto set = [](auto &field, const auto &value) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    set(to.Width, from.Width);
    set(to.Height, from.Height);
    set(to.Video_Bitrate, from.Video_Bitrate);
    set(to.Frame_Rate, from.Frame_Rate);
    set(to.Sample_Rate, from.Sample_Rate);
    set(to.Audio_Bitrate, from.Audio_Bitrate);
    set(to.Channels, from.Channels);
    set(to.Interpolation, from.Interpolation);
    set(to.ResizeStyle, from.ResizeStyle);
    set(to.Zoom, from.Zoom);
    set(to.AudioEncoder, from.AudioEncoder);
    set(to.VideoEncoder, from.VideoEncoder);
    set(to.Norm, from.Norm);
    set(to.Formate, from.Formate);
}
