// The answers a newcomer receives at once (root only): a peer on another host of a
// simulated LAN sends N answers (PT_HELLO_ACK) from N distinct users back to back to a
// real lobby (offscreen, shown, with its real endpoint), then their N goodbyes. Each user
// sends from an address of its own, as N hosts of a LAN would: the peer's host holds
// 10.78.0.0/16 and picks each datagram's source (IP_PKTINFO). The endpoint's sockets get
// the receive buffer of a stock kernel: SO_RCVBUF = 212,992 is set on each explicitly,
// since this machine allows more.
//
// The flood: one host sends 100,000 forged datagrams (hellos for users at other addresses
// and at its own, private lines in the name of listed users of other hosts) to a lobby
// that lists 1,000 users; reported: the longest stall, memory before and after, and what
// the source check turned away.
//
// Counters: users listed after the answers and left after the goodbyes; the longest
// single piece of work the event loop did (a slice of handlers or a paint) and the longest
// gap between two passes of its 1 ms timer (several pieces in a row, or a stop of the
// processor); how long after the peer's last send the lists were complete; what the
// kernel dropped for want of buffer. Baseline, in the same run:
// the time the N datagrams take to leave the peer (ratio_vs_send).
//
// The peer shares this machine's CPUs, unlike a real host: it gives up its CPU every 32
// datagrams, since the kernel wakes our receiving thread on the sender's CPU and would
// otherwise queue it behind a sender that never sleeps.

#include "BenchLan.h"
#include "CChatSocket.h"
#include "CLobbyDlg.h"
#include "DatagramSend.h"
#include "LobbyPaths.h"
#include "MessageBox.h"
#include "Packet.h"
#include "Profile.h"
#include "QtBenchmarkMain.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr int kStockBufferBytes = 212992;

// Lets the event loop run for a while, handling whatever comes.
void RunEventsFor(std::chrono::milliseconds span)
{
    for (const auto until = Clock::now() + span; Clock::now() < until;)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class AnswerAll : public IBoxResponder {
public:
    bool Answer(const BoxRecord&) override { return true; }
};

// The addresses the peer's host holds, one per answering user.
const char kHeld[] = "10.78.0.0/16";

std::string HeldAddress(int i)
{
    return "10.78." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
}

UserEntry NumberedUser(int i, const std::string& ip)
{
    UserEntry u;
    char nick[20];
    std::snprintf(nick, sizeof nick, "user%05d", i);
    SetField(u.nick, nick);
    SetField(u.ip, ip.c_str());
    u.sex = i % 2;
    return u;
}

struct Outgoing {
    Packet packet;
    in_addr source; // its speaker's address (any: the route's choice)
};

// N users, each at an address of its own that its datagram leaves from.
std::vector<Outgoing> Burst(PacketType type, int count)
{
    std::vector<Outgoing> out;
    for (int i = 0; i < count; ++i) {
        const std::string ip = HeldAddress(i);
        Outgoing o{EncodeUser(type, NumberedUser(i, ip)), {}};
        inet_pton(AF_INET, ip.c_str(), &o.source);
        out.push_back(o);
    }
    return out;
}

double RssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// The application object, timing every event the loop dispatches (nested ones count
// within theirs).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        longestEventMs = std::max(longestEventMs, Ms(start, Clock::now()));
        --m_depth;
        return done;
    }
    static TimedApplication* Get() { return static_cast<TimedApplication*>(qApp); }
    double longestEventMs = 0;

private:
    int m_depth = 0;
};

// Runs the lobby's event loop until `done` holds or nothing changed for two seconds,
// keeping the longest gap between two passes of the loop.
struct LoopWatch {
    double longestGapMs = 0;
    Clock::time_point last;
    QTimer tick;

    // A 1 ms timer, so that the loop sleeps while idle: a spinning loop would take the
    // CPU the receiving thread needs.
    LoopWatch()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longestGapMs = std::max(longestGapMs, Ms(last, now));
            last = now;
        });
    }
    template <class Done, class Count> void Run(Done done, Count count)
    {
        longestGapMs = 0;
        TimedApplication::Get()->longestEventMs = 0;
        last = Clock::now();
        tick.start();
        auto changed = Clock::now();
        size_t seen = count();
        while (!done() && Ms(changed, Clock::now()) < 2000) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (count() != seen) {
                seen = count();
                changed = Clock::now();
            }
        }
        tick.stop();
    }
};

// Datagrams the kernel dropped for want of receive buffer, in this thread's namespace.
double KernelDrops()
{
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string line, names;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream n(names), v(line);
        std::string name, value;
        while (n >> name && v >> value) {
            if (name == "RcvbufErrors")
                return std::stod(value);
        }
    }
    return -1;
}

// A real lobby on one host of a two-host LAN, a socket on the other to send from, and a
// thread there that sends a burst while this one runs the lobby's event loop.
struct LanLobby {
    BenchLan lan{"pair", 1};
    int out = -1;
    std::unique_ptr<NetnsScope> inside;
    AnswerAll boxes;
    std::unique_ptr<CLobbyDlg> lobby;
    CChatSocket* endpoint = nullptr;
    int granted = 0;
    sockaddr_in to{};
    std::string error;
    std::atomic<bool> sent{false};
    Clock::time_point sendStart, sendEnd;

