#pragma once
// The first pass: sends the announcement as planned, as fast as the link takes it. A send
// that finds the socket's buffer full waits until there is room and goes again: the link
// drains it. A send refused for any other reason (no route, unreachable) is skipped, never
// retried and never fatal. The whole pass has one deadline: what is still unsent then is
// skipped, so that a link that hardly drains cannot keep the lobby waiting. That is the end
// of the table, where the second pass (CPacedPass) begins beyond the own subnets.

#include "ISweepPort.h"
#include "Packet.h"
#include "SweepPlan.h"

#include <netinet/in.h>
#include <vector>

struct SweepStats {
    size_t broadcastsSent = 0;
    size_t unicastsSent = 0;
    size_t failed = 0;
    size_t covered = 0;
    size_t waits = 0;              // sends that waited for room in the buffer
    bool outOfTime = false; // the deadline came before the end
    size_t skipped = 0;     // unicasts left unsent at the deadline
};

class CLanSweep {
public:
    // From the start of the pass until the lobby may be told: the lobby must open within
    // 10 s of the start whatever the link, and telling it takes a moment of the rest.
    static constexpr std::chrono::milliseconds BUDGET{9500};

    // Every destination is turned into a socket address here, before the first send.
    explicit CLanSweep(const SweepPlan &plan);

    // Ends at the deadline, or at once when the port is interrupted. With before, every
    // destination gets that datagram right before the other (a goodbye before the hello,
    // so that whoever still lists the user forgets and then answers); the one deadline
    // covers both, and a destination counts as sent once both went.
    SweepStats Run(ISweepPort &port, const Packet &datagram,
                   ISweepPort::Clock::time_point deadline, const Packet *before = nullptr) const;

    size_t DestinationCount() const { return m_broadcasts.size() + m_unicasts.size(); }

private:
    struct Broadcast {
        sockaddr_in to;
        unsigned ifindex;
    };
    std::vector<Broadcast> m_broadcasts;
    std::vector<sockaddr_in> m_unicasts;
    std::vector<uint32_t> m_reachedBy;
};

// The socket address of port 8800 at an address in host byte order.
sockaddr_in AnnouncementDestination(uint32_t hostOrder);

enum class SendOutcome { Sent, Refused, OutOfTime };
// One datagram through the port. A full buffer, or a moment's want of memory or neighbour
// entries, is waited out until the deadline (OutOfTime then, or once the port is
// interrupted); any other refusal is final. waits counts the sends that had to wait.
SendOutcome SendWaiting(ISweepPort &port, const Packet &datagram, const sockaddr_in &to,
                        unsigned ifindex, ISweepPort::Clock::time_point deadline, size_t &waits);
