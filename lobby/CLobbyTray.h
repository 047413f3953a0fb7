#pragma once
// The lobby's icon in the system tray, where the desktop has one: the notifier's count
// in its tooltip and as a mark on the icon, a click that opens the first waiting
// conversation (or brings the lobby up), and a menu to open the lobby or quit through
// the lobby's own exit command. The lobby never hides in it.
//
// Qt decides whether a tray exists when the icon is made, by asking the tray's watcher on
// the session bus synchronously (up to 25 s each time for one that hangs). So the icon is
// made only once the bus has answered (or there is none) and the watcher has answered an
// asynchronous question within a short time.

#include "CSessionBusProbe.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class CMessageNotifier;
class QAction;
class QMenu;
class QWidget;

class CLobbyTray : public QObject {
    Q_OBJECT
public:
    // exitCommand: the lobby's "退出程序" command, with its gate and its question.
    CLobbyTray(CMessageNotifier& notifier, QWidget* lobbyWindow, std::function<void()> exitCommand,
               QObject* parent = nullptr);
    ~CLobbyTray() override;

    // Shows the icon where a system tray exists, as far as the session bus (what the
    // probe found) lets us ask without waiting; elsewhere nothing.
    void Show(CSessionBusProbe::Result bus);
    void Hide();
    // How long the watcher may take to answer.
    void SetWatcherTimeout(int ms) { m_watcherTimeoutMs = ms; }

    // A click on the icon.
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    // Tooltip and mark follow the notifier's last count.
    void ShowCount(int count);

    // The icon, once made (null before, and where the watcher did not answer).
    QSystemTrayIcon* Icon() const { return m_pIcon.get(); }
    QString ToolTip() const { return m_strTip; }
    QAction* OpenAction() const { return m_pOpenAction; }
    QAction* ExitAction() const { return m_pExitAction; }
    // How many the mark on the icon shows; 0 is the plain icon.
    int MarkedCount() const { return m_nMarked; }

signals:
    // Show has decided: the icon was made, or will not be.
    void Settled(bool made);

private:
    void AskWatcher();
    void MakeIcon();
    void RaiseLobby();

    CMessageNotifier& m_notifier;
    QWidget* m_pLobbyWindow;
    std::function<void()> m_exitCommand;
    // Parsed once; it keeps its rendered sizes, so a new count only draws the mark.
    QIcon m_baseIcon;
    QIcon m_markedIcon;
    QString m_strTip;
    // Before the icon, so that the icon goes first and never holds a dead menu.
    std::unique_ptr<QMenu> m_pMenu;
    QAction* m_pOpenAction = nullptr;
    QAction* m_pExitAction = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    int m_nMarked = -1;
    int m_watcherTimeoutMs = 3000;
    bool m_bWanted = false;
};
