/*
 * Turns the portal's two-part calls, a method reply first and the real answer later as a signal,
 * into one blocking call. Request derives the signal's path from a fresh token, subscribes, sends
 * the call and then runs the bus itself until OnResponse has filled its Waiting or the patience
 * ends. Handlers of other signals on the same connection can therefore run inside Request. A
 * failure comes back as text in error, while a refusal is an answer with a nonzero code. The
 * readers at the end pick single values out of the answer's dictionary.
 */
#include "platform/wayland/portal_bus.h"

#include <cstring>

namespace platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// Lives on Request's stack and is filled by OnResponse. The code starts nonzero, so an answer
// whose code cannot be read does not pass for success.
struct Waiting {
    bool done = false;
    std::uint32_t code = 2;
    MessagePtr response;
};

int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* waiting = static_cast<Waiting*>(userdata);
    // The first response counts; a later one must not replace a message already taken.
    if (waiting->done)
        return 0;
    std::uint32_t code = 2;
    if (sd_bus_message_read(m, "u", &code) < 0)
        code = 2;
    waiting->code = code;
    // The bus owns m only for the length of the callback, so a reference of our own keeps it. The
    // cursor now stands behind the code, at the dictionary where the result readers begin.
    waiting->response.reset(sd_bus_message_ref(m));
    waiting->done = true;
    return 0;
}

// Reads the a{sv} at m, handing each value to take (positioned at the variant) for key;
// take returns whether it read the value.
template <typename Take>
bool FindResult(sd_bus_message* m, const char* key, Take take) {
    // The walk uses up the dictionary: a second lookup in the same message finds nothing unless it
    // is rewound.
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
        return false;
    bool found = false;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0)
            return false;
        // The first value that take accepts wins, and later entries are skipped. A take that
        // returns false must leave the cursor at the variant, or the skip would start in the wrong
        // place.
        if (!found && std::strcmp(name, key) == 0 && take(m)) {
            found = true;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return false;
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return found;
}

}  // namespace

std::string BusError::Text(int r) const {
    if (sd_bus_error_is_set(&error_))
        return std::string(error_.name) + ": " + (error_.message ? error_.message : "");
    // Takes an errno with either sign: -5 and 5 give the same text.
    return std::strerror(r < 0 ? -r : r);
}

std::unique_ptr<PortalBus> PortalBus::Open(std::string& error) {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_user(&bus);
    if (r < 0) {
        error = std::string("no session bus: ") + std::strerror(-r);
        return nullptr;
    }
    return std::unique_ptr<PortalBus>(new PortalBus(BusPtr(bus)));
}

std::string PortalBus::NewToken(const std::string& prefix) {
    // The number rises with each call, so requests on one connection get different paths: after 6
    // comes "tapwright7".
    return prefix + std::to_string(++serial_);
}

std::string PortalBus::RequestPath(const std::string& token) const {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus_.get(), &unique) < 0 || !unique)
        return {};
    // ":1.42" becomes "1_42".
    std::string sender = unique + (unique[0] == ':' ? 1 : 0);
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    // Must match the path the portal builds from the caller's bus name and token: ":1.42" with
    // "tapwright7" ends in "/request/1_42/tapwright7".
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

PortalOutcome PortalBus::Request(
    const char* interface, const char* method,
    const std::function<int(sd_bus_message*, const std::string&)>& append,
    std::chrono::milliseconds patience) {
    PortalOutcome outcome;
    const std::string token = NewToken("tapwright");
    const std::string path = RequestPath(token);
    if (path.empty()) {
        outcome.error = "the session bus gave no name";
        return outcome;
    }
    // Subscribed before the call: the Response may come right after the method's reply.
    Waiting waiting;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal(bus_.get(), &slot, nullptr, path.c_str(),
                                "org.freedesktop.portal.Request", "Response", OnResponse, &waiting);
    if (r < 0) {
        outcome.error = std::string("cannot watch the portal's answer: ") + std::strerror(-r);
        return outcome;
    }
    // Declared after waiting and so destroyed before it: the subscription ends while the struct it
    // points to still exists.
    const SlotPtr match(slot);

    sd_bus_message* raw = nullptr;
    r = sd_bus_message_new_method_call(bus_.get(), &raw, kPortalService, kPortalPath, interface,
                                       method);
    const MessagePtr call(raw);
    // The callback must send token as handle_token. Otherwise the Response comes on another path
    // and the loop below runs until the patience ends.
    if (r >= 0)
        r = append(call.get(), token);
    if (r < 0) {
        outcome.error = std::string("cannot write the call: ") + std::strerror(-r);
        return outcome;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    // Waits for the method's reply only. A Response that arrives meanwhile stays queued and is
    // dispatched by the loop below.
    r = sd_bus_call(bus_.get(), call.get(), 0, error.get(), &reply);
    const MessagePtr replied(reply);
    if (r < 0) {
        outcome.error = error.Text(r);
        return outcome;
    }

    // The patience starts after the reply and is a fixed point in time, so unrelated traffic that
    // wakes the wait does not extend it.
    const auto deadline = Clock::now() + patience;
    while (!waiting.done) {
        r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) {
            outcome.error = std::string("lost the session bus: ") + std::strerror(-r);
            return outcome;
        }
        // Something was handled, so look again before sleeping: the Response may be next in the
        // queue. The deadline is tested only once the queue is empty.
        if (r > 0)
            continue;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            outcome.error = "the desktop portal did not answer";
            return outcome;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        r = sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(us));
        if (r < 0) {
            outcome.error = std::string("lost the session bus: ") + std::strerror(-r);
            return outcome;
        }
    }
    outcome.answered = true;
    outcome.code = waiting.code;
    outcome.results = std::move(waiting.response);
    return outcome;
}

bool PortalBus::HasInterface(const char* interface) {
    BusError error;
    sd_bus_message* reply = nullptr;
    // Asks for the interface's version just to see whether the call succeeds; the number is not
    // read. Any error, such as no portal on the bus, gives false.
    const int r = sd_bus_call_method(bus_.get(), kPortalService, kPortalPath,
                                     "org.freedesktop.DBus.Properties", "Get", error.get(), &reply,
                                     "ss", interface, "version");
    const MessagePtr replied(reply);
    return r >= 0;
}

bool ReadStringResult(sd_bus_message* m, const char* key, std::string& value) {
    return FindResult(m, key, [&](sd_bus_message* v) {
        const char* contents = nullptr;
        char type = 0;
        // Peeking does not move the cursor, so a value of another type can still be skipped by
        // FindResult. Both plain strings and object paths are accepted.
        if (sd_bus_message_peek_type(v, &type, &contents) < 0 || !contents)
            return false;
        const char kind = contents[0];
        if (kind != 's' && kind != 'o')
            return false;
        const char* text = nullptr;
        const char signature[] = {kind, 0};
        if (sd_bus_message_enter_container(v, 'v', signature) < 0 ||
            sd_bus_message_read_basic(v, kind, &text) < 0)
            return false;
        // Copied, because text points into the message.
        value = text ? text : "";
        sd_bus_message_exit_container(v);
        return true;
    });
}

bool ReadUintResult(sd_bus_message* m, const char* key, std::uint32_t& value) {
    return FindResult(m, key, [&](sd_bus_message* v) {
        // Enters the variant, reads it and leaves it in one call.
        if (sd_bus_message_read(v, "v", "u", &value) < 0)
            return false;
        return true;
    });
}

}  // namespace platform::wayland
