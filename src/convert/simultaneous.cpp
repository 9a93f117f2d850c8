/*
 * Turns the stored preference and the run's video encoders into a number of parallel conversions,
 * clamping the core count to 1..kMaxTasks before any choice is made.
 */
#include "simultaneous.h"

#include "trelvane/codec_table.h"

#include <QStringList>
#include <QThread>

#include <algorithm>

namespace Simultaneous {

int CoreCount()
{
    // Qt counts the cores of this process's affinity mask on Linux.
    return std::max(1, QThread::idealThreadCount());
}

bool ThreadsItself(const std::string &encoder)
{
    return trelvane::codecs::ThreadsItself(encoder);
}

int AutomaticCount(const std::vector<std::string> &videoEncoders, int cores)
{
    cores = std::clamp(cores, 1, kMaxTasks);
    const int tasks = std::max<int>(1, int(videoEncoders.size()));
    const bool threaded
        = std::any_of(videoEncoders.begin(), videoEncoders.end(), [](const std::string &e) {
              return ThreadsItself(e);
          });
    // E.g. 8 cores, three tasks, one using a self-threading encoder: min(2, 8) = 2, clamped to
    // 1..3 gives 2; with no such encoder 8 is clamped to 3.
    const int n = threaded ? std::min(kThreadedEncoderTasks, cores) : cores;
    return std::clamp(n, 1, tasks);
}

int ResolveCount(int stored, const std::vector<std::string> &videoEncoders, int cores)
{
    cores = std::clamp(cores, 1, kMaxTasks);
    if (stored == kAutomatic)
        return AutomaticCount(videoEncoders, cores);
    // kAutomatic is 0, so only negative values reach this line.
    if (stored < 1)
        return 1;
    return std::min(stored, cores);
}

QStringList Items(int cores)
{
    QStringList items { QStringLiteral("Automatic") };
    // Automatic is item 0, so each item's index equals its stored value.
    for (int i = 1; i <= std::clamp(cores, 1, kMaxTasks); ++i)
        items << QString::number(i);
    return items;
}

} // namespace Simultaneous
