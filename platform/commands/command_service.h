#pragma once
// The start and stop commands on the session bus: the running program owns its application
// id there and offers org.freedesktop.Application, whose ActivateAction "start" and "stop"
// are the commands (the desktop entry's actions, and tapwright --start and --stop, call it).
// Only calls from processes of this user are taken: the bus is asked for the uid of each
// caller, without waiting, before the command is accepted. The caller's call is answered with
// what the program made of the command: taken, or refused with the reason. Everything runs on
// the thread that calls Process, and commands reach the handler from there, after sd-bus is
// done with the messages, so a handler may run a nested loop that calls Process again (once it
// has answered: the caller waits for the answer).

#include <systemd/sd-bus.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sd_bus_handles.h"

namespace platform::commands {

enum class Command { Start, Stop };

inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// The command an action name stands for; none for any other name.
std::optional<Command> CommandNamed(std::string_view action);
// The object path of an application id, as the interface has it: "/" and the id with its
// dots made slashes (and dashes underscores).
std::string ObjectPathOf(const std::string& appId);

// The connection is closed without writing out what is still queued.
using BusHandle = sdbus::BusHandle<sd_bus_close_unref>;
using SlotHandle = sdbus::SlotHandle;
using MessageHandle = sdbus::MessageHandle;

// A file descriptor that closes itself.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

// The bus the commands use: the session bus that DBUS_SESSION_BUS_ADDRESS names. Without
// it there is none: the program then keeps to the rest of its session, as its toolkit does.
BusHandle OpenSessionBus(std::string& error);

// The answer owed to the caller of one command: given once, by Take or Refuse. One that goes
// without an answer refuses the command.
class Reply {
  public:
    Reply(MessageHandle call, std::string refusedError, std::function<void()> sent);
    ~Reply();
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void Take();
    void Refuse(const std::string& why);
    bool Answered() const { return !call_; }

  private:
    MessageHandle call_;
    std::string refusedError_;
    std::function<void()> sent_;  // the answer is on its way: the bus's descriptor is watched
};

// The error name of a refused command, for appId: the caller tells it from a failure.
std::string RefusedErrorOf(const std::string& appId);

class CommandService {
  public:
    using Handler = std::function<void(Command, std::shared_ptr<Reply>)>;
    // The program has taken appId over from one that ended (or owns it from the start).
    using AcquiredHandler = std::function<void()>;

    // Owns appId on the session bus (waiting in the bus's queue while an earlier program
    // owns it, and taking it when that one ends) and offers the commands from then on. Fd()
    // also becomes readable when alsoWatch is (-1: nothing else). Null, with the reason in
    // error, when there is no session bus.
    static std::unique_ptr<CommandService> Offer(const std::string& appId, Handler handler,
                                                 int alsoWatch, std::string& error);
    // What runs from Process once the name is this program's; replaces the previous one.
    void SetAcquiredHandler(AcquiredHandler handler) { acquired_ = std::move(handler); }
    ~CommandService();
    CommandService(const CommandService&) = delete;
    CommandService& operator=(const CommandService&) = delete;

    // Readable when Process has something to do.
    int Fd() const { return epoll_.get(); }

    // Handles what the bus has sent and every deadline passed, then tells that the name was
    // acquired, and hands each accepted command to the handler in the order they came; false
    // once the connection is lost (the commands are then no longer offered).
    bool Process();

  private:
    struct Caller;

    CommandService(BusHandle bus, std::string appId, Handler handler);
    bool Start(int alsoWatch, std::string& error);
    bool Due() const;
    bool ProcessBus();
    void Rearm();
    void Accept(Caller& caller);

    static int OnActivate(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnOpen(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnActivateAction(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnCallerUser(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnNameRequested(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnNameAcquired(sd_bus_message* m, void* userdata, sd_bus_error* error);

    struct Accepted {
        Command command;
        MessageHandle call;
    };

    BusHandle bus_;
    std::string appId_;
    std::string path_;
    Handler handler_;
    AcquiredHandler acquired_;
    FileHandle epoll_;
    FileHandle timer_;
    std::uint32_t busEvents_ = 0;           // what the epoll set has for the bus's descriptor
    std::uint64_t armedUsec_ = UINT64_MAX;  // the timer's deadline (UINT64_MAX: disarmed)
    bool broken_ = false;
    SlotHandle object_;
    SlotHandle nameRequest_;
    SlotHandle nameAcquiredMatch_;
    bool nameAcquired_ = false;  // not yet told
    std::uint64_t nextCaller_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Caller>> callers_;  // waiting for their uid
    std::deque<Accepted> accepted_;                             // for the handler
    // Lets a reply that outlives the call it came with find the service, if it is still there.
    std::shared_ptr<CommandService*> self_;
};

struct SendResult {
    enum class Outcome { Delivered, NoProgram, Refused, Failed } outcome = Outcome::Failed;
    std::string text;  // why not, when not delivered
};

// Calls ActivateAction with command's action on the program that owns appId on the session
// bus, without starting one, and waits for its answer (a few seconds at most): Delivered when
// it took the command, Refused with its reason when its state did not let it.
SendResult Send(const std::string& appId, Command command);

}  // namespace platform::commands
