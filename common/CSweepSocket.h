#pragma once
// The announcer's socket as a sweep uses it: non-blocking sends, waits for room or for a
// time that another thread can end at once.

#include "ISweepPort.h"

#include <atomic>

class CSweepSocket : public ISweepPort {
public:
    // Takes the socket (see OpenAnnouncerSocket) and closes it when destroyed.
    explicit CSweepSocket(int fd);
    ~CSweepSocket() override;
    CSweepSocket(const CSweepSocket &) = delete;
    CSweepSocket &operator=(const CSweepSocket &) = delete;

    Clock::time_point Now() const override;
    int Send(const Packet &datagram, const sockaddr_in &to, unsigned ifindex) override;
    void WaitForRoom(Clock::time_point deadline) override;
    void WaitUntil(Clock::time_point when) override;
    void Interrupt() override;
    bool Interrupted() const override;

private:
    void Wait(short events, Clock::time_point until);

    int m_fd;
    int m_wakeFd; // readable once interrupted
    std::atomic<bool> m_interrupted{false};
};

// The announcer's datagram socket: bound to the address of the user's record (dotted
// text), so that every hello leaves from it, also when it is a secondary address of its
// interface; a port the system chooses, non-blocking, broadcasts allowed, the stock send
// buffer. -1 when it cannot be created or this host does not hold the address.
int OpenAnnouncerSocket(const char *recordAddress);
