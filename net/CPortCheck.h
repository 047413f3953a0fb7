#pragma once
// Names what keeps the lists empty when the cause lies outside the program. Every instance
// hears its own hello, so an announcement whose hello never came back has met a firewall
// on this computer that drops UDP port 8800; and when nobody but the user has answered a
// while after the announcement, the other computers' firewalls may drop it. Each notice
// lasts as long as its cause: while the own hello is missing, a hello to the user's own
// address every few seconds finds out when the port has been opened, which it reports: the
// others who heard the user meanwhile list the user, but their answers were dropped.

#include "Records.h"

#include <QObject>

class QTimer;

class CPortCheck : public QObject {
    Q_OBJECT
public:
    enum class Notice { None, OwnPortBlocked, NobodyAnswered };

    static constexpr int kOwnHelloMs = 5000;  // after the announcement, for the own hello
    static constexpr int kAnswersMs = 10000;  // after the announcement, for somebody else
    static constexpr int kProbeMs = 5000;     // between hellos to oneself while blocked

    explicit CPortCheck(QObject* parent = nullptr);
    void SetDelaysForTesting(int ownHelloMs, int answersMs, int probeMs);

    // A new announcement: what the last one found no longer counts.
    void OnAnnouncementStarted();
    // Its first pass is done, from self's address: the checks start. loopback-only
    // instances have nobody to hear from.
    void OnAnnouncementDone(const UserEntry& self);
    // A hello arrived (listed or not) while self is the user.
    void OnHello(const UserEntry& speaker, const UserEntry& self);
    // A user was added to the list.
    void OnListed(const UserEntry& user, const UserEntry& self);

    Notice Current() const { return m_notice; }

signals:
    void NoticeChanged(CPortCheck::Notice notice);
    // Send a hello to the user's own address.
    void ProbeWanted();
    // The own hello came back while this computer's firewall was named and nobody else
    // had got in: the port is open now. Emitted last, so that a receiver may start a new
    // announcement.
    void PortOpened();

private:
    void Update();

    QTimer* m_pOwnHello;
    QTimer* m_pAnswers;
    QTimer* m_pProbe;
    bool m_bDone = false;
    bool m_bOwnDue = false;
    bool m_bAnswersDue = false;
    bool m_bHeardOwn = false;
    bool m_bOthers = false;
    bool m_bLoopback = false;
    Notice m_notice = Notice::None;
};
