/*
 * Talks to the portal without waiting: calls go out through WhenReady, which holds them until
 * GetNameOwner has answered and no Register is in flight. The sd-bus callbacks record state and
 * put handlers in deferred_, and Process runs those once sd-bus has nothing more to dispatch.
 * Requests, and calls that want a reply, sit in pending_ under a number; queued work carries that
 * number instead of a pointer, so an entry erased meanwhile is just not found. Replies, Responses,
 * errors and time-outs meet in Finish, where the first outcome wins. Which signals count depends
 * on owner_, which follows NameOwnerChanged.
 */
#include "platform/portal/portal_bus.h"
#include "platform/portal/monotonic_clock.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform::portal {
namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";

// NameOwnerChanged of the portal's name only: no other name's changes wake the program.
const std::string kOwnerRule = std::string(
                                   "type='signal',sender='org.freedesktop.DBus',path='/org/"
                                   "freedesktop/DBus',interface='org.freedesktop.DBus',member="
                                   "'NameOwnerChanged',arg0='") +
                               kPortalService + "'";

// ms must not be negative: the cast to unsigned would turn it into a huge wait. 250 ms gives
// 250,000.
std::uint64_t Usec(std::chrono::milliseconds ms) {
    return static_cast<std::uint64_t>(ms.count()) * 1'000U;
}

// Either part of an sd_bus_error may be null, and a std::string cannot be made from null, hence
// the two fallbacks. Without a message text the result ends in ": ".
std::string ErrorText(sd_bus_message* m) {
    const sd_bus_error* error = sd_bus_message_get_error(m);
    if (!error)
        return "no answer";
    return std::string(error->name ? error->name : "error") + ": " +
           (error->message ? error->message : "");
}

// Which of the three errors comes depends on how much is missing at the other end: the method, its
// interface or the whole object. OnRegistered treats them alike and stays quiet.
bool Absent(sd_bus_message* m) {
    return sd_bus_message_is_method_error(m, "org.freedesktop.DBus.Error.UnknownMethod") ||
           sd_bus_message_is_method_error(m, "org.freedesktop.DBus.Error.UnknownInterface") ||
           sd_bus_message_is_method_error(m, "org.freedesktop.DBus.Error.UnknownObject");
}

// Reads the a{sv} at m, handing each value to take (positioned at the variant) for key;
// take returns whether it read the value.
template <typename Take>
bool FindResult(sd_bus_message* m, const char* key, Take take) {
    if (!m || sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
        return false;
    bool found = false;
    // Entering returns 0 at the end of the array, which ends the loop like an error does.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0)
            return false;
        // The first entry that take accepts wins; a later duplicate of the key is skipped. When
        // take refuses, it must have left m at the variant, because the skip below starts from
        // there and the search goes on.
        if (!found && std::strcmp(name, key) == 0 && take(m)) {
            found = true;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return false;
        }
        // sd-bus refuses to leave a container that has unread contents, so each value must be read
        // or skipped by now.
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return found;
}

}  // namespace

// A request or a plain call in flight. Its slots go with it, so that no callback of sd-bus
// can reach it once it has gone.
struct PortalBus::Pending {
    // The callbacks of sd-bus get only a pointer to this struct, so the way back to the bus is
    // kept in it. The map holds it by unique_ptr, which keeps that address fixed.
    PortalBus* bus = nullptr;
    std::uint64_t id = 0;
    bool request = false;  // a request (Answer) rather than a plain call (Reply)
    Answer answer;
    Reply reply;
    std::string token;
    std::string path;  // the request object, once sent
    std::chrono::milliseconds patience{0};
    // The initial value means no deadline: a request still held in waiting_ cannot expire. Plain
    // calls keep it, as sd-bus counts their time itself.
    std::uint64_t deadline = UINT64_MAX;  // counted from the call, once sent
    // True from the moment the outcome is settled, while the entry stays in pending_ until its
    // deferred handler runs.
    bool finished = false;
    SlotPtr call;
    SlotPtr response;
};

