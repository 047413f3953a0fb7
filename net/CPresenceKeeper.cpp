#include "CPresenceKeeper.h"

#include "IPresenceLobby.h"
#include "Profile.h"

#include <thread>
#include <utility>

CPresenceKeeper::CPresenceKeeper(IPresenceLobby& lobby, CProfile& profile, QObject* parent)
    : QObject(parent), m_lobby(lobby), m_profile(profile),
      m_follower(FieldText(profile.m_self.ip)), m_facts(CurrentAddressFacts),
      m_link(std::make_shared<COwnerLink<CPresenceKeeper>>(this))
{
}

// A looking thread may still be at work.
CPresenceKeeper::~CPresenceKeeper() { m_link->Forget(); }

void CPresenceKeeper::Start()
{
    if (m_bStarted || m_bStopped)
        return;
    m_bStarted = true;
    m_follower = CAddressFollower(FieldText(m_profile.m_self.ip));
    Look();
}

void CPresenceKeeper::Stop() { m_bStopped = true; }

void CPresenceKeeper::OnAboutToSleep()
{
    if (m_bStopped)
        return;
    // Out before this returns: the machine may sleep as soon as it has.
    m_bAsleep = true;
    Farewell();
}

void CPresenceKeeper::OnWoke(bool warned)
{
    (void)warned; // after a warned sleep the room is already left, and goodbyes do no harm
    if (m_bStopped)
        return;
    m_bAsleep = false;
    ComeBack();
    // The network may have changed while the machine slept.
    if (m_bStarted)
        Look();
}

void CPresenceKeeper::OnAddressesChanged()
{
    // Asleep, nothing is announced; waking looks anyway.
    if (m_bStarted && !m_bStopped && !m_bAsleep)
        Look();
}

// We know nobody to say goodbye to (no answer got through), yet everybody who heard us
// lists us and would never answer a plain hello: the goodbye goes with the announcement,
// to every address it reaches.
void CPresenceKeeper::OnPortOpened()
{
    if (m_bStopped)
        return;
    if (m_bAsleep) {
        m_bGoodbyeToAll = true;
        return;
    }
    m_lobby.StopAnnouncing();
    m_lobby.LeaveRoom();
    m_lobby.ForgetLists();
    m_lobby.Reannounce(true);
}

void CPresenceKeeper::Look()
{
    if (m_bLooking) {
        m_bLookAgain = true;
        return;
    }
    m_bLooking = true;
    std::thread([link = m_link, facts = m_facts] {
        AddressFacts now = facts();
        const LocalAddressChoice ranked = ChooseLocalAddress(now);
        now.resolveHostName = nullptr; // asked once, here
        link->Post([now, ranked](CPresenceKeeper* owner) { owner->OnLooked(now, ranked); });
    }).detach();
}

void CPresenceKeeper::OnLooked(const AddressFacts& facts, const LocalAddressChoice& ranked)
{
    m_bLooking = false;
    if (m_bStopped)
        return;
    if (!m_bAsleep) {
        const CAddressFollower::Decision d = m_follower.Look(facts, ranked);
        if (d.move == CAddressFollower::Move::Switch)
            Become(d.address, d.oldStillThere);
        else if (d.move == CAddressFollower::Move::Rejoin)
            ComeBack();
    }
    if (m_bLookAgain) {
        m_bLookAgain = false;
        Look();
    }
}

// As at exit, and in this order: no hello may follow the goodbye, nor the room's close.
void CPresenceKeeper::Farewell()
{
    m_lobby.StopAnnouncing();
    m_lobby.LeaveRoom();
    m_lobby.SayGoodbye();
}

// Users who still list us never answer a new hello, so they hear a goodbye first; the
// lists then fill from the answers as at start.
void CPresenceKeeper::ComeBack()
{
    Farewell();
    m_lobby.ForgetLists();
    m_lobby.Reannounce(std::exchange(m_bGoodbyeToAll, false));
}

void CPresenceKeeper::Become(const std::string& address, bool oldStillThere)
{
    m_lobby.StopAnnouncing();
    // Peers that check sources cannot believe a goodbye from an address the host no longer
    // has, and the kernel would not send it; older peers still take it from another.
    if (!oldStillThere)
        m_lobby.SetSourceAddress("");
    m_lobby.LeaveRoom();
    m_lobby.SayGoodbye();
    m_lobby.ForgetLists();
    SetField(m_profile.m_self.ip, address);
    SetField(m_profile.m_myRoom.creator.ip, address);
    m_profile.BuildLanAddresses();
    m_lobby.SetSourceAddress(address.c_str());
    m_lobby.Reannounce(false);
}
