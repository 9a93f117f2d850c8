/*
 * Maps between playback positions and slider values by 64-bit integer division, and sizes the
 * played-part bar.
 */
#include "preview/previewrules.h"

#include <cmath>

namespace preview {

int SliderValue(qint64 position, qint64 duration, int sliderMax)
{
    if (duration <= 0 || sliderMax <= 0)
        return 0;
    return static_cast<int>(static_cast<qint64>(sliderMax) * position / duration);
}

qint64 SliderTime(int value, qint64 duration, int sliderMax)
{
    if (sliderMax <= 0)
        return 0;
    return duration * value / sliderMax;
}

int PlayedBarWidth(int value)
{
    // Shrinks the value by 11% and rounds: 100 gives 89.
    return static_cast<int>(std::nearbyint(value - value * 0.11));
}

} // namespace preview
