/*
 * Runs both ends of the start and stop commands over sd-bus. On the receiving end the static
 * callbacks fire inside sd_bus_process, and a call passes through two stores: callers_ while the
 * bus is asked for its uid, then accepted_ once that uid matches, from where Process hands it to
 * the handler with a Reply. An epoll set holding the bus's descriptor, a timerfd and an optional
 * extra descriptor tells the owner when to call Process; Rearm keeps that set in step with what
 * sd-bus waits for. Send is the other end: one blocking call on a connection of its own.
 */
#include "platform/commands/command_service.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace platform::commands {
namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kNotSupported = "org.freedesktop.DBus.Error.NotSupported";
constexpr const char* kLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";

// Calls whose caller's uid the bus has not told yet, of one connection and of all: more are
// refused rather than kept. They are counted per connection, as nothing else is known of the
// caller yet: a burst of one caller (of another user, say) leaves the others room.
constexpr std::size_t kMostWaitingCallsPerCaller = 4;
constexpr std::size_t kMostWaitingCalls = 256;
// How long the bus may take to name a caller's uid, and the sender's whole call.
constexpr std::uint64_t kUserPatienceUsec = 5'000'000;
// Twice kUserPatienceUsec: when the question for the uid times out after 5 s, the refusal still
// has 5 s to reach the sender.
constexpr std::uint64_t kSendPatienceUsec = 10'000'000;

// Takes both conventions: sd-bus returns negative codes and errno is positive, so -2 and 2 give
// the same text.
std::string ErrnoText(int r) {
    return std::strerror(r < 0 ? -r : r);
}

// The inverse of CommandNamed: Send writes these words and OnActivateAction reads them, so the two
// functions must keep the same spelling.
const char* ActionName(Command command) {
    return command == Command::Start ? "start" : "stop";
}

}  // namespace

// The match is exact and case-sensitive: "Start" and an empty name both give nullopt, which
// OnActivateAction answers with InvalidArgs.
std::optional<Command> CommandNamed(std::string_view action) {
    if (action == "start")
        return Command::Start;
    if (action == "stop")
        return Command::Stop;
    return std::nullopt;
}

// For example "org.example.My-App" becomes "/org/example/My_App"; a dash is not allowed in a D-Bus
// object path. Start and Send both take the path from here, so a change reaches the two ends
// together.
std::string ObjectPathOf(const std::string& appId) {
    std::string path = "/" + appId;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    }
    return path;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0)
        close(fd_);
}

// Closes the descriptor held so far before taking the other's. Without the self test, a self-move
// would close the descriptor and then keep its number.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

BusHandle OpenSessionBus(std::string& error) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // sd_bus_open_user falls back to the socket in the user's runtime directory when the variable
    // is unset, so that case has to be turned away before the call.
    if (!address || !*address) {
        error = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
        return nullptr;
    }
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_user(&bus); r < 0) {
        error = "no session bus: " + ErrnoText(r);
        return nullptr;
    }
    return BusHandle(bus);
}

std::string RefusedErrorOf(const std::string& appId) {
    return appId + ".Error.Refused";
}

Reply::Reply(MessageHandle call, std::string refusedError, std::function<void()> sent)
    : call_(std::move(call)), refusedError_(std::move(refusedError)), sent_(std::move(sent)) {}

// A handler that drops its last reference without answering still gets the caller an error, rather
// than leaving it to wait for its time-out. After Take or Refuse call_ is null and nothing is sent
// here.
Reply::~Reply() {
    if (call_)
        Refuse("the program did not answer");
}

// An empty method return is the success answer. call_ is cleared before sent_ runs, so Answered is
// already true there and a second Take or Refuse does nothing.
void Reply::Take() {
    if (!call_)
        return;
    sd_bus_reply_method_return(call_.get(), "");
    call_.reset();
    if (sent_)
        sent_();
}

void Reply::Refuse(const std::string& why) {
    if (!call_)
        return;
    sd_bus_reply_method_errorf(call_.get(), refusedError_.c_str(), "%s", why.c_str());
    call_.reset();
    if (sent_)
        sent_();
}

// A call of ActivateAction whose caller's uid the bus is being asked for.
struct CommandService::Caller {
    CommandService* service = nullptr;
    // The key in callers_, counted up from nextCaller_.
    std::uint64_t id = 0;
    // The caller's name on the bus, compared to count how many calls it has waiting.
    std::string sender;
    // Holds a reference to the message, since the answer is sent after the callback that received
    // it has returned.
    MessageHandle call;
    Command command = Command::Start;
    // The pending question to the bus. Dropping the slot cancels it, so OnCallerUser is not called
    // with a Caller that has been freed.
    SlotHandle userCall;
    // Set by OnCallerUser; ProcessBus then erases the entry once sd-bus has returned from its
    // callbacks.
    bool done = false;
};

