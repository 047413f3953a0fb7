#pragma once
// Keeps what the others list about this user true while the machine sleeps and wakes and
// its addresses change. The protocol never expires a user and never answers a hello from
// a user it still lists, so each change is a goodbye first and an announcement after:
//   before sleep:   stop announcing, leave or close the room, goodbye to every known user
//   on waking:      the same again (a sleep may have come without warning, and users who
//                   heard us meanwhile list us), forget the lists, announce again
//   a new address:  the same, with the new identity (m_self, the room's creator, the
//                   address table, the endpoint's source) before the announcement
//   the own port opened (this computer's firewall dropped UDP 8800, and the others who
//                   heard us meanwhile list us): stop announcing, leave or close the room,
//                   forget the lists, announce again with a goodbye first to the whole /16
// The sleep and address watchers of platform/ and the port check feed it; the lobby only
// wires it.

#include "CAddressFollower.h"
#include "COwnerLink.h"

#include <QObject>

#include <functional>
#include <memory>

class CProfile;
class IPresenceLobby;

class CPresenceKeeper : public QObject {
    Q_OBJECT
public:
    using FactsSource = std::function<AddressFacts()>;

    CPresenceKeeper(IPresenceLobby& lobby, CProfile& profile, QObject* parent = nullptr);
    ~CPresenceKeeper() override;

    // Where the host's addresses are read (off the window's thread: the host-name lookup
    // that breaks a tie may wait on a name server); the system's by default.
    void SetFactsSource(FactsSource source) { m_facts = std::move(source); }
    // Follows the addresses from now on, with a first look at them right away.
    void Start();
    // Nothing more is done (the lobby has closed).
    void Stop();

    bool IsLooking() const { return m_bLooking; }
    const CAddressFollower& Follower() const { return m_follower; }

public slots:
    void OnAboutToSleep();
    void OnWoke(bool warned);
    void OnAddressesChanged();
    void OnPortOpened();

private:
    void Look();
    void OnLooked(const AddressFacts& facts, const LocalAddressChoice& ranked);
    void Farewell();
    void ComeBack();
    void Become(const std::string& address, bool oldStillThere);

    IPresenceLobby& m_lobby;
    CProfile& m_profile;
    CAddressFollower m_follower;
    FactsSource m_facts;
    std::shared_ptr<COwnerLink<CPresenceKeeper>> m_link;
    bool m_bStarted = false;
    bool m_bStopped = false;
    bool m_bAsleep = false;
    bool m_bLooking = false;
    bool m_bLookAgain = false;
    // The port opened while asleep: waking announces with the goodbye first.
    bool m_bGoodbyeToAll = false;
};
