"""Waking among fifty real Linquo instances on one simulated /16 (root, a few GiB of memory).

Fifty hosts over five /24s of 10.77.0.0/16 on one segment, each with its own Linquo and
announcer, as in bench_lan_fifty.py (stock socket buffers, recv_log.cpp preloaded, so that
replaying what each endpoint read gives what it lists and since when). Once 49 of them list
each other and their background passes have ended (about 4 minutes), the fiftieth starts;
once every list holds all fifty, it sleeps: its process
stopped and its cable pulled for 14 s, a sleep nobody announced (with --warned, the login
manager's stand-in announces the sleep and the wake, and the stop is 3 s).

Figure: from waking (the process runs again) until its list holds all fifty once more and
each of the other 49 lists it again after the goodbyes. Baseline in the same run: the same
instance's start, from its start until the same holds (its first announcement, by the
announcer program, with the gate). Use --static-neighbours, and say so when quoting it: the
simulated hosts share one kernel neighbour table (see bench_lan_fifty.py). A link that goes
down loses its neighbours, permanent ones too, so the sleeper learns them again before it
wakes, as a machine with a table of its own would resolve the few it needs at once.

    bench_lan_wake.py BUILD_DIR [--static-neighbours] [--warned]   (inside scripts/netsandbox.sh)"""

import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

# lanbench puts the LAN harness on the path too.
from lanbench import (build_and_args, linquo_host, listed_since, pin_neighbours,  # noqa: E402
                      records, start_logged, static_neighbours, stock_lan)
import lqwire  # noqa: E402
from lanharness import BOX_TITLE, LOBBY_TITLE, Login1  # noqa: E402

HOSTS = 50
# Each instance's background pass ends this long after its start (3 s of settling, then
# 300 hellos a second over the /16).
PASS_S = 3.0 + 65536 / 300.0 + 5.0
ASLEEP = 14.0  # a stall the clocks notice takes 12 s
ASLEEP_WARNED = 3.0


def last_added(path, user, since):
    """When the instance last began to list user, if that was after since and it still
    lists the user; else None."""
    listed, at = False, None
    for t, data in records(path):
        ptype, u = lqwire.decode(data)
        if u != user:
            continue
        if ptype in (lqwire.PT_HELLO, lqwire.PT_HELLO_ACK, lqwire.PT_ROOM_INFO) and not listed:
            listed, at = True, t
        elif ptype in (lqwire.PT_BYE, lqwire.PT_HOST_BYE) and listed:
            listed = False
    return at if listed and at is not None and at > since else None


def complete(sleeper, others, since):
    """(when the sleeper's list, read since `since`, holds everybody, when each other
    lists the sleeper anew), None for what has not happened."""
    everybody = [sleeper.user] + [h.user for h in others]
    own = listed_since(sleeper.log, everybody, since=since)[1]
    return own, [last_added(h.log, sleeper.user, since) for h in others]


def wait_complete(sleeper, others, since, timeout):
    """When all of it holds, or None; with what complete() found and the stragglers."""
    deadline = time.time() + timeout
    while True:
        own, theirs = complete(sleeper, others, since)
        late = ([] if own else [sleeper.name]) + [h.name for h, t in zip(others, theirs)
                                                   if t is None]
        if not late:
            return max([own] + theirs), (own, theirs), late
        if time.time() > deadline:
            return None, (own, theirs), late
        time.sleep(0.1)


def spread(since, own, theirs):
    theirs = sorted(t - since for t in theirs)
    return ("its own list %.2f s, the others list it again after %.2f s (first) / %.2f s "
            "(median) / %.2f s (last)" % (own - since, theirs[0], theirs[len(theirs) // 2],
                                          theirs[-1]))


def main():
    build, _ = build_and_args()
    warned = "--warned" in sys.argv
    os.environ.setdefault("LQ_FAKE_LOGIN1", os.path.join(build, "tests", "lq_fake_login1"))
    os.environ.setdefault("LQ_LOGIN1_BUS_CONF", os.path.join(HERE, "..", "..", "tests",
                                                             "system", "login1_bus.conf"))
    lan = stock_lan(build)
    try:
        seg = lan.segment()

        def host(name, ip, nick):
            return linquo_host(lan, seg, build, name, ip, nick)

        def start(h, env=None):
            p = start_logged(build, h, env)
            lan.display.wait_window(LOBBY_TITLE, p.pid, 300)
            return p

        others = [host("h%02d" % i, "10.77.%d.%d" % (i % 5 + 1, 10 + i), "user%02d" % i)
                  for i in range(HOSTS - 1)]
        sleeper = host("zz", "10.77.3.200", "sleeper")
        lan.wait_links()
        if "--static-neighbours" in sys.argv:
            static_neighbours(others + [sleeper])
        login = Login1(sleeper) if warned else None

        procs = [start(h) for h in others]
        last_start = time.time()
        for p in procs:
            lan.display.dismiss(BOX_TITLE, 300, pid=p.pid)
        expected = [h.user for h in others]
        deadline = time.time() + 120
        while not all(listed_since(h.log, expected)[1] for h in others):
            if time.time() > deadline:
                print("the 49 never listed each other")
                return 1
            time.sleep(0.2)

        # Their background passes ask the kernel's one neighbour table (shared by every
        # simulated host) for 300 addresses a second each, far more than it holds: the
        # broadcasts of the fiftieth could then find no entry and be dropped, which no
        # real LAN does. So the fiftieth starts once those passes have ended.
        time.sleep(max(0.0, last_start + PASS_S - time.time()))

        # Baseline: the fiftieth starts.
        started = time.time()
        proc = start(sleeper, login.env() if login else None)
        lan.display.dismiss(BOX_TITLE, 300, pid=proc.pid)
        at_start, start_parts, late = wait_complete(sleeper, others, started - 1.0, 120)
        if at_start is None:
            print("never complete after the start; late: %s" % " ".join(late))
            return 1
        baseline = at_start - started

        # The sleep: nothing reaches it, and it sends nothing.
        if login:
            login.expect("inhibit Linquo sleep delay")
            login.command("sleep")
            login.expect("asleep released")
        proc.signal(signal.SIGSTOP)
        sleeper.set_link(False)
        time.sleep(ASLEEP_WARNED if warned else ASLEEP)
        sleeper.set_link(True)
        lan.wait_links()
        if "--static-neighbours" in sys.argv:
            # A link that went down lost its neighbours, permanent ones too; a machine of
            # its own would resolve the few it needs at once.
            pin_neighbours(sleeper, others)
        woke = time.time()
        proc.signal(signal.SIGCONT)
        if login:
            login.command("wake")
        at_wake, wake_parts, late = wait_complete(sleeper, others, woke, 120)

        print("instances: %d, %s sleep of %.0f s" % (HOSTS, "announced" if warned else
                                                    "unannounced",
                                                    ASLEEP_WARNED if warned else ASLEEP))
        if at_wake is None:
            print("lists not complete 120 s after waking; late: %s" % " ".join(late))
            return 1
        print("lists complete %.2f s after waking: %s" % (at_wake - woke,
                                                             spread(woke, *wake_parts)))
        print("baseline: lists complete %.2f s after the same instance's start: %s"
              % (baseline, spread(started, *start_parts)))
        print("ratio (waking / start): %.2f" % ((at_wake - woke) / baseline))
        return 0
    finally:
        lan.close()


if __name__ == "__main__":
    sys.exit(main())
