#pragma once
// What the desktop portal has bound for the programs on the session bus, read as a bus monitor
// sees it: each GlobalShortcuts.BindShortcuts call, the answer to its request, and each close of
// a shortcuts session. Nothing is sent to the portal. A test presses a program's key only once
// the desktop has bound it: a key pressed before reaches the focused window instead.

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/desktops/desktop_bus.h"

namespace wayland_test {

class ShortcutBinds {
  public:
    // Watches the session bus from now on; null (and error) when it cannot.
    static std::unique_ptr<ShortcutBinds> Watch(std::string& error);
    ~ShortcutBinds();
    ShortcutBinds(const ShortcutBinds&) = delete;
    ShortcutBinds& operator=(const ShortcutBinds&) = delete;

    // Waits until the shortcut id's last bind has been answered with success and its session
    // has not been closed since; false when that does not come within patience.
    bool WaitUntilBound(const std::string& id, std::chrono::milliseconds patience);

  private:
    struct Bind {
        std::string session;
        std::vector<std::string> ids;
    };

    ShortcutBinds(SdBusPtr bus, std::string portal)
        : bus_(std::move(bus)), portal_(std::move(portal)) {}
    void Read();
    void Take(sd_bus_message* m);

    SdBusPtr bus_;              // outlives the reader, which is joined first
    const std::string portal_;  // the portal's unique name
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::map<std::string, Bind> asked_;         // request path -> the bind it answers
    std::map<std::string, std::string> bound_;  // shortcut id -> session it is bound in
};

}  // namespace wayland_test
