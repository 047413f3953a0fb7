/*
 * Runs a dbus-daemon of its own in the foreground, from a config file written here or one given,
 * and takes the bus address it prints as its first output line.
 */
#include "PrivateBus.h"

bool PrivateBus::StartSession()
{
    if (!m_config.open())
        return false;
    m_config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                   "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>");
    // Flushed so the daemon, opening the file by name, reads all of it.
    m_config.flush();
    return Start(m_config.fileName());
}

bool PrivateBus::Start(const QString& configFile)
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--config-file=") + configFile});
    if (!m_daemon.waitForReadyRead(20000))
        return false;
    m_address = QString::fromLocal8Bit(m_daemon.readLine().trimmed());
    return !m_address.isEmpty();
}

PrivateBus::~PrivateBus()
{
    m_daemon.terminate();
    // Asks it to end first; after 5 s it is killed.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}
