#pragma once
// The tests' own hand on the desktop through its session bus, beside the program: GNOME's
// compositor input and window list, and the portal's permission store. None of this goes
// through the portal front end, so it asks nobody.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wayland_test {

struct SdBusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using SdBusPtr = std::unique_ptr<sd_bus, SdBusDeleter>;

// Keys and the pointer of GNOME's compositor, through its own remote-desktop interface
// (org.gnome.Mutter.RemoteDesktop, which the portal's backend uses underneath), and the
// shell's window list and screenshots. One session for the object's life: input sent at once
// after a session starts may be lost, so it is made once. Its calls may come from several
// threads.
class GnomeShell {
  public:
    struct ShellWindow {
        std::string title;
        std::string appId;
        bool focused = false;
        bool hidden = false;  // not shown (yet)
        unsigned width = 0;   // of its frame
        unsigned height = 0;  // of its frame
    };

    static std::unique_ptr<GnomeShell> Connect(std::string& error);
    ~GnomeShell();
    GnomeShell(const GnomeShell&) = delete;
    GnomeShell& operator=(const GnomeShell&) = delete;

    bool Key(int code, bool pressed, std::string& error);
    // Presses and releases.
    bool Tap(int code, std::string& error);
    // Moves the pointer to x, y of the screen (the bottom-right corner first, then by the
    // difference: the interface moves only relatively without a screen-cast stream).
    bool PointerTo(int x, int y, std::string& error);
    bool ClickLeft(std::string& error);
    bool OverviewActive(bool& active, std::string& error);
    bool Windows(std::vector<ShellWindow>& windows, std::string& error);
    bool Screenshot(const std::string& path, std::string& error);

  private:
    GnomeShell(SdBusPtr bus, std::string session)
        : bus_(std::move(bus)), session_(std::move(session)) {}

    bool KeyLocked(int code, bool pressed, std::string& error);

    std::recursive_mutex mutex_;  // sd-bus connections are not thread-safe
    SdBusPtr bus_;
    std::string session_;
};

// Whether the desktop portal offers interface (its version can be read).
bool PortalOffers(const char* interface);
// The version of interface on the desktop portal; 0 when it is not offered.
unsigned PortalVersion(const char* interface);

// Plasma: forgets the shortcut id that KDE keeps for the application (its component in
// kglobalaccel), as for a program that never bound it; the portal asks again at its next bind.
bool ForgetKdeShortcut(const std::string& appId, const std::string& id, std::string& error);

// Sets (allow) or removes the portal permission store's remote-desktop entry for appId in
// KDE's table: with it, KDE Plasma 6 starts a RemoteDesktop session without a dialog.
bool SetKdeRemoteDesktopPermission(const std::string& appId, bool allow, std::string& error);

}  // namespace wayland_test
