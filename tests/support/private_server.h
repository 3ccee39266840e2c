#pragma once
// A private Xvfb on a free display number, for tests that take an X server away under a
// program: killed when asked or when destroyed.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/result.h"

namespace x11test {

class PrivateServer {
  public:
    // screenArgs: further Xvfb arguments, for example {"-screen", "0", "1024x768x24"}.
    Result Start(const std::vector<std::string>& screenArgs = {});
    // Kills the server at once (SIGKILL), as a crashed server goes, and waits for it.
    Result Kill();

    const std::string& Display() const { return display_; }

    // Runs xdotool with args on this server; its first line of output in firstLine when asked.
    Result Xdotool(const std::vector<std::string>& args, std::string* firstLine = nullptr);
    // The same, with its whole output in output.
    Result XdotoolOutput(const std::vector<std::string>& args, std::string& output);

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

}  // namespace x11test
