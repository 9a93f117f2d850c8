// The FFmpeg libraries' own messages ("[h263 @ 0x...] Error at MB: 86"). They never go to the
// terminal: a conversion counts the ones about its work and reports the count with its end,
// as it reports damaged frames. TRELVANE_FFMPEG_LOG=1 in the environment prints them as the
// libraries would (for debugging).
#pragma once

#include <atomic>

struct AVCodecContext;

namespace trelvane::conv {

// Where the messages about one conversion are counted.
class LogCounter
{
public:
    int Count() const { return m_count.load(); }
    void Add() { m_count.fetch_add(1); }
    // Messages from this decoder's own threads count here too (set before it is opened).
    void Attach(AVCodecContext *decoder);
    bool IsCounter() const { return m_magic == kMagic; }

private:
    static constexpr unsigned kMagic = 0x54524C47; // tells a counter from other opaque data
    unsigned m_magic = kMagic;
    std::atomic<int> m_count { 0 };
};

// While it lives, messages logged on this thread count for the given counter.
class CountLogOnThisThread
{
public:
    explicit CountLogOnThisThread(LogCounter *counter);
    ~CountLogOnThisThread();
    CountLogOnThisThread(const CountLogOnThisThread &) = delete;
    CountLogOnThisThread &operator=(const CountLogOnThisThread &) = delete;

private:
    LogCounter *m_previous;
};

// Routes the libraries' messages through the counting callback; once per process.
void InstallLogCallback();

} // namespace trelvane::conv
