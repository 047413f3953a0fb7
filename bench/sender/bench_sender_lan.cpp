// The announcer on simulated LANs (root only): time from the start of its run until the
// lobby receives WM_LOGIN_SENT, and until every present peer has answered the hello.
//   flat16:   one /16 segment, a few present peers, the other 65,500 addresses absent;
//   routed24: a /24 whose gateway routes to a second /24 of the same /16;
//   shaped24: a /24 whose link sends at 100 or 20 Mbit/s, its gateway routing to six
//             /24s spread over the /16 with one peer each: the announcer's socket buffer
//             fills whenever it sends faster than the link, and every peer must still hear
//             the hello. The time on the wire is the floor here (ratio_vs_wire).
// The baseline, in the same iterations, is one hello sent straight to each peer and its
// answer: the least any announcement can cost.
//
// BothPasses: the announcer's pass and then, from WM_LOGIN_SENT on as in the lobby,
// Linquo's paced second pass, on shaped24 with no neighbour set by hand: the router
// resolves every address it is sent to with a stock table shared by all namespaces, and
// overflows it during the first pass at 100 Mbit/s. When each peer first heard the hello,
// and when the second pass ended. These run for minutes.

#include "BenchLan.h"
#include "CLanAnnouncer.h"
#include "CSender.h"
#include "Packet.h"
#include "QtBenchmarkMain.h"
#include "SenderTexts.h"
#include "WindowMessageClient.h"
#include "WindowMessageServer.h"

#include "AppPath.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int UdpSocket(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // A stock machine's receive buffer whatever this one allows (the kernel doubles it).
    int half = 212992 / 2;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &half, sizeof half);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendTo(int fd, const Packet &p, const std::string &ip) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(CHAT_PORT);
    inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    sendto(fd, p.bytes, PACKET_SIZE, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// A present instance: answers every hello with PT_HELLO_ACK to the hello's record ip.
class AnsweringPeer {
public:
    explicit AnsweringPeer(const BenchHost &host) : m_host(host) {
        m_thread = std::thread([this] { Run(); });
        while (!m_ready)
            std::this_thread::yield();
    }
    ~AnsweringPeer() {
        m_stop = true;
        m_thread.join();
    }
    bool Ok() const { return m_ok; }
    // When the first hello came, or none.
    std::optional<Clock::time_point> FirstHeard() const {
        const int64_t ns = m_firstHeard;
        if (ns == 0)
            return std::nullopt;
        return Clock::time_point(Clock::duration(ns));
    }

private:
    void Run() {
        NetnsScope scope(m_host.ns);
        int fd = scope.Ok() ? UdpSocket(CHAT_PORT) : -1;
        m_ok = fd >= 0;
        m_ready = true;
        if (fd < 0)
            return;
        UserEntry me;
        SetField(me.nick, "peer");
        SetField(me.ip, m_host.ip.c_str());
        const Packet ack = EncodeUser(PT_HELLO_ACK, me);
        char buf[2048];
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            Datagram d;
            if (n > 0 && DecodeDatagram(buf, size_t(n), d) && d.type == PT_HELLO) {
                int64_t none = 0;
                m_firstHeard.compare_exchange_strong(
                    none, Clock::now().time_since_epoch().count());
                SendTo(fd, ack, d.user.ip);
            }
        }
        close(fd);
    }

    BenchHost m_host;
    std::thread m_thread;
    std::atomic<bool> m_ready{false}, m_stop{false}, m_ok{false};
    std::atomic<int64_t> m_firstHeard{0};
};

// Waits (running the event loop) until every peer's answer has arrived at fd.
bool AwaitAnswers(int fd, const std::vector<BenchHost> &peers, int limitMs) {
    std::set<std::string> missing;
    for (const BenchHost &p : peers)
        missing.insert(p.ip);
    const auto start = Clock::now();
    char buf[2048];
    while (!missing.empty() && Ms(start, Clock::now()) < limitMs) {
        QCoreApplication::processEvents();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0)
            continue;
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            Datagram d;
            if (DecodeDatagram(buf, size_t(n), d) && d.type == PT_HELLO_ACK)
                missing.erase(d.user.ip);
        }
    }
    return missing.empty();
}