// Its address is the userdata of the match, so it lives behind a unique_ptr like Pending, and
// dropping it drops the match.
struct PortalBus::Subscription {
    PortalBus* bus = nullptr;
    std::uint64_t id = 0;
    std::string path;
    Signal handler;
    Failed failed;
    SlotPtr match;
};

// An error that is set goes before r. Otherwise either sign of r works: -2 and 2 both give the
// text of ENOENT.
std::string BusError::Text(int r) const {
    if (sd_bus_error_is_set(&error_))
        return std::string(error_.name) + ": " + (error_.message ? error_.message : "");
    return std::strerror(r < 0 ? -r : r);
}

// Tells the portal nothing. After Cancel the number is no longer in pending_, so this second
// Forget does nothing. The handle refers to the bus and must not outlive it.
PortalBus::PendingRequest::~PendingRequest() {
    bus_.Forget(id_, false);
}

// The entry is erased as well, so answer does not run for a cancelled request.
void PortalBus::PendingRequest::Cancel() {
    bus_.Forget(id_, true);
}

std::unique_ptr<PortalBus> PortalBus::Open(const std::string& address, const std::string& appId,
                                           std::string& error) {
    sd_bus* raw = nullptr;
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_user(&raw);
    } else {
        r = sd_bus_new(&raw);
        if (r >= 0)
            r = sd_bus_set_address(raw, address.c_str());
        // Makes sd_bus_start say Hello to the bus daemon, which gives the connection its unique
        // name; RequestPath depends on that name.
        if (r >= 0)
            r = sd_bus_set_bus_client(raw, 1);
        if (r >= 0)
            r = sd_bus_start(raw);
    }
    // Owned before r is looked at, so a connection that failed halfway is freed too.
    BusPtr bus(raw);
    if (r < 0) {
        error = std::string("no session bus: ") + std::strerror(-r);
        return nullptr;
    }
    std::unique_ptr<PortalBus> portal(new PortalBus(std::move(bus), appId));
    // Start only queues calls, so the portal's owner is not yet known when Open returns. What goes
    // wrong there shows up later, as the error of the calls made.
    portal->Start();
    return portal;
}

PortalBus::PortalBus(BusPtr bus, std::string appId)
    : bus_(std::move(bus)), appId_(std::move(appId)) {}

// Whatever is still pending ends without its handler being run. The slots go while the connection
// is still there.
PortalBus::~PortalBus() {
    pending_.clear();
    subscriptions_.clear();
}

std::string PortalBus::Address() const {
    const char* address = nullptr;
    if (sd_bus_get_address(bus_.get(), &address) < 0 || !address)
        return {};
    return address;
}

// The bus stamps messages with the sender's unique name, such as ":1.42", so that is what owner_
// holds and what is compared, not the well-known name. While owner_ is empty nothing passes.
bool PortalBus::FromPortal(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    return sender && !owner_.empty() && owner_ == sender;
}

void PortalBus::Start() {
    // Watched first, then asked: a change after the answer comes as a signal after it.
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_match_async(bus_.get(), &slot, kOwnerRule.c_str(), OnNameOwnerChanged,
                                         OnOwnerWatched, this);
    if (r >= 0) {
        ownerMatch_.reset(slot);
    } else {
        // Nothing is pending yet, so there is nothing to fail: the text alone makes SendRequest,
        // Call and Subscribe refuse from now on.
        unwatched_ = std::string("cannot watch the desktop portal: ") + std::strerror(-r);
    }
    slot = nullptr;
    if (sd_bus_call_method_async(bus_.get(), &slot, kBusService, kBusPath, kBusService,
                                 "GetNameOwner", OnNameOwner, this, "s", kPortalService) >= 0) {
        ownerCall_.reset(slot);
    } else {
        // No answer will come, so the question counts as answered; otherwise WhenReady would hold
        // every call for good. owner_ then stays empty until a NameOwnerChanged fills it.
        ownerAsked_ = true;
    }
    // The portal learns who is calling from the first call on the connection.
    if (!appId_.empty())
        Register();
}

