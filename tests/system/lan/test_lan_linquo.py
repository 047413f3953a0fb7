"""Real Linquo instances on a simulated LAN, shown on a virtual display and driven with
real key presses, with a scripted peer that plays another user and records what it gets.

What an instance lists is read from the wire: on exit it says goodbye to every user it
lists, in list order, so its goodbyes name its list exactly.

Every instance runs with the socket buffers of a stock kernel (212,992 bytes at most),
which our machines exceed."""

import os
import shutil
import signal
import socket
import tempfile
import time
import unittest
from unittest import mock

import lanharness
import lqui
import lqwire
from lanharness import (BOX_TITLE, LOBBY_TITLE, QUESTION_TITLE, Display, Lan, read_records, sh,
                        wait_until)

BIN = os.environ.get("LINQUO_BIN", "")


class LinquoLan(unittest.TestCase):
    def setUp(self):
        self.lan = Lan(display=True, stock_buffers=True)
        self.addCleanup(self.lan.close)
        self.seg = self.lan.segment()

    def host(self, name, ip, nick, sex="BOY", programs=("Linquo", "Sender"), prefix=16,
             gateway=None):
        h = self.lan.host(name, ip, prefix, self.seg, gateway)
        h.install(BIN, programs)
        h.write_profile(nick, sex)
        h.user = lqwire.User(nick, ip, 0 if sex == "BOY" else 1)
        return h

    def ready(self):
        self.lan.wait_links()
        self.lan.start_capture()

    def wire(self, ptype=None, src=None, dst=None):
        out = []
        for d in self.lan.wire():
            if d["dport"] != lqwire.PORT or len(d["data"]) != lqwire.PACKET_SIZE:
                continue
            if (ptype is None or d["data"][0] == ptype) and (src is None or d["src"] == src) \
                    and (dst is None or d["dst"] == dst):
                out.append(d)
        return out

    def byes_from(self, host):
        """Where the host's goodbyes went on the wire, in order (the one to itself stays
        on its host)."""
        return [d["dst"] for d in self.wire(lqwire.PT_BYE, src=host.ip)]

    def quit_by_menu(self, proc):
        """操作 > 退出程序, then Yes to the exit question, with the keyboard."""
        display = self.lan.display
        lobby = display.wait_window(LOBBY_TITLE, proc.pid)
        # One focus, both keys: the program reads them in order, and the menu that the
        # first opens takes the second however late it is read. A second focus request
        # could meet the open menu.
        display.press(lobby, "alt+c", "x")
        display.dismiss(QUESTION_TITLE, 30, pid=proc.pid)
        self.assertEqual(proc.wait(30), 0)

    def receive_buffer(self, host):
        """The receive buffer the kernel gave a socket of the host's port 8800, in bytes."""
        out = host.exec("ss", "-u", "-a", "-n", "-m", "sport = :%d" % lqwire.PORT)
        return int(out.split("rb", 1)[1].split(",", 1)[0])

    def queued(self, host):
        """Bytes waiting in the sockets of the host's port 8800, together."""
        out = host.exec("ss", "-u", "-a", "-n", "-m", "sport = :%d" % lqwire.PORT)
        return sum(int(part.split(",", 1)[0]) for part in out.split("skmem:(r")[1:])

    def wait_queues_settle(self, host):
        """Waits until the host's sockets have taken in what is on its way to them."""
        seen = []

        def settled():
            seen.append(self.queued(host))
            return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3] and seen[-1] > 0
        wait_until(settled, 30, 0.1, what="the queues of %s to settle" % host.name)

    def users_shown(self, proc):
        """How many users the instance's user list shows now (as a function to poll)."""
        lobby = lqui.Lobby(lqui.Screen(self.lan.display),
                           self.lan.display.wait_window(LOBBY_TITLE, proc.pid))
        return lambda: len(lobby.user_items())

    def wait_listed(self, proc, count):
        """Waits until the instance's user list shows this many users. It handles datagrams
        in the order they came, so what it had received before is in the list by then: a
        goodbye is taken into account before the instance is ended, not raced by the end."""
        shown = self.users_shown(proc)
        wait_until(lambda: shown() == count, 30,
                   what="%d users in the list of pid %d" % (count, proc.pid))

    def end(self, proc):
        """Ends an instance the way a session end does: goodbyes, no question."""
        proc.signal(signal.SIGTERM)
        proc.wait(30)

    def byes_since(self, src, since):
        return sorted(d["dst"] for d in self.wire(lqwire.PT_BYE, src=src) if d["t"] > since)

    def end_listing(self, proc, src, count):
        """Ends the instance; where its goodbyes went, which names whom it listed."""
        ended = time.time()
        self.end(proc)
        wait_until(lambda: len(self.byes_since(src, ended)) >= count, 10, what="goodbyes")
        time.sleep(0.5)
        return self.byes_since(src, ended)


