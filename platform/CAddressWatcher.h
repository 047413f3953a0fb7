#pragma once
// Watches the host's IPv4 addresses, links and routes through rtnetlink and says when they
// changed. A burst of changes (a link coming up, DHCP, a VPN starting) gives one signal,
// kSettleMs after its last message, and never later than kMaxDelayMs after its first. It
// reads only what the kernel has queued and never waits.

#include <QElapsedTimer>
#include <QObject>

class QSocketNotifier;
class QTimer;

class CAddressWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 500;
    static constexpr int kMaxDelayMs = 2000;

    explicit CAddressWatcher(QObject* parent = nullptr);
    ~CAddressWatcher() override;

    // False when the kernel gave no rtnetlink socket: then nothing is ever signalled.
    bool IsWatching() const { return m_fd >= 0; }

signals:
    void AddressesChanged();

private:
    void OnReadable();
    void Arm();

    int m_fd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QTimer* m_pSettle = nullptr;
    QElapsedTimer m_burst;
};