    LanLobby()
    {
        if (!lan.Ok()) {
            error = lan.Error();
            return;
        }
        const BenchHost& peer = lan.Peers().at(0);
        if (!IpIn(peer.ns, std::string("route add local ") + kHeld + " dev lo") ||
            !IpIn(lan.Announcer().ns, std::string("route add ") + kHeld + " via " + peer.ip)) {
            error = "cannot give the peer's host its addresses";
            return;
        }
        {
            NetnsScope there(peer.ns);
            out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        }
        inside = std::make_unique<NetnsScope>(lan.Announcer().ns);
        theProfile.m_users.clear();
        theProfile.m_rooms.clear();
        std::snprintf(g_szSenderPath, sizeof g_szSenderPath, "/proc/self/exe");
        SetBoxResponder(&boxes);
        lobby = std::make_unique<CLobbyDlg>();
        lobby->SetProgramStarterForTesting([](const std::string&) { return true; });
        lobby->OnInitDialog();
        lobby->resize(1280, 800);
        // The first paint (fonts, icons) belongs to the program's start, not to a burst.
        RunEventsFor(std::chrono::milliseconds(300));
        endpoint = lobby->findChild<CChatSocket*>();
        if (!inside->Ok() || out < 0 || endpoint == nullptr || !endpoint->IsCreated()) {
            error = "cannot set up the lobby's endpoint in the simulated LAN";
            return;
        }
        for (int fd : endpoint->Descriptors())
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kStockBufferBytes, sizeof kStockBufferBytes);
        socklen_t len = sizeof granted;
        ::getsockopt(endpoint->Descriptors().front(), SOL_SOCKET, SO_RCVBUF, &granted, &len);
        to.sin_family = AF_INET;
        to.sin_port = htons(CHAT_PORT);
        inet_pton(AF_INET, lan.Announcer().ip.c_str(), &to.sin_addr);
        // The peer learns our hardware address before the burst: until then the kernel
        // holds its datagrams and lets them all go at once, which no buffer of ours decides.
        static const char nothing[8] = {};
        sendto(out, nothing, sizeof nothing, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        RunEventsFor(std::chrono::milliseconds(100));
    }
    ~LanLobby()
    {
        if (out >= 0)
            close(out);
        if (lobby)
            lobby->ShutDown();
        lobby.reset();
        SetBoxResponder(nullptr);
    }
    std::thread Send(const std::vector<Outgoing>& burst)
    {
        sent = false;
        return std::thread([this, &burst] {
            sendStart = Clock::now();
            for (size_t i = 0; i < burst.size(); ++i) {
                SendDatagram(out, burst[i].packet, to, burst[i].source.s_addr);
                if (i % 32 == 31)
                    sched_yield();
            }
            sendEnd = Clock::now();
            sent = true;
        });
    }
};

size_t Listed() { return theProfile.m_users.size(); }

