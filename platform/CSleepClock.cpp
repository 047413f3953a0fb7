/*
 * Tells from two clocks whether a suspend or a process stall fell between the previous reading and
 * this one.
 */
#include "CSleepClock.h"

#include <ctime>

namespace {
int64_t Ms(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

ClockReading CSleepClock::Now() { return {Ms(CLOCK_BOOTTIME), Ms(CLOCK_MONOTONIC)}; }

void CSleepClock::Reset(const ClockReading& now)
{
    m_last = now;
    m_bStarted = true;
}

bool CSleepClock::Missed(const ClockReading& now)
{
    if (!m_bStarted) {
        Reset(now);
        return false;
    }
    // The boot-minus-monotonic gap grows only while suspended: gaps of 500 ms then 3500 ms mean a
    // 3000 ms sleep.
    const int64_t suspended =
        (now.boottimeMs - now.monotonicMs) - (m_last.boottimeMs - m_last.monotonicMs);
    const int64_t sinceLast = now.monotonicMs - m_last.monotonicMs;
    m_last = now;
    return suspended >= kSuspendMs || sinceLast >= kStallMs;
}
