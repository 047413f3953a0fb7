// Routing of received datagrams: which handler each type reaches in each room state, what
// it receives, and that malformed datagrams reach nobody.
#include "CAddressTally.h"
#include "CSourceCheck.h"
#include "Dispatcher.h"
#include "Packet.h"
#include "Profile.h"
#include "test_net_doubles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nettest;

namespace {

// The room states the dispatcher can meet, including ones the lobby should never be in.
enum State { Free, Hosting, Joined, HostingNoWindow, JoinedNoWindow, WindowOnly, StateCount };
// Indexed by State, so the order must match the enum; used only to label failures.
const char* const kStateNames[] = {"free",           "hosting",       "joined",
                                   "hosting/no wnd", "joined/no wnd", "window only"};

// Each test records handler calls in log; room state lives in the global profile, so both flags
// are saved at construction and restored in the destructor so that one test's state does not reach
// the next.
struct DispatchTest : ::testing::Test {
    CallLog log;
    FakeRoomWindow room{log};
    FakeHandler handler{log};
    bool savedHosting = theProfile.m_hosting;
    bool savedJoined = theProfile.m_joined;

    ~DispatchTest() override
    {
        theProfile.m_hosting = savedHosting;
        theProfile.m_joined = savedJoined;
    }

    // Maps a State onto the two profile flags and the handler's window: HostingNoWindow sets
    // m_hosting only and leaves window null, while WindowOnly sets neither flag but gives the
    // handler a window.
    void Enter(State s)
    {
        theProfile.m_hosting = s == Hosting || s == HostingNoWindow;
        theProfile.m_joined = s == Joined || s == JoinedNoWindow;
        handler.window = (s == Hosting || s == Joined || s == WindowOnly) ? &room : nullptr;
    }

    // The name of the one method called, or "" when nothing was called.
    std::string Route(const Packet& p)
    {
        // Cleared per call so the size check below sees only this dispatch.
        log.calls.clear();
        // Full packet size, source 0 and no source check, so only the type byte and the room state
        // decide routing.
        DispatchDatagram(p.bytes, sizeof p.bytes, 0, handler, nullptr);
        if (log.calls.empty())
            return "";
        // More than one call would mean one datagram reached several handlers; this is flagged but
        // the first name is still returned.
        EXPECT_EQ(log.calls.size(), 1u);
        return log.calls[0].substr(0, log.calls[0].find(' '));
    }
};

// Builds a well-formed datagram for any type byte, using the body layout FormOf reports, so a
// routing result reflects the type rather than a malformed body.
Packet ForType(int8_t type)
{
    // amy is the record in forms U, UT and UUT and the creator in form R, so one address, kAmy,
    // speaks for all of them.
    const UserEntry u = MakeUser("amy", "127.0.0.9", 1);
    RoomInfo r;
    r.creator = u;
    switch (FormOf(type)) {
    case BodyForm::R:
        return EncodeRoom(PacketType(type), r);
    case BodyForm::UT:
        return EncodeUserText(PacketType(type), u, "hi");
    case BodyForm::UUT:
        return EncodeUserUserText(PacketType(type), u, MakeUser("bob", "127.0.0.8"), "hi");
    // Any other form, including types FormOf knows nothing of, gets a plain user-record body.
    default:
        break;
    }
    // Encoded as a hello, then byte 0 is overwritten with the type; the cast keeps a negative
    // type's bit pattern, so -1 is stored as 0xFF.
    Packet p = EncodeUser(PT_HELLO, u);
    p.bytes[0] = uint8_t(type);
    return p;
}

} // namespace