class TwoInstancesAndAPeer(LinquoLan):
    def test_they_see_each_other_and_remove_whoever_leaves(self):
        a = self.host("h1", "10.77.1.10", "阿明")
        b = self.host("h2", "10.77.2.20", "小红", "GIRL")
        p = self.lan.host("h3", "10.77.3.30", 16, self.seg)
        self.ready()
        peer = p.start_peer("peer")

        la = a.start_linquo()
        lb = b.start_linquo()

        # Each announcer's hello reached the peer, exactly as the record was written.
        def hellos_from(h):
            return [r["data"] for r in peer.received() if r["src"] == h.ip and r["data"][0] == 0]
        for h in (a, b):
            got = wait_until(lambda: hellos_from(h), 30, what="the hello of %s" % h.name)
            self.assertEqual(set(got), {lqwire.encode_user(0, h.user)})
        # Each announcer reached its link with the subnet's broadcast and the limited one
        # (without a broadcast address, the limited one alone) and left the rest of the /16
        # to them. Its second pass, in the background, gives each host it finds a unicast.
        broadcasts = ["10.77.255.255", "255.255.255.255"] if self.lan.brd else ["255.255.255.255"]
        for h in (a, b):
            dsts = [d["dst"] for d in self.wire(lqwire.PT_HELLO, src=h.ip)]
            self.assertEqual(dsts[:len(broadcasts)], broadcasts)
            self.assertLessEqual(set(dsts[len(broadcasts):]), {a.ip, b.ip, p.ip} - {h.ip})
        # A and B list each other: whichever heard the other's hello first answered it, at
        # the record's address (A's second pass may reach B before B's own hello goes).
        wait_until(lambda: self.wire(lqwire.PT_HELLO_ACK, src=a.ip, dst=b.ip) or
                   self.wire(lqwire.PT_HELLO_ACK, src=b.ip, dst=a.ip), 10, what="A and B linked")
        for x, y in ((a, b), (b, a)):
            self.assertLessEqual({d["data"] for d in self.wire(lqwire.PT_HELLO_ACK, src=x.ip,
                                                                dst=y.ip)},
                                 {lqwire.encode_user(1, x.user)})
        # The peer answered each once, however often it heard them.
        self.assertEqual(len(self.wire(lqwire.PT_HELLO_ACK, src=p.ip)), 2)

        # A quits through its menu: goodbyes to B and the peer (and to itself, on its host).
        self.quit_by_menu(la)
        wait_until(lambda: len(self.byes_from(a)) >= 2, 10, what="A's goodbyes")
        self.assertEqual(sorted(self.byes_from(a)), [b.ip, p.ip])
        bye = [r["data"] for r in peer.received() if r["data"][0] == lqwire.PT_BYE]
        self.assertEqual(bye, [lqwire.encode_user(lqwire.PT_BYE, a.user)])

        # B removed A (its list shows itself and the peer): its goodbyes go to the peer only.
        self.wait_listed(lb, 2)
        self.end(lb)
        wait_until(lambda: self.byes_from(b), 10, what="B's goodbyes")
        self.assertEqual(self.byes_from(b), [p.ip])
        self.assertEqual(peer.users(), [])


class TwoInstancesWithoutBroadcastAddresses(TwoInstancesAndAPeer):
    """The same, on hosts whose addresses were added by hand without a broadcast address."""

    def setUp(self):
        super().setUp()
        self.lan.brd = False


