"""Records every Linquo datagram that crosses the simulated LAN's bridges.

Run inside the bridge namespace: it reads every frame that arrives on a bridge port (each
frame once, as it enters the bridge) and writes the UDP datagrams to or from port 8800
as JSON lines: time, source and destination address and port, and the exact bytes.

With --outgoing instead of bridge names, run inside a host: it records the frames the host
sends, in the order they leave its interfaces. (Frames from one veth may enter the bridge
out of order: each CPU that takes them from a rate-limited queue hands them on by itself.)"""

import ctypes
import json
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4
SO_RCVBUFFORCE = 33
SO_ATTACH_FILTER = 26

# Classic BPF: unfragmented IPv4 UDP from or to port 8800. The kernel drops the rest (the
# address resolution of every Linquo's background pass, hundreds of frames a second)
# before this program has to read it.
UDP_8800 = [
    (0x28, 0, 0, 12), (0x15, 0, 10, 0x0800),   # ether type IPv4
    (0x30, 0, 0, 23), (0x15, 0, 8, 17),        # protocol UDP
    (0x28, 0, 0, 20), (0x45, 6, 0, 0x1FFF),    # not a later fragment
    (0xB1, 0, 0, 14),                          # x = IP header length
    (0x48, 0, 0, 14), (0x15, 2, 0, 8800),      # source port
    (0x48, 0, 0, 16), (0x15, 0, 1, 8800),      # destination port
    (0x06, 0, 0, 0x40000), (0x06, 0, 0, 0),    # keep, drop
]


def attach_filter(s):
    code = ctypes.create_string_buffer(b"".join(struct.pack("HBBI", *i) for i in UDP_8800))
    s.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER,
                 struct.pack("HL", len(UDP_8800), ctypes.addressof(code)))


def main():
    log = open(sys.argv[1], "a", buffering=1)
    outgoing = sys.argv[2:] == ["--outgoing"]
    bridges = set() if outgoing else set(sys.argv[2:])
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    try:
        s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 64 * 1024 * 1024)
    except OSError:
        pass
    attach_filter(s)
    print("ready", flush=True)
    while True:
        frame, addr = s.recvfrom(65535)
        ifname, _, pkttype = addr[0], addr[1], addr[2]
        if (pkttype == PACKET_OUTGOING) != outgoing or ifname in bridges or ifname == "lo":
            continue
        if len(frame) < 14 + 20 + 8 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        ihl = (ip[0] & 0x0F) * 4
        if ip[9] != 17:
            continue
        src = socket.inet_ntoa(ip[12:16])
        dst = socket.inet_ntoa(ip[16:20])
        sport, dport, length = struct.unpack("!HHH", ip[ihl: ihl + 6])
        if 8800 not in (sport, dport):
            continue
        payload = ip[ihl + 8: ihl + length]
        log.write(json.dumps({"t": time.time(), "if": ifname, "src": src, "dst": dst,
                              "sport": sport, "dport": dport, "hex": payload.hex()}) + "\n")


if __name__ == "__main__":
    main()
