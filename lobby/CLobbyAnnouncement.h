#pragma once
// The lobby's announcing: the announcer program it starts, Linquo's own paced second pass
// once the gate has opened, a whole announcement again after a sleep or a new address, and
// the firewall checks that follow each announcement. When the announcer program is ended
// before it has reported, the re-announcement's first pass reports in its place.

#include "CStartedProgram.h"
#include "Records.h"

#include <QObject>

#include <string>

class CLanAnnouncer;
class CPortCheck;

class CLobbyAnnouncement : public QObject {
    Q_OBJECT
public:
    // self: the user's own record, read at each announcement.
    explicit CLobbyAnnouncement(const UserEntry& self, QObject* parent = nullptr);

    CLanAnnouncer& Announcer() { return *m_pAnnouncer; }
    CPortCheck& PortCheck() { return *m_pPortCheck; }

    // Starts the announcer program; false when it could not be started.
    bool StartProgram(const std::string& path) { return m_program.Start(path); }
    // The gate has opened for the first time: the second pass starts, with the checks,
    // unless a re-announcement already runs its own.
    void OnGateOpened();
    // Returns once no hello can leave. Before the gate has opened, the announcer program
    // ends too, so that none of its hellos follows a goodbye.
    void Stop(bool gateOpen);
    // Both passes again, the first with a goodbye before each hello where asked.
    void Reannounce(bool goodbyeFirst);
    // The lobby closes: no hello of ours or of the announcer program may follow.
    void End();

signals:
    // A re-announcement's first pass is done where the announcer program was ended
    // before it reported: the gate may open.
    void ReportedForProgram();

private:
    const UserEntry& m_self;
    CLanAnnouncer* m_pAnnouncer;
    CPortCheck* m_pPortCheck;
    CStartedProgram m_program;
    // Announced again (after a sleep or a new address): that run has its own second pass.
    bool m_bAnnouncedAgain = false;
    // The announcer program was ended before it reported; the re-announcement reports.
    bool m_bReportForProgram = false;
};