CommandService::CommandService(BusHandle bus, std::string appId, Handler handler)
    : bus_(std::move(bus)),
      appId_(std::move(appId)),
      path_(ObjectPathOf(appId_)),
      handler_(std::move(handler)),
      self_(std::make_shared<CommandService*>(this)) {}

// The pointer is nulled first, so a Reply that a handler still holds finds no service and skips
// Rearm. The slots are then released while bus_ is still open.
CommandService::~CommandService() {
    *self_ = nullptr;
    accepted_.clear();
    callers_.clear();  // their slots before the bus
    nameAcquiredMatch_.reset();
    nameRequest_.reset();
    object_.reset();
}

std::unique_ptr<CommandService> CommandService::Offer(const std::string& appId, Handler handler,
                                                      int alsoWatch, std::string& error) {
    BusHandle bus = OpenSessionBus(error);
    if (!bus)
        return nullptr;
    std::unique_ptr<CommandService> service(
        new CommandService(std::move(bus), appId, std::move(handler)));
    if (!service->Start(alsoWatch, error))
        return nullptr;
    return service;
}

// Sets up in an order that loses nothing: the object and the NameAcquired match are in place
// before the name is asked for, so no call or signal for the name comes ahead of its callback. The
// bus requests are asynchronous and their answers arrive through Process. Each failure returns
// with error set, and Offer then drops the half-built service.
bool CommandService::Start(int alsoWatch, std::string& error) {
    // Static because sd-bus keeps a pointer to the table for as long as the object is registered.
    // In "sava{sv}" the parts are the action name, its parameters as an array of variants, and the
    // platform data.
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Activate", "a{sv}", "", &CommandService::OnActivate, 0),
        SD_BUS_METHOD("Open", "asa{sv}", "", &CommandService::OnOpen, 0),
        SD_BUS_METHOD("ActivateAction", "sava{sv}", "", &CommandService::OnActivateAction, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(bus_.get(), &slot, path_.c_str(), kApplicationInterface,
                                     kVtable, this);
    if (r < 0) {
        error = "cannot offer the commands: " + ErrnoText(r);
        return false;
    }
    object_.reset(slot);
    slot = nullptr;
    // Told by the bus itself, also when the name comes only once an earlier owner has ended.
    const std::string acquired =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameAcquired',arg0='" +
        appId_ + "'";
    r = sd_bus_add_match_async(bus_.get(), &slot, acquired.c_str(), &CommandService::OnNameAcquired,
                               nullptr, this);
    if (r < 0) {
        error = "cannot watch the name " + appId_ + ": " + ErrnoText(r);
        return false;
    }
    nameAcquiredMatch_.reset(slot);
    slot = nullptr;
    r = sd_bus_request_name_async(bus_.get(), &slot, appId_.c_str(), SD_BUS_NAME_QUEUE,
                                  &CommandService::OnNameRequested, this);
    if (r < 0) {
        error = "cannot ask for the name " + appId_ + ": " + ErrnoText(r);
        return false;
    }
    nameRequest_.reset(slot);

    epoll_ = FileHandle(epoll_create1(EPOLL_CLOEXEC));
    // The monotonic clock is the one sd_bus_get_timeout counts in. Non-blocking mode lets
    // ProcessBus read until nothing is left without hanging there.
    timer_ = FileHandle(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (epoll_.get() < 0 || timer_.get() < 0) {
        error = "cannot watch the session bus: " + ErrnoText(errno);
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = timer_.get();
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, timer_.get(), &event) < 0) {
        error = "cannot watch the session bus: " + ErrnoText(errno);
        return false;
    }
    if (alsoWatch >= 0) {
        // Watched only so that Fd() turns readable: neither Due nor Process reads this descriptor,
        // so whoever passed it in has to drain it.
        event.data.fd = alsoWatch;
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, alsoWatch, &event) < 0) {
            error = "cannot watch the session bus: " + ErrnoText(errno);
            return false;
        }
    }
    const int fd = sd_bus_get_fd(bus_.get());
    // Registered for no events yet, which matches the initial 0 of busEvents_; Rearm changes both
    // together from here on.
    event.events = 0;
    event.data.fd = fd;
    if (fd < 0 || epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) < 0) {
        error = "cannot watch the session bus: " + ErrnoText(fd < 0 ? fd : errno);
        return false;
    }
    // The requests queued above may still wait to be written. Without this first call the
    // descriptor would stay registered for no events and the timer unarmed.
    Rearm();
    return true;
}

