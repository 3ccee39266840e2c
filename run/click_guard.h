#pragma once
// Keeps the end of the process from falling between a press and its release.

#include <mutex>

// Held by the worker for each press-and-release pair.
std::mutex& ClickGuard();

// Ends the process at once with exitCode, after any click in progress has been released.
// A running worker is not stopped or waited for: it ends with the process, and the run
// state it reads is never released under it.
[[noreturn]] void EndProgram(int exitCode);
