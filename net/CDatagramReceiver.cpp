#include "CDatagramReceiver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// How long the thread lets datagrams gather in the sockets once a burst has begun.
constexpr timespec kGatherPause = {0, 200 * 1000};
// The kernel stamps a datagram as it takes it in and queues it to its socket a little
// later; a round releases only what was stamped this long before it began.
constexpr int64_t kSettleNs = 2 * 1000 * 1000;
// A clock set by more than this between two rounds: what waits is released at once
// rather than held until the clock reaches its stamps again.
constexpr int64_t kClockJumpNs = 50 * 1000 * 1000;
// Read and not yet released, at most; beyond it order gives way to memory.
constexpr size_t kMaxPending = 65536;
// How long to wait after a failure before trying again.
constexpr int kRecoverMs = 10;
constexpr size_t kControlBytes = 128;
constexpr uint64_t kWakeIndex = UINT64_MAX;

int64_t Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The kernel's sched_attr, which the C library does not declare.
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

// Asks for a short time slice at normal priority. A scheduler that honours it (EEVDF)
// lets the thread run as soon as a datagram wakes it rather than after the busy thread's
// slice. Needs no privilege; older kernels ignore it, and a refusal changes nothing. The
// thread keeps the niceness it was started with.
void AskForShortSlice()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return;
    SchedAttr attr = {};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = nice;
    attr.runtime = 100 * 1000; // ns, the shortest slice such schedulers accept
    ::syscall(SYS_sched_setattr, 0, &attr, 0u);
}

} // namespace

CDatagramReceiver::CDatagramReceiver(CDatagramQueue& queue, std::function<void()> onArrival)
    : m_queue(queue), m_onArrival(std::move(onArrival)),
      m_batch(std::make_unique<Arrival[]>(BATCH)),
      m_names(std::make_unique<sockaddr_storage[]>(BATCH)),
      m_controls(std::make_unique<char[]>(BATCH * kControlBytes))
{
    for (unsigned i = 0; i < BATCH; ++i) {
        m_iov[i] = {m_batch[i].datagram.bytes, PACKET_SIZE};
        m_msgs[i].msg_hdr.msg_iov = &m_iov[i];
        m_msgs[i].msg_hdr.msg_iovlen = 1;
    }
}

CDatagramReceiver::~CDatagramReceiver() { Stop(); }

bool CDatagramReceiver::Start(const std::vector<int>& fds)
{
    if (Running() || fds.empty())
        return false;
    m_fds = fds;
    m_merge = std::make_unique<CArrivalMerge>(fds.size());
    m_socketDrops.assign(fds.size(), 0);
    m_events.resize(fds.size() + 1);
    m_clockOffset = Now(CLOCK_REALTIME) - Now(CLOCK_MONOTONIC);
    m_bStop = false;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0 || !MakeWaitSet()) {
        Stop();
        return false;
    }
    // Signals stay with the program's main thread, as before there was a second one.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!m_thread.joinable()) {
        Stop();
        return false;
    }
    return true;
}

void CDatagramReceiver::Stop()
{
    if (Running()) {
        m_bStop = true;
        const uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_epoll = m_wakeFd = -1;
    m_fds.clear();
    m_merge.reset();
    m_released.clear();
}

void CDatagramReceiver::BreakWaitForTesting()
{
    m_bBreakWait = true;
    const uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool CDatagramReceiver::MakeWaitSet()
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kWakeIndex;
    bool ok = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &e) == 0;
    for (size_t i = 0; i < m_fds.size() && ok; ++i) {
        e.data.u64 = i;
        ok = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_fds[i], &e) == 0;
    }
    if (!ok) {
        ::close(m_epoll);
        m_epoll = -1;
    }
    return ok;
}

