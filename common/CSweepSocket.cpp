#include "CSweepSocket.h"

#include "DatagramSend.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Linux's default send buffer. A tuned default can be far larger, and then more
// datagrams wait in the card's transmit queue (commonly 1,000) than it holds: the
// excess is dropped there without an error. At this size they fit and a full queue
// shows as a full socket, which the sweep waits out.
constexpr int STOCK_SEND_BUFFER = 212992;

} // namespace

CSweepSocket::CSweepSocket(int fd)
    : m_fd(fd), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CSweepSocket::~CSweepSocket() {
    if (m_fd >= 0)
        close(m_fd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

ISweepPort::Clock::time_point CSweepSocket::Now() const { return Clock::now(); }

// An interface given: it leaves by it, whatever the routing table says about the address.
int CSweepSocket::Send(const Packet &datagram, const sockaddr_in &to, unsigned ifindex) {
    if (SendDatagram(m_fd, datagram, to, 0, ifindex) == PACKET_SIZE)
        return 0;
    return errno != 0 ? errno : EIO;
}

void CSweepSocket::Wait(short events, Clock::time_point until) {
    // A negative descriptor is ignored: without an eventfd only the flag ends a wait.
    pollfd p[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, events, 0}};
    const nfds_t count = events != 0 ? 2 : 1;
    for (;;) {
        if (Interrupted())
            return;
        // Without the eventfd, the flag is looked at every 50 ms.
        auto ns = std::chrono::nanoseconds(m_wakeFd >= 0 ? INT64_MAX : 50000000);
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Now());
            if (left.count() <= 0)
                return;
            ns = std::min(ns, left);
        }
        timespec left{time_t(ns.count() / 1000000000), long(ns.count() % 1000000000)};
        timespec *timeout = ns.count() == INT64_MAX ? nullptr : &left;
        const int n = ppoll(p, count, timeout, nullptr);
        if (n > 0 || (n < 0 && errno != EINTR))
            return;
    }
}

void CSweepSocket::WaitForRoom(Clock::time_point deadline) { Wait(POLLOUT, deadline); }

void CSweepSocket::WaitUntil(Clock::time_point when) { Wait(0, when); }

void CSweepSocket::Interrupt() {
    m_interrupted = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
    }
}

bool CSweepSocket::Interrupted() const { return m_interrupted; }

int OpenAnnouncerSocket(const char *recordAddress) {
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = 0;
    if (!recordAddress || inet_pton(AF_INET, recordAddress, &own.sin_addr) != 1)
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&own), sizeof own) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    // Without it only the broadcasts fail; the unicast sweep still goes out.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The kernel doubles what it is asked for.
    int half = STOCK_SEND_BUFFER / 2;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &half, sizeof half);
    return fd;
}