void PortalBus::Register() {
    sd_bus_slot* slot = nullptr;
    // The closing 0 is the number of entries in the a{sv}: the options are sent empty.
    if (sd_bus_call_method_async(bus_.get(), &slot, kPortalService, kPortalPath, kRegistry,
                                 "Register", OnRegistered, this, "sa{sv}", appId_.c_str(),
                                 0) >= 0) {
        registerCall_.reset(slot);
        // Set only once the call is queued. If it could not be sent, calls are not held back and
        // go out without the name having been given.
        registering_ = true;
    }
}

int PortalBus::OnNameOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PortalBus*>(userdata);
    const char* owner = nullptr;
    // An error is the usual NameHasNoOwner: the first call starts the portal.
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "s", &owner) >= 0 &&
        owner)
        self->owner_ = owner;
    // Set after an error as well: calls must go out even when no portal is running yet.
    self->ownerAsked_ = true;
    // The slot is dropped from the queue, not here, because this is its own callback.
    self->Defer([self] {
        self->ownerCall_.reset();
        self->Ready();
    });
    return 0;
}

int PortalBus::OnRegistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PortalBus*>(userdata);
    self->registering_ = false;
    // Follows the latest reply, so after a change of portal it tells about the new one.
    self->registered_ = !sd_bus_message_is_method_error(m, nullptr);
    // A portal from before the registry has none: it names the program its own way.
    if (sd_bus_message_is_method_error(m, nullptr) && !Absent(m)) {
        std::fprintf(stderr, "tapwright: the desktop portal did not take the program's name (%s)\n",
                     ErrorText(m).c_str());
    }
    self->Defer([self] {
        self->registerCall_.reset();
        self->Ready();
    });
    return 0;
}

int PortalBus::OnOwnerWatched(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PortalBus*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr))
        self->Unwatched("cannot watch the desktop portal: " + ErrorText(m));
    return 0;
}

void PortalBus::Unwatched(const std::string& error) {
    // The first reason is kept; the calls it made fail have already been given it.
    if (!unwatched_.empty())
        return;
    unwatched_ = error;
    std::fprintf(stderr, "tapwright: %s\n", error.c_str());
    FailAll(error);
}

int PortalBus::OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PortalBus*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // Checked again before owner_ changes, since that name decides what FromPortal lets through.
    // An empty before or after is normal and means that the name had no owner on that side.
    if (!sender || std::strcmp(sender, kBusService) != 0 ||
        sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || !before || !after ||
        std::strcmp(name, kPortalService) != 0)
        return 0;
    // At once: whatever follows in this batch is judged by the new owner.
    self->owner_ = after;
    // The strings read above belong to m, which may be gone when the deferred work runs, so it
    // takes copies.
    std::string went = before;
    std::string came = after;
    self->Defer([self, went, came] { self->OwnerChanged(went, came); });
    return 0;
}

void PortalBus::OwnerChanged(const std::string& before, const std::string& after) {
    // A portal that just appeared ("" to ":1.42") was often started by this connection's own call,
    // so what is pending stands. From ":1.42" to ":1.57", or to "", the old portal takes its
    // requests with it and they all fail.
    if (!before.empty()) {
        FailAll("the desktop portal went away");
        // The next portal has not met this connection: it is told the name first.
        needsRegister_ = !appId_.empty();
    }
    if (OnOwnerChanged) {
        const auto handler = OnOwnerChanged;  // it may replace itself
        handler(before, after);
    }
}

// send may run before this returns, so whatever it looks up must be in place first; Request and
// Call fill pending_ beforehand for that reason.
void PortalBus::WhenReady(std::function<void()> send) {
    if (needsRegister_ && !registering_) {
        // Cleared before Register, so one change of portal leads to one attempt. If that attempt
        // cannot be sent, registering_ stays false and the call goes out at once.
        needsRegister_ = false;
        Register();
    }
    if (ownerAsked_ && !registering_) {
        send();
        return;
    }
    waiting_.push_back(std::move(send));
}

