/*
 * Follows which shortcut ids the desktop portal has bound, by listening to the session bus as a
 * monitor. A reader thread takes in the messages: a BindShortcuts call is kept under the path its
 * answer will come from, a successful answer moves its ids to the bound ones, and the close of a
 * session drops that session's ids. Tests wait for an id on a condition variable; one mutex guards
 * the bookkeeping and the stop flag. Watching must begin before the bind in question, since
 * earlier ones are not looked up.
 */
#include "tests/desktops/shortcut_binds.h"

#include <cstdlib>
#include <cstring>

namespace wayland_test {
namespace {

constexpr const char* kRequestRoot = "/org/freedesktop/portal/desktop/request/";

// The part of a request's path the portal makes of its caller's unique name.
std::string SenderPart(const char* sender) {
    // The portal drops the leading colon and turns dots into underscores: ":1.42" becomes "1_42".
    // A null sender, or one without the colon, gives an empty part.
    std::string part = sender && *sender == ':' ? sender + 1 : "";
    for (char& c : part)
        c = c == '.' ? '_' : c;
    return part;
}

// Reads the handle_token of the a{sv} options m is at.
int ReadHandleToken(sd_bus_message* m, std::string& token) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    // Entering gives a positive number for an entry, 0 at the end of the array and a negative
    // error, so the loop ends with r telling which of the last two it was.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0)
            return r;
        const char* value = nullptr;
        // An entry must be read to its end before its container can be left, so the values of
        // other keys are skipped. With no handle_token at all, token stays as the caller passed
        // it.
        if (std::strcmp(key, "handle_token") == 0)
            r = sd_bus_message_read(m, "v", "s", &value);
        else
            r = sd_bus_message_skip(m, "v");
        if (r < 0)
            return r;
        if (value)
            token = value;
        r = sd_bus_message_exit_container(m);
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

// Reads the ids of the a(sa{sv}) shortcuts m is at.
int ReadIds(sd_bus_message* m, std::vector<std::string>& ids) {
    int r = sd_bus_message_enter_container(m, 'a', "(sa{sv})");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
        const char* id = nullptr;
        if ((r = sd_bus_message_read(m, "s", &id)) < 0 || (r = sd_bus_message_skip(m, "a{sv}")) < 0)
            return r;
        // The id points into the message, so it is copied to outlive it.
        ids.emplace_back(id);
        r = sd_bus_message_exit_container(m);
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
  public:
    ~BusError() { sd_bus_error_free(&error_); }
    sd_bus_error* get() { return &error_; }
    const char* Message() const { return error_.message; }

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// The unique name that owns the portal's name now; empty when none does.
std::string PortalOwner() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return {};
    SdBusPtr bus(raw);
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", nullptr, &reply, "s",
                           "org.freedesktop.portal.Desktop") < 0)
        return {};
    MessagePtr owned(reply);
    const char* owner = nullptr;
    return sd_bus_message_read(reply, "s", &owner) >= 0 && owner ? owner : "";
}

// A connection to the session bus that has become a monitor of the portal's shortcut binds,
// their answers and the closes of sessions.
SdBusPtr OpenMonitor(std::string& error) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        error = "no session bus";
        return nullptr;
    }
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    // Owned from here on, so that every failure below also frees the connection.
    SdBusPtr bus(r >= 0 ? raw : nullptr);
    // A monitor only listens: sd-bus must not answer the calls it sees.
    if (r >= 0 && (r = sd_bus_set_address(bus.get(), address)) >= 0 &&
        (r = sd_bus_set_bus_client(bus.get(), 1)) >= 0 &&
        (r = sd_bus_set_monitor(bus.get(), 1)) >= 0)
        r = sd_bus_start(bus.get());
    sd_bus_message* rawCall = nullptr;
    // From here each step runs only while r is not negative; the first error thus stays in r until
    // the one check at the end.
    if (r >= 0)
        r = sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.DBus",
                                           "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    MessagePtr call(r >= 0 ? rawCall : nullptr);
    // Three match rules as the string array, then the flags, which are 0.
    if (r >= 0)
        r = sd_bus_message_append(
            call.get(), "asu", 3,
            "type='method_call',interface='org.freedesktop.portal.GlobalShortcuts',"
            "member='BindShortcuts'",
            "type='method_call',interface='org.freedesktop.portal.Session',member='Close'",
            "type='signal',interface='org.freedesktop.portal.Request',member='Response'", 0u);
    BusError e;
    // Waits up to five seconds (the timeout is in microseconds) for the bus to agree, so binds
    // asked for after Watch returns are seen.
    if (r >= 0)
        r = sd_bus_call(bus.get(), call.get(), 5'000'000, e.get(), nullptr);
    if (r < 0) {
        error = std::string("cannot watch the session bus: ") +
                (e.Message() ? e.Message() : std::strerror(-r));
        return nullptr;
    }
    return bus;
}

}  // namespace

