/*
 * Runs a row-range function in bands, spread over a fixed pool of worker threads plus the calling
 * thread. For publishes one job under m_mutex: the function pointer, band height and count, reset
 * counters and a bumped generation. It then wakes the workers and claims bands itself through
 * RunOneBand, like every worker. The caller waits on m_done until the last band finishes, then
 * clears m_fn. The generation lets a woken worker tell a new job from one it has already drained.
 */
#include "row_split.h"

#include <algorithm>

namespace effects {

RowSplitter::RowSplitter(int threads)
{
    if (threads <= 0)
        threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    // Starts at 1 because the caller is the remaining thread.
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { WorkerLoop(); });
}

RowSplitter::~RowSplitter()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so a worker between its predicate check and its wait cannot miss the
        // wake-up.
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

bool RowSplitter::RunOneBand()
{
    int band;
    const std::function<void(int, int)> *fn;
    int first, end;
    {
        std::lock_guard lock(m_mutex);
        if (!m_fn || m_nextBand >= m_bands)
            return false;
        band = m_nextBand++;
        fn = m_fn;
        first = band * m_bandRows;
        // The last band is clipped to m_rows: 100 rows with 13-row bands gives band 7 rows
        // 91..100.
        end = std::min(m_rows, first + m_bandRows);
    }
    (*fn)(first, end);
    {
        std::lock_guard lock(m_mutex);
        if (++m_finished == m_bands)
            m_done.notify_all();
    }
    return true;
}

void RowSplitter::WorkerLoop()
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || (m_fn && m_generation != seen); });
            if (m_quit)
                return;
            seen = m_generation;
        }
        while (RunOneBand()) {
        }
    }
}

void RowSplitter::For(int rows, const std::function<void(int, int)> &fn, int minRows)
{
    if (rows <= 0)
        return;
    minRows = std::max(minRows, 1);
    const int threads = Threads();
    // Worked: 100 rows, minRows 32, 4 threads: ceil(100/32) = 4 bands; doubling gives 8, capped
    // back at 4.
    int bands = std::min(threads, (rows + minRows - 1) / minRows);
    if (bands <= 1) {
        fn(0, rows);
        return;
    }
    // A few more bands than threads evens out threads that start late.
    bands = std::min(bands * 2, (rows + minRows - 1) / minRows);
    {
        std::lock_guard lock(m_mutex);
        m_fn = &fn;
        m_rows = rows;
        m_bandRows = (rows + bands - 1) / bands;
        // Recomputed from the rounded band height so no band is empty: 9 rows in 4 bands gives
        // m_bandRows 3 and only 3 bands.
        m_bands = (rows + m_bandRows - 1) / m_bandRows;
        m_nextBand = 0;
        m_finished = 0;
        ++m_generation;
    }
    m_wake.notify_all();
    while (RunOneBand()) {
    }
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished == m_bands; });
    m_fn = nullptr;
}

} // namespace effects