// Works in three steps: the bus, the news of the name, the accepted commands. Once broken_ is set
// the bus step is skipped for good, but commands accepted before the loss still reach the handler.
bool CommandService::Process() {
    if (!broken_ && Due() && !ProcessBus()) {
        broken_ = true;
        std::fprintf(stderr,
                     "tapwright: lost the session bus: --start and --stop no longer "
                     "reach this program\n");
        // The answers about their uids can no longer arrive. The descriptor and the timer are then
        // taken out of play, as a hung-up descriptor would keep Fd() readable and make the owner's
        // loop spin.
        callers_.clear();
        if (const int fd = sd_bus_get_fd(bus_.get()); fd >= 0)
            epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        itimerspec off{};
        timerfd_settime(timer_.get(), 0, &off, nullptr);
    }
    // The flag is cleared before the handler runs, so a nested Process does not tell the same
    // acquisition twice.
    if (std::exchange(nameAcquired_, false) && acquired_)
        acquired_();
    // One at a time from the front: a handler's nested loop that comes back here hands on
    // the ones after it, in order.
    while (!accepted_.empty()) {
        Accepted next = std::move(accepted_.front());
        accepted_.pop_front();
        std::weak_ptr<CommandService*> self = self_;
        // An answer may be given long after ProcessBus has returned and may stay queued inside
        // sd-bus; Rearm then makes the loop wait for the descriptor to become writable.
        auto reply = std::make_shared<Reply>(std::move(next.call), RefusedErrorOf(appId_), [self] {
            if (const std::shared_ptr<CommandService*> service = self.lock(); service && *service)
                (*service)->Rearm();
        });
        // With no handler set, reply is destroyed at the end of this turn and its destructor
        // refuses the command.
        if (handler_)
            handler_(next.command, reply);
    }
    return !broken_;
}

// Whether the bus's descriptor or the timer is ready: the loop calls Process at every turn
// (and between the worker's steps), mostly for the backend's events, and the bus is looked
// at only when it has something.
bool CommandService::Due() const {
    // EPOLLIN and EPOLLOUT are POLLIN and POLLOUT.
    pollfd fds[2] = {{sd_bus_get_fd(bus_.get()), static_cast<short>(busEvents_), 0},
                     {timer_.get(), POLLIN, 0}};
    // The timeout of 0 makes this a look, not a wait. Errors and hang-ups show in revents even
    // when busEvents_ is 0, so a lost connection is noticed too.
    return poll(fds, 2, 0) > 0 && ((fds[0].revents | fds[1].revents) != 0);
}

bool CommandService::ProcessBus() {
    std::uint64_t expirations = 0;
    // Emptying the timer stops epoll from reporting it as readable at every turn.
    while (read(timer_.get(), &expirations, sizeof expirations) > 0) {
    }
    for (;;) {
        // One call handles at most one piece of work, so it is repeated until it returns 0. The
        // static callbacks run in here, and a negative result is what Process treats as a lost
        // connection.
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0)
            return false;
        if (r == 0)
            break;
    }
    // Swept only after the loop above, when no callback is still running on a Caller that is about
    // to be freed.
    for (auto it = callers_.begin(); it != callers_.end();) {
        it = it->second->done ? callers_.erase(it) : std::next(it);
    }
    Rearm();
    return true;
}

// The bus's descriptor is watched for what sd-bus waits for now, and the timer is set to its
// next deadline (a call's time-out).
void CommandService::Rearm() {
    const int events = sd_bus_get_events(bus_.get());
    const int fd = sd_bus_get_fd(bus_.get());
    if (events >= 0 && fd >= 0) {
        std::uint32_t wanted = 0;
        if (events & POLLIN)
            wanted |= EPOLLIN;
        if (events & POLLOUT)
            wanted |= EPOLLOUT;
        // Skips the system call when nothing changed. busEvents_ is updated only on success, so a
        // failed change is tried again at the next call.
        if (wanted != busEvents_) {
            epoll_event event{};
            event.events = wanted;
            event.data.fd = fd;
            if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &event) == 0)
                busEvents_ = wanted;
        }
    }
    std::uint64_t usec = UINT64_MAX;
    // UINT64_MAX is also what sd-bus reports when it has no deadline, so an error counts as "no
    // deadline". The zeroed itimerspec below then disarms the timer.
    if (sd_bus_get_timeout(bus_.get(), &usec) < 0)
        usec = UINT64_MAX;
    if (usec == armedUsec_)
        return;
    armedUsec_ = usec;
    itimerspec when{};
    if (usec != UINT64_MAX) {
        // 0 would disarm the timer: a deadline already passed fires at once instead.
        if (usec == 0) {
            when.it_value.tv_nsec = 1;
        } else {
            // For example 12'345'678 becomes 12 s and 345'678'000 ns.
            when.it_value.tv_sec = static_cast<time_t>(usec / 1'000'000U);
            when.it_value.tv_nsec = static_cast<long>((usec % 1'000'000U) * 1'000U);
        }
    }
    // The deadline is a point on the monotonic clock, not a span, hence the absolute flag; one
    // that has already passed fires at once.
    timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr);
}

