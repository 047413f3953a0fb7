/*
 * Chooses the IPv4 address under which this host is offered to the LAN. CurrentAddressFacts
 * gathers the system's state: interfaces from getifaddrs, default routes from /proc/net/route, the
 * profile's Network/Address key, and a host-name lookup kept as a callback. ChooseLocalAddress
 * applies the rule to those facts alone. Rate turns each address into a Candidate and sorts them.
 * A matching key then picks the best-rated match; otherwise ChooseByRank takes the first
 * non-loopback candidate, asking the lookup only to break a tie. GetLocalAddress hands the result
 * on as C text.
 */
#include "LocalAddress.h"

#include "IniFile.h"
#include "Ipv4Text.h"
#include "ProfilePath.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <tuple>
#include <unistd.h>

namespace {

bool IsLoopback(const std::string& dotted)
{
    uint32_t a = 0;
    return ParseIPv4(dotted, a) && (a >> 24) == 127;
}

bool IsLinkLocal(const std::string& dotted)
{
    uint32_t a = 0;
    return ParseIPv4(dotted, a) && (a >> 16) == 0xA9FEu; // 169.254/16
}


// rfind at position 0 only tests whether name starts with p.
bool StartsWithAny(const std::string& name, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0)
            return true;
    return false;
}

// A VPN's end: the LAN is not behind it, even when it carries the default route.
bool IsTunnel(const InterfaceAddress& ia)
{
    // Judged by the label's interface, so an alias such as tun0:1 counts as tun0.
    return ia.pointToPoint || StartsWithAny(InterfaceOfLabel(ia.name), {"tun", "wg", "tailscale", "ppp"});
}

// Bridges of virtual machines and containers: networks inside this host.
bool IsVirtual(const InterfaceAddress& ia)
{
    return StartsWithAny(InterfaceOfLabel(ia.name), {"docker", "br-", "virbr", "veth", "lxc", "lxd", "cni",
                                             "podman", "vboxnet", "vmnet"});
}

// sa must hold an AF_INET address; the zeroed buffer leaves the result empty if inet_ntop fails.
std::string Dotted(const sockaddr* sa)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    return buf;
}

unsigned PrefixOf(const sockaddr* mask)
{
    if (!mask)
        return 32;
    uint32_t m = ntohl(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
    unsigned n = 0;
    while (m & 0x80000000u) {
        ++n;
        m <<= 1;
    }
    return n;
}

// At most 16 addresses in resolver order; any failure gives an empty list.
std::vector<std::string> ResolveHostName()
{
    std::vector<std::string> out;
    char host[256] = {};
    // One byte less than the buffer, so the zeroed last byte keeps a truncated name terminated.
    if (gethostname(host, sizeof host - 1) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0)
        return out;
    for (addrinfo* p = res; p && out.size() < 16; p = p->ai_next)
        if (p->ai_family == AF_INET)
            out.push_back(Dotted(p->ai_addr));
    freeaddrinfo(res);
    return out;
}

} // namespace

// An address label ("eth0:1") names its interface before the colon.
std::string InterfaceOfLabel(const std::string& label) { return label.substr(0, label.find(':')); }

bool SameSubnet(const InterfaceAddress& a, const InterfaceAddress& b)
{
    uint32_t x = 0, y = 0;
    if (a.prefixLength != b.prefixLength || !ParseIPv4(a.address, x) || !ParseIPv4(b.address, y))
        return false;
    // Prefix 0 is a special case because shifting a 32-bit value by 32 is undefined; /24 gives
    // 0xFFFFFF00.
    const uint32_t mask = a.prefixLength == 0 ? 0 : ~0u << (32 - std::min(a.prefixLength, 32u));
    return (x & mask) == (y & mask);
}

