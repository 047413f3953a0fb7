// The desktop notification sink against a notification service of our own on a private
// bus: nothing waits while the service is missing; then what a Notify carries, the
// answers, the click and the close.

#include "CDBusNotificationSink.h"
#include "PrivateBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// These are the bus name and object path the sink talks to, which FakeService takes on the private
// bus.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
QString g_busAddress;

// Exports its public slots as the notifications interface. Each Notify records the app name,
// replace id, summary, body, actions joined with '|', and the category and desktop-entry hints.
class FakeService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    uint Notify(const QString& app, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int)
    {
        calls.append({app, QString::number(replacesId), summary, body, actions.join('|'),
                      hints.value(QStringLiteral("category")).toString(),
                      hints.value(QStringLiteral("desktop-entry")).toString()});
        // A new notification gets id 42. A nonzero replacesId is echoed back, so a replacement
        // keeps its id.
        return replacesId ? replacesId : 42;
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return {QStringLiteral("actions")}; }

public:
    QList<QStringList> calls;
    QList<uint> closed;
};

// Runs the event loop until the condition holds; the bound only stops a broken run.
template <typename F> bool Spin(F done)
{
    // The check timer polls every 5 ms, and the 10 s single shot ends a run whose condition never
    // holds. The final recheck makes a timeout return false.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // If the condition already holds, exec is skipped, so the loop is never entered without a quit
    // to come.
    if (!done())
        loop.exec();
    return done();
}

void Emit(QDBusConnection& bus, const QString& name, uint id, const QVariant& second)
{
    // Builds a signal as the service would send it: the id, then an action key or a close reason.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, name);
    signal << id << second;
    bus.send(signal);
}

TEST(DBusNotificationSinkTest, MissingServiceThenNotifyReplaceClickAndClose)
{
    CDBusNotificationSink sink;
    ASSERT_TRUE(sink.IsConnected());
    std::vector<quint32> shown, activated, closed;
    const auto record = [&](quint32 id) { shown.push_back(id); };
    sink.SetHandlers([&](quint32 id) { activated.push_back(id); },
                     [&](quint32 id) { closed.push_back(id); });
    // With no service registered, Notify must still answer through the callback with id 0, but
    // only later from the event loop.
    sink.Notify(0, QStringLiteral("peer"), QStringLiteral("lost"), record);
    EXPECT_TRUE(shown.empty()); // not answered inside the call
    ASSERT_TRUE(Spin([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0], 0u);

    QDBusConnection service = QDBusConnection::connectToBus(g_busAddress, QStringLiteral("svc"));
    FakeService fake;
    ASSERT_TRUE(service.registerObject(kPath, &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(kName));
    // A sink made after registration asks for capabilities. The fake lists only "actions", so
    // BodyIsMarkup turns false.
    CDBusNotificationSink late; // asks the service what it reads: plain text here
    EXPECT_TRUE(Spin([&] { return !late.BodyIsMarkup(); }));
    sink.Notify(0, QStringLiteral("<peer>"), QStringLiteral("a &amp; b"), record);
    sink.Notify(42, QStringLiteral("<peer>"), QStringLiteral("more"), record);
    ASSERT_TRUE(Spin([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown, (std::vector<quint32>{0, 42, 42}));
    ASSERT_EQ(fake.calls.size(), 2);
    // Summary and body reach the service unchanged, and the actions are the default key plus a
    // labelled one.
    EXPECT_EQ(fake.calls[0], (QStringList{"Linquo", "0", "<peer>", "a &amp; b",
                                          QStringLiteral("default|查看"), "im.received",
                                          "org.linquo.Linquo"}));
    EXPECT_EQ(fake.calls[1][1], QStringLiteral("42"));

    // Only the "default" action counts as a click on the notification, so "other" is ignored.
    // Reason 2 then closes it.
    Emit(service, QStringLiteral("ActionInvoked"), 42, QStringLiteral("other"));
    Emit(service, QStringLiteral("ActionInvoked"), 42, QStringLiteral("default"));
    Emit(service, QStringLiteral("NotificationClosed"), 42, 2u);
    ASSERT_TRUE(Spin([&] { return !closed.empty(); }));
    EXPECT_EQ(activated, std::vector<quint32>{42}); // only the click on the notification
    EXPECT_EQ(closed, std::vector<quint32>{42});
    // Close must reach the service's CloseNotification.
    sink.Close(42);
    EXPECT_TRUE(Spin([&] { return !fake.closed.isEmpty(); }));
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing reaches the user's notifications.
    PrivateBus bus;
    // A private session bus is started before QApplication, so Qt's session connection uses its
    // address. If it fails to start, the run exits with 1.
    if (!bus.StartSession())
        return 1;
    g_busAddress = bus.Address();
    qputenv("DBUS_SESSION_BUS_ADDRESS", g_busAddress.toLocal8Bit());
    QApplication app(argc, argv);
    // Sets the name the sink is expected to send as the desktop-entry hint.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.linquo.Linquo"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_dbus_notifications.moc"
