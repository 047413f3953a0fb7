#pragma once
// One datagram of ours through sendmsg, where the caller may choose what the routing table
// would otherwise choose (IP_PKTINFO): the source address, for a socket bound to every
// address or a host that holds many, and the interface it leaves by.

#include "Packet.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/types.h>

// source: an address of this host in network byte order, 0 for the route's choice;
// ifindex: the interface, 0 for the route's choice. sendmsg's result.
ssize_t SendDatagram(int fd, const Packet &datagram, const sockaddr_in &to, uint32_t source = 0,
                     unsigned ifindex = 0);
