// The application's own windows and steps: the first start, the splash screen, the
// about box, and termination requests that must never wait on a person.

#include "CAboutDlg.h"
#include "ReceivingDetails.h"
#include "CCommandLine.h"
#include "CLinquoApp.h"
#include "CSettingsDlg.h"
#include "CSplashDlg.h"
#include "CTerminationWatcher.h"
#include "GbkText.h"
#include "LobbyTestUtil.h"
#include "LobbyTexts.h"
#include "Profile.h"
#include "ScriptedBoxes.h"
#include "TempAppDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace lobbytest;

namespace {

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theProfile.m_self = UserEntry();
        theProfile.m_myRoom = RoomInfo();
    }
    TempAppDir m_dir;
    ScriptedBoxes m_boxes;
};

// Cancelling the settings dialog must still leave Setup.ini holding the default values, and a
// second call must then find the file and show neither the dialog nor a box.
TEST_F(FirstStartTest, CancelStillCreatesSetupIniWithTheDefaults)
{
    CLinquoApp app;
    m_boxes.Expect(); // the first-start notice
    // The zero-delay timer fires only once the modal settings dialog's own event loop runs inside
    // RunFirstStartIfNeeded, so activeModalWidget returns that dialog. The ASSERT inside the
    // lambda returns only from the lambda, not from the test.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CSettingsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->CancelButton()->click();
    });
    app.RunFirstStartIfNeeded();
    EXPECT_EQ(m_boxes.LastText(), LobbyText::FirstRun());
    // The defaults are checked as substrings, so the layout of the ini is not fixed by this test.
    // The Chinese values are compared as GBK bytes, the encoding the file is expected to hold.
    const std::string ini = m_dir.Read("Setup.ini");
    EXPECT_NE(ini.find("zoly"), std::string::npos) << ini;
    EXPECT_NE(ini.find("BOY"), std::string::npos);
    EXPECT_NE(ini.find(GbkFromUtf8("天论")), std::string::npos);
    EXPECT_NE(ini.find(GbkFromUtf8("欢迎大家来讨论!")), std::string::npos);

    app.RunFirstStartIfNeeded(); // no longer a first start: no dialog, no box
    // Shown() still holds the single notice from the first call, which proves the second call
    // raised no box.
    EXPECT_EQ(m_boxes.Shown().size(), 1u);
}

TEST_F(FirstStartTest, TerminationDuringTheFirstStartEndsTheDialogAndSaves)
{
    CLinquoApp app;
    m_boxes.Expect();
    // The shutdown request comes from the event loop while the first start runs. The first start
    // must return, report the request and still write the defaults.
    QTimer::singleShot(0, [&] { app.RequestShutdown(); });
    app.RunFirstStartIfNeeded();
    EXPECT_TRUE(app.ShutdownRequested());
    EXPECT_NE(m_dir.Read("Setup.ini").find("zoly"), std::string::npos);
}

// Raised signals must come back as Qt signals on the event loop, in the order they were raised.
TEST(TerminationWatcherTest, SignalsArriveOnTheEventLoop)
{
    CTerminationWatcher watcher;
    std::vector<int> seen;
    QObject::connect(&watcher, &CTerminationWatcher::TerminationRequested,
                     [&](int s) { seen.push_back(s); });
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    // Bounded wait of at most 50 rounds of 10 ms, ending early once both signals are seen.
    for (int i = 0; i < 50 && seen.size() < 2; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGTERM}));
}

TEST(SplashTest, ClosesItselfOnTheSecondTickAndIgnoresEscapeAndEnter)
{
    CSplashDlg splash;
    EXPECT_EQ(splash.size(), QSize(401, 172));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    // At 100 ms neither Escape nor Return may close the splash.
    QTimer::singleShot(100, [&] {
        Key(&splash, Qt::Key_Escape);
        Key(&splash, Qt::Key_Return);
        EXPECT_TRUE(splash.isVisible());
    });
    // At 1.5 s one tick has passed, so the countdown is 1 and the splash is still shown. exec
    // returns only after the second tick, with the countdown at 0.
    QTimer::singleShot(1500, [&] {
        EXPECT_TRUE(splash.isVisible());
        EXPECT_EQ(splash.Countdown(), 1);
    });
    splash.exec();
    EXPECT_EQ(splash.Countdown(), 0);
}

