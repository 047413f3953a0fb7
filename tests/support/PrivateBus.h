#pragma once
// A D-Bus daemon of the test's own, never the desktop's, and one that starts no service by
// itself. Ended with the object.

#include <QProcess>
#include <QString>
#include <QTemporaryFile>

class PrivateBus {
public:
    // A session bus where anybody may own any name, send anywhere and listen in.
    bool StartSession();
    // A bus configured by the file.
    bool Start(const QString& configFile);
    ~PrivateBus();

    // Empty until started.
    const QString& Address() const { return m_address; }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QString m_address;
};
