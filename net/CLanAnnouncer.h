#pragma once
// Linquo's own announcing, in the background on a thread of its own with a socket of its
// own: the paced second pass after the announcer program has opened the gate, and a whole
// announcement again (both passes) when the user comes back to the network. It gates
// nothing and shows nothing. Stop() returns once no further hello can leave, so that the
// lobby can say goodbye after it: a hello after the goodbye would list a user who left.

#include "ISweepPort.h"
#include "LocalAddress.h"
#include "Records.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct AnnouncerHooks {
    // What a run asks of the system; tests replace single entries.
    std::function<std::vector<InterfaceAddress>()> interfaces;
    // The port the hellos leave by, for the record's address; null when there is none.
    std::function<std::unique_ptr<ISweepPort>(const char *recordAddress)> openPort;
    std::chrono::milliseconds budget;  // of the first pass
    std::chrono::milliseconds settle;  // before the second
    double perSecond;                  // hellos of the second pass

    AnnouncerHooks();
};

class CLanAnnouncer : public QObject {
    Q_OBJECT
public:
    explicit CLanAnnouncer(QObject *parent = nullptr);
    ~CLanAnnouncer() override; // stops

    void SetHooksForTesting(AnnouncerHooks hooks);

    // The paced pass over the /16 of self's address, after the announcer program's pass.
    void StartSecondPass(const UserEntry &self);
    // A first pass as the announcer program makes it, then the paced pass. With
    // goodbyeFirst, each destination of the first pass gets self's goodbye right before
    // the hello: whoever still lists self (and so would never answer a hello) forgets it
    // and answers. The paced pass stays hellos only.
    void Reannounce(const UserEntry &self, bool goodbyeFirst = false);
    // Either replaces a pass that is still running. Stop returns once no further hello
    // can leave; a pass never holds it up.
    void Stop();
    bool IsRunning() const { return m_running; }

signals:
    // Reannounce's first pass is done (on the thread that made the announcer).
    void FirstPassFinished();

private:
    void Start(const UserEntry &self, bool firstPass, bool goodbyeFirst);
    void Run(UserEntry self, bool firstPass, bool goodbyeFirst, unsigned generation);

    AnnouncerHooks m_hooks;
    std::unique_ptr<ISweepPort> m_port;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    // Tells a finished first pass of a replaced run from the present one's.
    std::atomic<unsigned> m_generation{0};
};
