#include "SystemBusProbe.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Values in bus addresses escape bytes as %XX.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The value of key in the first entry of the address ("unix:path=/x,guid=..;tcp:...").
std::string Value(const std::string& entry, const std::string& key)
{
    size_t pos = entry.find(':');
    while (pos != std::string::npos) {
        const size_t end = entry.find(',', pos + 1);
        const std::string pair =
            entry.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
        if (pair.rfind(key + "=", 0) == 0)
            return Unescape(pair.substr(key.size() + 1));
        pos = end;
    }
    return {};
}

bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
    }
}

bool Answers(int fd, Clock::time_point deadline)
{
    // The client speaks first: a NUL byte and an authentication request, which a live bus
    // answers at once (OK or REJECTED).
    std::string hexUid;
    for (char c : std::to_string(geteuid())) {
        static const char digits[] = "0123456789abcdef";
        hexUid += digits[(c >> 4) & 0xF];
        hexUid += digits[c & 0xF];
    }
    const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n";
    if (!WaitFor(fd, POLLOUT, deadline) ||
        send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
        return false;
    char reply[64];
    return WaitFor(fd, POLLIN, deadline) && recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0;
}

} // namespace

std::string SystemBusAddress()
{
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env && *env ? env : "unix:path=/run/dbus/system_bus_socket";
}

bool BusAnswers(const std::string& address, int timeoutMs)
{
    const std::string entry = address.substr(0, address.find(';'));
    if (entry.rfind("unix:", 0) != 0)
        return !entry.empty();
    const std::string path = Value(entry, "path");
    const std::string abstract = Value(entry, "abstract");
    const std::string& name = path.empty() ? abstract : path;
    // An abstract name starts with a NUL byte and has no terminator of its own.
    const size_t skip = path.empty() ? 1 : 0;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (name.empty() || name.size() + skip >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path + skip, name.data(), name.size());
    const size_t terminator = path.empty() ? 0 : 1;
    const auto len =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + name.size() + terminator);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool ok =
        (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0 || errno == EINPROGRESS) &&
        Answers(fd, deadline);
    close(fd);
    return ok;
}
