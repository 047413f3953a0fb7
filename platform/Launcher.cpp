/*
 * Checks that the path names an executable file, then starts it as a detached process with no
 * arguments.
 */
#include "Launcher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

bool StartHidden(const std::string& path, qint64* pid)
{
    if (path.empty())
        return false;
    const QFileInfo program(QFile::decodeName(path.c_str()));
    if (!program.isFile() || !program.isExecutable())
        return false;
    QProcess process;
    process.setProgram(program.absoluteFilePath());
    process.setArguments({});
    process.setWorkingDirectory(program.absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Started detached, the program outlives the local QProcess; startDetached fills pid on
    // success.
    return process.startDetached(pid);
}
