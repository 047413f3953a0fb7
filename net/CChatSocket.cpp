#include "CChatSocket.h"

#include "DatagramSend.h"
#include "Ipv4Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include <QPointer>

namespace {

// How long a send waits for room in a full send buffer, as a blocking send would.
constexpr int kSendWaitMs = 50;
// A backlog is handled in slices of about this long, so that the window repaints and
// answers input in between.
constexpr auto kSlice = std::chrono::milliseconds(4);
// Datagrams taken from the receiving thread's queue under one lock.
constexpr size_t kTake = 256;

} // namespace

CChatSocket::CChatSocket(IDatagramSink* owner, QObject* parent)
    : QObject(parent), m_pOwner(owner), m_receiver(m_queue, [this] { PostDelivery(); })
{
}

CChatSocket::~CChatSocket() { Close(); }

bool CChatSocket::Create(quint16 port, int groupSize)
{
    if (m_group.IsOpen() || !m_group.Open(port, groupSize))
        return false;
    if (!m_receiver.Start(m_group.Descriptors())) {
        Close();
        return false;
    }
    return true;
}

void CChatSocket::SetSourceAddress(const char* dottedIp)
{
    uint32_t address = 0;
    m_sourceAddress = ParseIPv4(dottedIp, 16, address) ? htonl(address) : 0;
}

void CChatSocket::SendTo(const Packet& packet, const char* ip)
{
    const int fd = m_group.SendDescriptor();
    uint32_t address = 0;
    if (fd < 0 || !ParseIPv4(ip, 16, address))
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(CHAT_PORT);
    to.sin_addr.s_addr = htonl(address);
    // The group is bound to every address: the route alone would pick the primary one.
    if (SendDatagram(fd, packet, to, m_sourceAddress) >= 0)
        return;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)
        return;
    // A full send buffer: wait briefly for room, as a blocking send would, then give up.
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kSendWaitMs) == 1 && (p.revents & POLLOUT))
        SendDatagram(fd, packet, to, m_sourceAddress);
}

void CChatSocket::Close()
{
    // The thread ends first, so that nothing reads the sockets while they close.
    m_receiver.Stop();
    m_queue.Clear();
    m_handling.clear();
    m_next = 0;
    m_group.Close();
}

bool CChatSocket::IsCreated() const { return m_group.IsOpen(); }

quint16 CChatSocket::LocalPort() const { return m_group.Port(); }

ReceiveCounts CChatSocket::Counts() const
{
    ReceiveCounts c;
    c.queueDropped = m_queue.Dropped();
    c.kernelDropped = m_receiver.KernelDropped();
    c.failures = m_receiver.Failures();
    c.sockets = int(m_group.Descriptors().size());
    return c;
}

// Called on either thread; at most one delivery waits in the event loop at a time.
void CChatSocket::PostDelivery()
{
    if (!m_bDeliveryPosted.exchange(true))
        QMetaObject::invokeMethod(this, &CChatSocket::DeliverQueued, Qt::QueuedConnection);
}

bool CChatSocket::TakeNext(ReceivedDatagram& item)
{
    if (m_next == m_handling.size()) {
        m_handling.resize(kTake);
        m_handling.resize(m_queue.PopSome(m_handling.data(), kTake));
        m_next = 0;
        if (m_handling.empty())
            return false;
    }
    item = m_handling[m_next++];
    return true;
}

// Handlers run from the event loop, never from the receiving thread: a handler may then
// delete us, and a nested event loop (a modal box) keeps delivering. One queue serves
// every level of nesting, so the owner sees every datagram once and in arrival order.
void CChatSocket::DeliverQueued()
{
    m_bDeliveryPosted = false;
    const QPointer<CChatSocket> alive(this);
    const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
    ReceivedDatagram item;
    while (TakeNext(item)) {
        // Should this handler open a modal box, its nested loop goes on with the rest;
        // after a slice, the posted delivery carries on once the window has had its turn.
        PostDelivery();
        if (m_pOwner != nullptr)
            m_pOwner->OnDatagram(item.bytes, item.len, item.source);
        if (!alive || std::chrono::steady_clock::now() >= sliceEnd)
            return;
    }
}