// Checks again that the signal comes from the bus and names this appId_, then only sets a flag:
// the handler runs from Process, outside sd-bus's dispatch.
int CommandService::OnNameAcquired(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<CommandService*>(userdata);
    const char* from = sd_bus_message_get_sender(m);
    const char* name = nullptr;
    if (from && std::strcmp(from, kBusService) == 0 && sd_bus_message_read(m, "s", &name) > 0 &&
        name && self->appId_ == name)
        self->nameAcquired_ = true;
    return 0;
}

// A refusal or a place in the queue is only reported on stderr; the service keeps running either
// way. When queued, OnNameAcquired tells later that the name has come.
int CommandService::OnNameRequested(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<CommandService*>(userdata);
    std::uint32_t answer = 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(reply);
        std::fprintf(stderr, "tapwright: --start and --stop cannot reach this program: %s\n",
                     e && e->message ? e->message : "the bus refused its name");
    } else if (sd_bus_message_read(reply, "u", &answer) >= 0 && answer == 2) {
        // DBUS_REQUEST_NAME_REPLY_IN_QUEUE
        std::fprintf(stderr,
                     "tapwright: --start and --stop reach the Tapwright started "
                     "before this one, and this one once that one has ended\n");
    }
    self->nameRequest_.reset();
    return 0;
}

// The program is running already, which is all that activating it asks.
int CommandService::OnActivate(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// Setting the error and returning its negative code makes sd-bus send it as the answer; the
// refusals in OnActivateAction work the same way.
int CommandService::OnOpen(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, kNotSupported, "Tapwright opens no files");
}

// Checks the cheap things first (action name, empty parameter, limits), then asks the bus for the
// caller's uid and returns without an answer. OnCallerUser picks the call up from there. The
// platform data at the end of the message is not read.
int CommandService::OnActivateAction(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<CommandService*>(userdata);
    const char* action = nullptr;
    if (sd_bus_message_read(m, "s", &action) < 0 || !action)
        return sd_bus_error_set(error, kInvalidArgs, "no action name");
    const std::optional<Command> command = CommandNamed(action);
    if (!command)
        return sd_bus_error_set(error, kInvalidArgs,
                                "no such action: the actions are start "
                                "and stop");
    // The two actions take no parameter.
    if (sd_bus_message_enter_container(m, 'a', "v") < 0)
        return sd_bus_error_set(error, kInvalidArgs, "bad parameter");
    // 0 means that elements remain in the array, so even a single parameter is refused.
    if (sd_bus_message_at_end(m, 0) == 0)
        return sd_bus_error_set(error, kInvalidArgs, "the action takes no parameter");
    sd_bus_message_exit_container(m);
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || !*sender)
        return sd_bus_error_set(error, kAccessDenied, "the caller is not known");
    // With four calls of ":1.42" waiting, its fifth is refused while ":1.43" still gets in.
    // Finished entries awaiting the sweep do not count against their sender, but they do count in
    // the total.
    std::size_t ofSender = 0;
    for (const auto& [id, waiting] : self->callers_)
        ofSender += !waiting->done && waiting->sender == sender;
    if (ofSender >= kMostWaitingCallsPerCaller || self->callers_.size() >= kMostWaitingCalls)
        return sd_bus_error_set(error, kLimitsExceeded, "too many calls at once");

    auto caller = std::make_unique<Caller>();
    caller->service = self;
    caller->id = self->nextCaller_++;
    caller->sender = sender;
    caller->call.reset(sd_bus_message_ref(m));
    caller->command = *command;
    sd_bus_slot* slot = nullptr;
    sd_bus_message* ask = nullptr;
    int r = sd_bus_message_new_method_call(self->bus_.get(), &ask, kBusService, kBusPath,
                                           kBusService, "GetConnectionUnixUser");
    // Takes ownership before r is looked at, so each return below releases the message.
    MessageHandle askHandle(ask);
    if (r >= 0)
        r = sd_bus_message_append(ask, "s", sender);
    if (r >= 0)
        r = sd_bus_call_async(self->bus_.get(), &slot, ask, &CommandService::OnCallerUser,
                              caller.get(), kUserPatienceUsec);
    if (r < 0)
        return sd_bus_error_set(error, kAccessDenied, "the caller's user cannot be asked for");
    caller->userCall.reset(slot);
    // Moving the unique_ptr leaves the Caller at the same address, which sd-bus already holds as
    // userdata.
    self->callers_.emplace(caller->id, std::move(caller));
    return 1;  // answered once the bus has named the caller's user
}

