// Presence across sleep and address changes: the keeper's sequences, in their order, with
// a fake lobby and described interfaces; and when the firewall notices come and go.

#include "CPortCheck.h"
#include "CPresenceKeeper.h"
#include "IPresenceLobby.h"
#include "Profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "unit_test_net_presence";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool SpinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    return true;
}

class FakeLobby : public IPresenceLobby {
public:
    void StopAnnouncing() override { calls.push_back("stop"); }
    void LeaveRoom() override { calls.push_back("room"); }
    void SayGoodbye() override { calls.push_back("bye " + FieldText(theProfile.m_self.ip)); }
    void ForgetLists() override { calls.push_back("forget"); }
    void SetSourceAddress(const char* ip) override { calls.push_back(std::string("from ") + ip); }
    void Reannounce() override { calls.push_back("hello " + FieldText(theProfile.m_self.ip)); }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

InterfaceAddress If(const std::string& name, const std::string& addr, unsigned prefix,
                   bool secondary = false)
{
    InterfaceAddress ia;
    ia.name = name;
    ia.address = addr;
    ia.prefixLength = prefix;
    ia.index = static_cast<unsigned>(std::hash<std::string>()(name) % 1000 + 1);
    ia.up = ia.adminUp = true;
    ia.loopback = name == "lo";
    ia.pointToPoint = name.rfind("tun", 0) == 0;
    ia.secondary = secondary;
    return ia;
}

// A keeper over the global profile, reading the facts the test sets.
struct KeeperRig {
    explicit KeeperRig(const char* self)
    {
        EnsureApplication();
        SetField(theProfile.m_self.ip, self);
        SetField(theProfile.m_myRoom.creator.ip, self);
        keeper.SetFactsSource([this] { return facts; });
    }
    // Sets the host's addresses and lets the keeper look at them, as after an rtnetlink
    // change; returns what it asked of the lobby.
    Calls Change(std::vector<InterfaceAddress> interfaces, std::vector<std::string> routes = {})
    {
        facts.interfaces = std::move(interfaces);
        facts.defaultRoutes = std::move(routes);
        int looked = 0;
        auto c = QObject::connect(&keeper, &CPresenceKeeper::Looked, [&] { ++looked; });
        if (!started) {
            keeper.Start();
            started = true;
        } else {
            keeper.OnAddressesChanged();
        }
        EXPECT_TRUE(SpinUntil([&] { return looked > 0 && !keeper.IsLooking(); }));
        QObject::disconnect(c);
        return lobby.Take();
    }
    FakeLobby lobby;
    CPresenceKeeper keeper{lobby, theProfile};
    AddressFacts facts;
    bool started = false;
};

} // namespace

TEST(PresenceKeeper, SleepSaysGoodbyeAndWakingSaysItAgainBeforeAnnouncing)
{
    KeeperRig rig("10.77.1.10");
    rig.Change({If("lo", "127.0.0.1", 8), If("eth0", "10.77.1.10", 16)});
    const Calls farewell{"stop", "room", "bye 10.77.1.10"};

    rig.keeper.OnAboutToSleep();
    EXPECT_EQ(rig.lobby.Take(), farewell);
    // While asleep an address change is left to the wake, which looks again.
    rig.facts.interfaces.push_back(If("eth0", "10.77.1.99", 16, true));
    rig.keeper.OnAddressesChanged();
    EXPECT_FALSE(rig.keeper.IsLooking());
    rig.keeper.OnWoke(true);
    EXPECT_EQ(rig.lobby.Take(),
              (Calls{"stop", "room", "bye 10.77.1.10", "forget", "hello 10.77.1.10"}));
    ASSERT_TRUE(SpinUntil([&] { return !rig.keeper.IsLooking(); }));
    EXPECT_EQ(rig.lobby.Take(), (Calls{"stop", "room", "bye 10.77.1.10", "forget",
                                       "from 10.77.1.99", "hello 10.77.1.99"}));

    // A sleep nobody announced, or a process that stood still, is noticed only on waking.
    rig.keeper.OnWoke(false);
    EXPECT_EQ(rig.lobby.Take(), (Calls{"stop", "room", "bye 10.77.1.99", "forget",
                                       "hello 10.77.1.99"}));
    ASSERT_TRUE(SpinUntil([&] { return !rig.keeper.IsLooking(); }));

    rig.keeper.Stop();
    rig.keeper.OnAboutToSleep();
    rig.keeper.OnWoke(false);
    rig.keeper.OnAddressesChanged();
    EXPECT_EQ(rig.lobby.Take(), Calls{});
}