// The LAN, a peer answering on each of its other hosts, and this thread in the announcer's
// host with a program directory and profile of its own, all removed again when it goes.
struct AnnouncerSite {
    BenchLan lan;
    std::vector<std::unique_ptr<AnsweringPeer>> peers;
    std::unique_ptr<NetnsScope> inside;
    std::string dir;
    std::string error; // empty when all of it is in place

    AnnouncerSite(const char *topology, int peerCount, const char *rate, bool resolve = false)
        : lan(topology, peerCount, rate, resolve) {
        if (!lan.Ok()) {
            error = lan.Error();
            return;
        }
        for (const BenchHost &h : lan.Peers())
            peers.push_back(std::make_unique<AnsweringPeer>(h));
        inside = std::make_unique<NetnsScope>(lan.Announcer().ns);
        char made[] = "/tmp/lq-bench-XXXXXX";
        if (!inside->Ok() || !mkdtemp(made)) {
            error = "cannot enter the announcer's namespace";
            return;
        }
        dir = made;
        SetAppDirectoryForTesting(dir);
        std::ofstream(dir + "/Setup.ini") << "[People]\r\nNick=bench\r\nSex=BOY\r\n";
    }
    ~AnnouncerSite() {
        if (dir.empty())
            return;
        SetAppDirectoryForTesting("");
        std::remove((dir + "/Setup.ini").c_str());
        rmdir(dir.c_str());
    }
};

