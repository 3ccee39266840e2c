#include "run/click_guard.h"

#include <cstdio>
#include <cstdlib>

std::mutex& ClickGuard() {
    static auto* guard = new std::mutex;  // never destroyed: the worker may outlive main
    return *guard;
}

void EndProgram(int exitCode) {
    ClickGuard().lock();  // kept: no click starts after this
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
