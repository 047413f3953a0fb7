#pragma once
// A host speaks only for itself. The wire format has no room for signatures, but an
// ordinary program cannot choose the source address of what it sends: a datagram is
// believed only when it comes from the address of the user it speaks for. And one address
// holds at most MAX_USERS users in the lists, so that one host cannot fill them.

#include "CAddressTally.h"
#include "Packet.h"

#include <cstddef>
#include <cstdint>

class CSourceCheck {
public:
    static constexpr size_t MAX_USERS = 16;

    explicit CSourceCheck(const CAddressTally& tally);

    // The user a datagram speaks for: the record of forms U, UT and UUT, the creator of
    // form R, and for PT_MEMBER_ADD and PT_MEMBER_REMOVE the creator of the joined room
    // (joinedCreator, null while not joined). Null for types nobody handles.
    static const UserEntry* Speaker(const Datagram& d, const UserEntry* joinedCreator);
    // The speaker's address, host byte order; false when its text is not an address.
    static bool SpeakerAddress(const Datagram& d, const UserEntry* joinedCreator,
                               uint32_t& address);

    // Whether the datagram, from source (host byte order), may reach its handler. What it
    // turns away is counted. A datagram that speaks for nobody passes: nothing handles it.
    bool Admit(const Datagram& d, uint32_t source, const UserEntry* joinedCreator);

    // Turned away because the source was not the speaker's address.
    uint64_t Forged() const { return m_forged; }
    // Turned away because the address already held MAX_USERS other users.
    uint64_t OverLimit() const { return m_overLimit; }

private:
    const CAddressTally& m_tally;
    uint64_t m_forged = 0;
    uint64_t m_overLimit = 0;
};
