#pragma once
// A virtual pointer of the wlroots protocol (zwlr_virtual_pointer_v1), on a Wayland
// connection of its own, so that the click worker's requests never meet another thread's
// traffic. One device for the whole process: the compositor adds a pointer to the seat when
// it is made, and a device made anew for each click loses events.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct wl_display;
struct wl_registry;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace platform::wlroots {

// Whether the compositor of WAYLAND_DISPLAY offers the virtual-pointer protocol.
bool CompositorOffersVirtualPointer();

class VirtualPointer {
  public:
    // Connects and makes the device; null, with words for the user in error, when there is no
    // compositor or it does not offer the protocol.
    static std::unique_ptr<VirtualPointer> Create(std::string& error);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Presses (true) or releases button (an evdev code) where the pointer stands, as one
    // frame, and hands it to the compositor. False once the connection has failed; then the
    // device is broken for good. When the compositor stops reading, the requests wait in the
    // connection and still go out if it reads again: a release of every button still down is
    // queued after them then, so that no press goes out without its release.
    bool Button(std::uint32_t code, bool pressed);

    // Waits until the compositor has taken every request sent so far; false when it could
    // not be confirmed. A device broken by a compositor that stopped reading still hands it
    // what waits (the releases last), for as long as a flush may take.
    bool Finish();

    bool Healthy() const;

  private:
    VirtualPointer() = default;
    bool Flush();  // with the lock held

    mutable std::mutex mutex_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    bool moved_ = false;
    bool broken_ = false;
    bool stalled_ = false;          // broken because the compositor stopped reading
    std::set<std::uint32_t> down_;  // buttons pressed and not released
};

}  // namespace platform::wlroots
