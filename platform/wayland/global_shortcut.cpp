/*
 * Binds one key by a fixed chain of blocking portal requests on the caller's bus: create a
 * session, list what it holds, and bind only when the key is not listed yet. The session handle
 * from the first answer names the session in the later calls, so the steps cannot be reordered.
 * The same shortcut array goes into the first and the last request, and one reader checks the
 * answers for the key. The object exists as soon as the session does, so a later failure closes
 * the session through the destructor.
 */
#include "platform/wayland/global_shortcut.h"

#include <cstring>

namespace platform::wayland {
namespace {

using namespace std::chrono_literals;

// Binding may show the desktop's shortcut confirmation.
constexpr auto kBindAnswer = 2min;
// For the two requests before the binding. Each request counts its own patience, so Bind can wait
// 10 s + 10 s + 2 min for the portal's answers.
constexpr auto kQuickAnswer = 10s;

// The a(sa{sv}) of one shortcut with its description and preferred trigger.
int AppendShortcuts(sd_bus_message* m, const std::string& id, const std::string& description,
                    const std::string& trigger) {
    // A negative result skips every later step and is returned, so the caller tests only once. The
    // containers close in the reverse order of opening.
    int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'r', "sa{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", id.c_str());
    // The 2 counts the dictionary entries that follow, each a key, a type and a value; another
    // property needs a 3 here.
    if (r >= 0)
        r = sd_bus_message_append(m, "a{sv}", 2, "description", "s", description.c_str(),
                                  "preferred_trigger", "s", trigger.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// Whether the a{sv} of results at m lists the shortcut wanted under "shortcuts".
bool ListsShortcut(sd_bus_message* m, const std::string& wanted) {
    // Reading moves the message's cursor, so a message can be checked once unless it is rewound. A
    // null message lists nothing.
    if (!m || sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
        return false;
    bool listed = false;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0)
            return false;
        // The key is already read, so the cursor stands at the variant. An entry with another name
        // or another type is skipped whole, because a container can be left only when all of it
        // has been read.
        if (std::strcmp(name, "shortcuts") != 0 ||
            sd_bus_message_enter_container(m, 'v', "a(sa{sv})") < 0) {
            if (sd_bus_message_skip(m, "v") < 0)
                return false;
            sd_bus_message_exit_container(m);
            continue;
        }
        if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") < 0)
            return false;
        while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
            const char* id = nullptr;
            if (sd_bus_message_read(m, "s", &id) < 0 || sd_bus_message_skip(m, "a{sv}") < 0)
                return false;
            // A hit does not end the loop: the rest is still read so that the containers can be
            // left in order, and a later id cannot undo it.
            listed = listed || wanted == id;
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);  // the array
        sd_bus_message_exit_container(m);  // the variant
        sd_bus_message_exit_container(m);  // the entry
    }
    return listed;
}

}  // namespace

std::unique_ptr<GlobalShortcut> GlobalShortcut::Bind(PortalBus& bus, const std::string& keyName,
                                                     const std::string& trigger,
                                                     const std::string& description,
                                                     std::string& error) {
    const std::string sessionToken = "tapwright_" + keyName;
    // Plasma 5.27 takes the shortcuts from CreateSession's options and ignores BindShortcuts;
    // other desktops ignore the option and bind through BindShortcuts.
    PortalOutcome created = bus.Request(
        kGlobalShortcuts, "CreateSession",
        [&](sd_bus_message* m, const std::string& token) {
            // The two tokens fit the one-line form. The shortcuts are an array inside a variant,
            // so that entry is opened and closed by hand: variant, entry, then the dictionary.
            int r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0)
                r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
            if (r >= 0)
                r = sd_bus_message_append(m, "{sv}", "session_handle_token", "s",
                                          sessionToken.c_str());
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0)
                r = sd_bus_message_append(m, "s", "shortcuts");
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
            if (r >= 0)
                r = AppendShortcuts(m, keyName, description, trigger);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            return r;
        },
        kQuickAnswer);
    std::string session;
    // Code 0 without a readable session handle counts as a refusal too, since the later calls
    // could not name the session.
    if (!created.answered || created.code != 0 ||
        !ReadStringResult(created.results.get(), "session_handle", session)) {
        error = created.answered ? "the desktop refused a shortcut session" : created.error;
        return nullptr;
    }
    std::unique_ptr<GlobalShortcut> shortcut(new GlobalShortcut(bus, session));

    // A desktop that took the key from the options above lists it now, and binding is skipped. A
    // failure here is no error: it only leads on to BindShortcuts.
    PortalOutcome listed = bus.Request(
        kGlobalShortcuts, "ListShortcuts",
        [&](sd_bus_message* m, const std::string& token) {
            return sd_bus_message_append(m, "oa{sv}", session.c_str(), 1, "handle_token", "s",
                                         token.c_str());
        },
        kQuickAnswer);
    if (listed.answered && listed.code == 0 && ListsShortcut(listed.results.get(), keyName))
        return shortcut;

    PortalOutcome bound = bus.Request(
        kGlobalShortcuts, "BindShortcuts",
        [&](sd_bus_message* m, const std::string& token) {
            int r = sd_bus_message_append(m, "o", session.c_str());
            if (r >= 0)
                r = AppendShortcuts(m, keyName, description, trigger);
            if (r >= 0)
                r = sd_bus_message_append(m, "sa{sv}", "", 1, "handle_token", "s", token.c_str());
            return r;
        },
        kBindAnswer);
    // Code 0 is not enough: the answer must also list this key's id. Returning null here destroys
    // the shortcut, which closes its session.
    if (!bound.answered || bound.code != 0 || !ListsShortcut(bound.results.get(), keyName)) {
        error = bound.answered ? "the desktop refused the shortcut " + trigger : bound.error;
        return nullptr;
    }
    return shortcut;
}

GlobalShortcut::~GlobalShortcut() {
    if (forgotten_)
        return;
    // Blocks until the portal replies, over a bus held by reference, so the bus must outlive the
    // shortcut. A failure is dropped, and reply may then still be null, which unref accepts.
    BusError error;
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(bus_.get(), kPortalService, session_.c_str(),
                       "org.freedesktop.portal.Session", "Close", error.get(), &reply, "");
    sd_bus_message_unref(reply);
}

}  // namespace platform::wayland
