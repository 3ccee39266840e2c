#include "run/click_guard.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

std::mutex& ClickGuard() {
    static auto* guard = new std::mutex;  // never destroyed: the worker may outlive main
    return *guard;
}

void EndProgram(int exitCode) {
    ClickGuard().lock();  // kept: no click starts after this
    // The last release may still wait unread in the connection to the window system, which
    // would drop it once the process has gone.
    (void)platform::FinishInjectedInput();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
