#pragma once
// Puts the datagrams read from the sockets of a group back into the order in which they
// arrived: each socket's own order is kept, and the sockets are merged by the kernel's
// receive time. A broadcast reaches every socket; its copies carry one receive time and
// the same bytes, and only the first is kept (a unicast reaches one socket only, so a
// second socket never holds a copy of it).

#include "CDatagramQueue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Arrival {
    int64_t stamp = 0; // the kernel's receive time, ns
    uint16_t sourcePort = 0;
    uint32_t destination = 0; // the address it was sent to
    ReceivedDatagram datagram{};
};

class CArrivalMerge {
public:
    explicit CArrivalMerge(size_t sockets);

    // Appends what one socket gave, in the order it gave it.
    void Add(size_t socket, const Arrival& arrival);
    // Appends to out, oldest first, every datagram stamped before `before`, each copy of a
    // broadcast once; what arrived later waits. Returns how many it appended.
    size_t Release(int64_t before, std::vector<ReceivedDatagram>& out);
    void Clear();

    size_t Pending() const { return m_pending; }
    // Broadcast copies dropped so far.
    uint64_t Copies() const { return m_copies; }

private:
    struct Entry {
        int64_t key; // the stamp, never earlier than its predecessor's in the socket
        Arrival arrival;
    };
    struct Fifo {
        std::vector<Entry> items;
        size_t head = 0;
        int64_t lastKey = INT64_MIN;
    };
    // What a copy of a broadcast shares with the first one released.
    struct Seen {
        int64_t stamp;
        uint32_t source;
        uint16_t sourcePort;
        uint32_t destination;
        size_t socket;
        uint16_t len;
        char bytes[PACKET_SIZE];
    };

    bool IsCopy(size_t socket, const Arrival& a) const;
    void Remember(size_t socket, const Arrival& a);
    void Pop(Fifo& fifo);

    std::vector<Fifo> m_fifos;
    size_t m_pending = 0;
    uint64_t m_copies = 0;
    // The last datagrams released: the copies of one broadcast come out one after another.
    std::array<Seen, 16> m_seen{};
    size_t m_seenCount = 0;
    size_t m_seenNext = 0;
};
