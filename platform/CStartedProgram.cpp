#include "CStartedProgram.h"

#include "Launcher.h"

#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

CStartedProgram::~CStartedProgram()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool CStartedProgram::Start(const std::string& path)
{
    End(0);
    qint64 pid = 0;
    if (!StartHidden(path, &pid))
        return false;
    // The program runs detached, so it is nobody's child here; this is the only handle.
    m_pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    return true;
}

bool CStartedProgram::End(int waitMs)
{
    if (m_pidfd < 0)
        return true;
    ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGTERM, nullptr, 0u);
    pollfd exited{m_pidfd, POLLIN, 0};
    const bool gone = ::poll(&exited, 1, waitMs) == 1;
    ::close(m_pidfd);
    m_pidfd = -1;
    return gone;
}
