#include "CLanSweep.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>

namespace {

using Clock = ISweepPort::Clock;

enum class Outcome { Sent, Refused, OutOfTime };

// One run's sending: a full buffer is waited out until the deadline.
class Sending {
public:
    Sending(ISweepPort &port, const Packet &datagram, Clock::time_point deadline,
            SweepStats &stats)
        : m_port(port), m_datagram(datagram), m_deadline(deadline), m_stats(stats) {}

    Outcome Send(const sockaddr_in &to, unsigned ifindex = 0) {
        bool waited = false;
        for (;;) {
            if (m_stats.outOfTime || m_port.Interrupted() || m_port.Now() >= m_deadline) {
                m_stats.outOfTime = true;
                return Outcome::OutOfTime;
            }
            const int err = m_port.Send(m_datagram, to, ifindex);
            if (err == 0)
                return Outcome::Sent;
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS)
                return Outcome::Refused;
            if (!waited) {
                waited = true;
                ++m_stats.waits;
            }
            // Short of memory or of neighbour entries rather than of buffer: writability says
            // nothing, but a moment later there may be room.
            if (err == ENOBUFS)
                m_port.WaitUntil(std::min(m_deadline, m_port.Now() + std::chrono::milliseconds(1)));
            else
                m_port.WaitForRoom(m_deadline);
        }
    }

private:
    ISweepPort &m_port;
    const Packet &m_datagram;
    Clock::time_point m_deadline;
    SweepStats &m_stats;
};

} // namespace

sockaddr_in AnnouncementDestination(uint32_t hostOrder) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(CHAT_PORT);
    sa.sin_addr.s_addr = htonl(hostOrder);
    return sa;
}

CLanSweep::CLanSweep(const SweepPlan &plan) : m_reachedBy(plan.reachedBy) {
    m_broadcasts.reserve(plan.broadcasts.size());
    for (const SweepBroadcast &b : plan.broadcasts)
        m_broadcasts.push_back({AnnouncementDestination(b.address), b.ifindex});
    m_unicasts.reserve(plan.unicasts.size());
    for (uint32_t a : plan.unicasts)
        m_unicasts.push_back(AnnouncementDestination(a));
}

SweepStats CLanSweep::Run(ISweepPort &port, const Packet &datagram,
                          Clock::time_point deadline) const {
    SweepStats stats;
    Sending sending(port, datagram, deadline, stats);
    uint32_t sent = 0; // bit i: broadcast i went
    for (size_t i = 0; i < m_broadcasts.size(); ++i) {
        if (sending.Send(m_broadcasts[i].to, m_broadcasts[i].ifindex) == Outcome::Sent) {
            ++stats.broadcastsSent;
            sent |= 1u << i;
        } else {
            ++stats.failed;
        }
    }
    for (size_t i = 0; i < m_unicasts.size(); ++i) {
        if (m_reachedBy[i] & sent) {
            ++stats.covered;
            continue;
        }
        switch (sending.Send(m_unicasts[i])) {
        case Outcome::Sent:
            ++stats.unicastsSent;
            break;
        case Outcome::Refused:
            ++stats.failed;
            break;
        case Outcome::OutOfTime:
            ++stats.skipped;
            break;
        }
    }
    return stats;
}