std::vector<InterfaceAddress> ListInterfaceAddresses()
{
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        // Only IPv4 entries that carry an address are kept, in getifaddrs order; a failed
        // getifaddrs gives an empty list.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        InterfaceAddress ia;
        ia.name = p->ifa_name ? p->ifa_name : "";
        ia.address = Dotted(p->ifa_addr);
        ia.prefixLength = PrefixOf(p->ifa_netmask);
        ia.adminUp = (p->ifa_flags & IFF_UP) != 0;
        // An interface switched on without carrier ends up adminUp but not up.
        ia.up = ia.adminUp && (p->ifa_flags & IFF_RUNNING);
        ia.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
        ia.pointToPoint = (p->ifa_flags & IFF_POINTOPOINT) != 0;
        // if_nametoindex gives 0 for an unknown name, which the index field reads as unknown.
        ia.index = if_nametoindex(InterfaceOfLabel(ia.name).c_str());
        // The reported broadcast address may be absent or useless (an address added
        // without one reports 0.0.0.0 or its own address); the announcer judges it.
        ia.canBroadcast = (p->ifa_flags & IFF_BROADCAST) != 0;
        if (ia.canBroadcast && p->ifa_broadaddr)
            ia.broadcast = Dotted(p->ifa_broadaddr);
        // The kernel lists an interface's primary address of a subnet before the
        // secondary ones it adds to that subnet later, and sends from the primary.
        for (const InterfaceAddress& earlier : out)
            if (earlier.index == ia.index && SameSubnet(earlier, ia))
                ia.secondary = true;
        out.push_back(ia);
    }
    freeifaddrs(list);
    return out;
}

bool ReachesLan(const InterfaceAddress& ia)
{
    // Both the loopback flag and the 127/8 address are checked, so a 127.x address on an ordinary
    // interface is still left out.
    return !ia.loopback && !IsLoopback(ia.address) && !IsTunnel(ia) && !IsVirtual(ia);
}

std::vector<std::string> DefaultRouteInterfaces()
{
    std::vector<std::pair<unsigned long, std::string>> routes;
    // A missing file gives no routes. Its columns are Iface, Destination, Gateway, Flags, RefCnt,
    // Use, Metric and Mask; a default route has destination and mask 0 and flag bit 1 set.
    if (FILE* f = std::fopen("/proc/net/route", "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, f)) { // header
            while (std::fgets(line, sizeof line, f)) {
                char name[64] = {};
                unsigned long dest = 1, mask = 1, metric = 0;
                unsigned flags = 0;
                if (std::sscanf(line, "%63s %lx %*x %x %*d %*d %lu %lx", name, &dest, &flags,
                                &metric, &mask) == 5 &&
                    dest == 0 && mask == 0 && (flags & 1u))
                    routes.emplace_back(metric, name);
            }
        }
        std::fclose(f);
    }
    // stable_sort keeps the file's order among equal metrics: metrics 100, 600, 100 give the first
    // and third interfaces, then the second.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& r : routes)
        out.push_back(r.second);
    return out;
}

const char* const kNetworkSection = "Network";
const char* const kAddressKey = "Address";

