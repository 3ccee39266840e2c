#pragma once
// Running helper programs such as xdotool from a test and waiting for them.

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/result.h"

namespace x11test {

// Runs argv[0] (looked up in PATH) with the rest as its arguments, with this process's
// environment, and waits for it. Ok when it exited with status 0; a program still running
// after timeout is killed and reported.
Result RunProgram(const std::vector<std::string>& argv,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// xdotool with args, e.g. {"key", "F2"} or {"keydown", "F2"}.
Result RunXdotool(const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace x11test
