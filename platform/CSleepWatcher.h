#pragma once
// Sleep and wake of the machine. The login manager's PrepareForSleep on the system bus
// announces both: AboutToSleep(), then Woke(true). A "delay" lock taken from it lets the
// machine sleep only once the handlers of AboutToSleep have run (the goodbyes are out);
// it is released right after them and taken again on waking. A sleep that came without
// the signal, or a long stall of the process, is noticed from the clocks and gives
// Woke(false). Without a system bus or a login manager only the clocks are watched.
// Nothing here waits on the bus: the connection is made on a thread of its own and every
// call is asynchronous.

#include "COwnerLink.h"
#include "CSleepClock.h"

#include <QObject>
#include <QString>

#include <memory>

class QDBusMessage;
class QDBusServiceWatcher;
class QTimer;

class CSleepWatcher : public QObject {
    Q_OBJECT
public:
    // How often the clocks are read.
    static constexpr int kTickMs = 2000;
    // After a warned sleep the clocks notice the wake first; the login manager's own
    // signal gets this long to follow before they speak for it.
    static constexpr int kWakeSignalGraceMs = 5000;

    explicit CSleepWatcher(QObject* parent = nullptr);
    ~CSleepWatcher() override;

    bool HoldsDelayLock() const { return m_nLockFd >= 0; }

signals:
    void AboutToSleep();
    void Woke(bool warned);

private slots:
    void OnPrepareForSleep(bool start, const QDBusMessage& message);

private:
    void OnBusReady(const QString& connectionName);
    void OnLoginOwner(const QString& owner);
    void OnTick();
    void Wake(bool warned);
    void TakeLock();
    void ReleaseLock();

    std::shared_ptr<COwnerLink<CSleepWatcher>> m_link;
    QString m_strConnection; // the bus connection's name, empty until connected
    QString m_strLoginOwner; // the login manager's unique name, empty when there is none
    QDBusServiceWatcher* m_pOwnerWatch = nullptr;
    CSleepClock m_clock;
    QTimer* m_pTick = nullptr;
    int m_nLockFd = -1;
    bool m_bLockPending = false;
    bool m_bAsleep = false;
};
