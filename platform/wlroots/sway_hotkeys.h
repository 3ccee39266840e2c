#pragma once
// Hotkeys through sway's IPC: a key is reserved with `bindsym --no-repeat KEY nop TOKEN` (a
// binding that runs nothing and swallows the key), its presses come as binding events that
// name the token, and `unbindsym` gives it back. A key the user's configuration binds is
// refused, as a key held by another program is, and so is a key another instance of the
// program holds on the same sway.
//
// sway keeps bindings per mode and binds in the mode it is in; the program's keys belong to
// the default mode, so binding and unbinding wait while another mode is on. sway drops the
// bindings made at run time when it loads its configuration again: they are made again then.
// A connection that fails is made again at the next request, and the keys held are kept, so
// that they can still be given back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wlroots/config_bindings.h"
#include "platform/wlroots/sway_ipc.h"

namespace platform::wlroots {

class SwayHotkeys {
  public:
    // Connected to the IPC at socketPath; null when it is not sway's.
    static std::optional<SwayHotkeys> Connect(const std::string& socketPath, std::string& error);
    SwayHotkeys(SwayHotkeys&&) noexcept = default;
    SwayHotkeys& operator=(SwayHotkeys&&) noexcept = default;
    ~SwayHotkeys();

    // Reserves combo (sway's form, "F2") under key; false when the configuration binds it or
    // cannot be read in full (LeftToSwayBecause), another instance holds it, sway refused it
    // or the IPC has gone. key is any number of the caller's, unique while reserved.
    bool Bind(int key, const std::string& combo);
    // Why the last key asked for was left to sway although the configuration was not seen to
    // bind it: what of the configuration could not be read. Empty when it was read in full.
    const std::string& LeftToSwayBecause() const { return unread_; }
    // Gives the key back; false when it was not reserved.
    bool Unbind(int key);
    // Gives every key back (the program is ending), leaving sway in the mode it is in.
    void UnbindAll();

    // The descriptor to watch; it keeps its number also when the connection is made again,
    // and is never readable once the IPC has gone for good.
    int Descriptor() const { return events_.Descriptor(); }
    // The keys whose binding ran since the last call, in order; also follows sway's mode and
    // its reloads. When the IPC has gone for good, the keys are dropped (sway took its
    // bindings with it).
    std::vector<int> Pressed();

    // The token of this instance's bindings: unique per instance, also across pid namespaces.
    const std::string& InstanceToken() const { return instance_; }

  private:
    // A key held by the program: whether sway has its binding now, and the hold on the key
    // among instances (a name of the key on this sway that only one process can take).
    struct Held {
        std::string combo;
        bool inSway = false;
        int claim = -1;
        bool leftToConfiguration = false;  // the configuration bound it after a reload
    };

    SwayHotkeys(std::string path, SwayIpc commands, SwayIpc events);
    std::string TokenFor(int key) const;
    // The command connection, made again when it failed; null when sway cannot be reached.
    SwayIpc* Commands();
    // A request, or a command line, sent once more on a fresh connection when the one it went
    // on had been closed by sway's side.
    std::optional<JsonValue> Ask(std::uint32_t type);
    bool Run(const std::string& command, std::string& error);
    // The events' connection made again under its number; false when sway cannot be reached.
    bool Resubscribe();
    // sway's mode now; nothing when it did not say.
    std::optional<std::string> Mode();
    // What sway's configuration says of combo: free, bound, or not read in full (the reason
    // in unread; also where sway did not give it).
    ConfigReading ReadConfiguration(const std::string& combo);
    // Binds the held key in sway (default mode only); false when sway refused or is gone.
    bool BindInSway(int key, Held& held);
    // Binds what waits for the default mode and unbinds what was given back meanwhile.
    void CatchUp();
    // After sway loaded its configuration (or may have): every held key is bound again.
    void BindAllAgain();
    void ReleaseClaim(int& claim);

    std::string path_;
    std::string instance_;
    SwayIpc commands_;
    SwayIpc events_;
    std::map<int, Held> held_;
    // Given back while sway was in another mode: combo -> claim, unbound on the way back.
    std::map<std::string, int> toUnbind_;
    std::string mode_ = "default";
    std::string unread_;
};

// The command of a binding for token: `nop` with the token, which names this process.
std::string NopCommandFor(const std::string& token);

}  // namespace platform::wlroots
