#pragma once
// The IPv4 address under which the other hosts of the LAN reach this one.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct InterfaceAddress {
    std::string name;
    std::string address;   // dotted text
    std::string broadcast; // dotted text as reported, empty when none is
    unsigned prefixLength = 0;
    unsigned index = 0;    // the interface's index, 0 when unknown
    bool up = false;       // switched on and running (with carrier)
    bool loopback = false;
    bool canBroadcast = false; // the link itself can broadcast
    bool adminUp = false;      // switched on, with or without carrier
    bool pointToPoint = false; // a point-to-point link (most tunnels)
    bool secondary = false;    // a further address in a subnet the interface already has
};

// The interfaces with IPv4 addresses, in the order the system lists them.
std::vector<InterfaceAddress> ListInterfaceAddresses();
// The interface an address label ("eth0:1") belongs to ("eth0").
std::string InterfaceOfLabel(const std::string& label);
// Both addresses lie in one subnet, with one prefix length.
bool SameSubnet(const InterfaceAddress& a, const InterfaceAddress& b);
// An interface of the LAN itself: not loopback, not a tunnel or point-to-point link, not a
// virtual bridge or container interface.
bool ReachesLan(const InterfaceAddress& ia);
// Names of the interfaces that carry an IPv4 default route, lowest metric first.
std::vector<std::string> DefaultRouteInterfaces();

// Setup.ini's optional override: an IPv4 address of this host or an interface name.
extern const char* const kNetworkSection; // "Network"
extern const char* const kAddressKey;     // "Address"

enum class AddressReason {
    SetupKey,      // the Setup.ini key names it
    DefaultRoute,  // on the interface of the default route
    HostName,      // the host-name lookup broke a tie
    Ranking,       // first of several interfaces by rank
    OnlyInterface, // the only interface besides loopback
    LoopbackOnly,  // nothing but loopback
};

struct LocalAddressChoice {
    std::string address;       // dotted text
    std::string interfaceName; // empty when no interface holds it
    AddressReason reason = AddressReason::LoopbackOnly;
    std::string unmatchedKey;  // the key's value (GBK) when this host has nothing by it
};

// What the choice is made from, so that the rule can be tested without the system.
struct AddressFacts {
    std::vector<InterfaceAddress> interfaces;
    std::vector<std::string> defaultRoutes; // as DefaultRouteInterfaces() gives them
    std::string key;                        // the Setup.ini key, empty when absent
    // The host name's addresses in the resolver's order; asked only to break a tie.
    std::function<std::vector<std::string>()> resolveHostName;
};

// The rule. Candidates are the non-loopback addresses, ranked: the interface of the
// default route (unless a tunnel), then ordinary interfaces, then tunnels and
// point-to-point links, then virtual bridges and container interfaces. Within a rank:
// running before merely switched on before down, primary before secondary, link-local
// last; then the host-name lookup; then the system's order. A key that names an address
// or interface of this host overrides the rank. 127.0.0.1 when nothing else exists.
LocalAddressChoice ChooseLocalAddress(const AddressFacts& facts);
// This host's facts now, with the key of the profile file that ProfileFilePath() names.
AddressFacts CurrentAddressFacts();
LocalAddressChoice CurrentLocalAddress();

// Copies CurrentLocalAddress()'s address into dest (at least 16 bytes); Linquo and Sender
// both ask here. Never leaves it empty.
bool GetLocalAddress(char* dest, int index);
