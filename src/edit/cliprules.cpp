/*
 * Pure functions that map between microsecond times, track positions 0..399 and marker left
 * coordinates, and that keep the markers apart while they are dragged. They also give the range
 * bar geometry and the node text.
 */
#include "edit/cliprules.h"

#include "trelvane/timetext.h"

#include <cmath>

namespace clip {

qint64 Step(qint64 duration)
{
    // For a duration of 10000000 us, 10000000 / 399 ≈ 25062.66, which rounds to 25063.
    return static_cast<qint64>(std::nearbyint(static_cast<double>(duration) / kTrackSteps));
}

qint64 TimeOfPosition(int position, qint64 step)
{
    return static_cast<qint64>(position) * step;
}

int PositionOfTime(qint64 time, qint64 duration)
{
    // A duration of zero or less would divide by zero.
    if (duration <= 0)
        return 0;
    // The division uses the unrounded step, so TimeOfPosition of the result can differ slightly
    // from time.
    return static_cast<int>(
        std::nearbyint(static_cast<double>(time) / (static_cast<double>(duration) / kTrackSteps)));
}

int DragStartMarker(int startLeft, int endLeft, int dx)
{
    const int candidate = startLeft + dx;
    // The marker moves only if it stays at 22 or more and was more than 6 pixels left of the end
    // marker. With start 100 and end 105 it does not move and is reset to 98.
    if (candidate > kTrackOrigin - 1 && startLeft < endLeft - 6)
        startLeft = candidate;
    if (startLeft >= endLeft - 6)
        startLeft = endLeft - kMinGap;
    return startLeft;
}

int DragEndMarker(int startLeft, int endLeft, int dx)
{
    const int candidate = endLeft + dx;
    // The end marker accepts a candidate of at most 421 (22 + 399), and only while it is more than
    // 6 pixels right of the start marker; otherwise it ends up at start + 7.
    if (candidate < kTrackOrigin + kTrackSteps + 1 && endLeft > startLeft + 6)
        endLeft = candidate;
    if (endLeft <= startLeft + 6)
        endLeft = startLeft + kMinGap;
    return endLeft;
}

Bar RangeBar(int startLeft, int endLeft)
{
    // For start 30 and end 100, the bar has left 36 and width 65.
    return { startLeft + 6, endLeft - startLeft - 5 };
}

int StoredEndLeft(int startLeft, int endPosition)
{
    const int left = LeftOfPosition(endPosition);
    // For start 100 and end position 80, the mapped left is 102, which is only 2 pixels away, so
    // 108 is returned.
    return left - startLeft < 6 ? left + 6 : left;
}

bool PlaySelectionEnabled(bool current, bool startMoved, int startPosition, int endPosition)
{
    // A full range disables the button. A marker moved off its edge enables it; otherwise the
    // current state is kept.
    if (startPosition == 0 && endPosition == kTrackSteps)
        return false;
    if (startMoved && startPosition > 0)
        return true;
    if (!startMoved && endPosition < kTrackSteps)
        return true;
    return current;
}

int PlayedBarWidth(int value)
{
    // For a value of 200 the width is 185.
    return static_cast<int>(std::nearbyint(value - 0.075 * value));
}

QStringList NodeLines(qint64 start, qint64 end)
{
    auto t = [](qint64 us) { return QString::fromStdString(trelvane::TimeText(us)); };
    return { QStringLiteral("StartTime = ") + t(start),
             QStringLiteral("EndTime   = ") + t(end),
             QStringLiteral("TotalTime = ") + t(end - start) };
}

} // namespace clip