void PortalBus::Ready() {
    // Runs after the answer to GetNameOwner and after the one to Register; whichever comes first
    // stops here and the other lets the calls go.
    if (!ownerAsked_ || registering_)
        return;
    // The portal was replaced while it was being told the name: the new one hears it first.
    if (needsRegister_ && !waiting_.empty()) {
        needsRegister_ = false;
        Register();
        if (registering_)
            return;
    }
    // Walked from a local list, in the order the calls were made, so that a call held back
    // meanwhile goes into a fresh waiting_ and does not disturb the walk.
    std::vector<std::function<void()>> waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& send : waiting)
        send();
}

// One counter serves all prefixes, so two tokens never share a number on this connection:
// "tapwright1", then "tapwright2".
std::string PortalBus::NewToken(const std::string& prefix) {
    return prefix + std::to_string(++serial_);
}

// With token "tapwright3" on connection ":1.42" the path is
// /org/freedesktop/portal/desktop/request/1_42/tapwright3. Empty when the connection has no unique
// name.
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
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::unique_ptr<PortalBus::PendingRequest> PortalBus::Request(const char* interface,
                                                              const char* method,
                                                              AppendArguments append,
                                                              std::chrono::milliseconds patience,
                                                              Answer answer) {
    auto pending = std::make_unique<Pending>();
    pending->bus = this;
    pending->id = ++nextId_;
    pending->request = true;
    pending->answer = std::move(answer);
    pending->token = NewToken("tapwright");
    pending->patience = patience;
    const std::uint64_t id = pending->id;
    pending_.emplace(id, std::move(pending));
    std::unique_ptr<PendingRequest> handle(new PendingRequest(*this, id));
    // interface and method are kept as bare pointers and may be used much later, so callers must
    // pass strings that last, such as literals.
    WhenReady([this, id, interface, method, append = std::move(append)] {
        SendRequest(id, interface, method, append);
    });
    return handle;
}

void PortalBus::SendRequest(std::uint64_t id, const char* interface, const char* method,
                            const AppendArguments& append) {
    const auto it = pending_.find(id);
    // While the call was held back its handle may have been destroyed, or FailAll may have settled
    // it; then nothing is sent.
    if (it == pending_.end() || it->second->finished)
        return;
    Pending& p = *it->second;
    if (broken_) {
        Finish(p, PortalOutcome{false, 2, nullptr, "lost the session bus"});
        return;
    }
    if (!unwatched_.empty()) {
        Finish(p, PortalOutcome{false, 2, nullptr, unwatched_});
        return;
    }
    // The patience is the portal's: the wait for this connection to be ready is not its.
    p.deadline = NowUsec() + Usec(p.patience);
    // Set before the match and the call, because OnResponse compares with it and Cancel closes it.
    p.path = RequestPath(p.token);
    if (p.path.empty()) {
        Finish(p, PortalOutcome{false, 2, nullptr, "the session bus gave no name"});
        return;
    }
    // Subscribed before the call: the bus takes this connection's messages in order, so the
    // match is in place before the portal can answer. It takes every request of this
    // connection, not only the path that the token makes: a portal from before handle_token
    // names the request its own way, and says so in its reply, which comes before the
    // Response.
    const std::string rule =
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',"
        "path_namespace='" +
        p.path.substr(0, p.path.rfind('/')) + "'";
    // Cutting the path at its last slash leaves .../request/1_42, and path_namespace takes
    // everything below it. OnResponse then picks out this request's own.
    sd_bus_slot* slot = nullptr;
    int r =
        sd_bus_add_match_async(bus_.get(), &slot, rule.c_str(), OnResponse, OnResponseWatched, &p);
    if (r < 0) {
        Finish(p, PortalOutcome{
                      false, 2, nullptr,
                      std::string("cannot watch the portal's answer: ") + std::strerror(-r)});
        return;
    }
    p.response.reset(slot);

    sd_bus_message* raw = nullptr;
    r = sd_bus_message_new_method_call(bus_.get(), &raw, kPortalService, kPortalPath, interface,
                                       method);
    const MessagePtr call(raw);
    if (r >= 0)
        r = append(call.get(), p.token);
    // Making the match and the message took part of the patience, so sd-bus gets what is left.
    // With nothing left it gets 1, as sd-bus would read 0 as its default time-out. The Response
    // has to come by the same deadline, which CheckDeadlines watches.
    const std::uint64_t now = NowUsec();
    slot = nullptr;
    if (r >= 0)
        r = sd_bus_call_async(bus_.get(), &slot, call.get(), OnRequestReply, &p,
                              p.deadline > now ? p.deadline - now : 1);
    if (r < 0) {
        Finish(p, PortalOutcome{false, 2, nullptr,
                                std::string("cannot send the call: ") + std::strerror(-r)});
        return;
    }
    p.call.reset(slot);
}

