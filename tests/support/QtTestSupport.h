#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>

namespace hv::testing {

// The QCoreApplication of a test program that has no main of its own; made on first use and kept for
// the rest of the program.
inline QCoreApplication& testApplication() {
    // A widget test program made its QApplication in main(); a second application would replace it.
    if (auto* existing = QCoreApplication::instance())
        return *existing;
    static int argc = 1;
    static char name[] = "halvern-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Spins the event loop until `done()` holds; the bound only stops a hung test.
template <typename Done>
bool spinUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < bound.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace hv::testing
