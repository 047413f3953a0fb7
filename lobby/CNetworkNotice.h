#pragma once
// The line in the lobby's top bar, right of the create-room button, that names what keeps
// the lists empty (a firewall dropping UDP port 8800). No box: the lobby stays usable, and
// the line goes as soon as its cause has. Its text is also its accessible name, and a
// screen reader is told when it appears.

#include "CPortCheck.h"

#include <QLabel>

class CNetworkNotice : public QLabel {
    Q_OBJECT
public:
    // Lies in parent from x = left to the parent's right edge, and follows its width.
    CNetworkNotice(QWidget* parent, int left, int top, int height);

    void Show(CPortCheck::Notice notice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit();

    int m_nLeft;
};