void PortalBus::Call(const std::string& path, const char* interface, const char* method,
                     AppendArguments append, std::chrono::milliseconds patience, Reply reply) {
    auto pending = std::make_unique<Pending>();
    pending->bus = this;
    pending->id = ++nextId_;
    pending->reply = std::move(reply);
    pending->path = path;
    const std::uint64_t id = pending->id;
    // Asked before pending is moved into the map. Without a reply handler no entry is stored, and
    // the closure below finds p null.
    const bool wantsReply = static_cast<bool>(pending->reply);
    if (wantsReply)
        pending_.emplace(id, std::move(pending));
    WhenReady([this, id, wantsReply, path, interface, method, append = std::move(append),
               patience] {
        Pending* p = nullptr;
        if (wantsReply) {
            const auto it = pending_.find(id);
            if (it == pending_.end())
                return;
            p = it->second.get();
        }
        if (!unwatched_.empty()) {
            if (p)
                Finish(*p, PortalOutcome{false, 2, nullptr, unwatched_});
            return;
        }
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_call(bus_.get(), &raw, kPortalService, path.c_str(),
                                               interface, method);
        const MessagePtr call(raw);
        // An empty append means a call without arguments. Plain calls have no handle_token, so the
        // token passed is empty.
        if (r >= 0 && append)
            r = append(call.get(), {});
        sd_bus_slot* slot = nullptr;
        if (r >= 0 && p) {
            // sd-bus counts this patience from here, not from when Call was made, and reports its
            // end to OnCallReply as an error. CheckDeadlines leaves plain calls alone.
            r = sd_bus_call_async(bus_.get(), &slot, call.get(), OnCallReply, p, Usec(patience));
        } else if (r >= 0) {
            // Marks the message so that the other side sends no answer, which nobody would take.
            r = sd_bus_message_set_expect_reply(call.get(), 0);
            if (r >= 0)
                r = sd_bus_send(bus_.get(), call.get(), nullptr);
        }
        // With no handler to tell, a failure to send ends here unreported.
        if (!p)
            return;
        if (r < 0) {
            Finish(*p, PortalOutcome{false, 2, nullptr,
                                     std::string("cannot send the call: ") + std::strerror(-r)});
            return;
        }
        p->call.reset(slot);
    });
}

int PortalBus::OnRequestReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<Pending*>(userdata);
    // A time-out counted by sd-bus arrives here as an error too, just like a refusal by the
    // portal.
    if (sd_bus_message_is_method_error(m, nullptr)) {
        p.bus->Finish(p, PortalOutcome{false, 2, nullptr, ErrorText(m)});
        return 0;
    }
    // Otherwise the request object is there; its Response comes later. A portal that does
    // not take handle_token made it elsewhere: that is the one answered and closed.
    const char* path = nullptr;
    if (p.bus->FromPortal(m) && sd_bus_message_read(m, "o", &path) >= 0 && path && p.path != path)
        p.path = path;
    return 0;
}

// The bus refused the watch of a request's answer: it would never be seen.
int PortalBus::OnResponseWatched(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<Pending*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        // The call went out right after the match was asked for, so the portal may already be
        // showing something for it.
        if (!p.path.empty())
            p.bus->CloseRequest(p.path);
        p.bus->Finish(p, PortalOutcome{false, 2, nullptr,
                                       "cannot watch the portal's answer: " + ErrorText(m)});
    }
    return 0;
}

