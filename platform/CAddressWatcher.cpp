/*
 * Turns rtnetlink messages about IPv4 addresses, links and routes into one debounced
 * AddressesChanged signal. The constructor subscribes a nonblocking socket to those groups, and a
 * notifier calls OnReadable. OnReadable drains every queued message, notes whether any matters,
 * and then calls Arm. Arm restarts a single-shot timer whose timeout emits the signal. If the
 * socket cannot be made or bound, no notifier exists and nothing arms the timer.
 */
#include "CAddressWatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Wireless drivers report scans and the like as link messages; they change nothing here.
bool OnlyWireless(const nlmsghdr* h)
{
    // Walks the attributes after the ifinfomsg header; one IFLA_WIRELESS attribute marks the whole
    // message as a wireless event.
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    int len = static_cast<int>(IFLA_PAYLOAD(h));
    for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == IFLA_WIRELESS)
            return true;
    return false;
}

bool Relevant(const nlmsghdr* h)
{
    switch (h->nlmsg_type) {
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
    case RTM_DELLINK:
        return true;
    case RTM_NEWLINK:
        // A link message too short to hold an ifinfomsg is taken as a change, not parsed.
        return h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)) || !OnlyWireless(h);
    default:
        return false;
    }
}

} // namespace

CAddressWatcher::CAddressWatcher(QObject* parent) : QObject(parent)
{
    m_pSettle = new QTimer(this);
    m_pSettle->setSingleShot(true);
    connect(m_pSettle, &QTimer::timeout, this, &CAddressWatcher::AddressesChanged);

    m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK | RTMGRP_IPV4_ROUTE;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_pNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CAddressWatcher::OnReadable);
}

CAddressWatcher::~CAddressWatcher()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_pNotifier;
    if (m_fd >= 0)
        close(m_fd);
}

void CAddressWatcher::OnReadable()
{
    bool changed = false;
    alignas(nlmsghdr) char buf[16384];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof from;
        // MSG_DONTWAIT with the loop empties the queue; EAGAIN falls through to the break.
        const ssize_t n = recvfrom(m_fd, buf, sizeof buf, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Messages were lost while nobody read (a stopped process): something changed.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            break;
        }
        if (n == 0)
            break;
        if (from.nl_pid != 0) // only the kernel speaks for the host
            continue;
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len))
            changed = changed || Relevant(h);
    }
    if (changed)
        Arm();
}

// With kSettleMs 500 and kMaxDelayMs 2000, messages every 300 ms restart the timer at 0, 300 and
// on up to 1500 ms. At 1800 ms, 1800 + 500 exceeds 2000, so the timer is left running and fires at
// 2000 ms.
void CAddressWatcher::Arm()
{
    // An idle timer means this message starts a new burst, so m_burst is restarted with it.
    if (!m_pSettle->isActive()) {
        m_burst.start();
        m_pSettle->start(kSettleMs);
        return;
    }
    // A burst that goes on and on still gets its signal once it is kMaxDelayMs old.
    if (m_burst.elapsed() + kSettleMs <= kMaxDelayMs)
        m_pSettle->start(kSettleMs);
}
