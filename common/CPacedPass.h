#pragma once
// The second pass: one unicast hello to each address of its order, paced. Every absent
// address costs a router on the way (or this host, on its own subnets) a neighbour entry
// that stays unresolved for about 3 s; a stock Linux router holds 1,024 for the whole
// machine and drops what it cannot resolve, so the pass asks for no more than RATE new
// ones a second. A full socket buffer (a slow link) is waited out for as long as it takes;
// an interrupted port ends the pass at once.

#include "ISweepPort.h"
#include "Packet.h"

#include <netinet/in.h>
#include <vector>

struct PacedStats {
    size_t sent = 0;
    size_t failed = 0;
    size_t waits = 0; // sends that waited for room in the buffer
    bool interrupted = false;
};

class CPacedPass {
public:
    // Hellos a second: 3 s of unresolved entries stay below 1,024.
    static constexpr double RATE = 300;
    // Before the first hello: the unresolved entries that the first pass left on the
    // routers have expired by then.
    static constexpr std::chrono::milliseconds SETTLE{3000};

    explicit CPacedPass(const std::vector<uint32_t> &order);

    // The first hello goes at start, the others on a schedule of perSecond.
    PacedStats Run(ISweepPort &port, const Packet &datagram, ISweepPort::Clock::time_point start,
                   double perSecond = RATE) const;

    size_t Size() const { return m_to.size(); }

private:
    std::vector<sockaddr_in> m_to;
};
