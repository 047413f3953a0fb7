#pragma once
// Linquo's one UDP endpoint: port 8800 on every local address, held by a group of sockets.
// It sends every datagram the program sends, from the address of the user's own record,
// and hands every arriving datagram to its owner with its source address, one at a time,
// in arrival order, on the thread that created it.

#include "CDatagramQueue.h"
#include "CDatagramReceiver.h"
#include "CSocketGroup.h"
#include "IChatEndpoint.h"
#include "ReceiveCounts.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Receives each arriving datagram, whatever its length (the lobby implements it).
class IDatagramSink {
public:
    virtual ~IDatagramSink() = default;
    // source: the sender's IPv4 address, host byte order.
    virtual void OnDatagram(const char* data, size_t len, uint32_t source) = 0;
};

class CChatSocket : public QObject, public IChatEndpoint {
    Q_OBJECT
public:
    explicit CChatSocket(IDatagramSink* owner, QObject* parent = nullptr);
    ~CChatSocket() override;

    // Binds 0.0.0.0:port with a group of sockets, after a plain socket found the port
    // free, so that a second instance (or any other holder) keeps us out. False when the
    // port is taken or the socket is already created. Port 0 lets the kernel choose one
    // (tests), as may a smaller group.
    bool Create(quint16 port = CHAT_PORT, int groupSize = CSocketGroup::DEFAULT_SIZE);
    // Every datagram sent from now on leaves from this address (a dotted IPv4 address of
    // this host, a secondary one too): peers believe a datagram only from the address its
    // record names. Another text sends from whatever address the route chooses.
    void SetSourceAddress(const char* dottedIp);
    // Sends the 281 bytes to port 8800 of the dotted address. A text that is not a
    // dotted IPv4 address, a broadcast address, or a socket that is not created, sends
    // nothing.
    void SendTo(const Packet& packet, const char* ip) override;
    // Releases the port; datagrams read but not yet handed over are dropped.
    void Close();

    bool IsCreated() const;
    // The bound port, or 0.
    quint16 LocalPort() const;
    // The group's sockets: benchmarks and tests set options on them (e.g. a stock buffer).
    const std::vector<int>& Descriptors() const { return m_group.Descriptors(); }
    const CSocketGroup& Group() const { return m_group; }
    // Read from the sockets and not yet handed over.
    size_t Waiting() const { return m_queue.Size() + (m_handling.size() - m_next); }
    // Arrivals dropped because that many were already waiting.
    uint64_t Dropped() const { return m_queue.Dropped(); }
    // The queue's, the kernel's and the receiving thread's counts (no source check here).
    ReceiveCounts Counts() const;
    CDatagramReceiver& Receiver() { return m_receiver; }

private:
    void PostDelivery();
    void DeliverQueued();
    bool TakeNext(ReceivedDatagram& item);

    IDatagramSink* m_pOwner;
    CSocketGroup m_group;
    uint32_t m_sourceAddress = 0; // network order; 0: the route's choice
    CDatagramQueue m_queue;
    // Taken from the queue many at a time, handed over one at a time from here.
    std::vector<ReceivedDatagram> m_handling;
    size_t m_next = 0;
    CDatagramReceiver m_receiver;
    // A delivery is waiting in the event loop; set from either thread.
    std::atomic<bool> m_bDeliveryPosted{false};
};
