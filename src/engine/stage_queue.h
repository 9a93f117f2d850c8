// The bounded queue between two stages of a conversion (see the map in convert_job.cpp).
//
// Items are moved in and out, never copied, so a queue of items that own their frames
// (av::FramePtr) frees whatever it still holds when it is closed or destroyed: no stage frees
// a frame by hand. Both ends sleep on condition variables and wake at once when there is
// room, an item, or the queue is closed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace trelvane::conv {

template<typename T>
class StageQueue
{
public:
    explicit StageQueue(size_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1)
    {
    }
    StageQueue(const StageQueue &) = delete;
    StageQueue &operator=(const StageQueue &) = delete;

    // Waits for room, then appends the item. False when the queue is closed: the item is
    // dropped (and with it any frame it owns).
    bool Push(T item)
    {
        {
            std::unique_lock lock(m_mutex);
            m_space.wait(lock, [this] { return m_items.size() < m_capacity || m_closed; });
            if (m_closed)
                return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // Waits for an item and takes it; nothing once the queue is closed.
    std::optional<T> Pop()
    {
        std::optional<T> item;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return !m_items.empty() || m_closed; });
            if (m_closed)
                return item;
            item.emplace(std::move(m_items.front()));
            m_items.pop_front();
        }
        m_space.notify_one();
        return item;
    }

    // Ends the queue for both sides: waiting calls return at once, later ones fail, and what
    // was queued is dropped.
    void Close()
    {
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_items);
        }
        m_ready.notify_all();
        m_space.notify_all();
    }

    bool Closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    size_t Capacity() const { return m_capacity; }

private:
    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<T> m_items; // guarded by m_mutex
    bool m_closed = false; // guarded by m_mutex
};

} // namespace trelvane::conv
