// The preview player's arithmetic: slider positions, the played-part bar, seek times.
#pragma once

#include <QtGlobal>

namespace preview {

constexpr int kSliderMax = 270; // the main window's position slider

// Slider value for a position: max * position div duration (64-bit); 0 when duration <= 0.
int SliderValue(qint64 position, qint64 duration, int sliderMax = kSliderMax);
// The time a slider value stands for: duration * value div max (64-bit).
qint64 SliderTime(int value, qint64 duration, int sliderMax = kSliderMax);
// Width of the main window's played-part bar: round(value - value * 0.11).
int PlayedBarWidth(int value);

} // namespace preview
