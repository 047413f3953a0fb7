// A stand-in for the login manager: owns org.freedesktop.login1 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private bus that tests start with login1_bus.conf),
// hands out inhibitor locks and announces sleep and wake when told. One command a line
// on stdin, answers and events a line each on stdout:
//   sleep  emits PrepareForSleep(true), then waits, at most 5 s as the real one does, until
//          no lock is held: "asleep released", or "asleep timeout N" with N still held
//   wake   emits PrepareForSleep(false): "awake"
//   quit   ends
// Events: "ready" once it owns the name, "inhibit WHO WHAT MODE" for each lock given,
// "release WHO" for each lock given back (its pipe closed).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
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
        connect(&m_timeout, &QTimer::timeout, this,
                [this] { Say(QStringLiteral("asleep timeout %1").arg(m_nLocks)); });
    }
    void Sleep()
    {
        emit PrepareForSleep(true);
        m_timeout.start(5000);
        CheckAsleep();
    }
    void Wake()
    {
        m_timeout.stop();
        emit PrepareForSleep(false);
        Say(QStringLiteral("awake"));
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString&,
                                    const QString& mode)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        ++m_nLocks;
        // The holder's end closing is the lock given back.
        auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, who] {
            char c;
            if (read(notifier->socket(), &c, 1) > 0)
                return;
            close(notifier->socket());
            notifier->deleteLater();
            --m_nLocks;
            Say(QStringLiteral("release %1").arg(who));
            CheckAsleep();
        });
        Say(QStringLiteral("inhibit %1 %2 %3").arg(who, what, mode));
        const QDBusUnixFileDescriptor given(fds[1]); // a copy of its own
        close(fds[1]);
        return given;
    }

signals:
    void PrepareForSleep(bool start);

private:
    void CheckAsleep()
    {
        if (m_timeout.isActive() && m_nLocks == 0) {
            m_timeout.stop();
            Say(QStringLiteral("asleep released"));
        }
    }
    QTimer m_timeout; // runs while a sleep waits for the locks
    int m_nLocks = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    FakeManager manager;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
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
        if (n <= 0)
            app.quit(); // the test has gone
        pending.append(buf, size_t(std::max<ssize_t>(n, 0)));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;
             pending.erase(0, eol + 1)) {
            const std::string command = pending.substr(0, eol);
            if (command == "sleep")
                manager.Sleep();
            else if (command == "wake")
                manager.Wake();
            else if (command == "quit")
                app.quit();
        }
    });
    return app.exec();
}

#include "fake_login1.moc"
