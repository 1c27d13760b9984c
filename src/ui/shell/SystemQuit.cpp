/*
 * Turns SIGTERM, SIGINT and SIGHUP into `requested` signals on the thread that made the
 * SystemQuit. The handler writes the signal's number as one byte into a pipe, and a socket
 * notifier on the pipe's read end wakes the event loop. The loop then reads every byte waiting and
 * emits once per byte. The destructor puts the default handlers back.
 */
#include "ui/shell/SystemQuit.h"

#include "common/Log.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace hv::ui {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

// Only write is called here, and errno is restored, so the interrupted code finds errno as it left
// it. With the write end non-blocking, a full pipe drops the byte rather than hanging the handler.
extern "C" void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

QString nameOf(int number) {
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

} // namespace

SystemQuit::SystemQuit(QObject* parent) : QObject(parent) {
    // The pipe is process-wide: a later SystemQuit finds it made and reuses it.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        logWarning("[SystemQuit] -> no pipe for signals; SIGTERM ends the process without its teardown");
    } else {
        notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            unsigned char byte = 0;
            // The read end is non-blocking, so the loop stops once the pipe is empty; two signals
            // between wakes give two emits.
            while (::read(pipeEnds[0], &byte, 1) == 1) {
                logInfo("[SystemQuit] -> " + nameOf(byte).toStdString() + " received");
                emit requested(nameOf(byte));
            }
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART: calls the signal interrupts resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        for (int number : kSignals)
            ::sigaction(number, &action, nullptr);
    }
}

SystemQuit::~SystemQuit() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

} // namespace hv::ui
