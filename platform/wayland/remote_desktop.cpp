/*
 * Drives input devices through the desktop portal in two phases. Start opens a bus, checks that
 * the portal offers the interface, then makes three requests in a fixed order, each building on
 * the session path the first one returned; a failed step yields null and a message for the user.
 * After that, button and key events both go through Notify as blocking calls. The mutex guards the
 * bus and broken_, which the first failed call sets and nothing here clears, so a new session is
 * needed afterwards.
 */
#include "platform/wayland/remote_desktop.h"

#include <cstdio>

namespace platform::wayland {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";

// Answers without the user come at once; a consent dialog waits for the user.
constexpr auto kQuickAnswer = 10s;
// Only the Start request waits this long; session creation and device selection use the short
// limit.
constexpr auto kUserAnswer = 5min;

// Appends an a{sv} holding handle_token and, when types is nonzero, types.
int AppendOptions(sd_bus_message* m, const std::string& token, std::uint32_t types = 0,
                  const char* sessionToken = nullptr) {
    // After the first negative result the remaining steps are skipped, and that errno is what the
    // caller gets.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
    if (r >= 0 && sessionToken)
        r = sd_bus_message_append(m, "{sv}", "session_handle_token", "s", sessionToken);
    if (r >= 0 && types)
        r = sd_bus_message_append(m, "{sv}", "types", "u", types);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// Words for the user, by how the request ended: no answer gives the step and the bus error, code 1
// the user's own refusal, and any other code only the step.
std::string Refusal(const PortalOutcome& outcome, const char* step) {
    if (!outcome.answered)
        return std::string("the desktop's remote-control service failed (") + step + ": " +
               outcome.error + ")";
    if (outcome.code == 1)
        return "remote control of the mouse was not allowed";
    return std::string("the desktop refused remote control of the mouse (") + step + ")";
}

}  // namespace

std::unique_ptr<RemoteDesktop> RemoteDesktop::Start(std::uint32_t devices, std::string& error) {
    std::unique_ptr<PortalBus> bus = PortalBus::Open(error);
    if (!bus)
        return nullptr;
    if (!bus->HasInterface(kInterface)) {
        error = "this desktop offers no remote control of the mouse (no RemoteDesktop portal)";
        return nullptr;
    }
    // The session's token is separate from the handle_token that Request passes to the callback
    // for each request.
    const std::string sessionToken = bus->NewToken("tapwright_input");
    PortalOutcome created = bus->Request(
        kInterface, "CreateSession",
        [&](sd_bus_message* m, const std::string& token) {
            return AppendOptions(m, token, 0, sessionToken.c_str());
        },
        kQuickAnswer);
    std::string session;
    // The results are read only after an answer with code 0; a success without a session_handle
    // also ends here.
    if (!created.answered || created.code != 0 ||
        !ReadStringResult(created.results.get(), "session_handle", session)) {
        error = Refusal(created, "CreateSession");
        return nullptr;
    }
    // From here the session closes with the object if a later step fails.
    std::unique_ptr<RemoteDesktop> desktop(new RemoteDesktop(std::move(bus), session));
    // bus was moved from above and is null now, so the later requests go through the object's own
    // connection.
    PortalBus& b = *desktop->bus_;

    const PortalOutcome selected = b.Request(
        kInterface, "SelectDevices",
        [&](sd_bus_message* m, const std::string& token) {
            // The session path must precede the options, because arguments are appended in the
            // order of the method's signature.
            const int r = sd_bus_message_append(m, "o", session.c_str());
            return r < 0 ? r : AppendOptions(m, token, devices);
        },
        kQuickAnswer);
    if (!selected.answered || selected.code != 0) {
        error = Refusal(selected, "SelectDevices");
        return nullptr;
    }
    PortalOutcome started = b.Request(
        kInterface, "Start",
        [&](sd_bus_message* m, const std::string& token) {
            const int r = sd_bus_message_append(m, "os", session.c_str(), "");
            return r < 0 ? r : AppendOptions(m, token);
        },
        kUserAnswer);
    std::uint32_t granted = 0;
    if (!started.answered || started.code != 0) {
        error = Refusal(started, "Start");
        return nullptr;
    }
    // Every requested bit must be granted: asking for 3 (keyboard and pointer) and getting 2
    // fails, while asking for 2 and getting 3 passes. An answer without a devices value is
    // accepted.
    if (ReadUintResult(started.results.get(), "devices", granted) &&
        (granted & devices) != devices) {
        error = "the desktop did not grant control of the mouse";
        return nullptr;
    }
    return desktop;
}

RemoteDesktop::~RemoteDesktop() {
    // Waits for a Notify in progress on another thread to finish with the bus.
    std::lock_guard lock(mutex_);
    if (broken_)
        return;
    BusError error;
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(bus_->get(), kPortalService, session_.c_str(),
                       "org.freedesktop.portal.Session", "Close", error.get(), &reply, "");
    sd_bus_message_unref(reply);
}

bool RemoteDesktop::Notify(const char* method, int code, bool pressed) {
    std::lock_guard lock(mutex_);
    if (broken_)
        return false;
    BusError error;
    sd_bus_message* reply = nullptr;
    // The 0 after the session path is the entry count of the a{sv}, so the options are empty and
    // the next argument is already the code. The lock is held until the portal replies, so Healthy
    // can block that long too.
    const int r = sd_bus_call_method(bus_->get(), kPortalService, kPortalPath, kInterface, method,
                                     error.get(), &reply, "oa{sv}iu", session_.c_str(), 0,
                                     static_cast<std::int32_t>(code), pressed ? 1U : 0U);
    sd_bus_message_unref(reply);
    if (r < 0) {
        // Later calls return false without touching the bus, the message below is printed once,
        // and the destructor sends no Close.
        broken_ = true;
        std::fprintf(stderr, "tapwright: the desktop stopped taking injected input (%s)\n",
                     error.Text(r).c_str());
        return false;
    }
    return true;
}

bool RemoteDesktop::PointerButton(int code, bool pressed) {
    return Notify("NotifyPointerButton", code, pressed);
}

bool RemoteDesktop::KeyboardKeycode(int code, bool pressed) {
    return Notify("NotifyKeyboardKeycode", code, pressed);
}

bool RemoteDesktop::Healthy() const {
    std::lock_guard lock(mutex_);
    return !broken_;
}

}  // namespace platform::wayland
