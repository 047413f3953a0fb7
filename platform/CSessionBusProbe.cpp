#include "CSessionBusProbe.h"

#include <QMetaObject>
#include <QPointer>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What "switched off" reads as: libdbus refuses it at once, GLib knows it by this name.
const char kSwitchedOff[] = "disabled:";

// ---- The few pieces of the D-Bus wire format these questions need -----------------

void Pad(std::string& m, size_t to)
{
    while (m.size() % to != 0)
        m.push_back('\0');
}

void PutU32(std::string& m, uint32_t v)
{
    Pad(m, 4);
    for (int i = 0; i < 4; ++i)
        m.push_back(char((v >> (8 * i)) & 0xFF));
}

void PutString(std::string& m, const std::string& s)
{
    PutU32(m, uint32_t(s.size()));
    m += s;
    m += '\0';
}

void PutField(std::string& m, char code, char type, const std::string& value)
{
    Pad(m, 8);
    m += code;
    m += '\1';
    m += type;
    m += '\0';
    if (type == 'g') {
        m += char(value.size());
        m += value;
        m += '\0';
    } else {
        PutString(m, value);
    }
}

struct Call {
    std::string destination, path, interface, member;
    std::vector<std::string> args; // strings only
};

// A method call, little-endian; "no auto start": a question never starts a service.
std::string Marshal(const Call& c, uint32_t serial)
{
    std::string body;
    for (const std::string& a : c.args)
        PutString(body, a);
    std::string m("l\1\2\1", 4);
    PutU32(m, uint32_t(body.size()));
    PutU32(m, serial);
    PutU32(m, 0); // the header fields' length, set below
    const size_t start = m.size();
    PutField(m, 1, 'o', c.path);
    PutField(m, 6, 's', c.destination);
    PutField(m, 2, 's', c.interface);
    PutField(m, 3, 's', c.member);
    if (!c.args.empty())
        PutField(m, 8, 'g', std::string(c.args.size(), 's'));
    const uint32_t fields = uint32_t(m.size() - start);
    for (int i = 0; i < 4; ++i)
        m[12 + size_t(i)] = char((fields >> (8 * i)) & 0xFF);
    Pad(m, 8);
    return m + body;
}

uint32_t GetU32(const std::string& m, size_t at, bool little)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = uint8_t(m[at + size_t(little ? i : 3 - i)]);
        v |= byte << (8 * i);
    }
    return v;
}

// ---- A connection with one deadline for everything ----------------------------------

class Conversation {
public:
    Conversation(int cancelFd, Clock::time_point deadline)
        : m_cancelFd(cancelFd), m_deadline(deadline)
    {
    }
    ~Conversation()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Connect(const sockaddr_un& to, socklen_t len)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), len) == 0 ||
               (errno == EINPROGRESS && Wait(POLLOUT));
    }

    // Authenticated as the user this process runs as, like every local client.
    bool Authenticate()
    {
        static const char digits[] = "0123456789abcdef";
        std::string hexUid;
        for (char c : std::to_string(::geteuid())) {
            hexUid += digits[uint8_t(c) >> 4];
            hexUid += digits[uint8_t(c) & 15];
        }
        if (!Write(std::string("\0AUTH EXTERNAL ", 15) + hexUid + "\r\n"))
            return false;
        while (m_in.find("\r\n") == std::string::npos) {
            if (!ReadMore())
                return false;
        }
        const bool ok = m_in.rfind("OK ", 0) == 0;
        m_in.erase(0, m_in.find("\r\n") + 2);
        return ok && Write("BEGIN\r\n");
    }

    // Sends the call and waits for its answer (a return or an error). body: the answer's.
    bool Ask(const Call& call, bool& error, std::string& body)
    {
        const uint32_t serial = ++m_serial;
        if (!Write(Marshal(call, serial)))
            return false;
        for (;;) {
            std::string message;
            if (!NextMessage(message))
                return false;
            const bool little = message[0] == 'l';
            const uint8_t type = uint8_t(message[1]);
            const uint32_t fields = GetU32(message, 12, little);
            uint32_t replyTo = 0;
            for (size_t at = 16; at + 4 <= 16 + fields;) {
                at = (at + 7) & ~size_t(7);
                if (at + 4 > 16 + fields)
                    break;
                const char code = message[at];
                const size_t sigLen = uint8_t(message[at + 1]);
                const char kind = message[at + 2];
                at += 2 + sigLen + 1;
                if (kind == 'u' || kind == 's' || kind == 'o')
                    at = (at + 3) & ~size_t(3);
                if (at + 4 > message.size())
                    break;
                if (code == 5 && kind == 'u')
                    replyTo = GetU32(message, at, little);
                if (kind == 'u')
                    at += 4;
                else if (kind == 's' || kind == 'o')
                    at += 4 + GetU32(message, at, little) + 1;
                else if (kind == 'g')
                    at += 1 + uint8_t(message[at]) + 1;
                else
                    break; // a field of a kind we never need: its length is unknown
            }
            if ((type == 2 || type == 3) && replyTo == serial) {
                error = type == 3;
                body = message.substr(((16 + fields) + 7) & ~size_t(7));
                return true;
            }
        }
    }

