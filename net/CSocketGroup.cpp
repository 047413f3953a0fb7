#include "CSocketGroup.h"

#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Asked of every socket; a stock kernel cuts it to its limit, silently.
constexpr int kBufferBytes = 4 * 1024 * 1024;

void SetInt(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

int Bind(int fd, uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

// A plain socket, no sharing: it binds only where nobody holds the port. Returns the
// port bound (the kernel's choice for 0), or 0 when taken.
uint16_t TestPort(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    uint16_t bound = 0;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (Bind(fd, port) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        bound = ntohs(local.sin_port);
    ::close(fd);
    return bound;
}

// Room for the group beside what the program opens otherwise: the soft limit is raised
// towards the hard one when needed. Returns how many sockets fit.
int FitToFileLimit(int size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return size;
    const rlim_t want = rlim_t(size) + CSocketGroup::FD_RESERVE;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want)
        return size;
    return std::max(1, int(limit.rlim_cur) - CSocketGroup::FD_RESERVE);
}

int MakeMember(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // No SO_BROADCAST: a forged record naming a broadcast address must not make every
    // instance answer the whole subnet.
    SetInt(fd, SOL_SOCKET, SO_REUSEPORT, 1);
    SetInt(fd, SOL_SOCKET, SO_RCVBUF, kBufferBytes);
    // The kernel's arrival time orders datagrams across sockets; the drop count and the
    // destination come with every datagram. (The kernel starts stamping a moment after
    // the first socket of the system asks; until then a datagram carries the time it is
    // read, which only the first few after start-up could meet.)
    SetInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
    SetInt(fd, SOL_SOCKET, SO_RXQ_OVFL, 1);
    SetInt(fd, IPPROTO_IP, IP_PKTINFO, 1);
    if (Bind(fd, port) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The socket for a source is its address modulo the group's size: the addresses of a /16
// spread evenly, and all of one host's datagrams meet in one socket, in order.
bool PickByAddress(int fd, int size)
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(SKF_NET_OFF + 12)), // IPv4 source
        BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, uint32_t(size)),
        BPF_STMT(BPF_RET | BPF_A, 0),
    };
    sock_fprog program{uint16_t(sizeof code / sizeof code[0]), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) == 0;
}

} // namespace

CSocketGroup::~CSocketGroup() { Close(); }

bool CSocketGroup::Open(uint16_t port, int size)
{
    if (IsOpen() || size < 1)
        return false;
    const uint16_t bound = TestPort(port);
    if (bound == 0)
        return false;
    size = FitToFileLimit(size);
    for (int i = 0; i < size; ++i) {
        const int fd = MakeMember(bound);
        if (fd < 0) {
            // Out of descriptors: a smaller group. Anything else: the port went to
            // someone between the test and the bind.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!m_fds.empty())
                    break;
            }
            Close();
            return false;
        }
        m_fds.push_back(fd);
    }
    SetInt(m_fds.front(), SOL_SOCKET, SO_SNDBUF, kBufferBytes);
    m_port = bound;
    m_bByAddress = PickByAddress(m_fds.front(), int(m_fds.size()));
    return true;
}

void CSocketGroup::Close()
{
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    m_port = 0;
    m_bByAddress = false;
}
