// button-recorder: prints every mouse-button press and release the X server handles, one line
// each: "<steady-clock ns> <server ms> <button> press|release". With --keys, key presses too:
// "<steady-clock ns> <server ms> <key code> key". Reports "ready" on standard error once it
// records. Ends on SIGTERM, SIGINT or SIGHUP, or after --count N events.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/support/button_recorder.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: button-recorder [--keys] [--count N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long count = -1;  // no limit
    bool keys = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keys") == 0) {
            keys = true;
        } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            count = std::strtol(argv[++i], &end, 10);
            if (errno || *end || count < 1)
                return Usage();
        } else {
            return Usage();
        }
    }

    // Blocked before the reading thread starts, so that only sigtimedwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    std::unique_ptr<x11test::ButtonRecorder> recorder = x11test::ButtonRecorder::Start(error, keys);
    if (!recorder) {
        std::fprintf(stderr, "button-recorder: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);

    std::size_t printed = 0;
    const timespec noWait{0, 0};
    for (;;) {
        recorder->WaitFor(printed + 1, std::chrono::milliseconds(20));
        const std::vector<x11test::ButtonEvent> events = recorder->Events();
        for (; printed < events.size(); ++printed) {
            const x11test::ButtonEvent& e = events[printed];
            std::printf("%lld %u %u %s\n", static_cast<long long>(e.monotonicNs), e.serverMs,
                        e.button,
                        e.keyPress ? "key"
                        : e.press  ? "press"
                                   : "release");
            if (count > 0 && printed + 1 >= static_cast<std::size_t>(count)) {
                std::fflush(stdout);
                return 0;
            }
        }
        std::fflush(stdout);
        if (const std::string failure = recorder->Error(); !failure.empty()) {
            std::fprintf(stderr, "button-recorder: %s\n", failure.c_str());
            return 1;
        }
        if (sigtimedwait(&stopSignals, nullptr, &noWait) > 0)
            return 0;
    }
}
