#pragma once
// A connection to the session bus for talking to the desktop portal
// (org.freedesktop.portal.Desktop), driven from the main thread's loop: every call is sent
// without waiting, and what comes back (replies, the Response of a request, signals) is
// handed to its handler from Process(), never from inside sd-bus. Only what the portal's
// current owner sends is taken: the owner is asked for when the connection opens and kept
// up to date from NameOwnerChanged of the portal's name alone. Where a host program must
// name itself to the portal (org.freedesktop.host.portal.Registry), the connection does so
// before its first call to each portal it meets.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sd_bus_handles.h"

namespace platform::portal {

// The connection writes out what is queued before it closes.
using BusPtr = sdbus::BusHandle<sd_bus_flush_close_unref>;
using MessagePtr = sdbus::MessageHandle;
using SlotPtr = sdbus::SlotHandle;

// An sd_bus_error that frees itself.
class BusError {
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    // The error's name and message, or the text of the negative errno r.
    std::string Text(int r) const;

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// How a portal request ended: Response code 0 is success, 1 the user cancelled, 2 other.
struct PortalOutcome {
    bool answered = false;  // false: the call failed, the portal went or no Response came in time
    std::uint32_t code = 2;
    MessagePtr results;  // the Response, read up to its a{sv} of results
    std::string error;
};

// Writes a call's arguments; receives the handle_token to put into its options. Returns a
// negative errno on failure.
using AppendArguments = std::function<int(sd_bus_message* m, const std::string& token)>;

class PortalBus {
  public:
    // A new connection to the session bus at address (empty: the user's session bus, as
    // libsystemd finds it), which names itself appId to each portal (empty: never). Null,
    // with the reason in error, when there is no session bus.
    static std::unique_ptr<PortalBus> Open(const std::string& address, const std::string& appId,
                                           std::string& error);
    ~PortalBus();
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    sd_bus* get() const { return bus_.get(); }
    // The address of the bus, for a second connection to the same one.
    std::string Address() const;

    // Whether the portal took the program's name through its application registry (known by
    // the time any call of this connection is answered).
    bool Registered() const { return registered_; }

    // The portal's current unique name; empty while none is known.
    const std::string& Owner() const { return owner_; }
    // Whether m was sent by the portal's current owner.
    bool FromPortal(sd_bus_message* m) const;

    // Runs when the portal's name changes hands: before is the owner that went (empty when
    // the name had none), after the new one (empty when none took it). Whatever lived in the
    // old one, sessions and requests, has gone with it; pending requests have been answered
    // with an error by then.
    std::function<void(const std::string& before, const std::string& after)> OnOwnerChanged;

    // A handle_token for the next request or session: prefix and a number new on this bus.
    std::string NewToken(const std::string& prefix);

    // A request of the portal: method answers with a request object, the outcome comes as
    // its Response. Destroying the handle forgets it; Cancel closes it on the portal too
    // (a dialog the desktop shows for it goes away).
    class PendingRequest {
      public:
        ~PendingRequest();
        PendingRequest(const PendingRequest&) = delete;
        PendingRequest& operator=(const PendingRequest&) = delete;
        void Cancel();

      private:
        friend class PortalBus;
        PendingRequest(PortalBus& bus, std::uint64_t id) : bus_(bus), id_(id) {}
        PortalBus& bus_;
        std::uint64_t id_;
    };
    using Answer = std::function<void(PortalOutcome& outcome)>;

    // Calls interface.method on the portal with the arguments append writes (up to and
    // including the options a{sv}) and hands the outcome to answer, from Process, once:
    // the Response, or an error when the call fails, the portal goes or patience runs out.
    // answer never runs after the handle is gone.
    std::unique_ptr<PendingRequest> Request(const char* interface, const char* method,
                                            AppendArguments append,
                                            std::chrono::milliseconds patience, Answer answer);