int PortalBus::OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<Pending*>(userdata);
    const char* path = sd_bus_message_get_path(m);
    // With two requests open, ending in tapwright1 and tapwright2, each one's match sees both
    // Responses, and only the equal path is its own.
    if (!path || p.path != path)
        return 0;  // another request of this connection
    if (!p.bus->FromPortal(m))
        return 0;  // not the portal's: anyone may send a signal of that name
    // A Response whose code cannot be read counts as 2, neither success nor a cancel by the user.
    std::uint32_t code = 2;
    if (sd_bus_message_read(m, "u", &code) < 0)
        code = 2;
    // The outcome outlives this callback, so it takes its own reference to the message.
    p.bus->Finish(p, PortalOutcome{true, code, MessagePtr(sd_bus_message_ref(m)), {}});
    return 0;
}

int PortalBus::OnCallReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<Pending*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        p.bus->Finish(p, PortalOutcome{false, 2, nullptr, ErrorText(m)});
    } else {
        p.bus->Finish(p, PortalOutcome{true, 0, MessagePtr(sd_bus_message_ref(m)), {}});
    }
    return 0;
}

// The handler runs from Process, after sd-bus has let go of everything: it may start new
// calls or end this one.
void PortalBus::Finish(Pending& p, PortalOutcome outcome) {
    // An answer read just before its deadline is looked at stays the outcome, and so does a
    // time-out when the answer comes after it.
    if (p.finished)
        return;
    p.finished = true;
    // A std::function must be copyable, so the outcome is shared with the closure and not moved
    // into it.
    auto shared = std::make_shared<PortalOutcome>(std::move(outcome));
    const std::uint64_t id = p.id;
    Defer([this, id, shared] {
        const auto it = pending_.find(id);
        if (it == pending_.end())
            return;
        // Out of the map before the handler runs: the handler may start requests or destroy its
        // own handle, whose Forget then finds nothing, while done keeps the running handler alive.
        const std::unique_ptr<Pending> done = std::move(it->second);
        pending_.erase(it);
        if (done->request) {
            // The Response may have been read by the other requests' watches too (they share
            // the connection's request folder): it is handed on at its results.
            if (sd_bus_message* m = shared->results.get()) {
                // Rewinds to the start of the body and steps over the code, which leaves the
                // message at its a{sv}. If that fails the results are dropped, but answered and
                // code stay as they were.
                if (sd_bus_message_rewind(m, 1) < 0 || sd_bus_message_skip(m, "u") < 0)
                    shared->results.reset();
            }
            if (done->answer)
                done->answer(*shared);
        } else if (done->reply) {
            done->reply(shared->answered ? shared->results.get() : nullptr, shared->error);
        }
    });
}

void PortalBus::Forget(std::uint64_t id, bool close) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // A finished request needs no Close: it was answered, it failed, or CheckDeadlines closed it.
    // An empty path means that it was never sent.
    if (close && !it->second->finished && !it->second->path.empty())
        CloseRequest(it->second->path);
    pending_.erase(it);
}

void PortalBus::CloseRequest(const std::string& path) {
    if (broken_)
        return;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus_.get(), &raw, kPortalService, path.c_str(),
                                           "org.freedesktop.portal.Request", "Close");
    const MessagePtr call(raw);
    // No reply is asked for and errors are ignored: the request object may have gone by itself in
    // the meantime.
    if (r >= 0)
        r = sd_bus_message_set_expect_reply(call.get(), 0);
    if (r >= 0)
        sd_bus_send(bus_.get(), call.get(), nullptr);
}

void PortalBus::FailAll(const std::string& error) {
    // Finish only marks and queues and erases nothing, so the walk over pending_ holds. Entries
    // that already have an outcome keep it.
    for (auto& [id, p] : pending_)
        Finish(*p, PortalOutcome{false, 2, nullptr, error});
}