class StartupFailures(LinquoLan):
    def test_second_instance_on_one_host_ends_with_the_port_message(self):
        a = self.host("h1", "10.77.1.10", "阿明")
        self.ready()
        first = a.start_linquo()
        second = a.start_program("Linquo")
        display = self.lan.display
        # The port is taken: the second shows its box. Its announcer still ran, found the
        # first lobby and told it again, so the first shows its ready box once more. Both
        # boxes are up before either is answered, so no key press can reach the wrong one.
        display.wait_window(BOX_TITLE, second.pid)
        display.wait_window(BOX_TITLE, first.pid)
        display.dismiss(BOX_TITLE, 60, pid=second.pid)
        # It ends without the exit question.
        self.assertEqual(second.wait(30), 0)
        self.assertEqual(display.windows(QUESTION_TITLE), [])
        display.dismiss(BOX_TITLE, 60, pid=first.pid)
        self.assertTrue(first.running())

    def test_missing_announcer_shows_its_message_and_ends(self):
        a = self.host("h1", "10.77.1.10", "阿明", programs=("Linquo",))
        p = self.lan.host("h2", "10.77.2.20", 16, self.seg)
        self.ready()
        peer = p.start_peer("peer")
        linquo = a.start_program("Linquo")
        self.lan.display.wait_window(LOBBY_TITLE, linquo.pid)
        self.lan.display.dismiss(BOX_TITLE, 60, pid=linquo.pid)
        self.assertEqual(linquo.wait(30), 0)
        self.assertEqual(peer.received(), [])


class OneAfterAnother(LinquoLan):
    def test_lists_fill_from_hellos_and_answers_including_a_restart_without_goodbye(self):
        a = self.host("h1", "10.77.1.10", "阿明")
        b = self.host("h2", "10.77.2.20", "小红", "GIRL")
        c = self.host("h3", "10.77.3.30", "老张")
        self.ready()
        la = a.start_linquo()
        lb = b.start_linquo()
        wait_until(lambda: self.wire(lqwire.PT_HELLO_ACK, src=a.ip, dst=b.ip) or
                   self.wire(lqwire.PT_HELLO_ACK, src=b.ip, dst=a.ip), 10, what="A and B linked")
        # B's second pass has come past A's address, so it cannot introduce B to A's
        # next run.
        wait_until(lambda: self.wire(lqwire.PT_HELLO, src=b.ip, dst=a.ip), 30,
                   what="B's second pass at A")

        # A's program dies without a goodbye; B still lists A.
        la.signal(signal.SIGKILL)
        la.wait(10)
        self.assertEqual(self.byes_from(a), [])
        restart = time.time()
        la = a.start_linquo()
        time.sleep(1.0)
        # B already lists A, so A's new hello goes unanswered.
        self.assertEqual([d for d in self.wire(lqwire.PT_HELLO_ACK, src=b.ip, dst=a.ip)
                          if d["t"] > restart], [])

        # C starts later: both list it, from its hello or (A's second pass may reach C
        # first) from C's answer.
        lc = c.start_linquo()

        def linked_to_c():
            return {d["src"] for d in self.wire(lqwire.PT_HELLO_ACK, dst=c.ip)} | \
                {d["dst"] for d in self.wire(lqwire.PT_HELLO_ACK, src=c.ip)}
        wait_until(lambda: linked_to_c() == {a.ip, b.ip}, 10, what="A and B linked to C")

        # The restarted A lists itself and C only, so its goodbye never reaches B...
        self.end(la)
        wait_until(lambda: self.byes_from(a), 10, what="A's goodbyes")
        self.assertEqual(self.byes_from(a), [c.ip])
        # ...and B, which lists A once however often it started, still does, before C.
        time.sleep(0.5)
        self.end(lb)
        wait_until(lambda: len(self.byes_from(b)) >= 2, 10, what="B's goodbyes")
        self.assertEqual(self.byes_from(b), [a.ip, c.ip])
        # C lists A and B from their answers, and removed both when they said goodbye.
        self.wait_listed(lc, 1)
        self.end(lc)
        time.sleep(1.0)
        self.assertEqual(self.byes_from(c), [])