TEST(PresenceKeeper, FollowsRenumberingALostAddressAndABetterOne)
{
    KeeperRig rig("10.77.1.10");
    const InterfaceAddress lo = If("lo", "127.0.0.1", 8);
    const InterfaceAddress docker = If("docker0", "172.17.0.1", 16);
    // The first look takes the host as it is, a secondary address of the same subnet too.
    EXPECT_EQ(rig.Change({lo, If("eth0", "10.77.1.10", 16), If("eth0", "10.77.1.50", 16, true)}),
              Calls{});

    // Renumbering adds the new address first: the goodbye leaves from the old one.
    EXPECT_EQ(rig.Change({lo, If("eth0", "10.77.1.10", 16), If("eth0", "10.77.1.50", 16, true),
                          If("eth0", "10.77.1.99", 16, true)}),
              (Calls{"stop", "room", "bye 10.77.1.10", "forget", "from 10.77.1.99",
                     "hello 10.77.1.99"}));
    EXPECT_EQ(FieldText(theProfile.m_self.ip), "10.77.1.99");
    EXPECT_EQ(FieldText(theProfile.m_myRoom.creator.ip), "10.77.1.99");
    // The old one goes, a bridge comes: nothing moves, though the ranking prefers the
    // primary address.
    EXPECT_EQ(rig.Change({lo, If("eth0", "10.77.1.50", 16), If("eth0", "10.77.1.99", 16, true),
                          docker}),
              Calls{});

    // Lost with another LAN address left: the old identity's goodbye leaves however it can.
    EXPECT_EQ(rig.Change({lo, If("wlan0", "192.168.5.7", 24), docker}),
              (Calls{"stop", "from ", "room", "bye 10.77.1.99", "forget", "from 192.168.5.7",
                     "hello 192.168.5.7"}));
    EXPECT_EQ(std::string(theProfile.m_lanAddresses[0]), "192.168.0.0");

    // Nothing but a bridge and a tunnel left: away, as the same user, until it is back.
    EXPECT_EQ(rig.Change({lo, docker, If("tun0", "10.8.0.2", 24)}, {"tun0"}), Calls{});
    EXPECT_TRUE(rig.keeper.Follower().IsAway());
    EXPECT_EQ(rig.Change({lo, If("wlan0", "192.168.5.7", 24), docker}),
              (Calls{"stop", "room", "bye 192.168.5.7", "forget", "hello 192.168.5.7"}));

    // A tie that the host-name lookup breaks the other way this time moves nothing...
    rig.facts.resolveHostName = [] { return std::vector<std::string>{"192.168.6.8"}; };
    EXPECT_EQ(rig.Change({lo, If("wlan0", "192.168.5.7", 24), If("wlan1", "192.168.6.8", 24)}),
              Calls{});
    // ...a better one by the ranking does: the default route's interface.
    EXPECT_EQ(rig.Change({lo, If("wlan0", "192.168.5.7", 24), If("eth1", "10.1.2.3", 16)},
                         {"eth1"}),
              (Calls{"stop", "room", "bye 192.168.5.7", "forget", "from 10.1.2.3",
                     "hello 10.1.2.3"}));

    // A key that names the address in use holds it against a successor.
    rig.facts.key = "10.1.2.3";
    EXPECT_EQ(rig.Change({lo, If("eth1", "10.1.2.3", 16), If("eth1", "10.1.9.9", 16, true)},
                         {"eth1"}),
              Calls{});
}

TEST(PortCheck, NamesTheOwnFirewallThenTheOthersAndLetsGoWhenEachCauseEnds)
{
    EnsureApplication();
    CPortCheck check;
    check.SetDelaysForTesting(20, 40, 30);
    std::vector<CPortCheck::Notice> shown;
    int probes = 0;
    QObject::connect(&check, &CPortCheck::NoticeChanged,
                     [&](CPortCheck::Notice n) { shown.push_back(n); });
    QObject::connect(&check, &CPortCheck::ProbeWanted, [&] { ++probes; });
    UserEntry self, other, loop;
    SetField(self.ip, "10.77.1.10");
    SetField(other.ip, "10.77.2.20");
    SetField(loop.ip, "127.0.0.1");
    using N = CPortCheck::Notice;

    // Nothing came back: the own firewall, with hellos to oneself until one arrives.
    check.OnAnnouncementDone(self);
    check.OnHello(other, self); // somebody else's hello says nothing about ours
    ASSERT_TRUE(SpinUntil([&] { return probes >= 2; }));
    EXPECT_EQ(shown, std::vector<N>{N::OwnPortBlocked});
    check.OnHello(self, self);
    // The port is open and nobody else has answered: the others' firewalls.
    EXPECT_EQ(shown, (std::vector<N>{N::OwnPortBlocked, N::NobodyAnswered}));
    const int probed = probes;
    check.OnListed(self, self);
    EXPECT_EQ(check.Current(), N::NobodyAnswered);
    check.OnListed(other, self);
    EXPECT_EQ(check.Current(), N::None);
    SpinUntil([] { return false; }, 80);
    EXPECT_EQ(probes, probed);

    // A new announcement starts afresh and shows nothing before it is done; an own hello
    // in time shows nothing about the own port.
    check.OnAnnouncementStarted();
    EXPECT_EQ(check.Current(), N::None);
    check.OnHello(self, self);
    check.OnAnnouncementDone(self);
    ASSERT_TRUE(SpinUntil([&] { return check.Current() == N::NobodyAnswered; }));
    EXPECT_EQ(shown.back(), N::NobodyAnswered);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), N::OwnPortBlocked), 1);
    check.OnAnnouncementStarted();
    EXPECT_EQ(check.Current(), N::None);

    // Alone on loopback there is nobody to hear from.
    check.OnHello(loop, loop);
    check.OnAnnouncementDone(loop);
    SpinUntil([] { return false; }, 150);
    EXPECT_EQ(check.Current(), N::None);
}