// Each row gives the expected handler per state in enum order, with "" meaning no call; the rows
// for 12, 15, 127, -128 and -1 expect no call in any state.
TEST_F(DispatchTest, EveryTypeReachesItsHandlerOnlyInTheRoomStatesThatAllowIt)
{
    struct Row {
        int8_t type;
        const char* expected[StateCount]; // free, hosting, joined, host/no wnd, joined/no wnd, wnd
    };
    const Row table[] = {
        {PT_HELLO, {"OnHello", "OnHello", "OnHello", "OnHello", "OnHello", "OnHello"}},
        {PT_HELLO_ACK,
         {"OnHelloAck", "OnHelloAck", "OnHelloAck", "OnHelloAck", "OnHelloAck", "OnHelloAck"}},
        {PT_ROOM_INFO,
         {"OnRoomInfo", "OnRoomInfo", "OnRoomInfo", "OnRoomInfo", "OnRoomInfo", "OnRoomInfo"}},
        {PT_BYE, {"OnBye", "OnBye", "OnBye", "OnBye", "OnBye", "OnBye"}},
        {PT_ROOM_CLOSED,
         {"OnRoomClosed", "OnRoomClosed", "OnRoomClosed", "OnRoomClosed", "OnRoomClosed",
          "OnRoomClosed"}},
        {PT_HOST_BYE,
         {"OnHostBye", "OnHostBye", "OnHostBye", "OnHostBye", "OnHostBye", "OnHostBye"}},
        {PT_PRIVATE_MSG,
         {"OnPrivateMessage", "OnPrivateMessage", "OnPrivateMessage", "OnPrivateMessage",
          "OnPrivateMessage", "OnPrivateMessage"}},
        {PT_ROOM_UPDATE,
         {"OnRoomUpdate", "OnRoomUpdate", "OnRoomUpdate", "OnRoomUpdate", "OnRoomUpdate",
          "OnRoomUpdate"}},
        {PT_ROOM_LEAVE, {"", "OnMemberLeave", "", "", "", ""}},
        {PT_ROOM_JOIN, {"", "OnJoinRequest", "", "", "", ""}},
        {PT_MEMBER_ADD, {"", "", "OnMemberEntered", "", "", ""}},
        {PT_MEMBER_REMOVE, {"", "", "OnMemberLeft", "", "", ""}},
        {12, {"", "", "", "", "", ""}},
        {PT_ROOM_SAY, {"", "ShowPublicLine", "ShowPublicLine", "", "", "ShowPublicLine"}},
        {PT_ROOM_SAY_TO, {"", "ShowDirectedLine", "ShowDirectedLine", "", "", "ShowDirectedLine"}},
        {15, {"", "", "", "", "", ""}},
        {127, {"", "", "", "", "", ""}},
        {-128, {"", "", "", "", "", ""}},
        {-1, {"", "", "", "", "", ""}},
    };
    // Every type is tried in every state, and a failure message names both.
    for (const Row& row : table) {
        for (int s = 0; s < StateCount; ++s) {
            Enter(State(s));
            EXPECT_EQ(Route(ForType(row.type)), row.expected[s])
                << "type " << int(row.type) << " while " << kStateNames[s];
        }
    }
}

// Joined with a window, so every type listed here is routed according to the table above.
TEST_F(DispatchTest, HandlersReceiveTheDecodedRecordsAndTexts)
{
    Enter(Joined);
    const UserEntry amy = MakeUser("amy", "127.0.0.9", 1);
    const UserEntry bob = MakeUser("bob", "127.0.0.8", 0);
    RoomInfo r;
    SetField(r.name, "lounge");
    r.memberCount = 3;
    r.creator = bob;

    // Users appear as nick, IP and a number after a slash; rooms as name, member count and
    // creator.
    const std::vector<std::pair<Packet, std::string>> cases = {
        {EncodeUser(PT_HELLO, amy), "OnHello amy 127.0.0.9/1"},
        {EncodeUser(PT_BYE, bob), "OnBye bob 127.0.0.8/0"},
        {EncodeRoom(PT_ROOM_UPDATE, r), "OnRoomUpdate lounge/3/bob 127.0.0.8/0"},
        {EncodeUserText(PT_PRIVATE_MSG, amy, "psst"), "OnPrivateMessage amy 127.0.0.9/1 psst"},
        {EncodeUser(PT_MEMBER_ADD, bob), "OnMemberEntered bob 127.0.0.8/0"},
        {EncodeUserText(PT_ROOM_SAY, amy, "hello all"), "ShowPublicLine amy 127.0.0.9/1 hello all"},
        {EncodeUserUserText(PT_ROOM_SAY_TO, amy, bob, "just you"),
         "ShowDirectedLine amy 127.0.0.9/1 bob 127.0.0.8/0 just you"},
    };
    for (const auto& [packet, expected] : cases) {
        log.calls.clear();
        DispatchDatagram(packet.bytes, sizeof packet.bytes, 0, handler, nullptr);
        // ASSERT leaves the test on a miss, so calls[0] is never read from an empty log.
        ASSERT_EQ(log.calls.size(), 1u) << expected;
        EXPECT_EQ(log.calls[0], expected);
    }
}

// A null buffer or fewer than PACKET_SIZE bytes reaches no handler, even when the size claims a
// full packet; bytes beyond PACKET_SIZE are ignored.
TEST_F(DispatchTest, ShortOrMissingDatagramsReachNobodyLongerOnesAreReadToTheirSize)
{
    Enter(Hosting);
    const Packet hello = EncodeUser(PT_HELLO, MakeUser("amy", "127.0.0.9"));
    DispatchDatagram(hello.bytes, 0, 0, handler, nullptr);
    DispatchDatagram(nullptr, 0, 0, handler, nullptr);
    // A null pointer must not be read even with a full size.
    DispatchDatagram(nullptr, PACKET_SIZE, 0, handler, nullptr);
    DispatchDatagram(hello.bytes, 1, 0, handler, nullptr);
    DispatchDatagram(hello.bytes, PACKET_SIZE - 1, 0, handler, nullptr);
    EXPECT_TRUE(log.calls.empty());

    // The valid hello is padded with 0xEE bytes, which must not change the decoded record.
    std::vector<uint8_t> longer(hello.bytes, hello.bytes + PACKET_SIZE);
    longer.resize(PACKET_SIZE + 100, 0xEE);
    DispatchDatagram(longer.data(), longer.size(), 0, handler, nullptr);
    // The hello was built with MakeUser's third argument omitted, and the entry shows /0 in its
    // place.
    EXPECT_EQ(log.calls, std::vector<std::string>{"OnHello amy 127.0.0.9/0"});
}

