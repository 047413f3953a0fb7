#include "CLanAnnouncer.h"

#include "CLanSweep.h"
#include "CPacedPass.h"
#include "CSweepSocket.h"
#include "Packet.h"
#include "Profile.h"
#include "SweepPlan.h"

AnnouncerHooks::AnnouncerHooks()
    : interfaces(ListInterfaceAddresses),
      openPort([](const char *recordAddress) -> std::unique_ptr<ISweepPort> {
          const int fd = OpenAnnouncerSocket(recordAddress);
          if (fd < 0)
              return nullptr;
          return std::make_unique<CSweepSocket>(fd);
      }),
      budget(CLanSweep::BUDGET), settle(CPacedPass::SETTLE), perSecond(CPacedPass::RATE) {}

CLanAnnouncer::CLanAnnouncer(QObject *parent) : QObject(parent) {}

CLanAnnouncer::~CLanAnnouncer() { Stop(); }

void CLanAnnouncer::SetHooksForTesting(AnnouncerHooks hooks) { m_hooks = std::move(hooks); }

void CLanAnnouncer::StartSecondPass(const UserEntry &self) { Start(self, false, false); }

void CLanAnnouncer::Reannounce(const UserEntry &self, bool goodbyeFirst) {
    Start(self, true, goodbyeFirst);
}

void CLanAnnouncer::Stop() {
    ++m_generation;
    if (m_port)
        m_port->Interrupt();
    if (m_thread.joinable())
        m_thread.join();
    // Closed only now: the thread used it until it ended.
    m_port.reset();
    m_running = false;
}

void CLanAnnouncer::Start(const UserEntry &self, bool firstPass, bool goodbyeFirst) {
    Stop();
    m_port = m_hooks.openPort ? m_hooks.openPort(self.ip) : nullptr;
    if (!m_port)
        return; // nothing to send from: the lobby goes on without it
    m_running = true;
    m_thread = std::thread(&CLanAnnouncer::Run, this, self, firstPass, goodbyeFirst,
                           unsigned(m_generation));
}

// On the announcer's own thread; m_port and m_hooks stay as they are until it has ended.
void CLanAnnouncer::Run(UserEntry self, bool firstPass, bool goodbyeFirst, unsigned generation) {
    ISweepPort &port = *m_port;
    auto table = std::make_unique<char[][16]>(LAN_ADDRESS_COUNT);
    FillLanAddresses(table.get(), self.ip);
    const SweepPlan plan = PlanSweep(table.get(), LAN_ADDRESS_COUNT, m_hooks.interfaces());
    table.reset();
    const Packet hello = EncodeUser(PT_HELLO, self);
    // From self's own address, so peers that check sources believe it.
    const Packet bye = EncodeUser(PT_BYE, self);

    if (firstPass) {
        // What it leaves unsent at its deadline, the second pass sends first.
        CLanSweep(plan).Run(port, hello, port.Now() + m_hooks.budget,
                            goodbyeFirst ? &bye : nullptr);
        if (port.Interrupted()) {
            m_running = false;
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    emit FirstPassFinished();
            },
            Qt::QueuedConnection);
    }
    const CPacedPass paced(plan.paced);
    paced.Run(port, hello, port.Now() + m_hooks.settle, m_hooks.perSecond);
    m_running = false;
}
