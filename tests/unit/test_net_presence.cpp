// The presence keeper's sequences, in their order, with a fake lobby and described
// interfaces: sleep and wake, the own port opened, renumbering, a lost address, being away,
// a better address.

#include "CPresenceKeeper.h"
#include "IPresenceLobby.h"
#include "Profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class FakeLobby : public IPresenceLobby {
public:
    void StopAnnouncing() override { calls.push_back("stop"); }
    void LeaveRoom() override { calls.push_back("room"); }
    void SayGoodbye() override { calls.push_back("bye " + FieldText(theProfile.m_self.ip)); }
    void ForgetLists() override { calls.push_back("forget"); }
    void SetSourceAddress(const char* ip) override { calls.push_back(std::string("from ") + ip); }
    void Reannounce(bool goodbyeFirst) override
    {
        calls.push_back((goodbyeFirst ? "bye+hello " : "hello ") + FieldText(theProfile.m_self.ip));
    }
    Calls calls;
};

InterfaceAddress If(const std::string& name, const std::string& addr, unsigned prefix,
                   bool secondary = false)
{
    InterfaceAddress ia;
    ia.name = name;
    ia.address = addr;
    ia.prefixLength = prefix;
    ia.up = ia.adminUp = true;
    ia.loopback = name == "lo";
    ia.secondary = secondary;
    return ia;
}

// A keeper over the global profile that reads the interfaces the test describes.
struct Rig {
    explicit Rig(const char* self)
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "unit_test_net_presence";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        SetField(theProfile.m_self.ip, self);
        keeper.SetFactsSource([this] { return facts; });
    }
    // What the keeper asked of the lobby once its look at the addresses is done.
    Calls Settle()
    {
        QElapsedTimer t;
        t.start();
        while (keeper.IsLooking() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(keeper.IsLooking());
        return std::exchange(lobby.calls, {});
    }
    // The host's addresses change to these.
    Calls Change(std::vector<InterfaceAddress> interfaces, std::vector<std::string> routes = {})
    {
        facts.interfaces = std::move(interfaces);
        facts.defaultRoutes = std::move(routes);
        keeper.OnAddressesChanged();
        return Settle();
    }
    FakeLobby lobby;
    CPresenceKeeper keeper{lobby, theProfile};
    AddressFacts facts;
};

const InterfaceAddress kLo = If("lo", "127.0.0.1", 8);

} // namespace

TEST(PresenceKeeper, SleepSaysGoodbyeAndWakingSaysItAgainBeforeAnnouncing)
{
    Rig rig("10.77.1.10");
    rig.facts.interfaces = {kLo, If("eth0", "10.77.1.10", 16)};
    rig.keeper.Start();
    EXPECT_EQ(rig.Settle(), Calls{});

    rig.keeper.OnAboutToSleep();
    EXPECT_EQ(rig.lobby.calls, (Calls{"stop", "room", "bye 10.77.1.10"}));
    rig.lobby.calls.clear();
    // Asleep, an address change and an opened port wait for the wake, which looks again and
    // sends the goodbye with its announcement (once).
    rig.facts.interfaces.push_back(If("eth0", "10.77.1.99", 16, true));
    rig.keeper.OnAddressesChanged();
    rig.keeper.OnPortOpened();
    EXPECT_FALSE(rig.keeper.IsLooking());
    rig.keeper.OnWoke(true);
    EXPECT_EQ(rig.Settle(), (Calls{"stop", "room", "bye 10.77.1.10", "forget",
                                   "bye+hello 10.77.1.10", "stop", "room", "bye 10.77.1.10",
                                   "forget", "from 10.77.1.99", "hello 10.77.1.99"}));
    // A sleep nobody announced, or a process that stood still, is noticed only on waking.
    rig.keeper.OnWoke(false);
    EXPECT_EQ(rig.Settle(), (Calls{"stop", "room", "bye 10.77.1.99", "forget", "hello 10.77.1.99"}));
    // The own port opened: nobody to say goodbye to, so the announcement carries it.
    rig.keeper.OnPortOpened();
    EXPECT_EQ(rig.lobby.calls, (Calls{"stop", "room", "forget", "bye+hello 10.77.1.99"}));
    rig.lobby.calls.clear();

    rig.keeper.Stop();
    rig.keeper.OnAboutToSleep();
    rig.keeper.OnPortOpened();
    rig.keeper.OnWoke(false);
    EXPECT_EQ(rig.Settle(), Calls{});
}

