/*
 * Both classes here append one text line per call to a shared CallLog instead of acting, so a test
 * can compare what the lobby code under test called against a single ordered vector of strings.
 * Users are written in Who's form and rooms as name/memberCount/creator, so each logged call reads
 * like "OnBye key/0".
 */
#pragma once
// Recording stand-ins for the lobby's handlers and the room window, for the net tests.

#include "IDatagramHandler.h"
#include "IRoomWindow.h"
#include "Records.h"

#include <string>
#include <vector>

namespace nettest {

// Writes a user as UserKey, a slash and the sex number: a user whose key is K with sex 1 becomes
// "K/1".
inline std::string Who(const UserEntry& u) { return UserKey(u) + "/" + std::to_string(u.sex); }

// Every call, as "Method args".
class CallLog {
public:
    // A window and a handler built on the same log interleave their calls here in the order they
    // happened.
    std::vector<std::string> calls;
    void Add(const std::string& call) { calls.push_back(call); }
};

class FakeRoomWindow : public IRoomWindow {
public:
    // The log is held by reference, so it must outlive the window; IsHost reports the host flag
    // exactly as given here.
    explicit FakeRoomWindow(CallLog& log, bool host = false) : m_log(log), m_host(host) {}
    bool IsHost() const override { return m_host; }
    const RoomInfo& Room() const override { return room; }
    // Public so that a test can set what Room() hands back.
    RoomInfo room;
    void OnJoinRequest(const UserEntry& u) override { m_log.Add("OnJoinRequest " + Who(u)); }
    void OnMemberLeave(const UserEntry& u) override { m_log.Add("OnMemberLeave " + Who(u)); }
    void OnMemberEntered(const UserEntry& u) override { m_log.Add("OnMemberEntered " + Who(u)); }
    void OnMemberLeft(const UserEntry& u) override { m_log.Add("OnMemberLeft " + Who(u)); }
    void ShowPublicLine(const UserEntry& u, const std::string& text) override
    {
        m_log.Add("ShowPublicLine " + Who(u) + " " + text);
    }
    void ShowDirectedLine(const UserEntry& u, const UserEntry& to, const std::string& text) override
    {
        m_log.Add("ShowDirectedLine " + Who(u) + " " + Who(to) + " " + text);
    }

private:
    CallLog& m_log;
    bool m_host;
};

class FakeHandler : public IDatagramHandler {
public:
    explicit FakeHandler(CallLog& log) : m_log(log) {}
    // Null unless a test sets it; RoomWindow returns this pointer unchanged, so by default the
    // code under test finds no room window.
    IRoomWindow* window = nullptr;

    void OnHello(const UserEntry& u) override { m_log.Add("OnHello " + Who(u)); }
    void OnHelloAck(const UserEntry& u) override { m_log.Add("OnHelloAck " + Who(u)); }
    void OnRoomInfo(const RoomInfo& r) override { m_log.Add("OnRoomInfo " + Room(r)); }
    void OnBye(const UserEntry& u) override { m_log.Add("OnBye " + Who(u)); }
    void OnRoomClosed(const RoomInfo& r) override { m_log.Add("OnRoomClosed " + Room(r)); }
    void OnHostBye(const RoomInfo& r) override { m_log.Add("OnHostBye " + Room(r)); }
    void OnPrivateMessage(const UserEntry& u, const std::string& text) override
    {
        m_log.Add("OnPrivateMessage " + Who(u) + " " + text);
    }
    void OnRoomUpdate(const RoomInfo& r) override { m_log.Add("OnRoomUpdate " + Room(r)); }
    IRoomWindow* RoomWindow() override { return window; }

private:
    // Only the name, member count and creator are logged, so two rooms that differ in any other
    // field log the same text.
    static std::string Room(const RoomInfo& r)
    {
        return FieldText(r.name) + "/" + std::to_string(r.memberCount) + "/" + Who(r.creator);
    }
    CallLog& m_log;
};

// Only nick, ip and sex are set; all other fields stay as UserEntry's default construction leaves
// them.
inline UserEntry MakeUser(const std::string& nick, const std::string& ip, int32_t sex = 0)
{
    UserEntry u;
    SetField(u.nick, nick);
    SetField(u.ip, ip);
    u.sex = sex;
    return u;
}

} // namespace nettest
