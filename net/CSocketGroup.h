#pragma once
// The endpoint's sockets: a group that shares one UDP port (SO_REUSEPORT), each socket with
// a receive buffer of its own, so that together they keep every answer of a /16 even
// while nothing reads them. The kernel hands each arriving unicast to one socket of the
// group, chosen by the sender's address, and a broadcast to every one of them.

#include <cstdint>
#include <vector>

class CSocketGroup {
public:
    // A stock kernel grants a socket at most 425,984 bytes of buffer (twice rmem_max), and
    // charges 1,280 bytes for a 281-byte datagram on loopback and veth: 332 per socket.
    // With 512 sockets, each takes the datagrams of 128 addresses of a /16, so a burst of
    // answers from all of them fits even where a network card charges 2.6 times as much.
    // Should the kernel refuse our choice of socket and spread by its hash instead, the
    // fullest of 512 sockets gets about 164 of 65,536 sources (179 in the worst of 200
    // trials): room still for 1.8 times the charge. 512 sockets also leave every
    // descriptor of the program below 1,024, where select() still works.
    static constexpr int DEFAULT_SIZE = 512;
    // Descriptors kept free for everything else the program opens.
    static constexpr int FD_RESERVE = 256;

    CSocketGroup() = default;
    ~CSocketGroup();
    CSocketGroup(const CSocketGroup&) = delete;
    CSocketGroup& operator=(const CSocketGroup&) = delete;

    // Binds the port on every local address. One plain socket tests the port first, so
    // that any other holder, sharing or not, makes it fail as a second instance must.
    // Port 0 lets the kernel choose one (tests). The group may come out smaller than
    // asked where the limit on open files cannot be raised far enough. False, with
    // nothing open, when the port is taken or no socket can be made.
    bool Open(uint16_t port, int size = DEFAULT_SIZE);
    void Close();

    bool IsOpen() const { return !m_fds.empty(); }
    uint16_t Port() const { return m_port; }
    // In the kernel's order: the one it picks for a source is at its address modulo the size.
    const std::vector<int>& Descriptors() const { return m_fds; }
    // The socket that sends.
    int SendDescriptor() const { return m_fds.empty() ? -1 : m_fds.front(); }
    // Whether the kernel picks the socket by the source address (else by its hash).
    bool PicksByAddress() const { return m_bByAddress; }

private:
    std::vector<int> m_fds;
    uint16_t m_port = 0;
    bool m_bByAddress = false;
};
