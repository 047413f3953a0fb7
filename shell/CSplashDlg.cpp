/*
 * Shows a borderless splash picture, centred on the screen, and closes itself after a countdown of
 * timer ticks. The picture is an SVG drawn onto a white pixmap of fixed size. Close keys, accept
 * and reject have no effect, so the timer alone ends the dialog.
 */
#include "CSplashDlg.h"

#include "DialogKeys.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimerEvent>

namespace {
constexpr int PICTURE_WIDTH = 401;
constexpr int PICTURE_HEIGHT = 172;

QPixmap SplashPicture()
{
    QPixmap pixmap(PICTURE_WIDTH, PICTURE_HEIGHT);
    pixmap.fill(Qt::white);
    QSvgRenderer svg(QStringLiteral(":/bitmaps/147.svg"));
    // If the SVG resource fails to load, the splash shows the white pixmap alone instead of
    // failing.
    if (svg.isValid()) {
        QPainter painter(&pixmap);
        svg.render(&painter, QRectF(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT));
    }
    return pixmap;
}
} // namespace

CSplashDlg::CSplashDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(PICTURE_WIDTH, PICTURE_HEIGHT);
    setAccessibleName(QStringLiteral("Linquo version " LINQUO_VERSION));
    auto* picture = new QLabel(this);
    picture->setPixmap(SplashPicture());
    picture->setGeometry(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
    picture->setAccessibleName(QStringLiteral("Linquo version " LINQUO_VERSION));
}

void CSplashDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centring happens on each show, after the base class has handled it, so the window sits in
    // the middle of the screen's available area.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // A timer id of 0 means no timer is running, so showing the window again does not start a
    // second one.
    if (m_nTimerId == 0)
        m_nTimerId = startTimer(TICK_MS);
}

void CSplashDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_nTimerId) {
        QDialog::timerEvent(event);
        return;
    }
    // The tick that brings the countdown to zero kills the timer before done(0), so no later tick
    // reaches a dialog that has already finished.
    if (--m_nCountdown <= 0) {
        killTimer(m_nTimerId);
        m_nTimerId = 0;
        done(0);
    }
}

void CSplashDlg::keyPressEvent(QKeyEvent* event)
{
    if (!SwallowCloseKeys(event))
        QDialog::keyPressEvent(event);
}

// Kept empty so that neither accept nor reject can end the splash before its time.
void CSplashDlg::accept() {}

void CSplashDlg::reject() {}
