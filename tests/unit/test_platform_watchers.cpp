// Watching the machine: sleep and wake from a stand-in for the login manager on a private
// bus, sleeps nobody announced from the clocks, and address changes from rtnetlink in a
// network namespace the test makes for itself.

#include "CAddressWatcher.h"
#include "CSleepClock.h"
#include "CSleepWatcher.h"
#include "PrivateBus.h"
#include "ScopedEnv.h"
#include "SpinUntil.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void App()
{
    static int argc = 1;
    static char name[] = "test_platform_watchers";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// A private bus and the stand-in for the login manager on it, read while the event loop
// runs.
class Login1 {
public:
    bool Start()
    {
        if (m_bus.Address().isEmpty() && !m_bus.Start(QStringLiteral(LQ_LOGIN1_BUS_CONF)))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.Address());
        m_fake.setProcessEnvironment(env);
        m_fake.start(QStringLiteral(LQ_FAKE_LOGIN1), {});
        return Expect("ready");
    }
    bool Stop()
    {
        Send("quit");
        return m_fake.waitForFinished(20000);
    }
    ~Login1()
    {
        m_fake.kill();
        m_fake.waitForFinished();
    }
    std::string Address() const { return m_bus.Address().toStdString(); }
    void Send(const char* command) { m_fake.write(QByteArray(command) + '\n'); }
    // Waits for the line, passing over the lines before it.
    bool Expect(const char* line)
    {
        return SpinUntil([&] {
            while (m_fake.canReadLine())
                if (m_fake.readLine().trimmed() == line)
                    return true;
            return false;
        });
    }

private:
    PrivateBus m_bus;
    QProcess m_fake;
};

} // namespace

TEST(SleepClock, NoticesSuspendsAndStallsButNotABusyProcess)
{
    CSleepClock clock;
    ClockReading t{500000, 400000};
    const auto after = [&](int64_t ran, int64_t suspended) {
        t.monotonicMs += ran;
        t.boottimeMs += ran + suspended;
        return clock.Missed(t);
    };
    EXPECT_FALSE(after(0, 0));    // the first reading only starts
    EXPECT_FALSE(after(2000, 0)); // on time
    EXPECT_FALSE(after(9000, 2)); // a window thread seven seconds late; readings a moment apart
    EXPECT_TRUE(after(2000, 4000)); // a short suspend
    EXPECT_FALSE(after(2000, 0));   // counted once
    EXPECT_TRUE(after(40000, 0));   // stopped (SIGSTOP), frozen or paused
    EXPECT_TRUE(after(5, 3600000)); // an hour asleep right after a tick
}

// The delay lock is held while AboutToSleep's handlers run, given back right after them so
// that the machine may sleep, and taken again on waking, also from a new login manager.
TEST(SleepWatcher, AnnouncedSleepAndWakeWithTheDelayLock)
{
    App();
    Login1 login;
    ASSERT_TRUE(login.Start());
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", login.Address().c_str());

    CSleepWatcher watcher;
    std::vector<std::string> events;
    QObject::connect(&watcher, &CSleepWatcher::AboutToSleep, [&] {
        events.push_back(watcher.HoldsDelayLock() ? "sleep, locked" : "sleep, unlocked");
    });
    QObject::connect(&watcher, &CSleepWatcher::Woke,
                     [&](bool warned) { events.push_back(warned ? "woke warned" : "woke"); });
    ASSERT_TRUE(login.Expect("inhibit Linquo sleep delay"));
    ASSERT_TRUE(SpinUntil([&] { return watcher.HoldsDelayLock(); }));

    login.Send("sleep");
    ASSERT_TRUE(login.Expect("asleep released")); // not "asleep timeout"
    EXPECT_EQ(events, (std::vector<std::string>{"sleep, locked"}));
    EXPECT_FALSE(watcher.HoldsDelayLock());
    login.Send("wake");
    ASSERT_TRUE(SpinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], "woke warned");
    ASSERT_TRUE(login.Expect("inhibit Linquo sleep delay"));
    ASSERT_TRUE(SpinUntil([&] { return watcher.HoldsDelayLock(); }));

    // The login manager restarts: the old lock is worth nothing, the new one gives another.
    ASSERT_TRUE(login.Stop());
    ASSERT_TRUE(SpinUntil([&] { return !watcher.HoldsDelayLock(); }));
    ASSERT_TRUE(login.Start());
    ASSERT_TRUE(login.Expect("inhibit Linquo sleep delay"));
    ASSERT_TRUE(SpinUntil([&] { return watcher.HoldsDelayLock(); }));
    EXPECT_EQ(events.size(), 2u);
}

// A bus that takes the connection and never answers holds neither the window's thread nor
// the watcher's end; without a bus nothing happens at all.
TEST(SleepWatcher, AHungOrMissingBusHoldsNothing)
{
    App();
    char dir[] = "/tmp/lq-hung-bus-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/bus";
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(server, 4), 0);
    {
        ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str());
        auto watcher = std::make_unique<CSleepWatcher>();
        pollfd p{server, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 20000), 1);
        const int conn = accept(server, nullptr, nullptr);
        char buf[64];
        ASSERT_GT(recv(conn, buf, sizeof buf, 0), 0); // the opening of a connection
        // The watcher is built and gone while its connecting end still waits for an answer.
        watcher.reset();
        EXPECT_EQ(recv(conn, buf, sizeof buf, MSG_DONTWAIT), -1);
        EXPECT_EQ(errno, EAGAIN);
        close(conn); // lets the waiting end go
    }
    ScopedEnv none("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path + ".none").c_str());
    CSleepWatcher quiet;
    EXPECT_FALSE(quiet.HoldsDelayLock());
    close(server);
    unlink(path.c_str());
    rmdir(dir);
}

// Moves this process into a network namespace of its own, never the machine's.
TEST(AddressWatcher, OneSignalForEachBurstOfAddressRouteAndLinkChanges)
{
    App();
    if (unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "cannot make a network namespace here";
    ASSERT_EQ(std::system("ip link set lo up && ip link add lqw0 type veth peer name lqw1 && "
                          "ip link set lqw1 up && ip link set lqw0 up"),
              0);
    // The kernel reports the carrier a moment later; that report is no part of the test.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lqw0", IFNAMSIZ - 1);
    ASSERT_TRUE(SpinUntil([&] {
        return ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_RUNNING);
    }));
    close(s);

    CAddressWatcher watcher;
    ASSERT_TRUE(watcher.IsWatching());
    int changes = 0;
    QObject::connect(&watcher, &CAddressWatcher::AddressesChanged, [&] { ++changes; });
    ASSERT_EQ(std::system("printf '%s\\n' 'addr add 10.1.0.1/24 dev lqw0' "
                          "'addr add 10.1.0.2/24 dev lqw0' 'route add 10.2.0.0/16 via 10.1.0.9' "
                          "'addr add 10.4.0.1/24 dev lqw0' 'addr del 10.4.0.1/24 dev lqw0' "
                          "| ip -batch -"),
              0);
    ASSERT_TRUE(SpinUntil([&] { return changes > 0; }));
    // Nothing more from that burst, however long one waits for it.
    SpinUntil([] { return false; }, CAddressWatcher::kMaxDelayMs + CAddressWatcher::kSettleMs);
    EXPECT_EQ(changes, 1);

    ASSERT_EQ(std::system("ip route del 10.2.0.0/16"), 0);
    ASSERT_TRUE(SpinUntil([&] { return changes == 2; }));
    ASSERT_EQ(std::system("ip link set lqw1 down"), 0); // the carrier goes
    ASSERT_TRUE(SpinUntil([&] { return changes == 3; }));
}