class Bursts(LinquoLan):
    """Answers and goodbyes from as many users, each on a host of its own as on a LAN (the
    peer's host holds their addresses), lose nobody: B's come in chunks while it runs, A's
    while it is stopped, kept by the group of sockets that holds its port."""
    COUNT = 1000
    STOPPED = 8000
    HELD = "10.77.64.0/18"
    HELD_FIRST = "10.77.64.1"
    # Fewer than a stock receive buffer holds (about 330 of these), so that no chunk is
    # lost to how this shared machine schedules the receiving thread; the benchmark
    # measures unpaced bursts.
    CHUNK = 250

    def paced_burst(self, peer, host, ptype):
        """COUNT datagrams back to back in chunks; after each chunk the instance must
        answer a hello from a new user, so it has handled the chunk. Those users leave
        again at the end."""
        probes = []
        for first in range(0, self.COUNT, self.CHUNK):
            peer.burst(host.ip, ptype, self.CHUNK, first=first, ip=self.HELD_FIRST, spread=True)
            probe = lqwire.User("probe%d" % len(probes), peer.host.ip, 1)
            probes.append(probe)
            seen = len(self.wire(lqwire.PT_HELLO_ACK, src=host.ip, dst=peer.host.ip))
            peer.send(host.ip, lqwire.encode_user(lqwire.PT_HELLO, probe))
            wait_until(lambda: len(self.wire(lqwire.PT_HELLO_ACK, src=host.ip,
                                             dst=peer.host.ip)) > seen, 30,
                       what="%s handling a chunk" % host.name)
        for probe in probes:
            peer.send(host.ip, lqwire.encode_user(lqwire.PT_BYE, probe))

    def test_answers_and_goodbyes_in_chunks_and_eight_thousand_to_a_stopped_lobby(self):
        a = self.host("h1", "10.77.1.10", "阿明")
        b = self.host("h2", "10.77.2.20", "小红", "GIRL")
        p = self.lan.host("h3", "10.77.3.30", 16, self.seg)
        p.hold_addresses(self.HELD)
        for h in (a, b):
            h.route_via(self.HELD, p.ip)
        self.ready()
        peer = p.start_peer("peer")
        la = a.start_linquo()
        lb = b.start_linquo()
        # What a stock kernel grants for a request of 212,992 bytes (it doubles it).
        self.assertEqual(self.receive_buffer(a), 2 * 212992)

        # 1,000 distinct users answer B, then say goodbye: B is back at itself, A and the
        # peer only once it has handled every goodbye.
        self.paced_burst(peer, b, lqwire.PT_HELLO_ACK)
        self.paced_burst(peer, b, lqwire.PT_BYE)
        self.wait_listed(lb, 3)

        # 8,000 answer A while it cannot run.
        la.signal(signal.SIGSTOP)
        peer.burst(a.ip, lqwire.PT_HELLO_ACK, self.STOPPED, nick="u%05d", ip=self.HELD_FIRST,
                   spread=True)
        self.wait_queues_settle(a)
        la.signal(signal.SIGCONT)
        # A broadcast after them, in every socket of A's group: handlers see datagrams in
        # arrival order, so once A answers it, A has handled the burst (and B answers too).
        probe = lqwire.User("probe", p.ip, 1)
        peer.send("10.77.255.255", lqwire.encode_user(lqwire.PT_HELLO, probe))
        wait_until(lambda: self.wire(lqwire.PT_HELLO_ACK, src=a.ip, dst=p.ip), 60,
                   what="A's answer to the probe")
        time.sleep(1.0)

        # Every user at the peer's host gets a goodbye: from A the peer, the probe and the
        # 8,000; from B the peer and the probe.
        def byes_at_peer(host):
            return [r for r in peer.received()
                    if r["data"][0] == lqwire.PT_BYE and lqwire.decode(r["data"])[1] == host.user]
        self.end(la)
        self.end(lb)
        try:
            wait_until(lambda: len(byes_at_peer(a)) >= self.STOPPED + 2, 60)
        except TimeoutError:
            pass  # the count below says how many were listed
        time.sleep(0.5)
        self.assertEqual(len(byes_at_peer(a)), self.STOPPED + 2)
        self.assertEqual(len(byes_at_peer(b)), 2)


class EightInstances(LinquoLan):
    def test_every_instance_lists_all_eight(self):
        hosts = [self.host("h%d" % i, "10.77.%d.%d" % (i % 3 + 1, 10 + i), "用户%d" % i,
                           "GIRL" if i % 2 else "BOY") for i in range(8)]
        self.ready()
        procs = [h.start_linquo() for h in hosts]
        time.sleep(1.0)
        # Ended one after another, each says goodbye to exactly the ones still running:
        # it listed every one of them, and removed those that had left before it.
        for k, (h, proc) in enumerate(zip(hosts, procs)):
            self.end(proc)
            others = sorted(o.ip for o in hosts[k + 1:])
            wait_until(lambda: len(self.byes_from(h)) >= len(others), 10,
                       what="goodbyes of %s" % h.name)
            time.sleep(0.3)
            self.assertEqual(sorted(self.byes_from(h)), others, h.name)


