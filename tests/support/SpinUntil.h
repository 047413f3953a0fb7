#pragma once
// Runs the event loop until done() holds, or the limit passes (false then).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

template <class F> bool SpinUntil(F done, int limitMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
