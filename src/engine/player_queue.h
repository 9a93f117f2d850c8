// The player's packet queue between the demux thread and one decode thread.
#pragma once

#include "av_util.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace trelvane::player {

struct QueueItem
{
    enum Kind { Packet, Flush, Eof };
    Kind kind = Packet;
    int serial = 0; // the seek generation the demux thread read the packet in
    av::PacketPtr packet; // Packet only
};

class PacketQueue
{
public:
    void Push(QueueItem item)
    {
        {
            std::lock_guard lock(m_mutex);
            if (item.packet)
                m_bytes += static_cast<size_t>(item.packet->size);
            m_items.push_back(std::move(item));
        }
        m_cond.notify_one();
    }

    // Waits up to timeout for an item; false when none arrived.
    bool Pop(QueueItem &out, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_cond.wait_for(lock, timeout, [this] { return !m_items.empty() || m_woken; })) {
            return false;
        }
        m_woken = false;
        if (m_items.empty())
            return false;
        out = std::move(m_items.front());
        m_items.pop_front();
        if (out.packet)
            m_bytes -= static_cast<size_t>(out.packet->size);
        return true;
    }

    // Makes a waiting Pop return at once.
    void Wake()
    {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_cond.notify_all();
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_items.clear();
        m_bytes = 0;
    }

    size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    size_t Bytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<QueueItem> m_items; // guarded by m_mutex
    size_t m_bytes = 0; // guarded by m_mutex
    bool m_woken = false; // guarded by m_mutex
};

} // namespace trelvane::player
