#pragma once
// The endpoint's receiving thread. It does nothing but move datagrams from the sockets of
// the group into the queue, in the order they arrived, many per system call: epoll tells
// which sockets hold something, and only those are read. It never touches a handler, a
// record or a widget: after each batch it only calls the arrival callback, on its own
// thread.
//
// Order across sockets: each read round first notes the time, then reads every socket
// that holds something, and releases only what the kernel received before the round
// began (less a margin for the kernel's own way from receive time to socket), oldest
// first. Whatever arrived earlier than that was in a socket when the round looked, so a
// later round can never bring something earlier.

#include "CArrivalMerge.h"
#include "CDatagramQueue.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CDatagramReceiver {
public:
    CDatagramReceiver(CDatagramQueue& queue, std::function<void()> onArrival);
    ~CDatagramReceiver();

    // Starts reading the sockets; false when the thread cannot be set up.
    bool Start(const std::vector<int>& fds);
    // Returns once the thread has ended; the sockets are then the caller's alone.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // What the kernel dropped for want of room, summed over the sockets (SO_RXQ_OVFL; it
    // shows with the next datagram a socket receives).
    uint64_t KernelDropped() const { return m_kernelDropped; }
    // Copies of broadcasts left out.
    uint64_t Copies() const { return m_copies; }
    // Waits or reads that failed; the thread recovers from each and goes on.
    uint64_t Failures() const { return m_failures; }

    // Tests: makes the thread's next wait fail, as a broken wait set would.
    void BreakWaitForTesting();

private:
    // Datagrams one system call reads from one socket.
    static constexpr unsigned BATCH = 64;

    void Run();
    bool MakeWaitSet();
    // Notes a failure; waits a moment (or until stopped). False when stopped.
    bool Recover(const char* what, int error);
    // One round: returns how many datagrams it read.
    size_t ReadRound();
    // One system call's worth from socket s; true when it emptied the socket.
    bool ReadSocket(size_t s, int64_t& lastStamp, size_t& count);
    void Publish();
    bool Stopping() const { return m_bStop.load(std::memory_order_relaxed); }

    CDatagramQueue& m_queue;
    std::function<void()> m_onArrival;
    std::thread m_thread;
    std::vector<int> m_fds;
    int m_epoll = -1;
    // Written once by Stop to wake the thread out of its wait.
    int m_wakeFd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bBreakWait{false};

    std::unique_ptr<CArrivalMerge> m_merge;
    std::vector<ReceivedDatagram> m_released;
    std::vector<epoll_event> m_events;
    std::vector<uint32_t> m_socketDrops;
    // realtime - monotonic at the last round: a jump means the clock was set.
    int64_t m_clockOffset = 0;
    // Read buffers of one system call.
    std::unique_ptr<Arrival[]> m_batch;
    std::unique_ptr<sockaddr_storage[]> m_names;
    std::unique_ptr<char[]> m_controls;
    mmsghdr m_msgs[BATCH] = {};
    iovec m_iov[BATCH] = {};

    std::atomic<uint64_t> m_kernelDropped{0};
    std::atomic<uint64_t> m_copies{0};
    std::atomic<uint64_t> m_failures{0};
};
