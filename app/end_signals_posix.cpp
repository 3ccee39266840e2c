/*
 * Carries a signal from its handler to the event loop over a pipe: the handler writes to
 * gWriteEnd, the notifier on the reading end wakes, empties the pipe and calls the given function.
 * The handlers go in last and come out first, so they find the pipe open whenever they run.
 * gWriteEnd is shared by the whole process, so only one object may live at a time.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "app/end_signals.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler; -1 while no hook is set.
volatile sig_atomic_t gWriteEnd = -1;

extern "C" void OnEndSignal(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = gWriteEnd;
    if (fd >= 0) {
        const char byte = 1;
        (void)!write(fd, &byte, 1);  // a full pipe already says it
    }
    errno = saved;
}

}  // namespace

struct TEndSignals::State {
    int readEnd = -1;
    int writeEnd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction before[std::size(kSignals)] = {};
};

TEndSignals::TEndSignals(std::function<void()> end) : state_(std::make_unique<State>()) {
    int ends[2];
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the reading loop
    // stops once the pipe is empty.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("tapwright: no pipe for the end signals");
        return;
    }
    state_->readEnd = ends[0];
    state_->writeEnd = ends[1];
    state_->notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    const int readEnd = ends[0];
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated,
                     [readEnd, end = std::move(end)] {
                         char bytes[64];
                         // Signals that came together end in one call: three waiting bytes are
                         // read at once, the next read returns -1, and end runs once.
                         while (read(readEnd, bytes, sizeof bytes) > 0) {
                         }
                         end();
                     });
    gWriteEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &state_->before[i]);
}

TEndSignals::~TEndSignals() {
    // Still -1 if the pipe failed, and then no handler was replaced.
    if (state_->writeEnd < 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &state_->before[i], nullptr);
    gWriteEnd = -1;
    // The notifier must go before the descriptor it watches is closed.
    state_->notifier.reset();
    close(state_->readEnd);
    close(state_->writeEnd);
}