std::unique_ptr<ShortcutBinds> ShortcutBinds::Watch(std::string& error) {
    // Answers count only from the portal itself: its unique name now, asked on a bus of the
    // test's own (a monitor may send nothing).
    std::string portal = PortalOwner();
    if (portal.empty()) {
        error = "no desktop portal on the session bus";
        return nullptr;
    }
    SdBusPtr bus = OpenMonitor(error);
    if (!bus)
        return nullptr;
    std::unique_ptr<ShortcutBinds> binds(new ShortcutBinds(std::move(bus), std::move(portal)));
    // The thread keeps the plain pointer: the object stays where it is on the heap when the
    // unique_ptr moves to the caller, and the destructor joins the thread before the members go.
    binds->reader_ = std::thread([raw = binds.get()] { raw->Read(); });
    return binds;
}

ShortcutBinds::~ShortcutBinds() {
    {
        // The lock is let go before the join: Read needs the mutex to see stop_, and holding it
        // here would hang both threads.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    reader_.join();
}

bool ShortcutBinds::WaitUntilBound(const std::string& id, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    // The condition is checked before any waiting, so an id bound earlier returns true at once.
    // False means that patience ran out.
    return changed_.wait_for(lock, patience, [&] { return bound_.count(id) != 0; });
}

void ShortcutBinds::Read() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        sd_bus_message* raw = nullptr;
        // Handles one step at a time. A positive result may come without a message, and more may
        // be queued, so the loop waits only at 0.
        const int r = sd_bus_process(bus_.get(), &raw);
        if (MessagePtr m(raw); m)
            Take(m.get());
        if (r < 0)
            return;  // the bus went away: nothing more will be bound
        if (r == 0)
            sd_bus_wait(bus_.get(), 100'000);  // wakes now and then to see stop_
    }
}

void ShortcutBinds::Take(sd_bus_message* m) {
    std::lock_guard lock(mutex_);
    if (sd_bus_message_is_method_call(m, "org.freedesktop.portal.GlobalShortcuts",
                                      "BindShortcuts")) {
        const char* session = nullptr;
        Bind bind;
        std::string token;
        // Read in the order of the call's arguments: session, shortcuts, parent window, options.
        // Without a token the answer's path can't be worked out, so the call is passed over.
        if (sd_bus_message_read(m, "o", &session) < 0 || ReadIds(m, bind.ids) < 0 ||
            sd_bus_message_skip(m, "s") < 0 || ReadHandleToken(m, token) < 0 || token.empty())
            return;
        bind.session = session;
        // Sender ":1.42" with token "t7" gives ".../request/1_42/t7", the path the Response signal
        // will carry.
        asked_[kRequestRoot + SenderPart(sd_bus_message_get_sender(m)) + "/" + token] =
            std::move(bind);
    } else if (sd_bus_message_is_method_call(m, "org.freedesktop.portal.Session", "Close")) {
        const char* path = sd_bus_message_get_path(m);
        // An id bound again in a newer session already points to that one, so the close of the
        // older session leaves it bound.
        for (auto it = bound_.begin(); path && it != bound_.end();)
            it = it->second == path ? bound_.erase(it) : std::next(it);
    } else if (sd_bus_message_is_signal(m, "org.freedesktop.portal.Request", "Response")) {
        const char* path = sd_bus_message_get_path(m);
        const auto asked = path ? asked_.find(path) : asked_.end();
        std::uint32_t code = 1;
        const char* sender = sd_bus_message_get_sender(m);
        // The monitor sees the answers to every portal request, so those that match no remembered
        // bind are ignored here.
        if (asked == asked_.end() || !sender || portal_ != sender ||
            sd_bus_message_read(m, "u", &code) < 0)
            return;
        // Code 0 is success. With any other, such as a dialog the user cancelled, the request is
        // forgotten and the bound ids stay as they were.
        if (code == 0) {
            for (const std::string& id : asked->second.ids)
                bound_[id] = asked->second.session;
            changed_.notify_all();
        }
        asked_.erase(asked);
    }
}

}  // namespace wayland_test
