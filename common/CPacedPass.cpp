#include "CPacedPass.h"

#include "CLanSweep.h"

CPacedPass::CPacedPass(const std::vector<uint32_t> &order) {
    m_to.reserve(order.size());
    for (uint32_t a : order)
        m_to.push_back(AnnouncementDestination(a));
}

PacedStats CPacedPass::Run(ISweepPort &port, const Packet &datagram,
                           ISweepPort::Clock::time_point start, double perSecond) const {
    using Clock = ISweepPort::Clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / perSecond));
    PacedStats stats;
    Clock::time_point due = start;
    for (const sockaddr_in &to : m_to) {
        port.WaitUntil(due);
        // No deadline: only an interruption ends the waiting.
        switch (SendWaiting(port, datagram, to, 0, Clock::time_point::max(), stats.waits)) {
        case SendOutcome::Sent:
            ++stats.sent;
            break;
        case SendOutcome::Refused:
            ++stats.failed;
            break;
        case SendOutcome::OutOfTime:
            stats.interrupted = true;
            return stats;
        }
        // Behind the schedule (it waited for room, or was not scheduled in time): the
        // pace goes on from now rather than hurrying to catch up.
        due += period;
        const Clock::time_point now = port.Now();
        if (due < now)
            due = now + period;
    }
    stats.interrupted = port.Interrupted();
    return stats;
}
