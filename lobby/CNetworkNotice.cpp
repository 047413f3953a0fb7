/*
 * A plain-text notice line that stays hidden while its text is empty. Show sets the text,
 * accessible name, description and tooltip together, and alerts screen readers only when text
 * appears. Each resize of the parent refits the width through the filter that the constructor
 * installs.
 */
#include "CNetworkNotice.h"

#include "LobbyTexts.h"
#include "PlainToolTip.h"

#include <QAccessible>
#include <QEvent>

CNetworkNotice::CNetworkNotice(QWidget* parent, int left, int top, int height)
    : QLabel(parent), m_nLeft(left)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setGeometry(left, top, 1, height);
    parent->installEventFilter(this);
    Fit();
    hide();
}

void CNetworkNotice::Show(CPortCheck::Notice notice)
{
    QString text;
    // Any other notice empties the text, and that hides the line.
    if (notice == CPortCheck::Notice::OwnPortBlocked)
        text = LobbyText::OwnPortBlocked();
    else if (notice == CPortCheck::Notice::NobodyAnswered)
        text = LobbyText::NobodyAnswered();
    setText(text);
    setAccessibleName(text);
    setAccessibleDescription(text);
    setToolTip(text.isEmpty() ? QString() : PlainToolTip(text));
    setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

bool CNetworkNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Fit();
    return QLabel::eventFilter(watched, event);
}

void CNetworkNotice::Fit()
{
    // With a parent 800 wide and left 300, the width is 494; qMax keeps it at least 1 on a
    // narrower parent.
    const int right = parentWidget()->width() - 6;
    resize(qMax(1, right - m_nLeft), height());
}
