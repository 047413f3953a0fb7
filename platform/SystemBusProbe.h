#pragma once
// Whether the system bus is there and answering, found out without D-Bus: Qt makes its
// bus connections on one thread shared by every connection of the process, so a bus that
// accepts a connection and then never answers would hold that thread for libdbus's 25 s.

#include <string>

// DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
std::string SystemBusAddress();
// True when the bus at address answers the opening of a connection within timeoutMs, or
// when its transport is one this cannot try (then D-Bus itself tries). Blocks the caller.
bool BusAnswers(const std::string& address, int timeoutMs);