class BroadcastRecords(LinquoLan):
    def test_a_record_naming_a_broadcast_address_is_never_answered_by_broadcast(self):
        a = self.host("h1", "10.77.1.10", "阿明")
        p = self.lan.host("h2", "10.77.2.20", 16, self.seg)
        q = self.lan.host("h3", "10.77.3.30", 16, self.seg)
        self.ready()
        peer = p.start_peer("peer")
        la = a.start_linquo()
        # Started after A's announcement, which it would rightly hear.
        bystander = q.start_peer("bystander", silent=True)

        forged = [lqwire.User("bcast%d" % i, ip, 0)
                  for i, ip in enumerate(("10.77.255.255", "255.255.255.255"))]
        for u in forged:
            peer.send(a.ip, lqwire.encode_user(lqwire.PT_HELLO, u))
        # A handles what follows, so it has handled the forged hellos too: it does not
        # believe them, since no datagram comes from a broadcast address.
        late = lqwire.User("late", p.ip, 1)
        peer.send(a.ip, lqwire.encode_user(lqwire.PT_HELLO, late))
        wait_until(lambda: self.wire(lqwire.PT_HELLO_ACK, src=a.ip, dst=p.ip), 10,
                   what="A's answer to the late hello")
        # Its goodbyes go to every listed user (the peer and the late one), and none is
        # broadcast.
        self.end(la)
        wait_until(lambda: len(self.byes_from(a)) >= 2, 10, what="A's goodbyes")
        time.sleep(0.5)
        self.assertEqual(self.byes_from(a), [p.ip, p.ip])
        # Nothing but A's own hello, should its second pass have come by.
        self.assertEqual([r for r in bystander.received() if r["data"][0] != lqwire.PT_HELLO],
                         [])
        # (The announcer's hello is a broadcast of its own, from another port.)
        self.assertEqual([d for d in self.wire(src=a.ip)
                          if d["sport"] == lqwire.PORT and d["dst"].endswith(".255")], [])


class BroadcastFilteringPort(LinquoLan):
    """A /24 behind a gateway; the peer's switch port drops every IPv4 broadcast frame, as
    an access point that filters broadcasts does. The gateway drops what is routed to the
    rest of the /16, so no other namespace has to resolve it."""

    def test_the_second_pass_reaches_the_peer_and_stops_before_the_goodbye(self):
        gw = self.lan.router("gw", [(self.seg, "10.77.1.1", 24)])
        sh("ip", "-n", gw, "route", "add", "blackhole", "10.77.0.0/16")
        a = self.host("h1", "10.77.1.10", "阿明", prefix=24, gateway="10.77.1.1")
        p = self.lan.host("h2", "10.77.1.30", 24, self.seg, gateway="10.77.1.1")
        self.lan.drop_broadcast_frames(p)
        self.ready()
        outgoing = a.capture_outgoing()
        peer = p.start_peer("peer")
        la = a.start_linquo()

        # The broadcasts never reach it; the second pass's unicast does, and it answers.
        wait_until(lambda: self.wire(lqwire.PT_HELLO, src=a.ip, dst=p.ip), 60,
                   what="the unicast hello to the peer")
        wait_until(lambda: self.wire(lqwire.PT_HELLO_ACK, src=p.ip, dst=a.ip), 10,
                   what="the peer's answer")
        self.assertEqual([r["data"] for r in peer.received() if r["src"] == a.ip],
                         [lqwire.encode_user(0, a.user)])

        # A quits while its pass sends to the routed rest: its goodbye to the peer leaves
        # after the last hello.
        wait_until(lambda: [d for d in read_records(outgoing) if d["src"] == a.ip
                            and d["dst"].startswith("10.77.")
                            and not d["dst"].startswith("10.77.1.")], 30,
                   what="hellos to the routed rest")
        self.quit_by_menu(la)
        wait_until(lambda: self.byes_from(a), 10, what="A's goodbye")
        self.assertEqual(self.byes_from(a), [p.ip])
        kinds = [d["data"][0] for d in read_records(outgoing) if d["src"] == a.ip]
        self.assertNotIn(lqwire.PT_HELLO, kinds[kinds.index(lqwire.PT_BYE):])