namespace {

constexpr uint32_t kAmy = 0x7F000009;  // 127.0.0.9, the record in forms U, UT, UUT and R
constexpr uint32_t kBob = 0x7F000008;  // 127.0.0.8, the addressee
constexpr uint32_t kHost = 0x7F000005; // 127.0.0.5, the creator of the joined room

// check is given tally, which is declared first and so is constructed before it.
struct SourceCheckTest : DispatchTest {
    CAddressTally tally;
    CSourceCheck check{tally};

    // Like Route, but passes a source address and the check, and does not insist on a single call.
    std::string From(const Packet& p, uint32_t source)
    {
        log.calls.clear();
        DispatchDatagram(p.bytes, sizeof p.bytes, source, handler, &check);
        return log.calls.empty() ? "" : log.calls[0].substr(0, log.calls[0].find(' '));
    }
};

Packet Hello(const char* nick, const char* ip, PacketType type = PT_HELLO)
{
    return EncodeUser(type, MakeUser(nick, ip));
}

} // namespace

// Each type is believed only from its speaker's address: the record, the room's creator,
// and for the member notices the creator of the room joined, whoever the record names.
TEST_F(SourceCheckTest, EachTypeIsBelievedOnlyFromItsSpeakersAddress)
{
    room.room.creator = MakeUser("host", "127.0.0.5");
    uint64_t forged = 0;
    // Type 12 is skipped because the table shows it reaches nobody in any state, so the speaker
    // check would fail.
    for (int8_t type = 0; type <= 14; ++type) {
        if (type == 12)
            continue;
        const bool member = type == PT_MEMBER_ADD || type == PT_MEMBER_REMOVE;
        // Room leave and join are routed only while hosting, the rest while joined, so each type
        // can reach a handler.
        Enter(type == PT_ROOM_LEAVE || type == PT_ROOM_JOIN ? Hosting : Joined);
        const uint32_t speaker = member ? kHost : kAmy;
        const Packet p = ForType(type);
        // Every non-speaker source must be dropped and must raise Forged by exactly one, checked
        // after each drop.
        for (uint32_t other : {kAmy, kBob, kHost, uint32_t(0x0A000009)}) {
            if (other == speaker)
                continue;
            EXPECT_EQ(From(p, other), "") << "type " << int(type) << " from " << other;
            EXPECT_EQ(check.Forged(), ++forged);
        }
        // The same packet from the speaker passes, showing the drops above were decided by source.
        EXPECT_NE(From(p, speaker), "") << "type " << int(type);
    }
    // Not joined, the member notices speak for nobody: dropped by their gate, not counted.
    Enter(Free);
    // Dropped before the source check, so Forged stays at forged.
    EXPECT_EQ(From(ForType(PT_MEMBER_ADD), kAmy), "");
    // A record whose address is no address is never believed.
    for (const char* ip : {"", "localhost", "127.0.0.09", "127.0.0.9 "})
        EXPECT_EQ(From(Hello("amy", ip), kAmy), "") << ip;
    // Only the four bad addresses were counted.
    EXPECT_EQ(check.Forged(), forged + 4);
    // None of these drops came from the per-address user limit.
    EXPECT_EQ(check.OverLimit(), 0u);
}

// At sixteen users an address adds no other (the lobby's test counts users and rooms);
// the users listed there still speak, datagrams that add nobody pass, other addresses too.
TEST_F(SourceCheckTest, AnAddressWithSixteenUsersAddsNoOther)
{
    Enter(Free);
    for (int i = 0; i < 16; ++i)
        tally.Add(MakeUser("u" + std::to_string(i), "127.0.0.9"));
    // u16 would be a seventeenth user there, so it is dropped and counted over limit, not forged.
    EXPECT_EQ(From(Hello("u16", "127.0.0.9"), kAmy), "");
    // u3 is already listed, so it still speaks.
    EXPECT_EQ(From(Hello("u3", "127.0.0.9", PT_HELLO_ACK), kAmy), "OnHelloAck");
    // The private message from u16 passes, so this type is not held to the limit.
    EXPECT_EQ(From(EncodeUserText(PT_PRIVATE_MSG, MakeUser("u16", "127.0.0.9"), "hi"), kAmy),
              "OnPrivateMessage");
    // Another address keeps its own count.
    EXPECT_EQ(From(Hello("u16", "127.0.0.8"), kBob), "OnHello");
    // Only the u16 hello was over the limit.
    EXPECT_EQ(check.OverLimit(), 1u);
    EXPECT_EQ(check.Forged(), 0u);
}