TEST(PresenceKeeper, FollowsRenumberingALostAddressAndABetterOne)
{
    Rig rig("10.77.1.10");
    const InterfaceAddress docker = If("docker0", "172.17.0.1", 16);
    const InterfaceAddress wlan = If("wlan0", "192.168.5.7", 24);
    // The first look takes the host as it is, a secondary address of the subnet too.
    rig.facts.interfaces = {kLo, If("eth0", "10.77.1.10", 16), If("eth0", "10.77.1.50", 16, true)};
    rig.keeper.Start();
    EXPECT_EQ(rig.Settle(), Calls{});

    // Renumbering adds the new address first: the goodbye leaves from the old one.
    EXPECT_EQ(rig.Change({kLo, If("eth0", "10.77.1.10", 16), If("eth0", "10.77.1.50", 16, true),
                          If("eth0", "10.77.1.99", 16, true)}),
              (Calls{"stop", "room", "bye 10.77.1.10", "forget", "from 10.77.1.99",
                     "hello 10.77.1.99"}));
    EXPECT_EQ(FieldText(theProfile.m_myRoom.creator.ip), "10.77.1.99");
    // The old one goes and a bridge comes: nothing moves, though .50 is now the primary.
    EXPECT_EQ(rig.Change({kLo, If("eth0", "10.77.1.50", 16), If("eth0", "10.77.1.99", 16, true),
                          docker}),
              Calls{});

    // Lost, with another LAN address left: the goodbye leaves however it can.
    EXPECT_EQ(rig.Change({kLo, wlan, docker}),
              (Calls{"stop", "from ", "room", "bye 10.77.1.99", "forget", "from 192.168.5.7",
                     "hello 192.168.5.7"}));
    EXPECT_EQ(std::string(theProfile.m_lanAddresses[0]), "192.168.0.0");

    // Only a bridge and a tunnel left: away as the same user, who comes back with it.
    InterfaceAddress tun = If("tun0", "10.8.0.2", 24);
    tun.pointToPoint = true;
    EXPECT_EQ(rig.Change({kLo, docker, tun}, {"tun0"}), Calls{});
    EXPECT_EQ(rig.Change({kLo, wlan, docker}),
              (Calls{"stop", "room", "bye 192.168.5.7", "forget", "hello 192.168.5.7"}));

    // A tie that the host-name lookup breaks the other way this time moves nothing; the
    // default route's interface does, as does a Setup.ini key, which then holds.
    rig.facts.resolveHostName = [] { return std::vector<std::string>{"192.168.6.8"}; };
    EXPECT_EQ(rig.Change({kLo, wlan, If("wlan1", "192.168.6.8", 24)}), Calls{});
    EXPECT_EQ(rig.Change({kLo, wlan, If("eth1", "10.1.2.3", 16)}, {"eth1"}),
              (Calls{"stop", "room", "bye 192.168.5.7", "forget", "from 10.1.2.3",
                     "hello 10.1.2.3"}));
    rig.facts.key = "wlan0";
    EXPECT_EQ(rig.Change({kLo, wlan, If("eth1", "10.1.2.3", 16)}, {"eth1"}).back(),
              "hello 192.168.5.7");
    rig.facts.key = "192.168.5.7";
    EXPECT_EQ(rig.Change({kLo, wlan, If("wlan0", "192.168.5.9", 24, true)}), Calls{});
}
