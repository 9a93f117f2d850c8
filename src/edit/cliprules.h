// The clip dialog's rules: the 399-position track, its markers and the "Clip" node lines.
#pragma once

#include <QString>
#include <QStringList>

namespace clip {

constexpr int kTrackOrigin = 22; // a marker's left coordinate at position 0
constexpr int kTrackSteps = 399; // positions 0..399
constexpr int kMinGap = 7; // the start marker stays this far left of the end marker
constexpr int kSliderMax = 406; // the dialog's position slider

// Microseconds per track position: round(duration / 399).
qint64 Step(qint64 duration);
// The time of a track position: position * step.
qint64 TimeOfPosition(int position, qint64 step);
// The position of a time: round(t / (duration / 399)), ties to even; 0 without a duration.
int PositionOfTime(qint64 time, qint64 duration);

inline int LeftOfPosition(int position)
{
    return kTrackOrigin + position;
}
inline int PositionOfLeft(int left)
{
    return left - kTrackOrigin;
}

// Dragging: the new left coordinate of a marker moved by dx pixels.
int DragStartMarker(int startLeft, int endLeft, int dx);
int DragEndMarker(int startLeft, int endLeft, int dx);

// The range bar between the markers: left = start + 6, width = end - start - 5.
struct Bar
{
    int left, width;
};
Bar RangeBar(int startLeft, int endLeft);

// The end marker's left when a stored clip is shown: 6 pixels further right when the mapped
// place would be less than 6 pixels right of the start marker.
int StoredEndLeft(int startLeft, int endPosition);

// The play-selection button after a marker change (startMoved: the start marker moved).
bool PlaySelectionEnabled(bool current, bool startMoved, int startPosition, int endPosition);

// The dialog's played-part bar: round(v - 0.075 * v).
int PlayedBarWidth(int value);

// The three lines under a task's "Clip" node.
QStringList NodeLines(qint64 start, qint64 end);

} // namespace clip