private:
    bool Wait(short events)
    {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p[2] = {{m_fd, events, 0}, {m_cancelFd, POLLIN, 0}};
            const int n = ::poll(p, m_cancelFd >= 0 ? 2 : 1, int(left.count()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || (m_cancelFd >= 0 && p[1].revents != 0))
                return false;
            return (p[0].revents & events) != 0;
        }
    }

    bool Write(const std::string& data)
    {
        for (size_t done = 0; done < data.size();) {
            if (!Wait(POLLOUT))
                return false;
            const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            done += n > 0 ? size_t(n) : 0;
        }
        return true;
    }

    bool ReadMore()
    {
        if (!Wait(POLLIN))
            return false;
        char buf[1024];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            m_in.append(buf, size_t(n));
        return true;
    }

    bool NextMessage(std::string& message)
    {
        while (m_in.size() < 16) {
            if (!ReadMore())
                return false;
        }
        const bool little = m_in[0] == 'l';
        if (!little && m_in[0] != 'B')
            return false;
        const uint64_t fields = GetU32(m_in, 12, little);
        const uint64_t total = ((16 + fields + 7) & ~uint64_t(7)) + GetU32(m_in, 4, little);
        if (total > (1u << 20))
            return false;
        while (m_in.size() < total) {
            if (!ReadMore())
                return false;
        }
        message = m_in.substr(0, size_t(total));
        m_in.erase(0, size_t(total));
        return true;
    }

    int m_fd = -1;
    int m_cancelFd;
    Clock::time_point m_deadline;
    uint32_t m_serial = 0;
    std::string m_in;
};

std::string Unescape(const std::string& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const bool hex = v[i] == '%' && i + 2 < v.size() && std::isxdigit(uint8_t(v[i + 1])) &&
                         std::isxdigit(uint8_t(v[i + 2]));
        if (hex) {
            out += char(std::strtol(v.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The socket of the address's first unix entry (path or abstract); false if none.
bool UnixAddress(const std::string& address, sockaddr_un& out, socklen_t& len)
{
    size_t from = 0;
    while (from < address.size()) {
        size_t end = address.find(';', from);
        if (end == std::string::npos)
            end = address.size();
        const std::string entry = address.substr(from, end - from);
        from = end + 1;
        if (entry.rfind("unix:", 0) != 0)
            continue;
        std::string path;
        bool abstract = false;
        for (size_t at = 5; at < entry.size();) {
            size_t comma = entry.find(',', at);
            if (comma == std::string::npos)
                comma = entry.size();
            const std::string pair = entry.substr(at, comma - at);
            at = comma + 1;
            const size_t eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            if (eq != std::string::npos && (key == "path" || key == "abstract")) {
                path = Unescape(pair.substr(eq + 1));
                abstract = key == "abstract";
            }
        }
        if (path.empty() || path.size() + 1 >= sizeof out.sun_path)
            continue;
        out = {};
        out.sun_family = AF_UNIX;
        std::memcpy(out.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        return true;
    }
    return false;
}

} // namespace

CSessionBusProbe::CSessionBusProbe(QObject* parent) : QObject(parent) {}

CSessionBusProbe::~CSessionBusProbe() { Stop(); }

std::string CSessionBusProbe::BusAddress()
{
    if (const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS"); set && *set)
        return set;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return std::string();
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? "unix:path=" + path : std::string();
}

void CSessionBusProbe::SwitchOffSessionBus()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kSwitchedOff, 1);
}

CSessionBusProbe::Result CSessionBusProbe::ProbeNow(int timeoutMs, int cancelFd)
{
    const std::string address = BusAddress();
    if (address.empty() || address == kSwitchedOff)
        return NoBus;
    sockaddr_un to{};
    socklen_t len = 0;
    if (!UnixAddress(address, to, len))
        return Silent; // a transport we do not speak: Qt may wait on it
    Conversation c(cancelFd, Clock::now() + std::chrono::milliseconds(timeoutMs));
    bool error = false;
    std::string body;
    const std::string bus = "org.freedesktop.DBus";
    if (!c.Connect(to, len) || !c.Authenticate() ||
        !c.Ask({bus, "/org/freedesktop/DBus", bus, "Hello", {}}, error, body) || error)
        return Silent;
    // Qt's accessibility asks the accessibility service synchronously, where there is one.
    const std::string a11y = "org.a11y.Bus";
    if (!c.Ask({bus, "/org/freedesktop/DBus", bus, "NameHasOwner", {a11y}}, error, body) ||
        error || body.size() < 4)
        return Silent;
    if (body.compare(0, 4, std::string(4, '\0')) == 0)
        return Answered;
    return c.Ask({a11y, "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                  {"org.a11y.Status", "ScreenReaderEnabled"}},
                 error, body)
               ? Answered
               : Silent;
}

void CSessionBusProbe::Start(int timeoutMs)
{
    if (m_thread.joinable() || m_bFinished)
        return;
    m_cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const QPointer<CSessionBusProbe> self(this);
    const auto report = [this, self](Result r) {
        // Queued to this object's thread; dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, self, r] {
                if (!self)
                    return;
                m_bFinished = true;
                emit Finished(r);
            },
            Qt::QueuedConnection);
    };
    try {
        const int cancelFd = m_cancelFd;
        m_thread = std::thread(
            [report, timeoutMs, cancelFd] { report(ProbeNow(timeoutMs, cancelFd)); });
    } catch (...) {
        report(Silent);
    }
}

void CSessionBusProbe::Stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        while (::write(m_cancelFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
    m_cancelFd = -1;
}
