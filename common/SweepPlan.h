#pragma once
// Which datagrams the announcement sends, in two passes.
//
// The first pass is quick. A unicast to an absent host of a directly connected subnet
// waits for address resolution, so a subnet that a broadcast reaches is left to that
// broadcast; every other address of the table (reached through a gateway, or where
// nothing can broadcast) still gets its single attempt, in table order. Whether a subnet
// is left to its broadcasts is settled only when one of them has gone. Each link of the
// /16 also gets the limited broadcast, which a host accepts whatever its netmask.
//
// The second pass is slow and thorough: every address of the table once more, by unicast,
// for the hosts that a broadcast does not reach (a link that filters broadcasts) and those
// behind a router that dropped the first pass.

#include "LocalAddress.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SweepBroadcast {
    uint32_t address;     // host byte order
    unsigned ifindex = 0; // when non-zero, sent out of this interface only
};

struct SweepPlan {
    // A bit per broadcast in a reach mask: more subnets than this are swept singly.
    static constexpr size_t MAX_BROADCASTS = 32;

    std::vector<SweepBroadcast> broadcasts; // first, the subnets' and then the links'
    std::vector<uint32_t> unicasts;         // then the table's addresses, in table order,
    std::vector<uint32_t> reachedBy;        // each skipped when a broadcast of its mask went

    // The second pass. First the addresses of this host's own subnets, in table order:
    // most peers share the newcomer's subnet, and those that a broadcast misses are there.
    // Then the rest backwards from the end of the table: the first pass went through it
    // forwards at the link's speed, so a router whose neighbour table overflowed dropped
    // its later addresses, and what it left unsent at its deadline is the end of the
    // table. The host's own addresses and its subnets' network and broadcast addresses
    // are left out.
    std::vector<uint32_t> paced;
    size_t pacedOnLink = 0; // how many of paced are on this host's own subnets

    // How many unicasts the broadcasts of sentMask (bit i: broadcasts[i]) leave out.
    size_t Covered(uint32_t sentMask) const;
};

// table holds count dotted addresses (the /16 address table); interfaces are this host's.
SweepPlan PlanSweep(const char (*table)[16], size_t count,
                    const std::vector<InterfaceAddress> &interfaces);