bool PortalBus::Subscribe(const std::string& path, const char* interface, const char* member,
                          Signal handler, Failed failed) {
    if (!unwatched_.empty())
        return false;
    auto subscription = std::make_unique<Subscription>();
    subscription->bus = this;
    subscription->id = ++nextId_;
    subscription->path = path;
    subscription->handler = std::move(handler);
    subscription->failed = std::move(failed);
    sd_bus_slot* slot = nullptr;
    // The match names no sender, since the portal's owner can change while it stands; OnSignal
    // compares with the current owner instead. This speaks to the bus and not to the portal, so it
    // need not go through WhenReady.
    if (sd_bus_match_signal_async(bus_.get(), &slot, nullptr, path.c_str(), interface, member,
                                  OnSignal, OnSignalWatched, subscription.get()) < 0)
        return false;
    subscription->match.reset(slot);
    subscriptions_.emplace(subscription->id, std::move(subscription));
    return true;
}

int PortalBus::OnSignalWatched(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& s = *static_cast<Subscription*>(userdata);
    if (!sd_bus_message_is_method_error(m, nullptr))
        return 0;
    PortalBus* bus = s.bus;
    const std::uint64_t id = s.id;
    const std::string error = "the session bus refused a watch: " + ErrorText(m);
    // Erasing here would free the slot whose callback is running. The closure holds the number, so
    // an Unsubscribe that comes first also silences failed.
    bus->Defer([bus, id, error] {
        const auto it = bus->subscriptions_.find(id);
        if (it == bus->subscriptions_.end())
            return;
        // Taken out before the erase, which would destroy it, and run after it, so that failed may
        // subscribe to the same path again.
        const Failed failed = std::move(it->second->failed);
        bus->subscriptions_.erase(it);
        if (failed)
            failed(error);
    });
    return 0;
}

// Takes every subscription whose path is exactly this one, whatever its member. Signals of theirs
// already queued no longer find their number and are dropped.
void PortalBus::Unsubscribe(const std::string& path) {
    std::erase_if(subscriptions_, [&](const auto& s) { return s.second->path == path; });
}

int PortalBus::OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& s = *static_cast<Subscription*>(userdata);
    // The sender is judged on arrival. Once queued, a signal is still handed on even if the portal
    // changes hands before its handler runs.
    if (!s.bus->FromPortal(m))
        return 0;  // not the portal's: anyone may send a signal of that name
    PortalBus* bus = s.bus;
    const std::uint64_t id = s.id;
    // The reference keeps the message alive until the queue is run.
    auto message = std::shared_ptr<sd_bus_message>(sd_bus_message_ref(m), sd_bus_message_unref);
    bus->Defer([bus, id, message] {
        const auto it = bus->subscriptions_.find(id);
        if (it == bus->subscriptions_.end())
            return;
        const Signal handler = it->second->handler;  // it may end the subscription
        handler(message.get());
    });
    return 0;
}

void PortalBus::CheckDeadlines() {
    const std::uint64_t now = NowUsec();
    for (auto& [id, p] : pending_) {
        // A deadline equal to now has passed, so waking exactly at NextDeadline settles it and
        // does not go round again.
        if (!p->request || p->finished || p->deadline > now)
            continue;
        // The desktop may still show a dialog for it: it is closed, so that a late answer
        // does not act.
        if (!p->path.empty())
            CloseRequest(p->path);
        Finish(*p, PortalOutcome{false, 2, nullptr, "the desktop did not answer in time"});
    }
}

