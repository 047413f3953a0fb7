#include "SystemBusProbe.h"

#include "CBusConnection.h"

#include <chrono>
#include <cstdlib>
#include <string>

std::string SystemBusAddress()
{
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env && *env ? env : "unix:path=/run/dbus/system_bus_socket";
}

bool BusAnswers(const std::string& address, int timeoutMs)
{
    // D-Bus itself tries the first entry only.
    const std::string entry = address.substr(0, address.find(';'));
    if (entry.rfind("unix:", 0) != 0)
        return !entry.empty();
    CBusConnection bus(CBusConnection::Clock::now() + std::chrono::milliseconds(timeoutMs));
    // A live bus answers the request at once (OK or REJECTED).
    return bus.Connect(entry) && bus.RequestAuth() && bus.ReadMore() && !bus.Input().empty();
}
