#include "CLobbyTray.h"

#include "CMessageNotifier.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

constexpr int kIconSize = 64;

// The program's icon with a red disc at the top right that carries the count.
QIcon MarkedIcon(const QIcon& base, int count)
{
    if (count <= 0)
        return base;
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    base.paint(&painter, pixmap.rect());
    const QRectF disc(kIconSize * 0.42, 0, kIconSize * 0.58, kIconSize * 0.58);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 30, 30));
    painter.drawEllipse(disc);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(count > 9 ? kIconSize / 4 : kIconSize / 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter,
                     count > 99 ? QStringLiteral("99+") : QString::number(count));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

CLobbyTray::CLobbyTray(CMessageNotifier& notifier, QWidget* lobbyWindow,
                       std::function<void()> exitCommand, QObject* parent)
    : QObject(parent), m_notifier(notifier), m_pLobbyWindow(lobbyWindow),
      m_exitCommand(std::move(exitCommand)), m_baseIcon(QStringLiteral(":/icons/128.svg")),
      m_pMenu(std::make_unique<QMenu>())
{
    m_pMenu->setAccessibleName(QStringLiteral("Linquo"));
    m_pOpenAction = m_pMenu->addAction(QStringLiteral("打开大厅"));
    m_pExitAction = m_pMenu->addAction(QStringLiteral("退出程序"));
    connect(m_pOpenAction, &QAction::triggered, this, &CLobbyTray::RaiseLobby);
    connect(m_pExitAction, &QAction::triggered, this, [this] {
        if (m_exitCommand)
            m_exitCommand();
    });
    connect(&m_notifier, &CMessageNotifier::Recounted, this, &CLobbyTray::ShowCount);
    ShowCount(m_notifier.Count());
}

CLobbyTray::~CLobbyTray() = default;

void CLobbyTray::Show(CSessionBusProbe::Result bus)
{
    m_bWanted = true;
    switch (bus) {
    case CSessionBusProbe::NoBus:
        MakeIcon();
        break;
    case CSessionBusProbe::Answered:
        AskWatcher();
        break;
    case CSessionBusProbe::Silent:
        // Qt's own question would wait for the bus.
        emit Settled(false);
        break;
    }
}

void CLobbyTray::AskWatcher()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(ask, m_watcherTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Any answer will do, "no such service" from the bus too; none means a watcher
        // that would hold Qt's synchronous question.
        const QDBusError::ErrorType error = w->error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
            error == QDBusError::Disconnected) {
            emit Settled(false);
            return;
        }
        if (m_bWanted)
            MakeIcon();
        else
            emit Settled(false);
    });
}

void CLobbyTray::MakeIcon()
{
    if (!m_pIcon) {
        m_pIcon = std::make_unique<QSystemTrayIcon>();
        m_pIcon->setContextMenu(m_pMenu.get());
        m_pIcon->setToolTip(m_strTip);
        m_pIcon->setIcon(m_markedIcon);
        connect(m_pIcon.get(), &QSystemTrayIcon::activated, this, &CLobbyTray::OnActivated);
    }
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_pIcon->show();
    emit Settled(true);
}

void CLobbyTray::Hide()
{
    m_bWanted = false;
    if (m_pIcon)
        m_pIcon->hide();
}

void CLobbyTray::ShowCount(int count)
{
    // The notifier's own text: the tooltip never disagrees with the panel.
    m_strTip = QStringLiteral("Linquo\n") + m_notifier.CurrentText();
    const int marked = qMax(count, 0);
    if (marked != m_nMarked) {
        m_nMarked = marked;
        m_markedIcon = MarkedIcon(m_baseIcon, marked);
        if (m_pIcon)
            m_pIcon->setIcon(m_markedIcon);
    }
    if (m_pIcon)
        m_pIcon->setToolTip(m_strTip);
}

void CLobbyTray::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (!m_notifier.OpenFirstUnread())
        RaiseLobby();
}

void CLobbyTray::RaiseLobby()
{
    if (!m_pLobbyWindow)
        return;
    m_pLobbyWindow->setWindowState(m_pLobbyWindow->windowState() & ~Qt::WindowMinimized);
    m_pLobbyWindow->show();
    m_pLobbyWindow->raise();
    m_pLobbyWindow->activateWindow();
}