    // A plain method call on an object of the portal; reply (if any) gets the reply, or
    // null with the error's text, from Process.
    using Reply = std::function<void(sd_bus_message* reply, const std::string& error)>;
    void Call(const std::string& path, const char* interface, const char* method,
              AppendArguments append, std::chrono::milliseconds patience, Reply reply);

    // Hands every signal of interface.member on path from the portal's owner to handler,
    // from Process. Anything else of that name is dropped. False when the subscription could
    // not be made; when the bus refuses it later (a limit of its rules, say), failed runs
    // from Process with the reason, and nothing more comes to handler.
    using Signal = std::function<void(sd_bus_message* m)>;
    using Failed = std::function<void(const std::string& error)>;
    bool Subscribe(const std::string& path, const char* interface, const char* member,
                   Signal handler, Failed failed = nullptr);
    // Ends what Subscribe started for that path.
    void Unsubscribe(const std::string& path);

    // Handles everything received and every deadline passed; false when the connection is
    // lost.
    bool Process();
    // Writes out what is queued (before the process ends).
    void Flush();
    // What the loop must watch: the descriptor, its poll events, and when to call Process
    // at the latest (CLOCK_MONOTONIC microseconds; UINT64_MAX: no deadline).
    int Fd() const;
    int Events() const;
    std::uint64_t NextDeadline() const;

    // Drives the connection until done() holds or patience runs out (tests and tools, never
    // the program's main thread); false on a lost connection or when patience ran out.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds patience);

  private:
    struct Pending;
    struct Subscription;

    explicit PortalBus(BusPtr bus, std::string appId);
    void Start();
    void Register();
    void Ready();
    void WhenReady(std::function<void()> send);
    void Defer(std::function<void()> work) { deferred_.push_back(std::move(work)); }
    void Finish(Pending& p, PortalOutcome outcome);
    void Forget(std::uint64_t id, bool close);
    void OwnerChanged(const std::string& before, const std::string& after);
    std::string RequestPath(const std::string& token) const;
    void SendRequest(std::uint64_t id, const char* interface, const char* method,
                     const AppendArguments& append);
    void CloseRequest(const std::string& path);
    void FailAll(const std::string& error);
    void CheckDeadlines();

    static int OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnNameOwner(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnRegistered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnRequestReply(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnCallReply(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnOwnerWatched(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnResponseWatched(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnSignalWatched(sd_bus_message* m, void* userdata, sd_bus_error*);
    // Without the watch of the portal's name nothing it sends can be told from a forgery:
    // every call from then on fails with error.
    void Unwatched(const std::string& error);

    BusPtr bus_;
    std::string appId_;
    std::string owner_;
    bool ownerAsked_ = false;     // GetNameOwner has answered
    bool registering_ = false;    // Register was sent and has not answered
    bool needsRegister_ = false;  // a new portal owns the name: Register before the next call
    bool registered_ = false;
    bool broken_ = false;
    std::string unwatched_;  // why the portal's name cannot be watched (empty: it is)
    unsigned serial_ = 0;
    std::uint64_t nextId_ = 0;
    std::vector<std::function<void()>> waiting_;   // calls held until the connection is ready
    std::vector<std::function<void()>> deferred_;  // handlers to run from Process
    std::map<std::uint64_t, std::unique_ptr<Pending>> pending_;  // requests and plain calls
    std::map<std::uint64_t, std::unique_ptr<Subscription>> subscriptions_;
    SlotPtr ownerMatch_;
    SlotPtr ownerCall_;
    SlotPtr registerCall_;
};

// Finds key in the a{sv} that m is positioned at and reads its string or object-path value;
// false when it is not there. m is read to the end of the array.
bool ReadStringResult(sd_bus_message* m, const char* key, std::string& value);
// The same for a uint32 value.
bool ReadUintResult(sd_bus_message* m, const char* key, std::uint32_t& value);

}  // namespace platform::portal
