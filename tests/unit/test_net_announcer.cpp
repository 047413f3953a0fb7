// Linquo's own announcing: the first pass's one budget, its goodbye before each hello where
// asked, what the paced second pass sends and in which order and pace, and how Stop and a
// new announcement end a pass. Time is virtual (FakeSweepPort) except at the end, where a
// real socket waits.

#include "CLanAnnouncer.h"
#include "CLanSweep.h"
#include "CPacedPass.h"
#include "CSweepSocket.h"
#include "FakeSweepPort.h"
#include "test_net_doubles.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace {

using Clock = ISweepPort::Clock;
using nettest::MakeUser;

uint32_t Ip(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

// Polls done(), with the event loop (posted signals delivered) or without.
bool Await(const std::function<bool()>& done, bool events = true)
{
    for (int i = 0; i < 20000 && !done(); ++i) {
        if (events)
            QCoreApplication::processEvents();
        QThread::usleep(1000);
    }
    if (events)
        QCoreApplication::processEvents();
    return done();
}

// An announcer on 10.77.3.5/24 (a link that broadcasts, index 2) whose ports are fakes
// that script() sets up.
struct FakeAnnouncer {
    explicit FakeAnnouncer(std::function<void(FakeSweepPort&)> script)
    {
        static int argc = 1;
        static char name[] = "unit_test_net_announcer";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        AnnouncerHooks hooks;
        hooks.interfaces = [] {
            InterfaceAddress ia;
            ia.address = "10.77.3.5";
            ia.broadcast = "10.77.3.255";
            ia.prefixLength = 24;
            ia.index = 2;
            ia.up = ia.canBroadcast = true;
            return std::vector<InterfaceAddress>{ia};
        };
        hooks.openPort = [this, script](const char* ip) -> std::unique_ptr<ISweepPort> {
            addresses.push_back(ip);
            auto port = std::make_unique<FakeSweepPort>();
            script(*port);
            ports.push_back(port.get());
            return port;
        };
        announcer.SetHooksForTesting(hooks);
        QObject::connect(&announcer, &CLanAnnouncer::FirstPassFinished, [this] { ++finished; });
    }
    CLanAnnouncer announcer;
    std::vector<FakeSweepPort*> ports; // owned by the announcer while they are in use
    std::vector<std::string> addresses;
    int finished = 0;
};

// The link takes the broadcasts and 1,000 unicasts, then nothing for longer than the first
// pass may wait; in the second pass it stalls once, for the 4,001st hello. The first pass
// has the goodbye first: each destination gets a pair, all within the one budget.
TEST(LanAnnouncer, FirstPassEndsAtItsBudgetAndTheSecondStartsWithWhatItLeftUnsent)
{
    const Clock::time_point budgetEnd = FakeSweepPort::START + CLanSweep::BUDGET;
    const Clock::time_point secondStart = budgetEnd + CPacedPass::SETTLE;
    const Clock::time_point stallEnd = secondStart + std::chrono::seconds(20);
    FakeAnnouncer a([&](FakeSweepPort& port) {
        port.roomAt = [=](size_t sent, Clock::time_point now) {
            if (sent == 2004)
                return std::max(now, budgetEnd + std::chrono::seconds(1));
            return sent == 2004 + 4000 ? std::max(now, stallEnd) : now;
        };
    });
    const UserEntry self = MakeUser("me", "10.77.3.5");
    a.announcer.Reannounce(self, true);
    ASSERT_TRUE(Await([&] { return !a.announcer.IsRunning(); }));
    EXPECT_EQ(a.finished, 1);
    EXPECT_EQ(a.addresses, std::vector<std::string>{"10.77.3.5"});

    // First pass, all at once: the /24's broadcast, the link's limited one, the sweep in
    // table order, each the goodbye right before the hello; nothing more until the budget
    // ran out.
    const std::vector<FakeSweepPort::Sent>& all = a.ports[0]->sent;
    ASSERT_GT(all.size(), 2004u);
    const Packet hello = EncodeUser(PT_HELLO, self);
    const Packet bye = EncodeUser(PT_BYE, self);
    std::vector<FakeSweepPort::Sent> sent;
    for (size_t i = 0; i < 2004; i += 2) {
        ASSERT_EQ(std::memcmp(all[i].datagram.bytes, bye.bytes, PACKET_SIZE), 0) << i;
        ASSERT_EQ(std::memcmp(all[i + 1].datagram.bytes, hello.bytes, PACKET_SIZE), 0) << i;
        ASSERT_EQ(std::tie(all[i].to, all[i].ifindex), std::tie(all[i + 1].to, all[i + 1].ifindex));
        sent.push_back(all[i + 1]);
    }
    EXPECT_EQ(sent[0].to, Ip("10.77.3.255"));
    EXPECT_EQ(sent[1].to, 0xFFFFFFFFu);
    EXPECT_EQ(sent[1].ifindex, 2u);
    EXPECT_EQ(sent[2].to, Ip("10.77.0.0"));
    EXPECT_EQ(sent[1001].at, FakeSweepPort::START);
    const uint32_t lastOfFirst = sent[1001].to;
    const std::vector<FakeSweepPort::Sent> second(all.begin() + 2004, all.end());

    // Second pass, after the settling time: the own /24 without its ends and the own
    // address, then from the end of the table backwards, so what the first pass left
    // unsent comes first and what it sent last; every address once, the hello only.
    ASSERT_EQ(second.size(), 65536u - 3u);
    EXPECT_EQ(second.front().at, secondStart);
    EXPECT_EQ(second[0].to, Ip("10.77.3.1"));
    EXPECT_EQ(second[252].to, Ip("10.77.3.254"));
    const size_t unsent = Ip("10.77.255.255") - lastOfFirst;
    EXPECT_EQ(second[253].to, Ip("10.77.255.255"));
    EXPECT_EQ(second[253 + unsent].to, lastOfFirst);
    EXPECT_EQ(second.back().to, Ip("10.77.0.0"));
    for (const FakeSweepPort::Sent& s : second)
        ASSERT_EQ(std::memcmp(s.datagram.bytes, hello.bytes, PACKET_SIZE), 0);

    // Never two hellos closer than the pace allows, nor a burst after the stall.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / CPacedPass::RATE));
    for (size_t i = 1; i < second.size(); ++i)
        ASSERT_GE(second[i].at - second[i - 1].at, period - Clock::duration(1)) << i;
    EXPECT_EQ(second[4000].at, stallEnd);
    const double seconds = std::chrono::duration<double>(second.back().at - stallEnd).count();
    EXPECT_NEAR(seconds, (second.size() - 4001) / CPacedPass::RATE, 0.01);
}

// A pass waiting for room that never comes, or for its settling time, ends at once on
// Stop or on a new announcement, which replaces it.
TEST(LanAnnouncer, StopAndANewAnnouncementEndEveryWaitAtOnce)
{
    FakeAnnouncer a([](FakeSweepPort& port) {
        port.roomAt = [](size_t sent, Clock::time_point now) {
            return sent < 2 ? now : FakeSweepPort::NEVER;
        };
    });
    a.announcer.Reannounce(MakeUser("first", "10.77.3.5"));
    // Its first pass gave up at the budget; the second waits for room for ever. Its
    // FirstPassFinished is posted but not yet delivered.
    ASSERT_TRUE(Await([&] { return a.ports[0]->Blocked(); }, false));
    a.announcer.Reannounce(MakeUser("second", "10.77.3.6"));
    ASSERT_TRUE(Await([&] { return a.ports[1]->Blocked(); }));
    EXPECT_EQ(a.finished, 1); // the replaced run's is never told
    EXPECT_EQ(a.addresses, (std::vector<std::string>{"10.77.3.5", "10.77.3.6"}));
    const Packet second = EncodeUser(PT_HELLO, MakeUser("second", "10.77.3.6"));
    for (const FakeSweepPort::Sent& s : a.ports[1]->sent)
        EXPECT_EQ(std::memcmp(s.datagram.bytes, second.bytes, PACKET_SIZE), 0);
    a.announcer.Stop();
    EXPECT_FALSE(a.announcer.IsRunning());

    // A real socket's pass in its settling time (an hour here) ends at once as well.
    AnnouncerHooks hooks;
    hooks.settle = std::chrono::hours(1);
    CLanAnnouncer real;
    real.SetHooksForTesting(hooks);
    real.StartSecondPass(MakeUser("me", "127.0.0.1"));
    EXPECT_TRUE(real.IsRunning());
    real.Stop();
    EXPECT_FALSE(real.IsRunning());
}

} // namespace
