#include "CLinquoApp.h"

#include "AddressText.h"
#include "AppPath.h"
#include "CAboutDlg.h"
#include "CAddressWatcher.h"
#include "CLobbyDlg.h"
#include "CPresenceKeeper.h"
#include "CSessionBusProbe.h"
#include "CSettingsDlg.h"
#include "CSleepWatcher.h"
#include "CSplashDlg.h"
#include "CTerminationWatcher.h"
#include "LobbyPaths.h"
#include "LocalAddress.h"
#include "MessageBox.h"
#include "Profile.h"
#include "ReceivingDetails.h"
#include "Skin.h"
#include "WindowFont.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {
// A bus answers within a few milliseconds; this is what start-up gives one at most.
constexpr int kBusAnswerMs = 500;
} // namespace

CLinquoApp::CLinquoApp()
{
    auto* watcher = new CTerminationWatcher(this);
    connect(watcher, &CTerminationWatcher::TerminationRequested, this,
            [this] { RequestShutdown(); });
}

CLinquoApp::~CLinquoApp() = default;

void CLinquoApp::KeepSilentSessionBusAway()
{
    if (CSessionBusProbe::ProbeNow(kBusAnswerMs) != CSessionBusProbe::Silent)
        return;
    std::fprintf(stderr, "Linquo: the session bus does not answer; going on without it (no "
                         "tray icon, no desktop notifications)\n");
    CSessionBusProbe::SwitchOffSessionBus();
}

void CLinquoApp::SetUpApplication(QApplication& app)
{
    QCoreApplication::setApplicationName(QStringLiteral("Linquo"));
    // Ties the windows to the menu entry: its icon on the task bar, its name in notifications.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.linquo.Linquo"));
    SetUpApplicationText(m_qtTranslator);

#ifndef QT_NO_SESSIONMANAGER
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        RequestShutdown();
    });
#endif
    connect(&app, &QCoreApplication::aboutToQuit, this, [this] { RequestShutdown(); });
}

bool CLinquoApp::SocketSupportAvailable() const
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void CLinquoApp::InitInstance()
{
    const std::string skinPath = AppFilePath("skins/dogmax.ssk");
    GetAppFilePath(g_szSenderPath, sizeof g_szSenderPath, "Sender");
    LoadSkin(skinPath);

    if (!SocketSupportAvailable()) {
        ShowMessage(nullptr, QStringLiteral("SOCKET初始化失败"));
        return;
    }
    RunFirstStartIfNeeded();
    if (m_bQuitting)
        return;
    RunSplash();
    if (m_bQuitting)
        return;
    RunLobby();
}

void CLinquoApp::RunFirstStartIfNeeded()
{
    if (access(g_szSetupPath, F_OK) == 0)
        return;
    CSettingsDlg dlg(true);
    dlg.exec();
    // Saved whatever the answer, so that the next start is no longer a first start.
    theProfile.Save();
}

void CLinquoApp::RunSplash()
{
    CSplashDlg splash;
    splash.exec();
}

void CLinquoApp::RunLobby()
{
    CLobbyDlg lobby;
    m_pLobby = &lobby;
    connect(&lobby, &CLobbyDlg::AboutRequested, &lobby, [&lobby] {
        CAboutDlg about(&lobby, AboutDetails() + QStringLiteral("\n") +
                                    ReceivingDetails(lobby.Counts()));
        about.exec();
    });
    // Sleep, wake and new addresses keep what the others list true.
    CSleepWatcher sleepWatcher;
    CAddressWatcher addressWatcher;
    CPresenceKeeper& presence = lobby.Presence();
    connect(&sleepWatcher, &CSleepWatcher::AboutToSleep, &presence,
            &CPresenceKeeper::OnAboutToSleep);
    connect(&sleepWatcher, &CSleepWatcher::Woke, &presence, &CPresenceKeeper::OnWoke);
    connect(&addressWatcher, &CAddressWatcher::AddressesChanged, &presence,
            &CPresenceKeeper::OnAddressesChanged);
    presence.Start();
    emit LobbyCreated(&lobby);
    lobby.exec();
    // A run that ended some other way (every event loop told to quit) still closes
    // properly: goodbyes out, windows gone.
    lobby.ShutDown();
    m_pLobby = nullptr;
}

QString CLinquoApp::AboutDetails()
{
    // Composed each time the box opens, so it follows an address that changed meanwhile.
    return AddressLines(FieldText(theProfile.m_self.ip), CurrentLocalAddress())
        .join(QLatin1Char('\n'));
}

void CLinquoApp::ExitInstance() { ReleaseSkin(); }

void CLinquoApp::RequestShutdown()
{
    m_bQuitting = true;
    if (m_pLobby) {
        m_pLobby->ShutDown();
        return;
    }
    // Before the lobby: end the settings dialog or the splash, and anything that a
    // dialog opens right after this.
    EndModalDialogs();
    QTimer::singleShot(0, this, &CLinquoApp::EndModalDialogs);
}

void CLinquoApp::EndModalDialogs()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<QDialog*>(w);
        if (dlg && dlg->isVisible() && dlg->isModal())
            dlg->done(0);
    }
}

CLobbyDlg* CLinquoApp::Lobby() const { return m_pLobby.data(); }
