// Splits the rows of a picture between a few threads. A splitter with one thread runs every
// call on the caller's thread. The calling thread always takes a share of the rows itself.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace effects {

class RowSplitter
{
public:
    // threads: how many threads share the rows, the caller included; 0 takes the number of
    // processors (at most 8).
    explicit RowSplitter(int threads = 1);
    ~RowSplitter();
    RowSplitter(const RowSplitter &) = delete;
    RowSplitter &operator=(const RowSplitter &) = delete;

    int Threads() const { return int(m_workers.size()) + 1; }

    // Calls fn(firstRow, endRow) for consecutive bands covering 0..rows-1 and returns when all
    // have run. Bands have at least minRows rows, so small pictures stay on one thread. Calls
    // do not nest: fn must not use this splitter.
    void For(int rows, const std::function<void(int, int)> &fn, int minRows = 32);

private:
    void WorkerLoop();
    bool RunOneBand(); // false when no band was left; called with m_mutex not held

    std::vector<std::thread> m_workers;
    std::mutex m_mutex; // guards every field below
    std::condition_variable m_wake; // workers wait here for a job
    std::condition_variable m_done; // the caller waits here for the last band
    const std::function<void(int, int)> *m_fn = nullptr;
    int m_rows = 0;
    int m_bandRows = 0;
    int m_nextBand = 0;
    int m_bands = 0;
    int m_finished = 0;
    unsigned m_generation = 0;
    bool m_quit = false;
};

} // namespace effects