namespace {

// Lower is better; the enumerators' order is the order Candidate's comparison sorts by.
enum Rank { kRouteRank, kOrdinaryRank, kTunnelRank, kVirtualRank, kLoopbackRank };

// ia points into AddressFacts::interfaces, so the facts must outlive the candidates.
struct Candidate {
    const InterfaceAddress* ia;
    int rank;
    int state; // 0 running, 1 switched on without carrier, 2 down
    bool secondary;
    bool linkLocal;
    size_t order;
    // Equal in all but order: candidates that only the system's listing separates, where the
    // host-name lookup may decide.
    bool SameStanding(const Candidate& o) const
    {
        return rank == o.rank && state == o.state && secondary == o.secondary &&
               linkLocal == o.linkLocal;
    }
    bool operator<(const Candidate& o) const
    {
        // order is each address's distinct index, so no two candidates compare equal.
        return std::tie(rank, state, secondary, linkLocal, order) <
               std::tie(o.rank, o.state, o.secondary, o.linkLocal, o.order);
    }
};

// The interface whose default route counts: the first one, by metric, that is running and
// no tunnel (a full-tunnel VPN leaves the LAN's own default route behind it).
std::string RouteInterface(const AddressFacts& facts)
{
    // Routes come lowest metric first, so the outer loop decides; an empty result means no default
    // route counts.
    for (const std::string& route : facts.defaultRoutes)
        for (const InterfaceAddress& ia : facts.interfaces)
            if (InterfaceOfLabel(ia.name) == route && !IsTunnel(ia) && ia.up)
                return route;
    return {};
}

std::vector<Candidate> Rate(const AddressFacts& facts)
{
    const std::string route = RouteInterface(facts);
    std::vector<Candidate> out;
    for (size_t i = 0; i < facts.interfaces.size(); ++i) {
        const InterfaceAddress& ia = facts.interfaces[i];
        Candidate c{&ia, kOrdinaryRank, ia.up ? 0 : ia.adminUp ? 1 : 2, ia.secondary,
                    IsLinkLocal(ia.address), i};
        // Checked in this order: loopback outranks everything else, and a tunnel with the default
        // route is never kRouteRank because RouteInterface skips tunnels.
        if (ia.loopback || IsLoopback(ia.address))
            c.rank = kLoopbackRank;
        else if (!route.empty() && InterfaceOfLabel(ia.name) == route)
            c.rank = kRouteRank;
        else if (IsTunnel(ia))
            c.rank = kTunnelRank;
        else if (IsVirtual(ia))
            c.rank = kVirtualRank;
        out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool Matches(const InterfaceAddress& ia, const std::string& key)
{
    uint32_t wanted = 0, have = 0;
    // A key that parses as an address is compared numerically; any other key matches a whole label
    // (eth0:1) or its interface (eth0), so eth0 matches all its aliases.
    if (ParseIPv4(key, wanted))
        return ParseIPv4(ia.address, have) && have == wanted;
    return ia.name == key || InterfaceOfLabel(ia.name) == key;
}

LocalAddressChoice Chosen(const Candidate& c, AddressReason reason)
{
    return {c.ia->address, c.ia->name, reason, {}};
}

LocalAddressChoice ChooseByRank(const std::vector<Candidate>& rated, const AddressFacts& facts)
{
    std::vector<Candidate> lan;
    for (const Candidate& c : rated)
        if (c.rank != kLoopbackRank)
            lan.push_back(c);
    if (lan.empty()) {
        for (const Candidate& c : rated)
            if (c.ia->address == "127.0.0.1")
                return Chosen(c, AddressReason::LoopbackOnly);
        return {"127.0.0.1", {}, AddressReason::LoopbackOnly, {}};
    }
    const Candidate* best = &lan.front();
    bool byLookup = false;
    // The lookup runs only when the two best LAN candidates share their standing; its first
    // address that matches a candidate of that standing wins, so a lower standing is never picked.
    if (lan.size() > 1 && lan[1].SameStanding(lan[0]) && facts.resolveHostName) {
        const std::vector<std::string> resolved = facts.resolveHostName();
        for (const std::string& r : resolved) {
            const auto hit = std::find_if(lan.begin(), lan.end(), [&](const Candidate& c) {
                return c.SameStanding(lan[0]) && c.ia->address == r;
            });
            if (hit != lan.end()) {
                best = &*hit;
                byLookup = true;
                break;
            }
        }
    }
    // A route candidate reports DefaultRoute even when the lookup chose among several route
    // addresses.
    if (best->rank == kRouteRank)
        return Chosen(*best, AddressReason::DefaultRoute);
    if (byLookup)
        return Chosen(*best, AddressReason::HostName);
    // OnlyInterface when every LAN candidate is on the chosen interface, e.g. eth0 and eth0:1;
    // otherwise Ranking.
    const bool oneInterface = std::all_of(lan.begin(), lan.end(), [&](const Candidate& c) {
        return InterfaceOfLabel(c.ia->name) == InterfaceOfLabel(best->ia->name);
    });
    return Chosen(*best, oneInterface ? AddressReason::OnlyInterface : AddressReason::Ranking);
}

} // namespace

LocalAddressChoice ChooseLocalAddress(const AddressFacts& facts)
{
    const std::vector<Candidate> rated = Rate(facts);
    if (facts.key.empty())
        return ChooseByRank(rated, facts);
    // Several matches, such as an interface key with aliases, yield the best-rated one.
    for (const Candidate& c : rated) // best first
        if (Matches(*c.ia, facts.key))
            return Chosen(c, AddressReason::SetupKey);
    // A key that matches nothing falls back to the rank and is reported through unmatchedKey.
    LocalAddressChoice choice = ChooseByRank(rated, facts);
    choice.unmatchedKey = facts.key;
    return choice;
}

AddressFacts CurrentAddressFacts()
{
    AddressFacts facts;
    facts.interfaces = ListInterfaceAddresses();
    facts.defaultRoutes = DefaultRouteInterfaces();
    IniFile ini;
    // A profile that fails to load leaves the key empty, so the rank alone decides.
    if (ini.Load(ProfileFilePath()))
        facts.key = ini.Get(kNetworkSection, kAddressKey, "", 64);
    // Stored, not called: the lookup costs nothing unless a tie needs it.
    facts.resolveHostName = ResolveHostName;
    return facts;
}

LocalAddressChoice CurrentLocalAddress() { return ChooseLocalAddress(CurrentAddressFacts()); }

bool GetLocalAddress(char* dest, int index)
{
    (void)index; // every caller asks for the first address
    // Writes at most 15 characters and a NUL; index is ignored and the result is always true.
    std::snprintf(dest, 16, "%s", CurrentLocalAddress().address.c_str());
    return true;
}
