#include "CSleepWatcher.h"

#include "SystemBusProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// A live bus answers in well under a millisecond; a loaded machine gets plenty more.
constexpr int kProbeMs = 3000;
std::atomic<int> g_nConnections{0};
} // namespace

CSleepWatcher::CSleepWatcher(QObject* parent)
    : QObject(parent), m_link(std::make_shared<COwnerLink<CSleepWatcher>>(this))
{
    m_clock.Reset(CSleepClock::Now());
    m_pTick = new QTimer(this);
    connect(m_pTick, &QTimer::timeout, this, &CSleepWatcher::OnTick);
    m_pTick->start(kTickMs);

    const std::string address = SystemBusAddress();
    const QString name = QStringLiteral("linquo_login1_%1").arg(++g_nConnections);
    std::thread([link = m_link, address, name] {
        if (!BusAnswers(address, kProbeMs))
            return;
        const bool connected =
            QDBusConnection::connectToBus(QString::fromStdString(address), name).isConnected();
        // The watcher may be gone meanwhile.
        if (connected && link->Post([name](CSleepWatcher* owner) { owner->OnBusReady(name); }))
            return;
        QDBusConnection::disconnectFromBus(name);
    }).detach();
}

CSleepWatcher::~CSleepWatcher()
{
    m_link->Forget();
    ReleaseLock();
    delete m_pOwnerWatch;
    if (!m_strConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_strConnection);
}

void CSleepWatcher::OnBusReady(const QString& connectionName)
{
    QDBusConnection bus(connectionName);
    if (!bus.isConnected())
        return;
    m_strConnection = connectionName;
    // Anyone may emit signals on the system bus, so only the login manager's own count.
    // The sender is checked here: naming the service in connect would make Qt look its
    // owner up with a blocking call.
    bus.connect(QString(), kLoginPath, kManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(OnPrepareForSleep(bool, QDBusMessage)));
    m_pOwnerWatch = new QDBusServiceWatcher(kLoginService, bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_pOwnerWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { OnLoginOwner(owner); });
    // Asked once the watch is in place, so that no change of owner falls in between.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << kLoginService;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QString> reply = *w;
                if (reply.isValid() && m_strLoginOwner.isEmpty())
                    OnLoginOwner(reply.value());
            });
}

void CSleepWatcher::OnLoginOwner(const QString& owner)
{
    if (owner == m_strLoginOwner)
        return;
    // A lock belongs to the manager that gave it; a new one knows nothing of it.
    ReleaseLock();
    m_strLoginOwner = owner;
    TakeLock();
}

void CSleepWatcher::OnPrepareForSleep(bool start, const QDBusMessage& message)
{
    if (m_strLoginOwner.isEmpty() || message.service() != m_strLoginOwner)
        return;
    if (start && !m_bAsleep) {
        m_bAsleep = true;
        emit AboutToSleep();
        // Its handlers have run: the machine may sleep now.
        ReleaseLock();
    } else if (!start && m_bAsleep) {
        Wake(true);
    }
}

void CSleepWatcher::OnTick()
{
    if (!m_clock.Missed(CSleepClock::Now()))
        return;
    if (!m_bAsleep) {
        Wake(false);
        return;
    }
    QTimer::singleShot(kWakeSignalGraceMs, this, [this] {
        if (m_bAsleep)
            Wake(true);
    });
}

void CSleepWatcher::Wake(bool warned)
{
    m_bAsleep = false;
    m_clock.Reset(CSleepClock::Now());
    emit Woke(warned);
    TakeLock();
}

void CSleepWatcher::TakeLock()
{
    if (m_strConnection.isEmpty() || m_strLoginOwner.isEmpty() || m_nLockFd >= 0 ||
        m_bLockPending || m_bAsleep)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Linquo")
         << QStringLiteral("睡眠前向局域网的其他用户告别") << QStringLiteral("delay");
    m_bLockPending = true;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(m_strConnection).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                m_bLockPending = false;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                // A lock that comes back while asleep (or twice) is let go with the reply.
                if (reply.isValid() && reply.value().isValid() && m_nLockFd < 0 && !m_bAsleep)
                    m_nLockFd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            });
}

void CSleepWatcher::ReleaseLock()
{
    if (m_nLockFd >= 0)
        close(m_nLockFd);
    m_nLockFd = -1;
}
