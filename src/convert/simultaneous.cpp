#include "simultaneous.h"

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
    // Frame- or tile-threaded encoders of this FFmpeg build and the hardware encoders (which
    // work beside the CPU anyway).
    static const char *const threaded[] = { "libx264", "libx264rgb", "libx265", "libvpx",
                                            "libvpx-vp9", "libaom-av1", "libsvtav1", "librav1e",
                                            "libopenh264" };
    for (const char *name : threaded)
        if (encoder == name)
            return true;
    for (const char *suffix : { "_nvenc", "_vaapi", "_qsv", "_v4l2m2m", "_amf" })
        if (encoder.size() > std::char_traits<char>::length(suffix)
            && encoder.ends_with(suffix))
            return true;
    return false;
}

std::string VideoEncoderOf(const std::vector<std::string> &args)
{
    std::string encoder;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-c:v" || args[i] == "-vcodec" || args[i] == "-codec:v")
            encoder = args[i + 1];
    if (encoder == "copy")
        return {};
    for (const std::string &a : args)
        if (a == "-vn")
            return {};
    return encoder;
}

int AutomaticCount(const std::vector<std::string> &videoEncoders, int cores)
{
    cores = std::clamp(cores, 1, kMaxTasks);
    const int tasks = std::max<int>(1, int(videoEncoders.size()));
    const bool threaded
        = std::any_of(videoEncoders.begin(), videoEncoders.end(), [](const std::string &e) {
              return ThreadsItself(e);
          });
    const int n = threaded ? std::min(kThreadedEncoderTasks, cores) : cores;
    return std::clamp(n, 1, tasks);
}

int ResolveCount(int stored, const std::vector<std::string> &videoEncoders, int cores)
{
    cores = std::clamp(cores, 1, kMaxTasks);
    if (stored == kAutomatic)
        return AutomaticCount(videoEncoders, cores);
    if (stored < 1)
        return 1;
    return std::min(stored, cores);
}

QStringList Items(int cores)
{
    QStringList items { QStringLiteral("Automatic") };
    for (int i = 1; i <= std::clamp(cores, 1, kMaxTasks); ++i)
        items << QString::number(i);
    return items;
}

} // namespace Simultaneous
