// Linquo's own announcing: the first pass's one budget, what it hands to the paced second
// pass, the pace and order of that pass, and how Stop and a new announcement end a pass.
// Time is virtual (FakeSweepPort) except in the last test, which sends on loopback.

#include "CLanAnnouncer.h"
#include "CLanSweep.h"
#include "CPacedPass.h"
#include "CSweepSocket.h"
#include "FakeSweepPort.h"
#include "LocalAddress.h"
#include "Packet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = ISweepPort::Clock;
using std::chrono::milliseconds;

void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "unit_test_net_announcer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool SpinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(500);
    }
    QCoreApplication::processEvents();
    return true;
}

uint32_t Ip(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

std::string NickOf(const Packet& p)
{
    Datagram d;
    DecodeDatagram(p.bytes, PACKET_SIZE, d);
    return FieldText(d.user.nick);
}

// Waits without running the event loop, so that nothing posted is delivered meanwhile.
bool WaitQuietly(const std::function<bool()>& done)
{
    for (int i = 0; i < 20000 && !done(); ++i)
        QThread::usleep(1000);
    return done();
}

UserEntry Self(const char* nick, const char* ip)
{
    UserEntry u;
    SetField(u.nick, nick);
    SetField(u.ip, ip);
    return u;
}

// 10.77.3.5/24 on a link that broadcasts, index 2.
std::vector<InterfaceAddress> OneTwentyFour()
{
    InterfaceAddress ia;
    ia.name = "eth0";
    ia.address = "10.77.3.5";
    ia.broadcast = "10.77.3.255";
    ia.prefixLength = 24;
    ia.index = 2;
    ia.up = ia.canBroadcast = true;
    return {ia};
}

// An announcer whose ports are fakes made by make(); ports() lists them in order.
struct FakeAnnouncer {
    explicit FakeAnnouncer(std::function<void(FakeSweepPort&)> make = nullptr)
    {
        EnsureApplication();
        AnnouncerHooks hooks;
        hooks.interfaces = OneTwentyFour;
        hooks.openPort = [this, make](const char* ip) -> std::unique_ptr<ISweepPort> {
            addresses.push_back(ip);
            auto port = std::make_unique<FakeSweepPort>();
            if (make)
                make(*port);
            ports.push_back(port.get());
            return port;
        };
        announcer.SetHooksForTesting(hooks);
        QObject::connect(&announcer, &CLanAnnouncer::FirstPassFinished,
                         [this] { ++firstPassesFinished; });
    }
    CLanAnnouncer announcer;
    std::vector<FakeSweepPort*> ports; // owned by the announcer while it runs
    std::vector<std::string> addresses;
    int firstPassesFinished = 0;
};

// A link that takes the broadcasts and 1,000 unicasts, then nothing for longer than the
// first pass may wait; later it stalls once for 5 s in the middle of the second pass.
TEST(LanAnnouncer, FirstPassEndsAtItsBudgetAndTheSecondStartsWithWhatItLeftUnsent)
{
    const Clock::time_point t0 = FakeSweepPort::Start();
    const Clock::time_point budgetEnd = t0 + CLanSweep::BUDGET;
    const Clock::time_point secondStart = budgetEnd + CPacedPass::SETTLE;
    const Clock::time_point stallEnd = secondStart + std::chrono::seconds(20);
    FakeAnnouncer a([&](FakeSweepPort& port) {
        port.roomAt = [=](size_t sent, Clock::time_point now) {
            if (sent == 1002)
                return std::max(now, budgetEnd + std::chrono::seconds(1));
            if (sent == 1002 + 4000)
                return std::max(now, stallEnd);
            return now;
        };
    });
    const UserEntry self = Self("me", "10.77.3.5");
    a.announcer.Reannounce(self);
    ASSERT_TRUE(SpinUntil([&] { return !a.announcer.IsRunning(); }));
    EXPECT_EQ(a.firstPassesFinished, 1);
    ASSERT_EQ(a.addresses, std::vector<std::string>{"10.77.3.5"});

    const std::vector<FakeSweepPort::Sent> sent = a.ports[0]->SentSoFar();
    ASSERT_GT(sent.size(), 1002u);
    // First pass: the /24's broadcast, the link's limited one, then the sweep in table
    // order, all at once; nothing more until the budget ran out.
    EXPECT_EQ(sent[0].to, Ip("10.77.3.255"));
    EXPECT_EQ(sent[1].to, Ip("255.255.255.255"));
    EXPECT_EQ(sent[1].ifindex, 2u);
    EXPECT_EQ(sent[2].to, Ip("10.77.0.0"));
    const uint32_t lastOfFirst = sent[1001].to;
    for (size_t i = 0; i < 1002; ++i)
        ASSERT_EQ(sent[i].at, t0) << i;
    const std::vector<FakeSweepPort::Sent> second(sent.begin() + 1002, sent.end());

    // Second pass, after the settling time: the own /24 without its ends and the own
    // address, then from the end of the table backwards, so what the first pass left
    // unsent comes first and what it sent last; every address once.
    ASSERT_EQ(second.size(), 65536u - 3u);
    EXPECT_EQ(second.front().at, secondStart);
    for (size_t i = 0; i < 253; ++i)
        ASSERT_EQ(second[i].to >> 8, Ip("10.77.3.0") >> 8) << i;
    const size_t unsent = Ip("10.77.255.255") - lastOfFirst;
    EXPECT_EQ(second[253].to, Ip("10.77.255.255"));
    EXPECT_EQ(second[253 + unsent - 1].to, lastOfFirst + 1);
    EXPECT_EQ(second[253 + unsent].to, lastOfFirst);
    EXPECT_EQ(second.back().to, Ip("10.77.0.0"));
    for (const FakeSweepPort::Sent& s : second)
        ASSERT_EQ(0, std::memcmp(s.datagram.bytes, EncodeUser(PT_HELLO, self).bytes, PACKET_SIZE));

    // The pace: never two hellos closer than the rate allows, the stall included, which
    // is followed by no burst to catch up.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / CPacedPass::RATE));
    for (size_t i = 1; i < second.size(); ++i)
        ASSERT_GE(second[i].at - second[i - 1].at, period - Clock::duration(1)) << i;
    EXPECT_EQ(second[4000].at, stallEnd);
    EXPECT_GE(second[4001].at, stallEnd + period - Clock::duration(1));
    // Without the stall it would take 65,533 / 300 s.
    const double seconds = std::chrono::duration<double>(second.back().at - secondStart).count();
    EXPECT_NEAR(seconds, 65532 / CPacedPass::RATE + 20 - 4000 / CPacedPass::RATE, 1.0);
}

// A pass that waits for room that never comes, and one that waits out its settling time,
// both end at once on Stop or on a new announcement, which replaces the pass.
TEST(LanAnnouncer, StopAndANewAnnouncementEndEveryWaitAtOnce)
{
    std::vector<size_t> interruptedAt;
    FakeAnnouncer a([&](FakeSweepPort& port) {
        port.roomAt = [](size_t sent, Clock::time_point now) {
            return sent < 2 ? now : FakeSweepPort::NEVER;
        };
    });
    a.announcer.Reannounce(Self("first", "10.77.3.5"));
    ASSERT_TRUE(WaitQuietly([&] { return a.ports[0]->Blocked(); }));
    // The first pass gave up at its budget; the second now waits for room for ever.
    EXPECT_TRUE(a.announcer.IsRunning());

    a.announcer.Reannounce(Self("second", "10.77.3.6"));
    ASSERT_EQ(a.ports.size(), 2u);
    ASSERT_TRUE(SpinUntil([&] { return a.ports[1]->Blocked(); }));
    // The replaced run's first pass, finished but not yet told, is never told.
    EXPECT_EQ(a.firstPassesFinished, 1);
    EXPECT_EQ(a.addresses, (std::vector<std::string>{"10.77.3.5", "10.77.3.6"}));
    for (const FakeSweepPort::Sent& s : a.ports[1]->SentSoFar())
        EXPECT_EQ(NickOf(s.datagram), "second");

    a.announcer.Stop();
    EXPECT_FALSE(a.announcer.IsRunning());
    a.announcer.Stop(); // twice is harmless

    // Waiting out its settling time (an hour here), the second pass also ends at once.
    AnnouncerHooks hooks;
    hooks.settle = std::chrono::hours(1);
    hooks.openPort = [](const char* ip) -> std::unique_ptr<ISweepPort> {
        return std::make_unique<CSweepSocket>(OpenAnnouncerSocket(ip));
    };
    CLanAnnouncer real;
    real.SetHooksForTesting(hooks);
    real.StartSecondPass(Self("me", "127.0.0.1"));
    EXPECT_TRUE(real.IsRunning());
    real.Stop();
    EXPECT_FALSE(real.IsRunning());
}

} // namespace