TEST(AboutTest, CaptionTextDetailsAndEscapeCloses)
{
    TempAppDir dir;
    SetField(theProfile.m_self.ip, "127.0.0.1");
    CAboutDlg about(nullptr, CLinquoApp::AboutDetails());
    // The address in use and why, below the fixed text, as plain text a screen reader gets.
    const QString expected = QStringLiteral("本机地址 127.0.0.1 (lo): 没有别的网络接口, 只能用本机回环\n"
                                            "Address 127.0.0.1 (lo): loopback only, there is no "
                                            "other network interface");
    // The same string is checked three ways: Details(), the label text and its accessible name.
    // PlainText keeps characters such as '<' from being read as markup.
    EXPECT_EQ(about.Details(), expected);
    auto* details = about.findChild<QLabel*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), expected);
    EXPECT_EQ(details->textFormat(), Qt::PlainText);
    EXPECT_EQ(details->accessibleName(), expected);
    // Composed when the box opens: an address the program chose earlier is named as such.
    SetField(theProfile.m_self.ip, "10.9.9.9");
    // AboutDetails is composed on each call, so changing the ip here leaves the already built
    // dialog unchanged. The ip is restored before the remaining checks.
    EXPECT_TRUE(CLinquoApp::AboutDetails().startsWith(
        QStringLiteral("本机地址 10.9.9.9, 较早选定; 现在会选 127.0.0.1 (lo): ")));
    SetField(theProfile.m_self.ip, "127.0.0.1");
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Linquo"));
    EXPECT_TRUE(about.Text().contains(QStringLiteral("Linquo")));
    EXPECT_TRUE(about.Text().contains(QStringLiteral("version " LINQUO_VERSION)));
    EXPECT_EQ(about.OkButton()->text(), QStringLiteral("确定"));
    // Escape rejects the dialog and OK accepts it, and the same dialog object can run exec twice.
    QTimer::singleShot(0, [&] { Key(&about, Qt::Key_Escape); });
    about.exec();
    EXPECT_FALSE(about.isVisible());
    QTimer::singleShot(0, [&] { about.OkButton()->click(); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);

    // What the endpoint and the source check left out: lines of the same details.
    ReceiveCounts counts;
    // Counts of 512 sockets, 3 kernel drops and 7 forged sources. Each count must appear on its
    // own labelled line.
    counts.sockets = 512;
    counts.kernelDropped = 3;
    counts.forged = 7;
    const QString receiving = ReceivingDetails(counts);
    EXPECT_TRUE(receiving.contains(QStringLiteral("来源地址不符丢弃: 7")));
    EXPECT_TRUE(receiving.contains(QStringLiteral("系统缓冲区已满丢弃: 3")));
    EXPECT_TRUE(receiving.contains(QStringLiteral("over 16 users per address")));
}

// The options are read before the application object exists; Qt's own pass through.
TEST(CommandLineTest, HelpVersionAndRefusals)
{
    TempAppDir dir;
    // The helper prepends the program name as argv[0]. nullopt means startup goes on, and a number
    // is the exit status.
    const auto run = [](QStringList args, QString* out, QString* err) {
        args.prepend(QStringLiteral("linquo"));
        QTextStream o(out), e(err);
        return CCommandLine::Handle(args, o, e);
    };
    QString out, err;
    // No arguments, and Qt's own options such as -platform offscreen or -reverse, pass through
    // with no output at all.
    EXPECT_EQ(run({}, &out, &err), std::nullopt);
    EXPECT_EQ(run({QStringLiteral("-platform"), QStringLiteral("offscreen"),
                   QStringLiteral("-reverse")}, &out, &err), std::nullopt);
    EXPECT_TRUE(out.isEmpty() && err.isEmpty());

    EXPECT_EQ(run({QStringLiteral("--version")}, &out, &err), 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Linquo " LINQUO_VERSION "\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("版本")));
    out.clear();
    EXPECT_EQ(run({QStringLiteral("-h")}, &out, &err), 0);
    for (const char* word : {"用法", "Usage", "--help", "--version", "显示版本", "Setup.ini"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(word))) << word;
    // Help names the full path of Setup.ini in the current application directory.
    EXPECT_TRUE(out.contains(QString::fromStdString(dir.File("Setup.ini"))));
    EXPECT_TRUE(err.isEmpty());
    // The address as chosen now, why, and how to choose another.
    EXPECT_TRUE(out.contains(QStringLiteral("本机地址 127.0.0.1 (lo): 没有别的网络接口")));
    EXPECT_TRUE(out.contains(QStringLiteral("[Network]\n  Address=")));
    // An Address naming an interface is reported as chosen by Setup.ini.
    dir.Write("Setup.ini", "[Network]\nAddress=lo\n");
    out.clear();
    run({QStringLiteral("--help")}, &out, &err);
    EXPECT_TRUE(out.contains(QStringLiteral("127.0.0.1 (lo): Setup.ini 的 [Network] Address 指定")))
        << out.toStdString();
    dir.Write("Setup.ini", "[Network]\nAddress=eth9\n");
    out.clear();
    run({QStringLiteral("--help")}, &out, &err);
    EXPECT_TRUE(out.contains(QStringLiteral("Address=eth9 不是本机的地址或接口")));
    // Producing the help text must not rewrite Setup.ini, even when its address is refused.
    EXPECT_EQ(dir.Read("Setup.ini"), "[Network]\nAddress=eth9\n");

    // Each case gives the arguments and the word the error must name. With -x before --help, the
    // unknown option wins over help. -platform without a value is refused.
    struct Case {
        QStringList args;
        const char* named;
    } wrong[] = {{{QStringLiteral("--bogus=1")}, "--bogus=1"},
                 {{QStringLiteral("-x"), QStringLiteral("--help")}, "-x"},
                 {{QStringLiteral("room")}, "room"},
                 {{QStringLiteral("-platform")}, "-platform"}};
    for (const Case& c : wrong) {
        out.clear();
        err.clear();
        // Every refusal returns kUsageError, writes nothing to out, and names the argument and
        // points to linquo --help on err.
        EXPECT_EQ(run(c.args, &out, &err), CCommandLine::kUsageError) << c.named;
        EXPECT_TRUE(out.isEmpty()) << c.named;
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.named))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("linquo --help"))) << c.named;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before any test creates a widget, and it lives until
    // RUN_ALL_TESTS returns.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
