#pragma once
// Notices time in which this process did not run, from readings that a periodic timer
// takes: a sleep of the machine (CLOCK_BOOTTIME counts the time suspended, CLOCK_MONOTONIC
// does not) or a long stall of the process itself (stopped with SIGSTOP, a frozen cgroup,
// a paused virtual machine), which shows only as a tick that comes far too late.

#include <cstdint>

struct ClockReading {
    int64_t boottimeMs = 0;
    int64_t monotonicMs = 0;
};

class CSleepClock {
public:
    // Nothing but a suspend moves the two clocks apart, so a second of it is a sleep (the
    // shortest suspend and resume takes longer), never a busy process.
    static constexpr int64_t kSuspendMs = 1000;
    // The window's thread never runs one handler for long (bursts are read in slices, boxes
    // run nested loops), so even a slow, loaded machine delays a tick by a few seconds;
    // twelve seconds between ticks of two is a process that was not running at all.
    static constexpr int64_t kStallMs = 12000;

    static ClockReading Now();

    // Starts afresh from this reading.
    void Reset(const ClockReading& now);
    // True when the machine slept or the process stood still since the last reading.
    bool Missed(const ClockReading& now);

private:
    ClockReading m_last;
    bool m_bStarted = false;
};
