"""Every answer of a /16 kept while the lobby cannot run (root).

A real Linquo on a simulated LAN, with the socket buffers of a stock kernel
(stock_buffers.cpp) and its soft limit on open files (1,024), is stopped (SIGSTOP); a peer
host that holds 10.78.0.0/16 sends 65,536 answers (PT_HELLO_ACK), each from the address
its record names, as 65,536 hosts would; then the lobby runs again. Each run starts a
fresh Linquo.

Figures per run: answers listed (its goodbyes, which go to every listed user, are counted
at the peer), what the kernel and the queue dropped, what the sockets held while it was
stopped (bytes and the system's UDP memory in pages), how long after SIGCONT the last
answer was handled, and the lobby's memory (RSS) before and after. Baseline in the same
run: how long the 65,536 took to leave the peer.

    bench_stopped_lobby.py BUILD_DIR [RUNS]   (inside scripts/netsandbox.sh, under the LAN lock)"""

import os
import resource
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# lanbench puts the LAN harness on the path too.
from lanbench import build_and_args, linquo_host, rss_kib, stock_lan, udp_counters  # noqa: E402
import lqwire  # noqa: E402
from lanharness import wait_until  # noqa: E402

COUNT = 65536
HELD = "10.78.0.0/16"


def udp_pages(host):
    """The system's UDP memory in use, in pages (/proc/net/sockstat)."""
    for line in host.exec("cat", "/proc/net/sockstat").splitlines():
        if line.startswith("UDP:"):
            words = line.split()
            return int(words[words.index("mem") + 1])
    return -1


def queued(host):
    out = host.exec("ss", "-u", "-a", "-n", "-m", "sport = :%d" % lqwire.PORT)
    return sum(int(part.split(",", 1)[0]) for part in out.split("skmem:(r")[1:])


def settle(host):
    seen = []

    def settled():
        seen.append(queued(host))
        return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3] and seen[-1] > 0
    wait_until(settled, 60, 0.1, what="the queues to settle")
    return seen[-1]


def one_run(lan, a, p, peer, n):
    proc = a.start_linquo()
    pid = proc.pid
    rss_before = rss_kib(pid)
    drops_before = udp_counters(a)["RcvbufErrors"]
    proc.signal(signal.SIGSTOP)
    t0 = time.time()
    peer.burst(a.ip, lqwire.PT_HELLO_ACK, COUNT, nick="r%d-%%05d" % n, ip="10.78.0.0",
               spread=True)
    sent = time.time() - t0
    held = settle(a)
    pages = udp_pages(a)
    proc.signal(signal.SIGCONT)
    resumed = time.time()
    # Arrival order: once the probe is answered, the burst has been handled.
    probe = lqwire.User("probe%d" % n, p.ip, 1)
    answers = [r for r in peer.received() if r["data"] == lqwire.encode_user(
        lqwire.PT_HELLO_ACK, a.user)]
    peer.send(a.ip, lqwire.encode_user(lqwire.PT_HELLO, probe))
    wait_until(lambda: len([r for r in peer.received() if r["data"] == lqwire.encode_user(
        lqwire.PT_HELLO_ACK, a.user)]) > len(answers), 300, 0.05, what="the probe's answer")
    handled = time.time() - resumed
    rss_after = rss_kib(pid)
    drops = udp_counters(a)["RcvbufErrors"] - drops_before
    byes_before = len([r for r in peer.received() if r["data"][0] == lqwire.PT_BYE])
    proc.signal(signal.SIGTERM)
    proc.wait(120)

    def byes():
        return len([r for r in peer.received() if r["data"][0] == lqwire.PT_BYE]) - byes_before
    try:
        wait_until(lambda: byes() >= COUNT + 1, 120, 0.2)
    except TimeoutError:
        pass
    time.sleep(1.0)
    listed = byes() - 1  # less the probe at the peer's own address
    print("run %d: listed %d of %d; kernel drops %d; held while stopped %d bytes (%.0f per "
          "answer), UDP memory %d pages; sent in %.2f s; all handled %.2f s after SIGCONT "
          "(ratio %.2f); RSS %.1f -> %.1f MiB"
          % (n, listed, COUNT, drops, held, held / COUNT, pages, sent, handled,
             handled / sent, rss_before / 1024, rss_after / 1024), flush=True)
    return listed == COUNT and drops == 0


def main():
    build, rest = build_and_args()
    runs = int(rest[0]) if rest else 3
    # A stock Debian 12 session: a soft limit of 1,024 open files.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
    lan = stock_lan(build)
    try:
        seg = lan.segment()
        a = linquo_host(lan, seg, build, "a", "10.77.0.10", "lobby")
        p = lan.host("p", "10.77.3.20", 16, seg)
        p.hold_addresses(HELD)
        a.route_via(HELD, p.ip)
        lan.wait_links()
        peer = p.start_peer("peer", silent=True)
        ok = [one_run(lan, a, p, peer, n) for n in range(runs)]
        print("lossless in %d of %d runs" % (sum(ok), runs))
        return 0 if all(ok) else 1
    finally:
        lan.close()


if __name__ == "__main__":
    sys.exit(main())