bool CDatagramReceiver::Recover(const char* what, int error)
{
    const uint64_t n = ++m_failures;
    // Said, never silent; a failure that repeats is said now and then.
    if (n <= 10 || n % 1000 == 0)
        std::fprintf(stderr, "Linquo: receiving: %s failed (%s), %llu so far; going on\n", what,
                     std::strerror(error), static_cast<unsigned long long>(n));
    // The wait set may be what broke: a new one, after a moment, so that a failure that
    // persists does not spin.
    if (m_epoll >= 0)
        ::close(m_epoll);
    m_epoll = -1;
    pollfd wake{m_wakeFd, POLLIN, 0};
    if (::poll(&wake, 1, kRecoverMs) < 0) {
        const timespec pause{0, kRecoverMs * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (!Stopping())
        MakeWaitSet();
    return !Stopping();
}

void CDatagramReceiver::Run()
{
    AskForShortSlice();
    epoll_event woke[8];
    pollfd wake{m_wakeFd, POLLIN, 0};
    for (;;) {
        if (m_bBreakWait.exchange(false)) {
            uint64_t count;
            while (::read(m_wakeFd, &count, sizeof count) > 0) {
            }
            const int broken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (broken >= 0) {
                ::dup2(broken, m_epoll);
                ::close(broken);
            }
        }
        const int n = ::epoll_wait(m_epoll, woke, 8, -1);
        if (Stopping())
            return;
        if (n < 0) {
            if (errno != EINTR && !Recover("wait", errno))
                return;
            continue;
        }
        // While datagrams keep coming, read them a moment apart rather than waking for
        // each one: a burst then costs a wake-up per few dozen datagrams instead of one
        // per datagram, and the processor time that saves goes to the window's thread.
        for (;;) {
            const size_t got = ReadRound();
            Publish();
            if (got == 0 && m_merge->Pending() == 0)
                break;
            if (::ppoll(&wake, 1, &kGatherPause, nullptr) != 0 || Stopping())
                break;
        }
    }
}

size_t CDatagramReceiver::ReadRound()
{
    const int64_t real = Now(CLOCK_REALTIME);
    const int64_t offset = real - Now(CLOCK_MONOTONIC);
    int64_t before = real - kSettleNs;
    if (std::llabs(offset - m_clockOffset) > kClockJumpNs)
        before = INT64_MAX;
    m_clockOffset = offset;
    const int n = ::epoll_wait(m_epoll, m_events.data(), int(m_events.size()), 0);
    size_t read = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t s = m_events[size_t(i)].data.u64;
        if (s == kWakeIndex)
            continue;
        int64_t last = 0;
        // A socket that still holds more: what it holds came after its last one read.
        if (!ReadSocket(size_t(s), last, read))
            before = std::min(before, last);
    }
    if (m_merge->Pending() > kMaxPending)
        before = INT64_MAX;
    m_merge->Release(before, m_released);
    return read;
}

bool CDatagramReceiver::ReadSocket(size_t s, int64_t& lastStamp, size_t& count)
{
    for (unsigned i = 0; i < BATCH; ++i) {
        msghdr& h = m_msgs[i].msg_hdr;
        h.msg_name = &m_names[i];
        h.msg_namelen = sizeof m_names[i];
        h.msg_control = m_controls.get() + i * kControlBytes;
        h.msg_controllen = kControlBytes;
        h.msg_flags = 0;
    }
    const int got = ::recvmmsg(m_fds[s], m_msgs, BATCH, MSG_DONTWAIT, nullptr);
    if (got <= 0) {
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Recover("read", errno);
        return true;
    }
    const int64_t now = Now(CLOCK_REALTIME);
    for (int i = 0; i < got; ++i) {
        Arrival& a = m_batch[i];
        msghdr& h = m_msgs[i].msg_hdr;
        // A longer datagram is cut to the datagram size.
        a.datagram.len = uint16_t(std::min<unsigned>(m_msgs[i].msg_len, PACKET_SIZE));
        const auto* from = reinterpret_cast<const sockaddr_in*>(&m_names[i]);
        a.datagram.source = from->sin_family == AF_INET ? ntohl(from->sin_addr.s_addr) : 0;
        a.sourcePort = from->sin_family == AF_INET ? ntohs(from->sin_port) : 0;
        a.stamp = now;
        a.destination = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t;
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                a.stamp = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
            } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                a.destination = ntohl(info.ipi_addr.s_addr);
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                uint32_t drops;
                std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
                m_kernelDropped += uint32_t(drops - m_socketDrops[s]);
                m_socketDrops[s] = drops;
            }
        }
        m_merge->Add(s, a);
        lastStamp = a.stamp;
    }
    count += size_t(got);
    return got < int(BATCH);
}

void CDatagramReceiver::Publish()
{
    m_copies = m_merge->Copies();
    if (m_released.empty())
        return;
    m_queue.Push(m_released.data(), m_released.size());
    m_released.clear();
    m_onArrival();
}
