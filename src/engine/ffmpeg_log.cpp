#include "ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace trelvane::conv {
namespace {

thread_local LogCounter *t_counter = nullptr;

// The counter of a message: the thread's, else the one its decoder carries (a decoder's own
// worker threads log with a copy of the context, which keeps the opaque pointer).
LogCounter *CounterOf(void *avcl)
{
    if (t_counter)
        return t_counter;
    if (!avcl)
        return nullptr;
    const AVClass *cls = *static_cast<const AVClass *const *>(avcl);
    if (!cls || !cls->class_name || std::strcmp(cls->class_name, "AVCodecContext") != 0)
        return nullptr;
    auto *counter = static_cast<LogCounter *>(static_cast<AVCodecContext *>(avcl)->opaque);
    return counter && counter->IsCounter() ? counter : nullptr;
}

void Callback(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level > av_log_get_level())
        return;
    static const bool print = [] {
        const char *v = std::getenv("TRELVANE_FFMPEG_LOG");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    if (print) {
        av_log_default_callback(avcl, level, fmt, vl);
        // counted as well, below
    }
    // One message may come in several calls; the one that ends the line counts.
    const size_t n = fmt ? std::strlen(fmt) : 0;
    if (n == 0 || fmt[n - 1] != '\n')
        return;
    if (LogCounter *c = CounterOf(avcl))
        c->Add();
}

} // namespace

void LogCounter::Attach(AVCodecContext *decoder)
{
    if (decoder)
        decoder->opaque = this;
}

CountLogOnThisThread::CountLogOnThisThread(LogCounter *counter)
    : m_previous(t_counter)
{
    t_counter = counter;
}

CountLogOnThisThread::~CountLogOnThisThread()
{
    t_counter = m_previous;
}

void InstallLogCallback()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(Callback); });
}

} // namespace trelvane::conv
