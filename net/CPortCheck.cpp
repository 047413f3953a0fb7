#include "CPortCheck.h"

#include <QTimer>

namespace {
QTimer* SingleShot(QObject* parent, int ms)
{
    auto* t = new QTimer(parent);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}
} // namespace

CPortCheck::CPortCheck(QObject* parent)
    : QObject(parent), m_pOwnHello(SingleShot(this, kOwnHelloMs)),
      m_pAnswers(SingleShot(this, kAnswersMs)), m_pProbe(new QTimer(this))
{
    m_pProbe->setInterval(kProbeMs);
    connect(m_pOwnHello, &QTimer::timeout, this, [this] {
        m_bOwnDue = true;
        Update();
    });
    connect(m_pAnswers, &QTimer::timeout, this, [this] {
        m_bAnswersDue = true;
        Update();
    });
    connect(m_pProbe, &QTimer::timeout, this, &CPortCheck::ProbeWanted);
}

void CPortCheck::SetDelaysForTesting(int ownHelloMs, int answersMs, int probeMs)
{
    m_pOwnHello->setInterval(ownHelloMs);
    m_pAnswers->setInterval(answersMs);
    m_pProbe->setInterval(probeMs);
}

void CPortCheck::OnAnnouncementStarted()
{
    m_pOwnHello->stop();
    m_pAnswers->stop();
    m_bDone = m_bOwnDue = m_bAnswersDue = m_bHeardOwn = m_bOthers = false;
    Update();
}

void CPortCheck::OnAnnouncementDone(const UserEntry& self)
{
    // The announcer program may report twice (a second instance's announcer finds this
    // lobby too): the checks of one announcement start once.
    if (m_bDone)
        return;
    m_bDone = true;
    m_bLoopback = FieldText(self.ip).rfind("127.", 0) == 0;
    m_pOwnHello->start();
    m_pAnswers->start();
}

void CPortCheck::OnHello(const UserEntry& speaker, const UserEntry& self)
{
    if (m_bHeardOwn || !SameUser(speaker, self))
        return;
    m_bHeardOwn = true;
    // Somebody's answer got in already: the port was open, the own hello only late (a
    // busy machine), and announcing again would only make everybody forget the user.
    const bool wasBlocked = m_notice == Notice::OwnPortBlocked && !m_bOthers;
    Update();
    if (wasBlocked)
        emit PortOpened();
}

void CPortCheck::OnListed(const UserEntry& user, const UserEntry& self)
{
    if (m_bOthers || SameUser(user, self))
        return;
    m_bOthers = true;
    Update();
}

// The own port comes first: while it drops everything, nobody's answer can arrive either.
void CPortCheck::Update()
{
    Notice now = Notice::None;
    if (m_bOwnDue && !m_bHeardOwn)
        now = Notice::OwnPortBlocked;
    else if (m_bAnswersDue && !m_bOthers && !m_bLoopback)
        now = Notice::NobodyAnswered;
    if (now == Notice::OwnPortBlocked && !m_pProbe->isActive())
        m_pProbe->start();
    else if (now != Notice::OwnPortBlocked)
        m_pProbe->stop();
    if (now == m_notice)
        return;
    m_notice = now;
    emit NoticeChanged(now);
}
