#pragma once
// A sweep's socket and clock for tests: time is virtual and jumps to whatever a wait asks
// for, so passes of minutes run at once; whether the buffer has room is scripted. A wait
// that could never end (no room ever, or until the end of time) blocks for real until
// Interrupt, as the announcer's thread would.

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
    struct Sent {
        Clock::time_point at;
        uint32_t to; // host byte order
        unsigned ifindex;
        Packet datagram;
    };
    static constexpr Clock::time_point NEVER = Clock::time_point::max();

    // From when the buffer has room, given how many datagrams went so far and the time.
    std::function<Clock::time_point(size_t sent, Clock::time_point now)> roomAt =
        [](size_t, Clock::time_point now) { return now; };
    // Told on the caller's thread when interrupted.
    std::function<void()> onInterrupt;

    Clock::time_point Now() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    int Send(const Packet& datagram, const sockaddr_in& to, unsigned ifindex) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (roomAt(m_sent.size(), m_now) > m_now)
            return EAGAIN;
        m_sent.push_back({m_now, ntohl(to.sin_addr.s_addr), ifindex, datagram});
        return 0;
    }
    void WaitForRoom(Clock::time_point deadline) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Advance(lock, std::min(deadline, roomAt(m_sent.size(), m_now)));
    }
    void WaitUntil(Clock::time_point when) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Advance(lock, when);
    }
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

    // Safe once the pass has ended or while it blocks.
    std::vector<Sent> SentSoFar() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    // True while a wait blocks for real.
    bool Blocked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocked;
    }
    static Clock::time_point Start() { return Clock::time_point(std::chrono::hours(1)); }

private:
    void Advance(std::unique_lock<std::mutex>& lock, Clock::time_point until)
    {
        if (m_interrupted)
            return;
        if (until != NEVER) {
            m_now = std::max(m_now, until);
            return;
        }
        m_blocked = true;
        m_wake.wait(lock, [this] { return m_interrupted; });
        m_blocked = false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Clock::time_point m_now = Start();
    std::vector<Sent> m_sent;
    bool m_interrupted = false;
    bool m_blocked = false;
};
