/*
 * Couples the announcer, the port checks and the started announcer program: each finished first
 * pass or started second pass runs the checks, and two flags govern re-announcements.
 */
#include "CLobbyAnnouncement.h"

#include "CLanAnnouncer.h"
#include "CPortCheck.h"

CLobbyAnnouncement::CLobbyAnnouncement(const UserEntry& self, QObject* parent)
    : QObject(parent), m_self(self), m_pAnnouncer(new CLanAnnouncer(this)),
      m_pPortCheck(new CPortCheck(this))
{
    connect(m_pAnnouncer, &CLanAnnouncer::FirstPassFinished, this, [this] {
        m_pPortCheck->OnAnnouncementDone(m_self);
        if (m_bReportForProgram)
            emit ReportedForProgram();
    });
}

void CLobbyAnnouncement::OnGateOpened()
{
    // A re-announcement brings its own second pass, so the opening gate starts nothing then.
    if (m_bAnnouncedAgain)
        return;
    m_pAnnouncer->StartSecondPass(m_self);
    m_pPortCheck->OnAnnouncementDone(m_self);
}

void CLobbyAnnouncement::Stop(bool gateOpen)
{
    m_pAnnouncer->Stop();
    if (!gateOpen) {
        m_program.End();
        // The next first pass stands in for the ended program's report.
        m_bReportForProgram = true;
    }
}

void CLobbyAnnouncement::Reannounce(bool goodbyeFirst)
{
    m_bAnnouncedAgain = true;
    m_pPortCheck->OnAnnouncementStarted();
    m_pAnnouncer->Reannounce(m_self, goodbyeFirst);
}

void CLobbyAnnouncement::End()
{
    m_pAnnouncer->Stop();
    m_program.End();
}
