/*
 * Opens a connection to a D-Bus style bus over a unix socket and runs its EXTERNAL authentication.
 * Every wait is bounded by one deadline and is abandoned when the optional cancel descriptor
 * becomes readable. Connect takes the first usable unix entry of a bus address and connects
 * without blocking. Authenticate sends the effective uid, reads one reply line into m_in, and
 * sends BEGIN only after an OK. Write and ReadMore both go through Wait.
 */
#include "CBusConnection.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Values in bus addresses escape bytes as %XX.
std::string Unescape(const std::string& v)
{
    // A '%' not followed by two hex digits is copied as is; "a%2Cb" becomes "a,b".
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
    // Entries split on ';' are tried in order; an entry that is not unix: or lacks a fitting name
    // is skipped.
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
            // If an entry has both path and abstract, the later one wins; other keys are ignored.
            if (eq != std::string::npos && (key == "path" || key == "abstract")) {
                path = Unescape(pair.substr(eq + 1));
                abstract = key == "abstract";
            }
        }
        // One byte of sun_path is kept for the terminator or the leading NUL; with Linux's
        // 108-byte sun_path, names of up to 106 bytes pass.
        if (path.empty() || path.size() + 1 >= sizeof out.sun_path)
            continue;
        out = {};
        out.sun_family = AF_UNIX;
        // An abstract name starts with a NUL byte and has no terminator of its own.
        std::memcpy(out.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        // len counts only the bytes used, which is what defines an abstract name: abstract "x"
        // gives the offset plus 2, for the NUL and the x.
        len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        return true;
    }
    return false;
}

} // namespace

CBusConnection::CBusConnection(Clock::time_point deadline, int cancelFd)
    : m_cancelFd(cancelFd), m_deadline(deadline)
{
}

CBusConnection::~CBusConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CBusConnection::Connect(const std::string& address)
{
    sockaddr_un to{};
    socklen_t len = 0;
    // Connect on an already open connection fails and leaves that connection as it is.
    if (m_fd >= 0 || !UnixAddress(address, to, len))
        return false;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // An EINPROGRESS connect counts as done once the socket turns writable before the deadline.
    return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), len) == 0 ||
           (errno == EINPROGRESS && Wait(POLLOUT));
}

bool CBusConnection::RequestAuth()
{
    // The uid's decimal text is sent hex-encoded byte by byte: uid 1000 becomes "31303030".
    static const char digits[] = "0123456789abcdef";
    std::string hexUid;
    for (char c : std::to_string(::geteuid())) {
        hexUid += digits[uint8_t(c) >> 4];
        hexUid += digits[uint8_t(c) & 15];
    }
    // The length of 15 keeps the leading NUL byte, which is sent before the AUTH line.
    return Write(std::string("\0AUTH EXTERNAL ", 15) + hexUid + "\r\n");
}

bool CBusConnection::Authenticate()
{
    if (!RequestAuth())
        return false;
    // Reads until a whole reply line is buffered; bytes past it stay in m_in.
    while (m_in.find("\r\n") == std::string::npos) {
        if (!ReadMore())
            return false;
    }
    // Only a reply starting with "OK " succeeds, but any reply line is removed from m_in either
    // way.
    const bool ok = m_in.rfind("OK ", 0) == 0;
    m_in.erase(0, m_in.find("\r\n") + 2);
    return ok && Write("BEGIN\r\n");
}

bool CBusConnection::Wait(short events)
{
    for (;;) {
        // The time left is recomputed on each pass, so EINTR retries never stretch the deadline;
        // under one millisecond left truncates to zero and counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p[2] = {{m_fd, events, 0}, {m_cancelFd, POLLIN, 0}};
        const int n = ::poll(p, m_cancelFd >= 0 ? 2 : 1, int(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        // A timeout, a poll error or any event on the cancel descriptor fails the wait, even when
        // the socket is ready too.
        if (n <= 0 || (m_cancelFd >= 0 && p[1].revents != 0))
            return false;
        // Only the events asked for count, so POLLERR or POLLHUP alone give false.
        return (p[0].revents & events) != 0;
    }
}

bool CBusConnection::Write(const std::string& data)
{
    for (size_t done = 0; done < data.size();) {
        if (!Wait(POLLOUT))
            return false;
        // MSG_NOSIGNAL makes a closed peer an error return rather than a SIGPIPE.
        const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // EAGAIN and EINTR add nothing and loop back to Wait.
        done += n > 0 ? size_t(n) : 0;
    }
    return true;
}

bool CBusConnection::ReadMore()
{
    if (!Wait(POLLIN))
        return false;
    char buf[1024];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    // A read of zero bytes means the peer closed the connection.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0)
        m_in.append(buf, size_t(n));
    return true;
}
