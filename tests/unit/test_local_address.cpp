// Which address the others reach us under, on hosts with several interfaces. The real
// cases run in a network namespace of their own that the test makes and throws away.
#include "LocalAddress.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

InterfaceAddress If(const std::string& name, const std::string& addr, unsigned index,
                   bool up = true)
{
    InterfaceAddress ia;
    ia.name = name;
    ia.address = addr;
    ia.index = index;
    ia.up = ia.adminUp = up;
    ia.loopback = name == "lo";
    return ia;
}

// Counts how often the host-name lookup is asked.
struct Lookup {
    std::vector<std::string> answer;
    int asked = 0;
    std::function<std::vector<std::string>()> Fn()
    {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

AddressFacts Facts(std::vector<InterfaceAddress> ifs, std::vector<std::string> routes,
                   Lookup* lookup = nullptr, std::string key = {})
{
    AddressFacts f;
    f.interfaces = std::move(ifs);
    f.defaultRoutes = std::move(routes);
    f.key = std::move(key);
    if (lookup)
        f.resolveHostName = lookup->Fn();
    return f;
}

// Runs setup (shell commands) in a fresh network namespace and returns what
// GetLocalAddress chooses there, or "SKIP" when no namespace can be made.
std::string ChooseInFreshNamespace(const std::string& setup)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "SKIP";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string answer = "SKIP";
        if (unshare(CLONE_NEWNET) == 0 &&
            std::system(("ip link set lo up && " + setup + " >/dev/null 2>&1").c_str()) == 0) {
            char buf[16] = {};
            GetLocalAddress(buf, 0);
            answer = buf;
        }
        (void)!write(fds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// An interface with a live carrier: one end of a veth pair whose other end is up.
std::string Pair(const std::string& name)
{
    return "ip link add " + name + " type veth peer name " + name + "p && ip link set " + name +
           "p up && ";
}

#define EXPECT_CHOICE(setup, expected)                                                       \
    do {                                                                                       \
        std::string got = ChooseInFreshNamespace(setup);                                       \
        if (got == "SKIP")                                                                     \
            GTEST_SKIP() << "cannot make a network namespace here";                            \
        EXPECT_EQ(got, expected) << setup;                                                     \
    } while (0)

} // namespace

// A docker0-like bridge with carrier and a lower index, a VPN, and a host name that resolves
// to every address (nss-myhostname): the LAN address wins, unless Setup.ini says otherwise.
TEST(LocalAddressRule, LanWinsOverBridgesAndTunnelsAndTheKeyOverridesAll)
{
    InterfaceAddress tun = If("tun0", "10.8.0.6", 7);
    tun.pointToPoint = true;
    InterfaceAddress vpn = If("vpn0", "10.9.0.2", 8); // named freely, known by its flag
    vpn.pointToPoint = true;
    const std::vector<InterfaceAddress> ifs = {
        If("lo", "127.0.0.1", 1), If("docker0", "172.17.0.1", 3), If("virbr0", "192.168.122.1", 4),
        If("enp3s0", "192.168.1.20", 5), tun, vpn};
    Lookup everything{{"127.0.1.1", "172.17.0.1", "192.168.122.1", "10.8.0.6", "192.168.1.20"}};

    LocalAddressChoice c = ChooseLocalAddress(Facts(ifs, {"enp3s0"}, &everything));
    EXPECT_EQ(c.address, "192.168.1.20");
    EXPECT_EQ(c.interfaceName, "enp3s0");
    EXPECT_EQ(c.reason, AddressReason::DefaultRoute);
    // A full-tunnel VPN holds the default route (the LAN's own one behind it or not).
    for (const std::vector<std::string>& routes :
         {std::vector<std::string>{"tun0", "enp3s0"}, {"tun0"}, {"vpn0"}, {}}) {
        c = ChooseLocalAddress(Facts(ifs, routes, &everything));
        EXPECT_EQ(c.address, "192.168.1.20") << routes.size();
        EXPECT_EQ(c.reason,
                  routes.size() == 2 ? AddressReason::DefaultRoute : AddressReason::Ranking);
    }
    EXPECT_EQ(everything.asked, 0); // nothing tied, so nothing looked up

    // Only tunnels and bridges: the tunnel before the bridges.
    c = ChooseLocalAddress(Facts({ifs[1], ifs[2], tun}, {"tun0"}, &everything));
    EXPECT_EQ(c.address, "10.8.0.6");

    // The key: an address or an interface (label included), whatever the rank.
    for (const char* key : {"172.17.0.1", "docker0"}) {
        c = ChooseLocalAddress(Facts(ifs, {"enp3s0"}, &everything, key));
        EXPECT_EQ(c.address, "172.17.0.1") << key;
        EXPECT_EQ(c.reason, AddressReason::SetupKey);
        EXPECT_TRUE(c.unmatchedKey.empty());
    }
    InterfaceAddress label = If("enp3s0:9", "192.168.7.7", 5);
    c = ChooseLocalAddress(Facts({ifs[3], label}, {}, nullptr, "enp3s0:9"));
    EXPECT_EQ(c.address, "192.168.7.7");
    // Something this host does not have: the ranking, and the reason says so.
    for (const char* key : {"eth9", "192.168.1.21"}) {
        c = ChooseLocalAddress(Facts(ifs, {"enp3s0"}, &everything, key));
        EXPECT_EQ(c.address, "192.168.1.20") << key;
        EXPECT_EQ(c.reason, AddressReason::DefaultRoute);
        EXPECT_EQ(c.unmatchedKey, key);
    }
}

TEST(LocalAddressRule, WithinARankCarrierAndPrimaryFirstThenTheLookup)
{
    InterfaceAddress noCarrier = If("eth0", "10.0.0.5", 2, false);
    noCarrier.adminUp = true;
    const InterfaceAddress wifi = If("wlan0", "10.1.0.5", 3);
    // The route's interface without carrier gets no precedence.
    EXPECT_EQ(ChooseLocalAddress(Facts({noCarrier, wifi}, {"eth0"})).address, "10.1.0.5");

    InterfaceAddress second = If("wlan0", "10.1.0.4", 3);
    second.secondary = true;
    InterfaceAddress linkLocal = If("wlan0", "169.254.3.3", 3);
    Lookup lookup{{"10.1.0.4", "169.254.3.3"}};
    LocalAddressChoice c = ChooseLocalAddress(Facts({second, linkLocal, wifi}, {}, &lookup));
    EXPECT_EQ(c.address, "10.1.0.5");
    EXPECT_EQ(c.reason, AddressReason::OnlyInterface);
    EXPECT_EQ(ChooseLocalAddress(Facts({second, wifi}, {}, nullptr, "wlan0")).address, "10.1.0.5");

    // Two alike: the lookup decides; an answer of loopback only leaves the system's order.
    const InterfaceAddress wired = If("eth1", "10.2.0.5", 4);
    lookup.answer = {"10.2.0.5", "10.1.0.5"};
    c = ChooseLocalAddress(Facts({wifi, wired}, {}, &lookup));
    EXPECT_EQ(c.address, "10.2.0.5");
    EXPECT_EQ(c.reason, AddressReason::HostName);
    EXPECT_EQ(lookup.asked, 1);
    lookup.answer = {"127.0.1.1"};
    c = ChooseLocalAddress(Facts({wifi, wired}, {}, &lookup));
    EXPECT_EQ(c.address, "10.1.0.5");
    EXPECT_EQ(c.reason, AddressReason::Ranking);

    // Loopback only when nothing else exists, even an interface that is down.
    c = ChooseLocalAddress(Facts({If("lo", "127.0.0.1", 1), If("eth0", "10.0.0.5", 2, false)}, {}));
    EXPECT_EQ(c.address, "10.0.0.5");
    EXPECT_EQ(c.reason, AddressReason::OnlyInterface);
    c = ChooseLocalAddress(Facts({If("lo", "127.0.0.1", 1)}, {"lo"}));
    EXPECT_EQ(c.address, "127.0.0.1");
    EXPECT_EQ(c.interfaceName, "lo");
    EXPECT_EQ(c.reason, AddressReason::LoopbackOnly);
    EXPECT_EQ(ChooseLocalAddress(Facts({}, {})).address, "127.0.0.1");
}

TEST(LocalAddressOnHost, DefaultRouteWinsOverEarlierInterfaces)
{
    EXPECT_CHOICE(Pair("lqa") + "ip addr add 172.18.0.1/16 dev lqa && ip link set lqa up && " +
                      Pair("lqb") +
                      "ip addr add 10.20.30.40/16 dev lqb && ip link set lqb up && "
                      "ip route add default via 10.20.0.1 dev lqb",
                  "10.20.30.40");
}

TEST(LocalAddressOnHost, WithoutDefaultRouteTakesFirstUpInterface)
{
    EXPECT_CHOICE(Pair("lqa") + "ip addr add 10.5.0.9/24 dev lqa && " + Pair("lqb") +
                      "ip addr add 10.6.0.9/24 dev lqb && ip link set lqb up",
                  "10.6.0.9");
}

TEST(LocalAddressOnHost, LoopbackOnlyGivesLoopback)
{
    EXPECT_CHOICE("true", "127.0.0.1");
}
