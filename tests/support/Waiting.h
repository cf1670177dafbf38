// Letting the event loop run in tests: until something has happened, or for a while.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace ostrelle::test {

// Processes events until `done` holds; false when it did not within the time, which the caller must check.
[[nodiscard]] inline bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Processes events for the given time.
inline void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace ostrelle::test
