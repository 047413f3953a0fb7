#include "CPacedPass.h"

#include "CLanSweep.h"

#include <cerrno>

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
        bool waited = false;
        for (;;) {
            if (port.Interrupted()) {
                stats.interrupted = true;
                return stats;
            }
            const int err = port.Send(datagram, to, 0);
            if (err == 0) {
                ++stats.sent;
                break;
            }
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS) {
                ++stats.failed;
                break;
            }
            if (!waited) {
                waited = true;
                ++stats.waits;
            }
            // Short of memory or of neighbour entries: a moment later there may be room.
            if (err == ENOBUFS)
                port.WaitUntil(port.Now() + std::chrono::milliseconds(1));
            else
                port.WaitForRoom(Clock::time_point::max());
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
