/*
 * Sends one PACKET_SIZE datagram through sendmsg. An IP_PKTINFO control message is attached only
 * when a source or an interface is chosen; with both zero, msg_control stays null and routing
 * picks both.
 */
#include "DatagramSend.h"

#include <cstring>
#include <sys/socket.h>

ssize_t SendDatagram(int fd, const Packet &datagram, const sockaddr_in &to, uint32_t source,
                     unsigned ifindex) {
    iovec iov{const_cast<uint8_t *>(datagram.bytes), PACKET_SIZE};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in *>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (source != 0 || ifindex != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        // Fields left zero keep the route's choice for that part.
        in_pktinfo info{};
        info.ipi_ifindex = int(ifindex);
        info.ipi_spec_dst.s_addr = source;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    return sendmsg(fd, &msg, MSG_NOSIGNAL);
}
