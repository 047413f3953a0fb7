#pragma once
// Finds out whether the desktop's session bus answers, without Qt: it connects to the
// bus's socket, authenticates and says Hello as any client does, asks whether the
// accessibility service is there and, if so, one question of it, all within a bound.
// Qt's own D-Bus calls wait up to 25 s (a Hello, forever) for a bus that accepts and never
// answers, and Qt makes some on the window's thread as soon as a widget has an accessible
// name; so the program asks first, and keeps a silent bus away from Qt altogether.

#include <QObject>
#include <QString>

#include <string>
#include <thread>

class CSessionBusProbe : public QObject {
    Q_OBJECT
public:
    enum Result {
        NoBus,    // no session bus is configured (or it was switched off)
        Answered, // the bus, and the accessibility service where there is one, answered
        Silent,   // the bus could not be reached, or something did not answer in time
    };
    Q_ENUM(Result)

    explicit CSessionBusProbe(QObject* parent = nullptr);
    // Ends the thread at once, if it still runs.
    ~CSessionBusProbe() override;

    // Probes on a thread of its own; Finished comes on this object's thread.
    void Start(int timeoutMs = 3000);
    bool IsFinished() const { return m_bFinished; }

    // Probes now, on the calling thread, for at most timeoutMs (or until cancelFd becomes
    // readable). Usable before any Qt object exists.
    static Result ProbeNow(int timeoutMs, int cancelFd = -1);
    // The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
    // XDG_RUNTIME_DIR; empty when there is none.
    static std::string BusAddress();
    // Keeps the session bus away from everything in this process (Qt, and GLib too), as if
    // none were configured. For a bus that did not answer.
    static void SwitchOffSessionBus();

signals:
    void Finished(CSessionBusProbe::Result result);

private:
    void Stop();

    std::thread m_thread;
    int m_cancelFd = -1;
    bool m_bFinished = false;
};
