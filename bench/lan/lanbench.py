"""What the benchmarks with real Linquo instances on a simulated LAN share: the LAN with
a stock kernel's socket buffers, hosts with Linquo installed, recv_log.cpp's records of
what an endpoint read and the lists they replay to, the kernel's counters, and neighbours
set by hand."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "system", "lan"))

import lqwire  # noqa: E402
from lanharness import Lan, whole_lines  # noqa: E402


def build_and_args():
    """BUILD_DIR (the first argument that is no option) and the further ones."""
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    return os.path.abspath(args[0] if args else "build"), args[1:]


def stock_lan(build):
    """A LAN on a virtual display whose Linquo instances get the socket buffers of a stock
    kernel (stock_buffers.cpp)."""
    os.environ.setdefault("LQ_STOCK_BUFFERS",
                          os.path.join(build, "tests", "liblq_stock_buffers.so"))
    return Lan(display=True, stock_buffers=True)


def linquo_host(lan, seg, build, name, ip, nick):
    """A host of the /16 with Linquo installed and a profile; h.user is its record, h.log
    where start_logged records what its endpoint reads."""
    h = lan.host(name, ip, 16, seg)
    h.install(os.path.join(build, "bin"))
    h.write_profile(nick)
    h.user = lqwire.User(nick, ip, 0)
    h.log = os.path.join(h.dir, "recv.log")
    return h


def start_logged(build, h, env=None):
    """Starts the host's Linquo with recv_log.cpp preloaded."""
    recv_log = os.path.join(build, "bench", "liblq_recv_log.so")
    return h.start_program("Linquo", env=dict(env or {}, LD_PRELOAD=recv_log,
                                              LQ_RECV_LOG=h.log))


def records(path, until=None):
    out = []
    for line in whole_lines(path):
        t, data = line.split()
        if until is None or float(t) <= until:
            out.append((float(t), bytes.fromhex(data)))
    return out


def listed_since(path, expected, until=None, since=None):
    """Replays what the instance read (after `since`, when given: a list begun afresh then):
    (users it lists, when the list first held all of `expected`, or None)."""
    users, complete = [], None
    for t, data in records(path, until):
        if since is not None and t <= since:
            continue
        ptype, user = lqwire.decode(data)
        if user is None:
            continue
        if ptype in (lqwire.PT_HELLO, lqwire.PT_HELLO_ACK, lqwire.PT_ROOM_INFO):
            if user not in users:
                users.append(user)
        elif ptype in (lqwire.PT_BYE, lqwire.PT_HOST_BYE) and user in users:
            users.remove(user)
        if complete is None and all(u in users for u in expected):
            complete = t
    return users, complete


def udp_counters(host):
    """The host's kernel's UDP counters (/proc/net/snmp), by name."""
    lines = [l.split() for l in host.exec("cat", "/proc/net/snmp").splitlines()
             if l.startswith("Udp:")]
    return {name: int(value) for name, value in zip(lines[0][1:], lines[1][1:])}


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def hardware_address(host):
    return host.exec("cat", "/sys/class/net/eth0/address").strip()


def pin_neighbours(host, others, macs=None):
    """The host learns the others' hardware addresses (macs by address, else read now), as
    permanent entries."""
    macs = macs or {o.ip: hardware_address(o) for o in others}
    batch = os.path.join(host.dir, "neigh.batch")
    with open(batch, "w") as f:
        for o in others:
            f.write("neigh replace %s lladdr %s dev eth0 nud permanent\n" % (o.ip, macs[o.ip]))
    host.exec("ip", "-batch", batch)


def static_neighbours(hosts):
    """Every host learns every other's hardware address, as a permanent entry."""
    macs = {h.ip: hardware_address(h) for h in hosts}
    for h in hosts:
        pin_neighbours(h, [o for o in hosts if o is not h], macs)
