// Start-up never waits for the session bus. A bus that accepts and never answers, and a
// bus whose tray watcher never answers, leave the lobby running from the first moment;
// the tray icon is made only where its watcher answers.

#include "CLobbyTray.h"
#include "CSessionBusProbe.h"
#include "LobbyFixture.h"
#include "PrivateBus.h"
#include "ScopedEnv.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lobbytest;

namespace {

// Takes every call and never answers it.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

// Runs the event loop until the tray has decided; counts the loop's turns meanwhile.
bool WaitSettled(CLobbyTray& tray, bool& made, int& turns)
{
    QEventLoop loop;
    bool settled = false;
    QObject::connect(&tray, &CLobbyTray::Settled, &loop, [&](bool m) {
        made = m;
        settled = true;
        loop.quit();
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
    tick.start(10);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit); // only a broken run waits this long
    loop.exec();
    return settled;
}

class SessionBusTest : public LobbyTest {};

// First, so that nothing in this process has connected to a session bus yet.
TEST_F(SessionBusTest, ABusThatNeverAnswersHoldsNothing)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("bus")).toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 8), 0); // connections wait in its backlog, unanswered
    const std::string busAddress = "unix:path=" + path.toStdString();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str());

    Start();
    auto* probe = m_lobby->findChild<CSessionBusProbe*>();
    ASSERT_NE(probe, nullptr);
    // The lobby is up and handles datagrams while the bus is still being asked.
    EXPECT_FALSE(probe->IsFinished());
    Hello(MakeUser("peer", "127.0.0.2"));
    EXPECT_EQ(m_lobby->Lists().Users().size(), 1u);

    bool made = true;
    int turns = 0;
    ASSERT_TRUE(WaitSettled(m_lobby->Tray(), made, turns));
    EXPECT_TRUE(probe->IsFinished());
    EXPECT_FALSE(made);
    EXPECT_EQ(m_lobby->Tray().Icon(), nullptr);
    // What the program does before Qt starts: the silent bus is switched off, and
    // nothing waits for it any more.
    EXPECT_EQ(CSessionBusProbe::ProbeNow(200), CSessionBusProbe::Silent);
    CSessionBusProbe::SwitchOffSessionBus();
    EXPECT_EQ(CSessionBusProbe::ProbeNow(200), CSessionBusProbe::NoBus);
    ::close(listener);
}

TEST_F(SessionBusTest, AWatcherThatNeverAnswersGetsNoTrayAndHoldsNothing)
{
    PrivateBus daemon;
    ASSERT_TRUE(daemon.StartSession());
    const QString address = daemon.Address();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit().constData());
    // The bus answers; so does the accessibility service while there is none, and once
    // there is one that never answers, the bus counts as silent.
    EXPECT_EQ(CSessionBusProbe::ProbeNow(2000), CSessionBusProbe::Answered);
    SilentService watcher;
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("svc"));
    ASSERT_TRUE(service.isConnected()) << service.lastError().message().toStdString();
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    SilentService a11y;
    QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("a11y"));
    ASSERT_TRUE(other.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &a11y));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.a11y.Bus")));
    EXPECT_EQ(CSessionBusProbe::ProbeNow(300), CSessionBusProbe::Silent);
    for (int i = 0; i < 200 && a11y.calls == 0; ++i) // the question reaches it on this thread
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(a11y.calls, 1);
    other.unregisterService(QStringLiteral("org.a11y.Bus"));

    m_lobby->Tray().SetWatcherTimeout(500);
    Start();
    bool made = true;
    int turns = 0;
    ASSERT_TRUE(WaitSettled(m_lobby->Tray(), made, turns));
    EXPECT_FALSE(made);
    EXPECT_EQ(m_lobby->Tray().Icon(), nullptr);
    EXPECT_EQ(watcher.calls, 1);
    EXPECT_GT(turns, 10); // the window's loop ran all the while

    // Without a watcher, Qt's own question is answered by the bus at once: the icon comes.
    service.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    m_lobby->Tray().Show(CSessionBusProbe::Answered);
    ASSERT_TRUE(WaitSettled(m_lobby->Tray(), made, turns));
    EXPECT_TRUE(made);
    EXPECT_NE(m_lobby->Tray().Icon(), nullptr);
    EXPECT_EQ(m_lobby->Tray().Icon()->toolTip(), m_lobby->Tray().ToolTip());

    m_lobby.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("svc"));
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
