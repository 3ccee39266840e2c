#pragma once
// A session of the desktop portal's RemoteDesktop interface: input devices the desktop lets
// this process drive. Its bus connection is its own, so that the click worker's calls never
// meet the main thread's hotkey traffic; the calls are serialised by a lock, since sd-bus
// connections are not thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/wayland/portal_bus.h"

namespace platform::wayland {

// Evdev codes (linux/input-event-codes.h) of the buttons and keys.
inline constexpr int kButtonLeft = 272;
inline constexpr int kButtonRight = 273;
inline constexpr int kButtonMiddle = 274;

class RemoteDesktop {
  public:
    // Device types of SelectDevices.
    static constexpr std::uint32_t kKeyboard = 1;
    static constexpr std::uint32_t kPointer = 2;

    // Creates a session for the devices, selects them and starts it (a desktop may ask the
    // user now). Null, with words for the user in error, when the desktop has no such
    // portal, the user refused, or the devices were not granted.
    static std::unique_ptr<RemoteDesktop> Start(std::uint32_t devices, std::string& error);
    // Closes the session.
    ~RemoteDesktop();
    RemoteDesktop(const RemoteDesktop&) = delete;
    RemoteDesktop& operator=(const RemoteDesktop&) = delete;

    // Presses (true) or releases a button at the pointer's position, or a key of the
    // keyboard; returns once the portal has taken it. False when the portal refused it or
    // has gone; then the session is broken for good.
    bool PointerButton(int code, bool pressed);
    bool KeyboardKeycode(int code, bool pressed);

    // False once a call has failed.
    bool Healthy() const;

  private:
    RemoteDesktop(std::unique_ptr<PortalBus> bus, std::string session)
        : bus_(std::move(bus)), session_(std::move(session)) {}
    bool Notify(const char* method, int code, bool pressed);

    mutable std::mutex mutex_;
    std::unique_ptr<PortalBus> bus_;
    std::string session_;  // the session's object path
    bool broken_ = false;
};

}  // namespace platform::wayland