int CommandService::OnCallerUser(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* caller = static_cast<Caller*>(userdata);
    // Set before any return, so that ProcessBus sweeps the entry whichever way this ends.
    caller->done = true;
    // Only the bus itself names a connection's user.
    const char* from = sd_bus_message_get_sender(reply);
    std::uint32_t uid = 0;
    const bool known = !sd_bus_message_is_method_error(reply, nullptr) && from &&
                       std::strcmp(from, kBusService) == 0 &&
                       sd_bus_message_read(reply, "u", &uid) > 0;
    // Covers an error from the bus, a caller that has already left and a time-out, which sd-bus
    // delivers as an error reply. In doubt the command is refused.
    if (!known) {
        sd_bus_reply_method_errorf(caller->call.get(), kAccessDenied,
                                   "the caller's user is not known");
        return 0;
    }
    if (uid != geteuid()) {
        sd_bus_reply_method_errorf(caller->call.get(), kAccessDenied,
                                   "refused: the caller runs as another user");
        return 0;
    }
    caller->service->Accept(*caller);
    return 0;
}

// Answered by the handler, with what the program made of the command.
void CommandService::Accept(Caller& caller) {
    // Takes the message out of the Caller, whose entry stays in callers_ until the sweep. Queueing
    // keeps the handler out of sd-bus's dispatch.
    accepted_.push_back({caller.command, std::move(caller.call)});
}

// Builds the message step by step: the first failing step leaves its code in r, the later ones are
// skipped, and one check reports it. The two empty containers are the absent parameter and the
// empty platform data.
SendResult Send(const std::string& appId, Command command) {
    std::string error;
    BusHandle bus = OpenSessionBus(error);
    // Without a session bus no program can be offering the commands there, hence NoProgram and not
    // Failed.
    if (!bus)
        return {SendResult::Outcome::NoProgram, error};
    sd_bus_message* m = nullptr;
    const std::string path = ObjectPathOf(appId);
    int r = sd_bus_message_new_method_call(bus.get(), &m, appId.c_str(), path.c_str(),
                                           kApplicationInterface, "ActivateAction");
    MessageHandle call(m);
    if (r >= 0)
        r = sd_bus_message_append(m, "s", ActionName(command));
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "v");
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    // A program is never started for the command: only one already running takes it.
    if (r >= 0)
        r = sd_bus_message_set_auto_start(m, 0);
    if (r < 0)
        return {SendResult::Outcome::Failed, "cannot make the call: " + ErrnoText(r)};
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call(bus.get(), m, kSendPatienceUsec, &callError, &reply);
    MessageHandle replyHandle(reply);
    SendResult result{SendResult::Outcome::Delivered, {}};
    if (r < 0) {
        // The program's own error name marks a refusal by its state. Errors such as AccessDenied,
        // LimitsExceeded or a time-out fall through to Failed.
        if (sd_bus_error_has_name(&callError, RefusedErrorOf(appId).c_str())) {
            result = {SendResult::Outcome::Refused,
                      callError.message ? callError.message : "the command was refused"};
        } else if (sd_bus_error_has_name(&callError, "org.freedesktop.DBus.Error.ServiceUnknown") ||
                   sd_bus_error_has_name(&callError, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
            result = {SendResult::Outcome::NoProgram, "no Tapwright is running in this session"};
        } else {
            // The string from ErrnoText lives to the end of the full expression, so its c_str() is
            // still valid when it is appended.
            result = {SendResult::Outcome::Failed,
                      std::string("Tapwright did not take the command: ") +
                          (callError.message ? callError.message : ErrnoText(r).c_str())};
        }
    }
    // Freed only now, as result had to copy the message text out of it first.
    sd_bus_error_free(&callError);
    return result;
}

}  // namespace platform::commands