class SleepAndWake(LinquoLan):
    """A's machine sleeps twice (its process stopped, its cable out), announced by the login
    manager, then unannounced; each time one user leaves and another arrives, neither
    hearing of A nor A of them. A lists who is there within 10 s of waking, and they list
    A, once."""

    def sleep_through_a_change(self, la, login, stay, leaver, arriving):
        """One sleep, warned by login or not; returns the peer that arrived meanwhile."""
        a = self.a
        if login:
            before = time.time()
            login.command("sleep")
            login.expect("asleep released")  # and only once the goodbyes were out
            wait_until(lambda: self.byes_since(a.ip, before) ==
                       sorted([stay.host.ip, leaver.host.ip]), 5,
                       what="the goodbyes before the sleep on the wire")
        la.signal(signal.SIGSTOP)
        a.set_link(False)
        leaver.send(a.ip, lqwire.encode_user(lqwire.PT_BYE, leaver.user()))
        leaver.stop()
        comer = arriving.start_peer(arriving.name)
        comer.hello("10.77.255.255")
        # A stall the clocks notice takes 12 s; the login manager's signal needs none.
        time.sleep(3.0 if login else 14.0)
        a.set_link(True)
        self.lan.wait_links()
        woke = time.time()
        la.signal(signal.SIGCONT)
        if login:
            login.command("wake")

        wait_until(lambda: all(p.users().count([a.user.nick.hex(), a.ip, 0]) == 1
                               for p in (stay, comer)), 10, what="the others listing A again")
        self.wait_listed(la, 3)
        self.assertLess(time.time() - woke, 10.0)
        # A said goodbye to everyone it knew before the sleep, then announced (broadcasts
        # first), as the wire recorded it.
        wait_until(lambda: self.byes_since(a.ip, woke) == sorted([stay.host.ip, leaver.host.ip]),
                   5, what="the goodbyes after waking on the wire")
        after = [d for d in self.wire(src=a.ip) if d["t"] > woke]
        byes = [i for i, d in enumerate(after) if d["data"][0] == lqwire.PT_BYE]
        self.assertLess(max(byes), min(i for i, d in enumerate(after) if d["dst"].endswith(".255")))
        return comer

    def test_announced_by_the_login_manager_then_unannounced(self):
        a = self.a = self.host("h1", "10.77.1.10", "阿明")
        stay, leaver, comer, late = [self.lan.host("h%d" % i, "10.77.%d.%d" % (i, i * 10), 16,
                                                   self.seg) for i in (2, 3, 4, 5)]
        self.ready()
        login = lanharness.Login1(a)
        stay, leaver = stay.start_peer("stay"), leaver.start_peer("leaver")
        la = a.start_linquo(env=login.env())
        self.wait_listed(la, 3)
        login.expect("inhibit Linquo sleep delay")
        comer = self.sleep_through_a_change(la, login, stay, leaver, comer)
        late = self.sleep_through_a_change(la, None, stay, comer, late)
        self.assertEqual(self.end_listing(la, a.ip, 2), [stay.host.ip, late.host.ip])