// linkBitsPerSecond, when the announcer's link is limited, gives the time its datagrams
// need on the wire: the floor under any sweep there.
void AnnounceOn(benchmark::State &state, const char *topology, int peerCount = 3,
                const char *rate = "100mbit", double linkBitsPerSecond = 0) {
    AnnouncerSite site(topology, peerCount, rate);
    if (!site.error.empty()) {
        state.SkipWithError(site.error.c_str());
        return;
    }
    const BenchLan &lan = site.lan;

    // Linquo's endpoint and lobby window on the announcer's host.
    const int endpoint = UdpSocket(CHAT_PORT);
    CWindowMessageServer lobby;
    lobby.Listen(SenderText::LobbyCaption());
    Clock::time_point loginAt;
    std::atomic<bool> told{false};
    lobby.SetHandler([&](unsigned msg, quintptr, qintptr) {
        if (msg == WM_LOGIN_SENT) {
            loginAt = Clock::now();
            told = true;
        }
    });
    UserEntry self;
    SetField(self.nick, "bench");
    SetField(self.ip, lan.Announcer().ip.c_str());
    const Packet hello = EncodeUser(PT_HELLO, self);

    double loginMs = 0, answeredMs = 0, baselineMs = 0;
    int allAnswered = 0;
    SweepStats stats;
    for (auto _ : state) {
        // Baseline: one hello straight to each peer, and every answer back.
        auto b0 = Clock::now();
        for (const BenchHost &p : lan.Peers())
            SendTo(endpoint, hello, p.ip);
        AwaitAnswers(endpoint, lan.Peers(), 5000);
        baselineMs += Ms(b0, Clock::now());

        told = false;
        CSender sender;
        auto t0 = Clock::now();
        QThread *worker = QThread::create([&] { sender.Run(); });
        worker->start();
        bool answered = AwaitAnswers(endpoint, lan.Peers(), 10000);
        auto t1 = Clock::now();
        while (!told && Ms(t0, Clock::now()) < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker->wait();
        delete worker;
        stats = sender.Stats();
        loginMs += Ms(t0, loginAt);
        answeredMs += Ms(t0, t1);
        allAnswered += answered ? 1 : 0;
        state.SetIterationTime(Ms(t0, std::max(t1, loginAt)) / 1000.0);
    }
    close(endpoint);

    const double n = double(state.iterations());
    state.counters["login_sent_ms"] = loginMs / n;
    state.counters["all_answered_ms"] = answeredMs / n;
    state.counters["baseline_ms"] = baselineMs / n;
    state.counters["ratio_vs_baseline"] = std::max(loginMs, answeredMs) / baselineMs;
    state.counters["peers"] = double(lan.Peers().size());
    state.counters["runs_all_answered"] = allAnswered;
    state.counters["broadcasts"] = double(stats.broadcastsSent);
    state.counters["unicasts"] = double(stats.unicastsSent);
    state.counters["skipped"] = double(stats.failed);
    state.counters["covered"] = double(stats.covered);
    state.counters["waits"] = double(stats.waits);
    state.counters["out_of_time"] = stats.outOfTime ? 1 : 0;
    state.counters["left_to_second_pass"] = double(stats.skipped);
    if (linkBitsPerSecond > 0) {
        // Each hello is an Ethernet frame of 14 + 20 + 8 + 281 bytes.
        const double frames = double(stats.broadcastsSent + stats.unicastsSent);
        const double wireMs = frames * (14 + 20 + 8 + PACKET_SIZE) * 8 / linkBitsPerSecond * 1000;
        state.counters["wire_ms"] = wireMs;
        state.counters["ratio_vs_wire"] = loginMs / n / wireMs;
    }
}

void BM_Announce_OneSixteen(benchmark::State &state) {
    AnnounceOn(state, "flat16");
}
BENCHMARK(BM_Announce_OneSixteen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Announce_RoutedTwentyFours(benchmark::State &state) {
    AnnounceOn(state, "routed24");
}
BENCHMARK(BM_Announce_RoutedTwentyFours)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Announce_SlowLinkThroughAGateway(benchmark::State &state) {
    const std::string rate = std::to_string(state.range(0)) + "mbit";
    AnnounceOn(state, "shaped24", 6, rate.c_str(), double(state.range(0)) * 1e6);
}
BENCHMARK(BM_Announce_SlowLinkThroughAGateway)
    ->Arg(100)
    ->Arg(20)
    ->ArgName("Mbit")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Sender's pass, then the lobby's second pass from WM_LOGIN_SENT on, until every peer has
// heard the hello (and, with toTheEnd, until the second pass is over) or limitS.
void BothPasses(benchmark::State &state, const char *rate, bool toTheEnd, double limitS) {
    AnnouncerSite site("shaped24", 6, rate, true);
    if (!site.error.empty()) {
        state.SkipWithError(site.error.c_str());
        return;
    }
    const auto &peers = site.peers;

    CLanAnnouncer announcer;
    CWindowMessageServer lobby;
    lobby.Listen(SenderText::LobbyCaption());
    Clock::time_point loginAt{};
    CSender sender;
    lobby.SetHandler([&](unsigned msg, quintptr, qintptr) {
        if (msg == WM_LOGIN_SENT && loginAt == Clock::time_point{}) {
            loginAt = Clock::now();
            announcer.StartSecondPass(sender.Profile().Self());
        }
    });

    double lastHeardS = 0, passEndS = 0;
    size_t heard = 0, heardInFirst = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QThread *worker = QThread::create([&] { sender.Run(); });
        worker->start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            heard = 0;
            for (const auto &p : peers)
                heard += p->FirstHeard() ? 1 : 0;
            const bool passOver = loginAt != Clock::time_point{} && !announcer.IsRunning();
            if (passOver && passEndS == 0)
                passEndS = Ms(t0, Clock::now()) / 1000;
            if ((heard == peers.size() && (!toTheEnd || passOver)) ||
                Ms(t0, Clock::now()) > limitS * 1000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        announcer.Stop();
        worker->wait();
        delete worker;
        for (const auto &p : peers) {
            if (!p->FirstHeard())
                continue;
            lastHeardS = std::max(lastHeardS, Ms(t0, *p->FirstHeard()) / 1000);
            heardInFirst += *p->FirstHeard() < loginAt ? 1 : 0;
        }
        state.SetIterationTime(Ms(t0, Clock::now()) / 1000);
        state.counters["login_sent_s"] = Ms(t0, loginAt) / 1000;
    }
    const SweepStats &first = sender.Stats();
    state.counters["peers"] = double(peers.size());
    state.counters["heard"] = double(heard);
    state.counters["heard_in_first_pass"] = double(heardInFirst);
    state.counters["last_heard_s"] = lastHeardS;
    state.counters["second_pass_end_s"] = passEndS;
    state.counters["first_pass_unicasts"] = double(first.unicastsSent);
    state.counters["left_to_second_pass"] = double(first.skipped);
}

void BM_BothPasses_SixTwentyFoursBehindOneRouter(benchmark::State &state) {
    BothPasses(state, "100mbit", false, 300);
}
BENCHMARK(BM_BothPasses_SixTwentyFoursBehindOneRouter)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_BothPasses_ThreeHundredKbit(benchmark::State &state) {
    BothPasses(state, "300kbit", true, 1200);
}
BENCHMARK(BM_BothPasses_ThreeHundredKbit)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return RunQtBenchmarks<QCoreApplication>(argc, argv); }
