#pragma once
// Hotkeys through sway's IPC: a key is reserved with `bindsym --no-repeat KEY nop TOKEN` (a
// binding that runs nothing and swallows the key), its presses come as binding events that
// name the token, and `unbindsym` gives it back. A key the user's configuration binds is
// refused, as a key held by another program is.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wlroots/sway_ipc.h"

namespace platform::wlroots {

class SwayHotkeys {
  public:
    // Connected to the IPC at socketPath; null when it is not sway's.
    static std::optional<SwayHotkeys> Connect(const std::string& socketPath, std::string& error);

    // Reserves combo (sway's form, "F2") under key; false when the configuration binds it,
    // sway refused it or the IPC has gone. key is any number of the caller's, unique while
    // reserved.
    bool Bind(int key, const std::string& combo);
    // Gives the key back; false when it was not reserved.
    bool Unbind(int key);
    // Gives every key back (the program is ending).
    void UnbindAll();

    // The descriptor to watch; -1 once the IPC has gone.
    int Descriptor() const { return events_.Descriptor(); }
    // The keys whose binding ran since the last call, in order. When the IPC has gone, the
    // keys are dropped (sway took its bindings with it).
    std::vector<int> Pressed();

  private:
    SwayHotkeys(SwayIpc commands, SwayIpc events)
        : commands_(std::move(commands)), events_(std::move(events)) {}
    std::string TokenFor(int key) const;

    SwayIpc commands_;
    SwayIpc events_;
    std::map<int, std::string> bound_;  // key -> combo
};

// The command of a binding for token: `nop` with the token, which names this process.
std::string NopCommandFor(const std::string& token);

}  // namespace platform::wlroots
