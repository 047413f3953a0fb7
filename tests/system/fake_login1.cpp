// A stand-in for the login manager: owns org.freedesktop.login1 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private bus that tests start with login1_bus.conf),
// hands out inhibitor locks and announces sleep and wake when told. One command a line
// on stdin, answers and events a line each on stdout:
//   sleep  emits PrepareForSleep(true), then waits, at most 5 s as the real one does, until
//          no delay lock is held: "asleep released", or "asleep timeout N" with N still held
//   wake   emits PrepareForSleep(false): "awake"
//   locks  "locks N", the delay locks held now
//   quit   ends ("bye")
// Events: "ready" once it owns the name, "inhibit WHO WHAT MODE" for each lock given,
// "release WHO" for each lock given back (its pipe closed).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <list>
#include <string>
#include <unistd.h>

namespace {

void Say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    FakeManager()
    {
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this, [this] {
            m_bSleeping = false;
            Say(QStringLiteral("asleep timeout %1").arg(DelayLocks()));
        });
    }

    int DelayLocks() const
    {
        int n = 0;
        for (const Lock& l : m_locks)
            n += l.mode == QLatin1String("delay");
        return n;
    }

    void Sleep()
    {
        emit PrepareForSleep(true);
        m_bSleeping = true;
        m_timeout.start(5000);
        CheckAsleep();
    }

    void Wake()
    {
        m_bSleeping = false;
        m_timeout.stop();
        emit PrepareForSleep(false);
        Say(QStringLiteral("awake"));
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        Q_UNUSED(why);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        m_locks.push_back({who, mode, fds[0], new QSocketNotifier(fds[0], QSocketNotifier::Read)});
        auto it = std::prev(m_locks.end());
        connect(it->notifier, &QSocketNotifier::activated, this, [this, it] { OnLockReadable(it); });
        Say(QStringLiteral("inhibit %1 %2 %3").arg(who, what, mode));
        const QDBusUnixFileDescriptor given(fds[1]); // a copy of its own
        close(fds[1]);
        return given;
    }

signals:
    void PrepareForSleep(bool start);

private:
    struct Lock {
        QString who;
        QString mode;
        int fd;
        QSocketNotifier* notifier;
    };

    void OnLockReadable(std::list<Lock>::iterator it)
    {
        char c;
        if (read(it->fd, &c, 1) > 0)
            return;
        Say(QStringLiteral("release %1").arg(it->who));
        delete it->notifier;
        close(it->fd);
        m_locks.erase(it);
        CheckAsleep();
    }

    void CheckAsleep()
    {
        if (!m_bSleeping || DelayLocks() > 0)
            return;
        m_bSleeping = false;
        m_timeout.stop();
        Say(QStringLiteral("asleep released"));
    }

    std::list<Lock> m_locks;
    QTimer m_timeout;
    bool m_bSleeping = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    FakeManager manager;
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        Say(QStringLiteral("error cannot own org.freedesktop.login1 on the bus"));
        return 1;
    }
    Say(QStringLiteral("ready"));

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit(); // the test has gone
            return;
        }
        pending.append(buf, size_t(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (command == "sleep")
                manager.Sleep();
            else if (command == "wake")
                manager.Wake();
            else if (command == "locks")
                Say(QStringLiteral("locks %1").arg(manager.DelayLocks()));
            else if (command == "quit") {
                Say(QStringLiteral("bye"));
                app.quit();
            } else
                Say(QStringLiteral("error unknown command"));
        }
    });
    return app.exec();
}

#include "fake_login1.moc"