bool PortalBus::Process() {
    bool worked = true;
    while (worked) {
        worked = false;
        for (;;) {
            // Once broken_ is set the connection is not touched again.
            const int r = broken_ ? -ENOTCONN : sd_bus_process(bus_.get(), nullptr);
            if (r < 0) {
                if (!broken_) {
                    broken_ = true;
                    // Only queues the errors: the loop over deferred_ below still hands them out
                    // before false is returned.
                    FailAll("lost the session bus");
                }
                break;
            }
            if (r == 0)
                break;
        }
        // After the reading, so that an answer already received wins over a deadline that has just
        // passed.
        CheckDeadlines();
        while (!deferred_.empty()) {
            // Handlers may defer more work, which goes into the emptied deferred_ and is run by
            // the next turn of this loop.
            std::vector<std::function<void()>> work = std::move(deferred_);
            deferred_.clear();
            for (auto& w : work)
                w();
            // Handlers may have sent calls, so sd-bus gets another round; the outer loop ends
            // after a round that ran no deferred work, or when the connection is lost.
            worked = !broken_;
        }
    }
    // Writes out what the handlers queued, so it does not lie there until the next wake-up.
    if (!broken_)
        sd_bus_flush(bus_.get());
    return !broken_;
}

void PortalBus::Flush() {
    if (!broken_)
        sd_bus_flush(bus_.get());
}

int PortalBus::Fd() const {
    return sd_bus_get_fd(bus_.get());
}

int PortalBus::Events() const {
    const int events = sd_bus_get_events(bus_.get());
    // A negative error taken as a set of poll bits would have most of them set, so it becomes 0.
    // The events change with what is queued for writing and are to be asked for before each wait.
    return events < 0 ? 0 : events;
}

std::uint64_t PortalBus::NextDeadline() const {
    // Work deferred outside Process, such as a request that failed while being sent, has no bus
    // traffic to wake the loop: 0 is already past, so Process is due at once.
    if (!deferred_.empty())
        return 0;
    std::uint64_t next = UINT64_MAX;
    std::uint64_t bus = UINT64_MAX;
    // sd-bus gives an absolute CLOCK_MONOTONIC time here, which can be compared with the deadlines
    // from NowUsec. It covers the time-outs of plain calls, left out of the loop below.
    if (!broken_ && sd_bus_get_timeout(bus_.get(), &bus) >= 0)
        next = bus;
    for (const auto& [id, p] : pending_) {
        if (p->request && !p->finished && p->deadline < next)
            next = p->deadline;
    }
    return next;
}

bool PortalBus::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const std::uint64_t until = NowUsec() + Usec(patience);
    for (;;) {
        // Goes before the check of done, so even with no patience everything already received is
        // handled once.
        if (!Process())
            return false;
        if (done())
            return true;
        const std::uint64_t now = NowUsec();
        if (now >= until)
            return false;
        std::uint64_t wake = NextDeadline();
        if (wake > until)
            wake = until;
        // sd_bus_wait takes a length of time and wake is a point in time: with wake at 5,000,000
        // and now at 4,800,000 it waits 200,000. A wake already past gives 0, which only polls.
        if (sd_bus_wait(bus_.get(), wake > now ? wake - now : 0) < 0)
            return false;
    }
}

bool ReadStringResult(sd_bus_message* m, const char* key, std::string& value) {
    return FindResult(m, key, [&](sd_bus_message* v) {
        const char* contents = nullptr;
        char type = 0;
        // For a variant, contents is the signature of what it holds, so the kind is known without
        // entering it.
        if (sd_bus_message_peek_type(v, &type, &contents) < 0 || !contents)
            return false;
        const char kind = contents[0];
        // Refusing before the variant is entered leaves m where FindResult can skip it. value is
        // then unchanged.
        if (kind != 's' && kind != 'o')
            return false;
        const char* text = nullptr;
        const char signature[] = {kind, 0};
        if (sd_bus_message_enter_container(v, 'v', signature) < 0 ||
            sd_bus_message_read_basic(v, kind, &text) < 0)
            return false;
        // The text belongs to the message, so it is copied out.
        value = text ? text : "";
        sd_bus_message_exit_container(v);
        return true;
    });
}

bool ReadUintResult(sd_bus_message* m, const char* key, std::uint32_t& value) {
    return FindResult(m, key, [&](sd_bus_message* v) {
        // A variant of another type makes the read fail, and FindResult then tries to skip it and
        // goes on.
        if (sd_bus_message_read(v, "v", "u", &value) < 0)
            return false;
        return true;
    });
}

}  // namespace platform::portal
