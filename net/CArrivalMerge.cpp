/*
 * Each socket has a FIFO whose keys are stamps clamped never to go backwards. Release merges the
 * FIFO heads through a min-heap of (key, socket), so equal keys come out lowest socket first. Each
 * released datagram is remembered in a 16-slot ring, which later heads from other sockets are
 * checked against to drop broadcast copies.
 */
#include "CArrivalMerge.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

CArrivalMerge::CArrivalMerge(size_t sockets) : m_fifos(sockets) {}

void CArrivalMerge::Add(size_t socket, const Arrival& arrival)
{
    Fifo& fifo = m_fifos.at(socket);
    // A clock set back must not put a socket's later datagram before its earlier one.
    fifo.lastKey = std::max(fifo.lastKey, arrival.stamp);
    // Stamps 10 then 7 on one socket give keys 10 and 10, so the 7 still follows the 10.
    fifo.items.push_back({fifo.lastKey, arrival});
    ++m_pending;
}

size_t CArrivalMerge::Release(int64_t before, std::vector<ReceivedDatagram>& out)
{
    using Head = std::pair<int64_t, size_t>; // key, socket
    // Holds at most one head per socket; each pop pushes that socket's next entry.
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t s = 0; s < m_fifos.size(); ++s) {
        const Fifo& f = m_fifos[s];
        if (f.head < f.items.size())
            heads.emplace(f.items[f.head].key, s);
    }
    size_t released = 0;
    // Strictly earlier: an entry keyed exactly at before waits for a later call.
    while (!heads.empty() && heads.top().first < before) {
        const size_t s = heads.top().second;
        heads.pop();
        Fifo& fifo = m_fifos[s];
        const Arrival& a = fifo.items[fifo.head].arrival;
        // A copy is counted and popped but not remembered, so the ring keeps the first one.
        if (IsCopy(s, a)) {
            ++m_copies;
        } else {
            Remember(s, a);
            out.push_back(a.datagram);
            ++released;
        }
        Pop(fifo);
        if (fifo.head < fifo.items.size())
            heads.emplace(fifo.items[fifo.head].key, s);
    }
    return released;
}

void CArrivalMerge::Pop(Fifo& fifo)
{
    ++fifo.head;
    --m_pending;
    if (fifo.head == fifo.items.size()) {
        // A burst's worth is given back: 512 sockets would keep it for good.
        if (fifo.items.capacity() > 16)
            std::vector<Entry>().swap(fifo.items);
        fifo.items.clear();
        fifo.head = 0;
    } else if (fifo.head >= 256 && fifo.head * 2 >= fifo.items.size()) {
        fifo.items.erase(fifo.items.begin(), fifo.items.begin() + std::ptrdiff_t(fifo.head));
        fifo.head = 0;
    }
}

bool CArrivalMerge::IsCopy(size_t socket, const Arrival& a) const
{
    for (size_t i = 0; i < m_seenCount; ++i) {
        const Seen& s = m_seen[i];
        // The same socket never matches itself; bytes are compared only after the lengths agree.
        if (s.stamp == a.stamp && s.socket != socket && s.source == a.datagram.source &&
            s.sourcePort == a.sourcePort && s.destination == a.destination &&
            s.len == a.datagram.len && std::memcmp(s.bytes, a.datagram.bytes, s.len) == 0)
            return true;
    }
    return false;
}

void CArrivalMerge::Remember(size_t socket, const Arrival& a)
{
    Seen& s = m_seen[m_seenNext];
    // Once all 16 slots are full, the oldest is overwritten.
    m_seenNext = (m_seenNext + 1) % m_seen.size();
    m_seenCount = std::min(m_seenCount + 1, m_seen.size());
    s.stamp = a.stamp;
    s.source = a.datagram.source;
    s.sourcePort = a.sourcePort;
    s.destination = a.destination;
    s.socket = socket;
    s.len = a.datagram.len;
    std::memcpy(s.bytes, a.datagram.bytes, std::min<size_t>(a.datagram.len, PACKET_SIZE));
}

void CArrivalMerge::Clear()
{
    // m_copies survives Clear.
    for (Fifo& f : m_fifos)
        f = Fifo{};
    m_pending = 0;
    m_seenCount = 0;
    m_seenNext = 0;
}
