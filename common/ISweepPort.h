#pragma once
// What a sweep asks of its socket and of time: the announcer's socket (CSweepSocket), or a
// test's stand-in with a clock of its own.

#include "Packet.h"

#include <chrono>
#include <netinet/in.h>

class ISweepPort {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ISweepPort() = default;

    virtual Clock::time_point Now() const = 0;
    // One datagram to the destination (out of the interface, when ifindex is non-zero):
    // 0 when it went, else the error number.
    virtual int Send(const Packet &datagram, const sockaddr_in &to, unsigned ifindex) = 0;
    // Returns when a send may find room in the socket, at the deadline, or once
    // interrupted (Clock::time_point::max(): no deadline).
    virtual void WaitForRoom(Clock::time_point deadline) = 0;
    // Returns at the given time or once interrupted.
    virtual void WaitUntil(Clock::time_point when) = 0;
    // Ends the present wait and every later one at once; any thread may call it.
    virtual void Interrupt() = 0;
    virtual bool Interrupted() const = 0;
};
