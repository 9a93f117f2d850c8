// The rules of a conversion run that need no window: the clip line, the gauges, the times of
// the progress dialog, the tray hint and picture, the preview placement and the dispatch of the
// action chosen for the end of a run.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class DesktopActions;

namespace RunRules {

// Rounds to the nearest integer, halves to even (2.5 -> 2, 3.5 -> 4).
int64_t Nearest(double value);

// Shortens a line to at most 65 characters: while it is longer than 63, the folder nearest the
// file name is replaced by ".." (the previous pass's marker goes first), so the start of the
// path and the file name stay. Folders end at "/" (from the path's first "/" on) or "\". A line
// still too long loses text before its file name, which stays whole with its extension (a
// name that alone is too long keeps its end); a line without any path is cut to 63 + "..".
QString ShortClipText(const QString &text);

// Shortens a line to at most max characters by taking characters out of its middle and putting
// "…" in their place, so that it cannot be read as a path to another folder. The file name at
// the end stays whole while the line can hold it beside the text before the path.
QString ElideMiddle(const QString &text, int max = 65);

// "Current Clip [i+1/n]: <file>", shortened in the middle (ElideMiddle).
QString ClipLine(int taskIndex, int taskCount, const QString &outputFile);

// Percentage of the current engine task; none when the total time is not positive.
std::optional<int> CurrentPercent(int64_t convertedTime, int64_t totalTime);

// Percentage of the whole run when engine task `taskIndex` of `taskCount` is at `percent`.
int TotalPercent(int percent, int taskIndex, int taskCount);

// Percentage of the whole run when `endedCount` engine tasks of `taskCount` have ended and
// the running ones stand at `runningPercentSum` percent together. With one task at a time
// (the running one being task `endedCount`) it is TotalPercent.
int RunTotalPercent(int endedCount, int runningPercentSum, int taskCount);

// What a progress report does to the "Cancel" button.
enum class CancelState { Disable, Enable, Keep };
CancelState CancelStateFor(int percent); // < 1 disable, 1..89 enable, >= 90 keep

// A microsecond count as "hh:mm:ss" (hours unlimited).
QString HoursText(int64_t us);

// The remaining-time estimate after a timer tick: `gaugeMax - gaugeValue` left, `elapsed`
// microseconds spent. Nothing left keeps the previous estimate; no progress yet (value 0)
// gives no estimate.
std::optional<int64_t>
RemainingEstimate(int gaugeMax, int gaugeValue, int64_t elapsed, std::optional<int64_t> previous);
// "??:??:??" without an estimate or with a negative one, else HoursText.
QString RemainingText(std::optional<int64_t> estimate);

// The waiting animation runs until the first progress report writes "<n> %" into the gauge.
bool WaitingAnimationRuns(const QString &currentGaugeText);
struct WaitingStep
{
    QString text; // "Converting" + ".", "..", "..." or nothing for counter 1..4
    int nextCounter; // 1..4, after 4 back to 1
    int nextGaugeValue; // +1, and from 99 or more back to 1
};
WaitingStep NextWaitingStep(int counter, int gaugeValue);

// The tray icon's hint during a run (lines separated by "\r").
QString TrayHint(const QString &clipLine,
                 const QString &elapsedText,
                 const QString &remainingText,
                 int totalPercent);
// Which of the eleven tray pictures (0..10) shows a total percentage.
int TrayPicture(int totalPercent);

// Where a frame of `frame` size is drawn in a box of `box` size: fitted with its aspect kept
// and centred. None for an empty frame or box.
std::optional<QRect> PreviewRect(QSize box, QSize frame);

// Opens where the last output went: the file selected in a file manager when it exists,
// else the output folder.
void OpenDestination(const QString &lastOutputFile,
                     const QString &outputDir,
                     DesktopActions &desktop);

// Carries out the after-completion action `index` (0..5, Preferences::AfterDone).
// `pressFinish` presses the progress dialog's state button (showing "Finish": it closes the
// dialog); it is called for the two "Exit" actions before anything else.
void AfterDoneAction(int index,
                     const QString &lastOutputFile,
                     const QString &outputDir,
                     DesktopActions &desktop,
                     const std::function<void()> &pressFinish);

} // namespace RunRules
