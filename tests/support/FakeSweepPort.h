#pragma once
// A sweep's socket and clock for tests. Time is virtual and jumps to whatever a wait asks
// for, so a pass of minutes runs at once; when the buffer has room is scripted. A wait
// that could never end blocks for real until Interrupt, as on the announcer's thread.

#include "ISweepPort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class FakeSweepPort : public ISweepPort {
public:
    static constexpr Clock::time_point START{std::chrono::hours(1)};
    static constexpr Clock::time_point NEVER = Clock::time_point::max();
    struct Sent {
        Clock::time_point at;
        uint32_t to; // host byte order
        unsigned ifindex;
        Packet datagram;
    };

    // From when the buffer has room, given how many datagrams went so far and the time.
    std::function<Clock::time_point(size_t, Clock::time_point)> roomAt =
        [](size_t, Clock::time_point now) { return now; };
    std::function<void()> onInterrupt; // on the interrupting thread
    // Read it once the pass has ended, or once Blocked().
    std::vector<Sent> sent;

    Clock::time_point Now() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    int Send(const Packet& datagram, const sockaddr_in& to, unsigned ifindex) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (roomAt(sent.size(), m_now) > m_now)
            return EAGAIN;
        sent.push_back({m_now, ntohl(to.sin_addr.s_addr), ifindex, datagram});
        return 0;
    }
    void WaitForRoom(Clock::time_point deadline) override
    {
        Advance([&] { return std::min(deadline, roomAt(sent.size(), m_now)); });
    }
    void WaitUntil(Clock::time_point when) override { Advance([&] { return when; }); }
    void Interrupt() override
    {
        if (onInterrupt)
            onInterrupt();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        m_wake.notify_all();
    }
    bool Interrupted() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_interrupted;
    }
    bool Blocked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocked;
    }

private:
    void Advance(const std::function<Clock::time_point()>& until)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const Clock::time_point to = until();
        if (to != NEVER) {
            m_now = std::max(m_now, to);
            return;
        }
        m_blocked = true;
        m_wake.wait(lock, [this] { return m_interrupted; });
        m_blocked = false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Clock::time_point m_now = START;
    bool m_interrupted = false;
    bool m_blocked = false;
};
