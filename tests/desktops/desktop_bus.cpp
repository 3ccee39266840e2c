/*
 * Drives and inspects the desktop through blocking calls on the user's session bus. Connect opens
 * one connection, claims names on it, creates and starts a compositor session and sends a first
 * key. Input then goes to that session's object path, while the window list, overview state and
 * screenshots are asked of the shell over the same connection. A mutex serialises these calls, and
 * the destructor stops the session. The free functions work without that object, on a short-lived
 * connection for each bus call.
 */
#include "tests/desktops/desktop_bus.h"

#include <cstring>
#include <thread>

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

// Serves both as the bus name and as the interface of the object that creates sessions; kShell
// doubles in the same way.
constexpr const char* kMutter = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kMutterSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kShell = "org.gnome.Shell";
constexpr int kButtonLeft = 272;  // BTN_LEFT
// PointerTo counts back from the bottom-right corner of a screen of exactly this size; on another
// size the pointer would land elsewhere.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Owns the error that one call may fill in. sd-bus expects an unset error at the start of a call,
// so each call gets a fresh object.
class Error {
  public:
    ~Error() { sd_bus_error_free(&error_); }
    sd_bus_error* get() { return &error_; }
    // Prefers the message the other side sent; a failure without one falls back to the errno text,
    // and r = -2 is looked up as 2.
    std::string Text(const char* what, int r) const {
        return std::string(what) + ": " +
               (error_.message ? error_.message : std::strerror(r < 0 ? -r : r));
    }

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Returns null with error set on failure. The connection is the caller's own and is flushed and
// closed when the pointer goes.
SdBusPtr OpenUserBus(std::string& error) {
    sd_bus* bus = nullptr;
    if (int r = sd_bus_open_user(&bus); r < 0) {
        error = std::string("no session bus: ") + std::strerror(-r);
        return nullptr;
    }
    return SdBusPtr(bus);
}

// Reads the a{sv} of one window's properties that m is at.
int ReadWindow(sd_bus_message* m, GnomeShell::ShellWindow& window) {
    // On success m ends up just past the array, ready for the caller to leave the enclosing entry;
    // on failure it stays where reading stopped.
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    // Entering gives a positive value for an entry, 0 at the end of the array and a negative errno
    // on failure, so r tells the last two apart after the loop.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0)
            return r;
        const char* text = nullptr;
        // sd-bus writes a "b" as a whole int; a bool here would be overrun.
        int flag = 0;
        // The two names in each of these branches differ in their first letter, which then picks
        // the field: "title" by its t, otherwise "app-id". The string points into the message and
        // is copied into the field.
        if (std::strcmp(key, "title") == 0 || std::strcmp(key, "app-id") == 0) {
            if ((r = sd_bus_message_read(m, "v", "s", &text)) < 0)
                return r;
            (key[0] == 't' ? window.title : window.appId) = text;
        } else if (std::strcmp(key, "has-focus") == 0 || std::strcmp(key, "is-hidden") == 0) {
            if ((r = sd_bus_message_read(m, "v", "b", &flag)) < 0)
                return r;
            (key[0] == 'h' ? window.focused : window.hidden) = flag != 0;
        } else if (std::strcmp(key, "width") == 0 || std::strcmp(key, "height") == 0) {
            if ((r = sd_bus_message_read(m, "v", "u",
                                         key[0] == 'w' ? &window.width : &window.height)) < 0)
                return r;
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            // A property of no interest must still be stepped over, since an entry cannot be left
            // while part of it is unread.
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

std::unique_ptr<GnomeShell> GnomeShell::Connect(std::string& error) {
    SdBusPtr bus = OpenUserBus(error);
    if (!bus)
        return nullptr;
    // The shell answers its window list and screenshots only to a few names of the desktop's
    // own, among them the GTK portal backend's, which these sessions do not run.
    if (int r = sd_bus_request_name(bus.get(), "org.freedesktop.impl.portal.desktop.gtk", 0);
        r < 0) {
        error = std::string("cannot own the shell's trusted name: ") + std::strerror(-r);
        return nullptr;
    }
    // GNOME 50 gives screenshots to the media-keys daemon's name and not to that one; nothing
    // starts the daemon in these sessions. Only the screenshots need it.
    (void)sd_bus_request_name(bus.get(), "org.gnome.SettingsDaemon.MediaKeys", 0);
    Error e;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.get(), kMutter, "/org/gnome/Mutter/RemoteDesktop", kMutter,
                               "CreateSession", e.get(), &reply, "");
    // Takes over the reply, which stays null if the call failed. The path read from it points into
    // the message, so this must live until Start has been called.
    MessagePtr owned(reply);
    const char* path = nullptr;
    if (r < 0 || (r = sd_bus_message_read(reply, "o", &path)) < 0) {
        error = e.Text("CreateSession of the compositor", r);
        return nullptr;
    }
    // The constructor copies the path and takes the bus. From here on, a return without the shell
    // runs its destructor, which sends Stop and closes the connection.
    std::unique_ptr<GnomeShell> shell(new GnomeShell(std::move(bus), path));
    Error started;
    r = sd_bus_call_method(shell->bus_.get(), kMutter, path, kMutterSession, "Start", started.get(),
                           nullptr, "");
    if (r < 0) {
        error = started.Text("Start of the compositor's session", r);
        return nullptr;
    }
    // Input sent at once after the start is lost now and then.
    std::this_thread::sleep_for(2s);
    // The session's keyboard comes with its first key: a window that starts before it would
    // find no keyboard on the seat. Shift alone does nothing.
    constexpr int kKeyLeftShift = 42;
    if (!shell->Tap(kKeyLeftShift, error))
        return nullptr;
    return shell;
}

// Stop is a blocking call made before the members go, so the connection is still open for it. Its
// result is ignored, as nobody is left to tell.
GnomeShell::~GnomeShell() {
    std::lock_guard lock(mutex_);
    sd_bus_call_method(bus_.get(), kMutter, session_.c_str(), kMutterSession, "Stop", nullptr,
                       nullptr, "");
}

bool GnomeShell::Key(int code, bool pressed, std::string& error) {
    std::lock_guard lock(mutex_);
    return KeyLocked(code, pressed, error);
}

// Expects mutex_ to be held by the caller. The code is an evdev keycode, and a press needs its own
// later call to release it.
bool GnomeShell::KeyLocked(int code, bool pressed, std::string& error) {
    Error e;
    int r = sd_bus_call_method(bus_.get(), kMutter, session_.c_str(), kMutterSession,
                               "NotifyKeyboardKeycode", e.get(), nullptr, "ub",
                               static_cast<std::uint32_t>(code), static_cast<int>(pressed));
    if (r < 0)
        error = e.Text("NotifyKeyboardKeycode", r);
    return r >= 0;
}

// Holds the lock over both halves, so that no other thread's input falls between press and
// release. Key locks again on the same thread, which only a recursive mutex allows.
bool GnomeShell::Tap(int code, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!Key(code, true, error))
        return false;
    std::this_thread::sleep_for(30ms);
    return Key(code, false, error);
}

bool GnomeShell::PointerTo(int x, int y, std::string& error) {
    std::lock_guard lock(mutex_);
    // Steps are relative to where the pointer stands. The first one is larger than the screen, so
    // the pointer stops at the corner from any start and the second has a known origin.
    auto move = [&](double dx, double dy) {
        Error e;
        int r = sd_bus_call_method(bus_.get(), kMutter, session_.c_str(), kMutterSession,
                                   "NotifyPointerMotionRelative", e.get(), nullptr, "dd", dx, dy);
        if (r < 0)
            error = e.Text("NotifyPointerMotionRelative", r);
        return r >= 0;
    };
    // The bottom-right corner, far from the top-left one, which may open the overview.
    if (!move(10000.0, 10000.0))
        return false;
    std::this_thread::sleep_for(100ms);
    // The corner is at 1279, 1023, so a target of 640, 512 gives a step of -639, -511.
    if (!move(x - (kScreenWidth - 1), y - (kScreenHeight - 1)))
        return false;
    std::this_thread::sleep_for(200ms);
    return true;
}

// Clicks wherever the pointer stands, so PointerTo comes first. The pause follows both the press
// and the release, which sets two clicks in a row apart.
bool GnomeShell::ClickLeft(std::string& error) {
    std::lock_guard lock(mutex_);
    for (bool pressed : {true, false}) {
        Error e;
        int r = sd_bus_call_method(bus_.get(), kMutter, session_.c_str(), kMutterSession,
                                   "NotifyPointerButton", e.get(), nullptr, "ib", kButtonLeft,
                                   static_cast<int>(pressed));
        if (r < 0) {
            error = e.Text("NotifyPointerButton", r);
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool GnomeShell::OverviewActive(bool& active, std::string& error) {
    std::lock_guard lock(mutex_);
    Error e;
    // An int, because the property's 'b' is stored as one; active keeps its old value if the call
    // fails.
    int value = 0;
    int r = sd_bus_get_property_trivial(bus_.get(), kShell, "/org/gnome/Shell", kShell,
                                        "OverviewActive", e.get(), 'b', &value);
    if (r < 0) {
        error = e.Text("OverviewActive", r);
        return false;
    }
    active = value != 0;
    return true;
}

bool GnomeShell::Windows(std::vector<ShellWindow>& windows, std::string& error) {
    std::lock_guard lock(mutex_);
    Error e;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_.get(), kShell, "/org/gnome/Shell/Introspect",
                               "org.gnome.Shell.Introspect", "GetWindows", e.get(), &reply, "");
    MessagePtr owned(reply);
    if (r < 0) {
        error = e.Text("GetWindows", r);
        return false;
    }
    // Cleared only once the shell has answered: a failed call leaves the caller's list as it was,
    // while an answer that cannot be parsed leaves the windows read up to then.
    windows.clear();
    if ((r = sd_bus_message_enter_container(reply, 'a', "{ta{sv}}")) >= 0) {
        while ((r = sd_bus_message_enter_container(reply, 'e', "ta{sv}")) > 0) {
            std::uint64_t id = 0;
            ShellWindow window;
            // The id is not kept, but it must be read to reach the properties behind it. Any
            // failure breaks out with r negative, which the check after the loop reports.
            if ((r = sd_bus_message_read(reply, "t", &id)) < 0 ||
                (r = ReadWindow(reply, window)) < 0 ||
                (r = sd_bus_message_exit_container(reply)) < 0)
                break;
            windows.push_back(window);
        }
    }
    if (r < 0) {
        // Parsing fills in no bus error, so the text comes from the errno alone.
        error = std::string("GetWindows' answer: ") + std::strerror(-r);
        return false;
    }
    return true;
}

// The shell writes the file, not this process, so path must mean the same place to the shell.
bool GnomeShell::Screenshot(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    Error e;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_.get(), kShell, "/org/gnome/Shell/Screenshot",
                               "org.gnome.Shell.Screenshot", "Screenshot", e.get(), &reply, "bbs",
                               1, 0, path.c_str());
    MessagePtr owned(reply);
    int done = 0;
    const char* written = nullptr;
    if (r < 0 || (r = sd_bus_message_read(reply, "bs", &done, &written)) < 0 || !done) {
        error = e.Text("Screenshot", r);
        return false;
    }
    return true;
}

// A version of 0 counts as not offered.
bool PortalOffers(const char* interface) {
    return PortalVersion(interface) > 0;
}

// No bus, no portal, an unknown interface and an unreadable property all give 0, and the reason is
// dropped.
unsigned PortalVersion(const char* interface) {
    std::string error;
    SdBusPtr bus = OpenUserBus(error);
    if (!bus)
        return 0;
    std::uint32_t version = 0;
    if (sd_bus_get_property_trivial(bus.get(), "org.freedesktop.portal.Desktop",
                                    "/org/freedesktop/portal/desktop", interface, "version",
                                    nullptr, 'u', &version) < 0)
        return 0;
    return version;
}

bool SetKdeRemoteDesktopPermission(const std::string& appId, bool allow, std::string& error) {
    SdBusPtr bus = OpenUserBus(error);
    if (!bus)
        return false;
    constexpr const char* kStore = "org.freedesktop.impl.portal.PermissionStore";
    constexpr const char* kPath = "/org/freedesktop/impl/portal/PermissionStore";
    Error e;
    // The first 1 lets the store create the table if it is missing; the second is the length of
    // the string array, whose one element is "yes". DeletePermission takes the same table, id and
    // application, without the flag and the array.
    int r = allow ? sd_bus_call_method(bus.get(), kStore, kPath, kStore, "SetPermission", e.get(),
                                       nullptr, "sbssas", "kde-authorized", 1, "remote-desktop",
                                       appId.c_str(), 1, "yes")
                  : sd_bus_call_method(bus.get(), kStore, kPath, kStore, "DeletePermission",
                                       e.get(), nullptr, "sss", "kde-authorized", "remote-desktop",
                                       appId.c_str());
    // Removing what is not there is no fault.
    if (r < 0 && !allow && sd_bus_error_has_name(e.get(), "org.freedesktop.portal.Error.NotFound"))
        return true;
    if (r < 0)
        error = e.Text(allow ? "SetPermission" : "DeletePermission", r);
    return r >= 0;
}

// The application's id comes first, as the component, then the shortcut's. The reply's content is
// not looked at: true means that the call was answered without an error.
bool ForgetKdeShortcut(const std::string& appId, const std::string& id, std::string& error) {
    SdBusPtr bus = OpenUserBus(error);
    if (!bus)
        return false;
    Error e;
    const int r = sd_bus_call_method(bus.get(), "org.kde.kglobalaccel", "/kglobalaccel",
                                     "org.kde.KGlobalAccel", "unregister", e.get(), nullptr, "ss",
                                     appId.c_str(), id.c_str());
    if (r < 0)
        error = e.Text("unregister", r);
    return r >= 0;
}

}  // namespace wayland_test
