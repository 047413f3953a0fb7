#pragma once
// A connection to a D-Bus bus made by hand, without libdbus or Qt, so that nothing waits
// longer than its caller allows: connecting, authenticating and every read and write end
// at one deadline, or as soon as a cancel descriptor becomes readable. Only unix sockets
// (path= and abstract=) are spoken.

#include <chrono>
#include <string>

class CBusConnection {
public:
    using Clock = std::chrono::steady_clock;

    // cancelFd: readable once the caller gives up; -1 for none.
    explicit CBusConnection(Clock::time_point deadline, int cancelFd = -1);
    ~CBusConnection();
    CBusConnection(const CBusConnection&) = delete;
    CBusConnection& operator=(const CBusConnection&) = delete;

    // Connects to the socket of the address's first unix entry that names one (path= or
    // abstract=, values with %XX escapes); false when none does or the connection fails.
    bool Connect(const std::string& address);
    // The client speaks first: a NUL byte and the request to be authenticated as the user
    // this process runs as, like every local client.
    bool RequestAuth();
    // The request, the bus's OK and the start of the message stream.
    bool Authenticate();

    bool Write(const std::string& data);
    // Waits for more bytes and appends them to Input(); false at the deadline, once
    // cancelled, or when the bus has closed the connection or failed.
    bool ReadMore();
    std::string& Input() { return m_in; }

private:
    bool Wait(short events);

    int m_fd = -1;
    int m_cancelFd;
    Clock::time_point m_deadline;
    std::string m_in;
};
