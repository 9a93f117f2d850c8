#include "run_rules.h"

#include "power.h"

#include <QFileInfo>

#include <cmath>

namespace RunRules {

namespace {

constexpr int kClipTextMax = 63;
const QChar kDot = QLatin1Char('.');

// Where a Linux path in a line starts: its first "/" at the start of the line or after a blank.
// A "/" before it (the "[1/3]" of "Current Clip [1/3]: /home/...") is no folder separator.
int PathStart(const QString &text)
{
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('/') && (i == 0 || text[i - 1].isSpace()))
            return i;
    return int(text.size());
}

// Folder separators: "/" of Linux paths (from the path's start on) and "\\" of paths written
// the Windows way.
bool IsSep(const QString &text, int i, int from)
{
    return text[i] == QLatin1Char('\\') || (i >= from && text[i] == QLatin1Char('/'));
}

// Where the previous pass left its ".." folder: a separator followed by "..", counted from 0.
int MarkerAt(const QString &text, int from)
{
    for (int i = 0; i + 2 < text.size(); ++i)
        if (IsSep(text, i, from) && text[i + 1] == kDot && text[i + 2] == kDot)
            return i;
    return -1;
}

// One pass of the folder removal. False when no separator pair is left.
bool ReplaceLastFolder(QString &text, int from)
{
    int end = -1;
    int i = text.size() - 1;
    for (; i >= 0; --i) {
        if (IsSep(text, i, from) && !(i > 0 && text[i - 1] == kDot)) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return false;
    int start = -1;
    for (i = end - 1; i >= 0; --i) {
        if (IsSep(text, i, from) && !(i + 1 < text.size() && text[i + 1] == kDot)) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return false;
    text.replace(start + 1, end - start - 1, QStringLiteral(".."));
    return true;
}

} // namespace

int64_t Nearest(double value)
{
    return static_cast<int64_t>(std::nearbyint(value)); // the default mode rounds halves to even
}

QString ShortClipText(const QString &text)
{
    QString s = text;
    const int from = PathStart(s); // the prefix before it never changes, so neither does this
    // Every pass removes a folder and the previous marker; the bound only guards against
    // degenerate lines (empty folder names) that would otherwise never get shorter.
    for (int passes = 0; s.size() > kClipTextMax && passes <= text.size(); ++passes) {
        int marker = MarkerAt(s, from);
        if (marker > 2) // first position (counted from 1) greater than 3
            s.remove(marker, 3);
        if (!ReplaceLastFolder(s, from))
            break;
    }
    if (s.size() <= kClipTextMax)
        return s;
    // Still too long: the start is cut rather than the file name, which stays whole with its
    // extension; a name that is itself too long keeps its end (and so its extension). A line
    // without any path is cut at its end.
    int sep = -1;
    for (int i = s.size() - 1; i >= 0 && sep < 0; --i)
        if (IsSep(s, i, from))
            sep = i;
    const QString tail = s.mid(sep); // the separator and the file name
    const int keep = kClipTextMax - int(tail.size());
    if (sep < 0) // no path at all
        return s.left(kClipTextMax) + QStringLiteral("..");
    if (keep >= 8)
        return s.left(keep) + QStringLiteral("..") + tail;
    return s.left(20) + QStringLiteral("..") + s.right(kClipTextMax - 20);
}

QString ElideMiddle(const QString &text, int max)
{
    if (max < 3 || text.size() <= max)
        return text.size() <= max ? text : text.left(max);
    const int budget = max - 1; // one character for the ellipsis
    const int start = PathStart(text);
    int sep = -1;
    for (int i = int(text.size()) - 1; i >= start && sep < 0; --i)
        if (IsSep(text, i, start))
            sep = i;
    // The end kept: half the line, more when the file name needs it, but never so much that
    // the text before the path (or half the line) goes.
    int right = sep >= 0 ? int(text.size()) - sep : 0;
    right = std::max(right, budget / 2);
    right = std::min(right, budget - std::min(start, budget / 2));
    const int left = budget - right;
    return text.left(left) + QChar(0x2026) + text.right(right);
}

QString ClipLine(int taskIndex, int taskCount, const QString &outputFile)
{
    return ElideMiddle(QStringLiteral("Current Clip [%1/%2]: %3")
                             .arg(taskIndex + 1)
                             .arg(taskCount)
                             .arg(outputFile));
}

std::optional<int> CurrentPercent(int64_t convertedTime, int64_t totalTime)
{
    if (totalTime <= 0)
        return std::nullopt;
    return static_cast<int>(
        Nearest(static_cast<double>(convertedTime) / static_cast<double>(totalTime) * 100.0));
}

int TotalPercent(int percent, int taskIndex, int taskCount)
{
    if (taskCount <= 0)
        return percent;
    const double n = taskCount;
    return static_cast<int>(Nearest(percent / n + 100.0 / n * taskIndex));
}

int RunTotalPercent(int endedCount, int runningPercentSum, int taskCount)
{
    if (taskCount <= 0)
        return runningPercentSum;
    const double n = taskCount;
    return static_cast<int>(Nearest(runningPercentSum / n + 100.0 / n * endedCount));
}

CancelState CancelStateFor(int percent)
{
    if (percent < 1)
        return CancelState::Disable;
    if (percent < 90)
        return CancelState::Enable;
    return CancelState::Keep;
}

QString HoursText(int64_t us)
{
    const int64_t h = us / 3600000000LL;
    const int64_t m = (us / 60000000LL) % 60;
    const int64_t s = (us / 1000000LL) % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

std::optional<int64_t>
RemainingEstimate(int gaugeMax, int gaugeValue, int64_t elapsed, std::optional<int64_t> previous)
{
    const int d = gaugeMax - gaugeValue;
    if (d <= 0)
        return previous;
    if (gaugeValue == 0)
        return std::nullopt;
    return Nearest(static_cast<double>(d) / gaugeValue * static_cast<double>(elapsed));
}

QString RemainingText(std::optional<int64_t> estimate)
{
    if (!estimate || *estimate < 0)
        return QStringLiteral("??:??:??");
    return HoursText(*estimate);
}

bool WaitingAnimationRuns(const QString &currentGaugeText)
{
    return currentGaugeText.isEmpty() || currentGaugeText.contains(QLatin1Char('C'));
}

WaitingStep NextWaitingStep(int counter, int gaugeValue)
{
    static const char *const dots[] = { ".", "..", "...", "" };
    const int c = counter >= 1 && counter <= 4 ? counter : 1;
    WaitingStep step;
    step.text = QStringLiteral("Converting") + QLatin1String(dots[c - 1]);
    step.nextCounter = c + 1 > 4 ? 1 : c + 1;
    step.nextGaugeValue = gaugeValue >= 99 ? 1 : gaugeValue + 1;
    return step;
}

QString TrayHint(const QString &clipLine,
                 const QString &elapsedText,
                 const QString &remainingText,
                 int totalPercent)
{
    return clipLine + QStringLiteral("\rElapsed time:") + elapsedText
        + QStringLiteral("\rRemaining time:") + remainingText + QStringLiteral("\r")
        + QString::number(totalPercent) + QStringLiteral(" % Processed");
}

int TrayPicture(int totalPercent)
{
    return qBound(0, totalPercent / 10, 10);
}

std::optional<QRect> PreviewRect(QSize box, QSize frame)
{
    if (frame.width() <= 0 || frame.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    const double a = double(frame.width()) / box.width();
    const double b = double(frame.height()) / box.height();
    if (a >= b) {
        const int c = int(Nearest((box.height() - frame.height() / a) / 2));
        return QRect(0, c, box.width(), box.height() - 2 * c);
    }
    const int c = int(Nearest((box.width() - frame.width() / b) / 2));
    return QRect(c, 0, box.width() - 2 * c, box.height());
}

void OpenDestination(const QString &lastOutputFile,
                     const QString &outputDir,
                     DesktopActions &desktop)
{
    if (!lastOutputFile.isEmpty() && QFileInfo(lastOutputFile).isFile())
        desktop.ShowFileInFolder(lastOutputFile);
    else
        desktop.OpenFolder(outputDir);
}

void AfterDoneAction(int index,
                     const QString &lastOutputFile,
                     const QString &outputDir,
                     DesktopActions &desktop,
                     const std::function<void()> &pressFinish)
{
    switch (index) {
    case 1:
        if (pressFinish)
            pressFinish();
        desktop.ExitProgram();
        break;
    case 2:
        OpenDestination(lastOutputFile, outputDir, desktop);
        break;
    case 3:
        if (pressFinish)
            pressFinish();
        OpenDestination(lastOutputFile, outputDir, desktop);
        desktop.ExitProgram();
        break;
    case 4:
        desktop.Restart();
        break;
    case 5:
        desktop.PowerOff();
        break;
    default:
        break; // "No Action": the dialog stays open showing "Finish"
    }
}

} // namespace RunRules
