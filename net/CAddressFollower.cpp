#include "CAddressFollower.h"

#include "Ipv4Text.h"

#include <algorithm>
#include <cstdint>

namespace {

const InterfaceAddress* Find(const AddressFacts& facts, const std::string& address)
{
    for (const InterfaceAddress& ia : facts.interfaces)
        if (ia.address == address)
            return &ia;
    return nullptr;
}

// The ranking between these two alone, the one in use first so that a tie keeps it. Being
// a primary or a secondary address only breaks ties: both reach the same subnet.
bool Better(const AddressFacts& facts, const InterfaceAddress& candidate,
            const InterfaceAddress& current)
{
    AddressFacts pair;
    pair.interfaces = {current, candidate};
    for (InterfaceAddress& ia : pair.interfaces)
        ia.secondary = false;
    pair.defaultRoutes = facts.defaultRoutes;
    pair.key = facts.key;
    return ChooseLocalAddress(pair).address == candidate.address;
}

} // namespace

CAddressFollower::CAddressFollower(std::string inUse)
    : m_inUse(std::move(inUse)), m_ranked(m_inUse)
{
}

bool CAddressFollower::Seen(const std::string& address) const
{
    return std::find(m_seen.begin(), m_seen.end(), address) != m_seen.end();
}

const InterfaceAddress* CAddressFollower::Successor(const AddressFacts& facts,
                                                    const InterfaceAddress& current) const
{
    uint32_t pinned = 0;
    if (!m_bLooked || ParseIPv4(facts.key, pinned))
        return nullptr; // nothing is new at the first look; a key that names an address holds
    for (const InterfaceAddress& ia : facts.interfaces)
        if (!Seen(ia.address) && ia.address != current.address &&
            InterfaceOfLabel(ia.name) == InterfaceOfLabel(current.name) && SameSubnet(ia, current))
            return &ia;
    return nullptr;
}

CAddressFollower::Decision CAddressFollower::Look(const AddressFacts& facts,
                                                  const LocalAddressChoice& ranked)
{
    Decision d;
    const InterfaceAddress* current = Find(facts, m_inUse);
    const InterfaceAddress* best = Find(facts, ranked.address);
    if (!current) {
        // Gone. What is left either reaches the LAN (or is the user's own choice), or the
        // user waits, away, for the network to come back.
        const bool usable = best && (ReachesLan(*best) || ranked.reason == AddressReason::SetupKey);
        if (usable) {
            d = {Move::Switch, ranked.address, false};
            m_bAway = false;
        } else {
            m_bAway = true;
        }
    } else if (const InterfaceAddress* next = Successor(facts, *current)) {
        d = {Move::Switch, next->address, true};
    } else if (best && ranked.address != m_inUse &&
               (ranked.address != m_ranked || m_bAway) && Better(facts, *best, *current)) {
        d = {Move::Switch, ranked.address, true};
    } else if (m_bAway) {
        d.move = Move::Rejoin;
    }
    if (current)
        m_bAway = false;
    if (d.move == Move::Switch)
        m_inUse = d.address;
    m_ranked = ranked.address;
    m_seen.clear();
    for (const InterfaceAddress& ia : facts.interfaces)
        m_seen.push_back(ia.address);
    m_bLooked = true;
    return d;
}