void BM_AnswerBurstIntoLobby(benchmark::State& state)
{
    const int count = int(state.range(0));
    LanLobby l;
    if (!l.error.empty()) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    const std::vector<Outgoing> answers = Burst(PT_HELLO_ACK, count);
    const std::vector<Outgoing> byes = Burst(PT_BYE, count);
    const double dropsBefore = KernelDrops();
    LoopWatch watch;
    double listedTotal = 0, leftTotal = 0, gapIn = 0, gapOut = 0, afterIn = 0, afterOut = 0;
    double workIn = 0, workOut = 0;
    double sendMs = 0, listedMs = 0;
    for (auto _ : state) {
        std::thread peerThread = l.Send(answers);
        watch.Run([&] { return l.sent && Listed() == size_t(count); }, Listed);
        const auto t1 = Clock::now();
        peerThread.join();
        listedTotal += double(Listed());
        gapIn = std::max(gapIn, watch.longestGapMs);
        workIn = std::max(workIn, TimedApplication::Get()->longestEventMs);
        afterIn = std::max(afterIn, Ms(l.sendEnd, t1));
        sendMs += Ms(l.sendStart, l.sendEnd);
        listedMs += Ms(l.sendStart, t1);
        state.SetIterationTime(Ms(l.sendStart, t1) / 1000.0);

        peerThread = l.Send(byes);
        watch.Run([&] { return l.sent && Listed() == 0; }, Listed);
        const auto t2 = Clock::now();
        peerThread.join();
        leftTotal += double(Listed());
        gapOut = std::max(gapOut, watch.longestGapMs);
        workOut = std::max(workOut, TimedApplication::Get()->longestEventMs);
        afterOut = std::max(afterOut, Ms(l.sendEnd, t2));
        // Whatever a lost goodbye left behind is taken out for the next round.
        theProfile.m_users.clear();
        l.lobby->RefreshUserList();
    }
    const double n = double(state.iterations());
    const ReceiveCounts counts = l.lobby->Counts();
    state.counters["sockets"] = counts.sockets;
    state.counters["granted_rcvbuf"] = l.granted;
    state.counters["listed"] = listedTotal / n;
    state.counters["left_after_byes"] = leftTotal / n;
    state.counters["dropped_in_queue"] = double(counts.queueDropped);
    state.counters["dropped_by_kernel"] = KernelDrops() - dropsBefore;
    state.counters["turned_away"] = double(counts.forged + counts.overLimit);
    state.counters["longest_work_answers_ms"] = workIn;
    state.counters["longest_work_byes_ms"] = workOut;
    state.counters["longest_gap_answers_ms"] = gapIn;
    state.counters["longest_gap_byes_ms"] = gapOut;
    state.counters["listed_after_last_send_ms"] = afterIn;
    state.counters["emptied_after_last_send_ms"] = afterOut;
    state.counters["send_ms"] = sendMs / n;
    state.counters["ratio_vs_send"] = listedMs / sendMs;
}
BENCHMARK(BM_AnswerBurstIntoLobby)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(65536)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One host floods a lobby that lists 1,000 users of other hosts: 100,000 datagrams from
// its own address, half of them hellos (for users of other addresses, and one in ten for
// a user at its own address), half private lines in the name of the listed users. None
// may be believed beyond the sixteen users its address may hold.
void BM_FloodFromOneHost(benchmark::State& state)
{
    constexpr int kListed = 1000, kFlood = 100000;
    LanLobby l;
    if (!l.error.empty()) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    const std::string own = l.lan.Peers().at(0).ip;
    const std::vector<Outgoing> honest = Burst(PT_HELLO_ACK, kListed);
    std::vector<Outgoing> flood;
    for (int i = 0; i < kFlood; ++i) {
        Outgoing o{};
        if (i % 2 == 0) {
            const bool atOwn = i % 20 == 0;
            const std::string ip = atOwn ? own : "10.77." + std::to_string((i >> 8) & 255) + "." +
                                                     std::to_string(i & 255);
            o.packet = EncodeUser(PT_HELLO, NumberedUser(10000 + i, ip));
        } else {
            o.packet = EncodeUserText(PT_PRIVATE_MSG,
                                      NumberedUser(i % kListed, HeldAddress(i % kListed)),
                                      "flood " + std::to_string(i));
        }
        flood.push_back(o); // no source given: the host's own address
    }
    std::thread peerThread = l.Send(honest);
    LoopWatch watch;
    watch.Run([&] { return l.sent && Listed() == size_t(kListed); }, Listed);
    peerThread.join();
    RunEventsFor(std::chrono::milliseconds(300));
    const double rssBefore = RssMiB();
    const double dropsBefore = KernelDrops();
    double sendMs = 0, handledMs = 0, stall = 0, gap = 0, rssPeak = 0;
    ReceiveCounts counts;
    for (auto _ : state) {
        const uint64_t seen = l.lobby->Counts().forged + l.lobby->Counts().overLimit;
        const double dropped = KernelDrops();
        // Turned away by the source check, or dropped by the kernel: one host's datagrams
        // all go to one socket of the group, which holds 332; the others keep their room.
        const auto accounted = [&] {
            const ReceiveCounts c = l.lobby->Counts();
            rssPeak = std::max(rssPeak, RssMiB());
            return size_t(c.forged + c.overLimit - seen) + size_t(KernelDrops() - dropped);
        };
        peerThread = l.Send(flood);
        // Done when every datagram is accounted for: believed (16 at most) or not.
        watch.Run([&] { return l.sent && accounted() + 16 >= size_t(kFlood); }, accounted);
        const auto t1 = Clock::now();
        peerThread.join();
        stall = std::max(stall, TimedApplication::Get()->longestEventMs);
        gap = std::max(gap, watch.longestGapMs);
        sendMs += Ms(l.sendStart, l.sendEnd);
        handledMs += Ms(l.sendStart, t1);
        state.SetIterationTime(Ms(l.sendStart, t1) / 1000.0);
    }
    RunEventsFor(std::chrono::milliseconds(300));
    counts = l.lobby->Counts();
    const double n = double(state.iterations());
    state.counters["listed"] = double(Listed());
    state.counters["chat_windows"] = double(l.lobby->ChatWindows().size());
    state.counters["forged"] = double(counts.forged);
    state.counters["over_limit"] = double(counts.overLimit);
    state.counters["dropped_in_queue"] = double(counts.queueDropped);
    state.counters["dropped_by_kernel"] = KernelDrops() - dropsBefore;
    state.counters["longest_work_ms"] = stall;
    state.counters["longest_gap_ms"] = gap;
    state.counters["rss_before_mib"] = rssBefore;
    state.counters["rss_peak_mib"] = rssPeak;
    state.counters["rss_after_mib"] = RssMiB();
    state.counters["send_ms"] = sendMs / n;
    state.counters["ratio_vs_send"] = handledMs / sendMs;
}
BENCHMARK(BM_FloodFromOneHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return RunQtBenchmarks<TimedApplication>(argc, argv); }