class AddressChange(LinquoLan):
    def test_a_blocked_port_is_named_then_a_new_address_takes_over_before_the_old_one_goes(self):
        a = self.host("h1", "10.77.1.10", "阿明")
        b = self.host("h2", "10.77.2.20", "小红", "GIRL")
        p = self.lan.host("h3", "10.77.3.30", 16, self.seg)
        self.ready()
        # As Debian sets it: removing the primary address promotes the next one.
        a.exec("sysctl", "-q", "-w", "net.ipv4.conf.all.promote_secondaries=1")
        # A's own firewall drops UDP 8800: the top bar's notice says so within 20 s. The
        # peer hears A's hello and lists A, but its answer never gets in.
        a.exec("nft", "add table inet lqtest { chain input { type filter hook input priority 0; "
                      "udp dport %d drop; }; }" % lqwire.PORT)
        peer = p.start_peer("peer")
        started = time.time()
        la = a.start_linquo()
        lobby = lqui.Lobby(lqui.Screen(self.lan.display),
                           self.lan.display.wait_window(LOBBY_TITLE, la.pid))
        wait_until(lobby.notice_shown, 20 - (time.time() - started), 0.3, "the own firewall")
        a_at_peer = [a.user.nick.hex(), a.ip, 0]
        self.assertEqual(peer.users(), [a_at_peer])
        # Opened: the hello to itself comes back, and A announces itself again with its
        # goodbye right before each hello, so the peer forgets A and answers. A lists it
        # within 10 s, the peer lists A once, and the notice goes.
        opened = time.time()
        a.exec("nft", "delete", "table", "inet", "lqtest")
        self.wait_listed(la, 2)
        self.assertLess(time.time() - opened, 10.0)
        wait_until(lambda: peer.users() == [a_at_peer], 5, what="the peer listing A once")
        # The subnet's broadcast, then the link's (the second pass's hellos may come before).
        kinds = [r["data"][0] for r in peer.received() if r["src"] == a.ip and r["t"] > opened]
        bye = kinds.index(lqwire.PT_BYE)
        self.assertEqual(kinds[bye:bye + 4], [lqwire.PT_BYE, lqwire.PT_HELLO] * 2)
        wait_until(lambda: not lobby.notice_shown(), 10, 0.3, "the notice gone")
        lb = b.start_linquo()
        self.wait_listed(la, 3)
        self.wait_listed(lb, 3)

        new, changed = "10.77.1.99", time.time()
        a.exec("ip", "addr", "add", new + "/16", "brd", "+", "dev", "eth0")
        wait_until(lambda: [u[1] for u in peer.users() if u[0] == a.user.nick.hex()] == [new],
                   10, what="the peer listing A at the new address only")
        self.assertLess(time.time() - changed, 10.0)
        # The old identity's goodbye left from the old address, the new hello from the new.
        wait_until(lambda: self.byes_since(a.ip, changed) == [b.ip, p.ip], 5,
                   what="the old identity's goodbyes on the wire")
        self.assertEqual({lqwire.decode(d["data"])[1].ip for d in self.wire(lqwire.PT_BYE)}, {a.ip})
        self.assertTrue(self.wire(lqwire.PT_HELLO, src=new))

        # The old address goes: nothing more happens, and B lists A at the new one only (it
        # drops A at A's goodbye from there).
        a.exec("ip", "addr", "del", a.ip + "/16", "dev", "eth0")
        gone = time.time()
        time.sleep(3.0)  # the address watcher's longest delay and a look
        self.assertEqual(self.byes_since(a.ip, gone) + self.byes_since(new, gone), [])
        self.wait_listed(lb, 3)
        self.assertEqual(self.end_listing(la, new, 2), [b.ip, p.ip])
        self.wait_listed(lb, 2)
        self.assertEqual([u[1] for u in peer.users()], [b.ip])


class DisplaysOfManyRuns(unittest.TestCase):
    """Programs in a host's namespace reach the display by its socket file, which all
    namespaces share: a run must never use a number whose file another server answers on
    (one that took it without a lock, as -displayfd servers of other namespaces do) or
    that another run holds."""

    def test_a_display_takes_a_number_no_other_server_or_run_uses(self):
        lanharness.check_available()
        tmp = tempfile.mkdtemp(prefix="lq-%d-display-" % os.getpid())
        self.addCleanup(shutil.rmtree, tmp, True)
        n = next(k for k in range(Display.FIRST_NUMBER, Display.FIRST_NUMBER + 4000)
                 if not any(os.path.exists(p % j) for j in range(k, k + 3)
                            for p in ("/tmp/.X%d-lock", "/tmp/.X11-unix/X%d")))
        os.makedirs("/tmp/.X11-unix", 0o1777, exist_ok=True)
        stray = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stray.bind("/tmp/.X11-unix/X%d" % n)
        stray.listen(1)
        self.addCleanup(os.remove, "/tmp/.X11-unix/X%d" % n)
        self.addCleanup(stray.close)
        with mock.patch.object(lanharness.random, "randrange", return_value=n):
            first = Display(tmp)
            self.addCleanup(first.close)
            second = Display(tmp)
            self.addCleanup(second.close)
        self.assertEqual((first.name, second.name), (":%d" % (n + 1), ":%d" % (n + 2)))
        # Each is its own server, and gives its number back when it ends.
        self.assertEqual(first.xdotool("getdisplaygeometry").split(), ["1280", "1024"])
        first.close()
        self.assertFalse(os.path.exists("/tmp/.X%d-lock" % (n + 1)))
        self.assertTrue(os.path.exists("/tmp/.X%d-lock" % (n + 2)))


if __name__ == "__main__":
    unittest.main()
