"""A private system bus with a stand-in for the login manager on it (lq_fake_login1), for
tests that play sleep and wake. Programs find it through DBUS_SYSTEM_BUS_ADDRESS, set to
.address; its socket has a path, so it is reached from every network namespace.

    with Login1() as login:
        env = {"DBUS_SYSTEM_BUS_ADDRESS": login.address}   # for the programs started
        login.wait_for("inhibit Linquo sleep delay")        # the program holds its lock
        login.sleep()   # "released": every delay lock came back; "timeout" after 5 s
        login.wake()

Every line the stand-in printed is kept in .lines ("inhibit WHO WHAT MODE", "release WHO",
answers)."""

import os
import select
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONF = os.path.normpath(os.path.join(HERE, "..", "login1_bus.conf"))


def fake_login1_path():
    """LQ_FAKE_LOGIN1, else the stand-in in the build tree beside LINQUO_BIN."""
    path = os.environ.get("LQ_FAKE_LOGIN1")
    if path:
        return path
    return os.path.normpath(os.path.join(os.environ.get("LINQUO_BIN", "."), "..", "tests",
                                         "lq_fake_login1"))


class Login1:
    def __init__(self, fake=None, timeout=20.0):
        self.dir = tempfile.mkdtemp(prefix="lq-login1-")
        self.lines = []
        self._seen = 0
        self._partial = b""
        self.fake = None
        socket_path = os.path.join(self.dir, "system_bus_socket")
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + CONF, "--nofork", "--print-address=1",
             "--address=unix:path=" + socket_path], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        # Printed once the bus listens.
        self.address = self.bus.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise RuntimeError("the private system bus did not start")
        self.fake = subprocess.Popen([fake or fake_login1_path()], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address))
        self.wait_for("ready", timeout)

    def _read(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fake.stdout], [], [], left)
        if not ready:
            return False
        chunk = os.read(self.fake.stdout.fileno(), 4096)
        if not chunk:
            raise RuntimeError("the stand-in for the login manager ended: %r" % self.lines)
        *whole, self._partial = (self._partial + chunk).split(b"\n")
        self.lines += [w.decode() for w in whole]
        return True

    def wait_for(self, prefix, timeout=20.0):
        """The next line (after those already waited for) that starts with prefix."""
        deadline = time.monotonic() + timeout
        while True:
            while self._seen < len(self.lines):
                line = self.lines[self._seen]
                self._seen += 1
                if line.startswith(prefix):
                    return line
            if not self._read(deadline):
                raise TimeoutError("no %r from the login manager in %r" % (prefix, self.lines))

    def command(self, text):
        self.fake.stdin.write(text.encode() + b"\n")
        self.fake.stdin.flush()

    def sleep(self, timeout=20.0):
        """PrepareForSleep(true); "released" when every delay lock came back within 5 s."""
        self.command("sleep")
        return self.wait_for("asleep", timeout).split()[1]

    def wake(self, timeout=20.0):
        """PrepareForSleep(false)."""
        self.command("wake")
        self.wait_for("awake", timeout)

    def locks(self, timeout=20.0):
        """The delay locks held now."""
        self.command("locks")
        return int(self.wait_for("locks", timeout).split()[1])

    def close(self):
        for p in (self.fake, self.bus):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
