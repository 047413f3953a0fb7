/*
 * Sends the first pass. The constructor turns the plan's broadcasts and unicasts into socket
 * addresses once, and Run sends every broadcast first, then each unicast that no broadcast which
 * went already reaches. Every send goes through SendWaiting under the one deadline. Once any send
 * runs out of time, stats.outOfTime makes each later send return OutOfTime without touching the
 * port.
 */
#include "CLanSweep.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>

namespace {
using Clock = ISweepPort::Clock;
} // namespace

// The deadline and interruption are checked before every try, so a deadline already past sends
// nothing. waits grows by at most one per call, however often this call waits.
SendOutcome SendWaiting(ISweepPort &port, const Packet &datagram, const sockaddr_in &to,
                        unsigned ifindex, Clock::time_point deadline, size_t &waits) {
    bool waited = false;
    for (;;) {
        if (port.Interrupted() || port.Now() >= deadline)
            return SendOutcome::OutOfTime;
        const int err = port.Send(datagram, to, ifindex);
        if (err == 0)
            return SendOutcome::Sent;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS)
            return SendOutcome::Refused;
        if (!waited) {
            waited = true;
            ++waits;
        }
        // Short of memory or of neighbour entries rather than of buffer: writability says
        // nothing, but a moment later there may be room.
        if (err == ENOBUFS)
            port.WaitUntil(std::min(deadline, port.Now() + std::chrono::milliseconds(1)));
        else
            port.WaitForRoom(deadline);
    }
}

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
                          Clock::time_point deadline, const Packet *before) const {
    SweepStats stats;
    // Once out of time, whatever is left is skipped. A destination that refused the first
    // datagram would refuse the second for the same reason.
    const auto send = [&](const sockaddr_in &to, unsigned ifindex) {
        if (stats.outOfTime)
            return SendOutcome::OutOfTime;
        SendOutcome outcome = SendOutcome::Sent;
        // When the goodbye is refused or runs out of time, the hello is not tried at that
        // destination.
        if (before)
            outcome = SendWaiting(port, *before, to, ifindex, deadline, stats.waits);
        if (outcome == SendOutcome::Sent)
            outcome = SendWaiting(port, datagram, to, ifindex, deadline, stats.waits);
        stats.outOfTime = outcome == SendOutcome::OutOfTime;
        return outcome;
    };
    // Bit i is set when broadcast i went. m_reachedBy[i] holds the bits of the broadcasts that
    // reach unicast i.
    uint32_t sent = 0; // bit i: broadcast i went
    for (size_t i = 0; i < m_broadcasts.size(); ++i) {
        // A broadcast that ran out of time counts as failed, like a refused one. Only unicasts are
        // counted as skipped.
        if (send(m_broadcasts[i].to, m_broadcasts[i].ifindex) == SendOutcome::Sent) {
            ++stats.broadcastsSent;
            sent |= 1u << i;
        } else {
            ++stats.failed;
        }
    }
    for (size_t i = 0; i < m_unicasts.size(); ++i) {
        // For example, reachedBy 0b10 with only broadcast 1 sent gives a non-zero overlap, so that
        // unicast is counted as covered and not sent.
        if (m_reachedBy[i] & sent) {
            ++stats.covered;
            continue;
        }
        switch (send(m_unicasts[i], 0)) {
        case SendOutcome::Sent:
            ++stats.unicastsSent;
            break;
        case SendOutcome::Refused:
            ++stats.failed;
            break;
        case SendOutcome::OutOfTime:
            ++stats.skipped;
            break;
        }
    }
    return stats;
}
