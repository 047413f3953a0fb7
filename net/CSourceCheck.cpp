/*
 * Decides whether a decoded datagram may reach its handler. It finds the user the datagram speaks
 * for and refuses the datagram when that user's dotted address is not the source. It also refuses
 * a datagram that would add a new identity to an address already holding MAX_USERS. Each refusal
 * bumps its own counter; the tally is only read here.
 */
#include "CSourceCheck.h"

#include "Ipv4Text.h"

CSourceCheck::CSourceCheck(const CAddressTally& tally) : m_tally(tally) {}

const UserEntry* CSourceCheck::Speaker(const Datagram& d, const UserEntry* joinedCreator)
{
    // Membership notices speak for the joined room's creator, so while not joined Speaker is null
    // and Admit lets them pass.
    switch (d.type) {
    case PT_MEMBER_ADD:
    case PT_MEMBER_REMOVE:
        return joinedCreator;
    default:
        break;
    }
    switch (FormOf(d.type)) {
    case BodyForm::U:
    case BodyForm::UT:
    case BodyForm::UUT:
        return &d.user;
    case BodyForm::R:
        return &d.room.creator;
    default:
        return nullptr;
    }
}

bool CSourceCheck::SpeakerAddress(const Datagram& d, const UserEntry* joinedCreator,
                                  uint32_t& address)
{
    const UserEntry* speaker = Speaker(d, joinedCreator);
    return speaker != nullptr && ParseIPv4(speaker->ip, sizeof speaker->ip, address);
}

bool CSourceCheck::Admit(const Datagram& d, uint32_t source, const UserEntry* joinedCreator)
{
    const UserEntry* speaker = Speaker(d, joinedCreator);
    if (speaker == nullptr)
        return true;
    uint32_t address = 0;
    // An ip field that is not strict dotted text counts as forged, the same as one naming another
    // host.
    if (!ParseIPv4(speaker->ip, sizeof speaker->ip, address) || address != source) {
        ++m_forged;
        return false;
    }
    // Only these add a user to the lists (a room's creator with its room).
    const bool adds = d.type == PT_HELLO || d.type == PT_HELLO_ACK || d.type == PT_ROOM_INFO;
    // A user the tally already holds passes even at the limit; with 16 users counted at an
    // address, a 17th new identity is refused.
    if (adds && !m_tally.Holds(*speaker) && m_tally.At(source) >= MAX_USERS) {
        ++m_overLimit;
        return false;
    }
    return true;
}
