#pragma once
// Which address the user is to be reached under while the host's addresses change. It
// follows the ranking of LocalAddress, with three turns of its own:
// - an address that appears on the interface and in the subnet of the one in use succeeds
//   it at once (renumbering adds the new address before it removes the old one, and only
//   while the old one is there can a goodbye from it be believed);
// - the address in use is left only for a better one, never for a tie the host-name lookup
//   broke one way this time and another way the next;
// - when it goes and nothing but loopback, tunnels or virtual bridges remains, the user
//   stays who they were, away, and comes back as the same user when it returns.

#include "LocalAddress.h"

#include <string>
#include <vector>

class CAddressFollower {
public:
    enum class Move {
        Stay,   // nothing to do
        Switch, // become the user at `address`
        Rejoin, // the address in use is back after it had gone: the same user again
    };
    struct Decision {
        Move move = Move::Stay;
        std::string address;
        // The old address is still the host's, so a goodbye can leave from it.
        bool oldStillThere = true;
    };

    // The address in use before the first look (chosen when the program started).
    explicit CAddressFollower(std::string inUse);

    // facts as they are now (their host-name lookup is not asked again) and what the
    // ranking chose from them. A Switch takes effect at once.
    Decision Look(const AddressFacts& facts, const LocalAddressChoice& ranked);

    const std::string& InUse() const { return m_inUse; }
    bool IsAway() const { return m_bAway; }

private:
    const InterfaceAddress* Successor(const AddressFacts& facts,
                                      const InterfaceAddress& current) const;
    bool Seen(const std::string& address) const;

    std::string m_inUse;
    std::string m_ranked; // the ranking's choice at the last look
    std::vector<std::string> m_seen; // the host's addresses at the last look
    bool m_bLooked = false;
    bool m_bAway = false;
};
