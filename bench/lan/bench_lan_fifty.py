"""Fifty real Linquo instances on one simulated /16 (root, a few GiB of memory).

Fifty hosts spread over five /24s of 10.77.0.0/16 on one segment, each with its own
Linquo and announcer, all started within a few seconds on a virtual display. Every
Linquo runs with the socket buffers of a stock kernel (stock_buffers.cpp) and with
recv_log.cpp preloaded, which records each datagram its endpoint reads from the kernel:
replaying those records by the user list's rules gives what each instance lists and
since when. Each "login sent" box is closed with Enter, as a person would.

The hosts are network namespaces of one kernel, and Linux keeps one neighbour (ARP) table
for all of them, of 1,024 entries: fifty hosts that each answer the other 49 need 2,450,
so most answers cannot be resolved, which no set of real machines suffers (each has a
table of its own). With --static-neighbours every host knows the others' hardware
addresses beforehand, so that the shared table does not decide the figure; say so when
quoting it. The shared table still bounds the run: each instance's background pass asks
for 300 new addresses a second, fifty at once for 15,000, and while the table is full an
answer or a broadcast can find no entry and be lost until a later pass resends it. On real
machines each pass fills only its own host's table, so the count at 15 s is a floor.

Figures: when the last of the fifty lists became complete (from the last start), how many
lists were complete 15 s after the last start, and the memory (RSS) of one instance.
Baseline in the same run: how long one instance alone on the same LAN takes to list
itself (its own hello coming back).

    bench_lan_fifty.py BUILD_DIR [--static-neighbours]   (inside scripts/netsandbox.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# lanbench puts the LAN harness on the path too.
from lanbench import (build_and_args, linquo_host, listed_since, records, rss_kib,  # noqa: E402
                      start_logged, static_neighbours, stock_lan, udp_counters)
import lqwire  # noqa: E402
from lanharness import BOX_TITLE, LOBBY_TITLE  # noqa: E402

HOSTS = 50
CHECK_AFTER = 15.0


def main():
    build, _ = build_and_args()
    lan = stock_lan(build)
    try:
        seg = lan.segment()

        def host(name, ip, nick):
            return linquo_host(lan, seg, build, name, ip, nick)

        def start(h):
            return start_logged(build, h)

        base = host("base", "10.77.9.9", "base")
        hosts = [host("h%02d" % i, "10.77.%d.%d" % (i % 5 + 1, 10 + i), "user%02d" % i)
                 for i in range(HOSTS)]
        lan.wait_links()
        if "--static-neighbours" in sys.argv:
            static_neighbours([base] + hosts)

        # Baseline: one instance alone lists itself once its own hello has come back.
        t0 = time.time()
        p = start(base)
        while listed_since(base.log, [base.user])[1] is None and time.time() - t0 < 120:
            time.sleep(0.05)
        baseline = listed_since(base.log, [base.user])[1] - t0
        lan.display.dismiss(BOX_TITLE, 120, pid=p.pid)
        p.stop()

        starts = []
        procs = []
        for h in hosts:
            procs.append(start(h))
            starts.append(time.time())
        first, last = starts[0], starts[-1]
        time.sleep(max(0.0, last + CHECK_AFTER - time.time()))
        expected = [h.user for h in hosts]
        checked = [listed_since(h.log, expected, last + CHECK_AFTER) for h in hosts]
        complete_at_check = sum(1 for users, t in checked if t is not None)

        # Every "login sent" box closed with Enter; then the lists once more.
        for proc in procs:
            lan.display.wait_window(LOBBY_TITLE, proc.pid, 300)
            lan.display.dismiss(BOX_TITLE, 300, pid=proc.pid)
        final = [listed_since(h.log, expected) for h in hosts]
        done = [t for users, t in final]
        rss = rss_kib(procs[0].pid)
        last_complete = max(done) - last if all(done) else float("nan")
        print("instances: %d, started within %.1f s" % (HOSTS, last - first))
        print("complete %.0f s after the last start: %d of %d"
              % (CHECK_AFTER, complete_at_check, HOSTS))
        print("complete in the end: %d of %d" % (sum(1 for t in done if t), HOSTS))
        print("last list complete %.2f s after the last start (%.2f s after the first)"
              % (last_complete, max(done) - first if all(done) else float("nan")))
        print("baseline: one instance alone lists itself after %.2f s" % baseline)
        print("ratio (first start to last complete list / baseline): %.2f"
              % ((max(done) - first) / baseline if all(done) else float("nan")))
        print("RSS of one instance: %d KiB" % rss)
        for h, (users, t) in zip(hosts, final):
            if t is None:
                kinds = [d[0] for _, d in records(h.log)]
                print("  %s lists %d; read %d hellos, %d answers; kernel drops %s"
                      % (h.name, len(users), kinds.count(lqwire.PT_HELLO),
                         kinds.count(lqwire.PT_HELLO_ACK),
                         udp_counters(h).get("RcvbufErrors", "?")))
        # The verdict is that every list became complete; how soon is the figure.
        return 0 if all(done) else 1
    finally:
        lan.close()


if __name__ == "__main__":
    sys.exit(main())
