#pragma once
// A session bus of a test's own, and the start and stop commands sent on it: the commands'
// tests on X11 and on the desktops start the real program on such a bus and run
// "tapwright --start" or "--stop" against it, as a desktop's keybind would.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace x11test {

// A dbus-daemon of the session type that any user may connect to (the default session bus
// takes only its own user, so a caller of another user could not even ask). It ends with the
// object.
class PrivateBus {
  public:
    static std::unique_ptr<PrivateBus> Start(std::string& error);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // DBUS_SESSION_BUS_ADDRESS=..., for a process's environment.
    std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    const std::string& Address() const { return address_; }

  private:
    PrivateBus() = default;
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// How a command ended: its exit status (-1 when it could not be run or did not end) and what
// it said on standard error.
struct Sent {
    int status = -1;
    std::string err;
};

// Runs `program argument` (with prefix before it, such as a change of user) in env added to
// the test's own, and waits up to patience for it to end.
Sent RunCommand(const std::string& program, const std::string& argument,
                const std::vector<std::string>& env, std::chrono::milliseconds patience,
                const std::vector<std::string>& prefix = {});

}  // namespace x11test
