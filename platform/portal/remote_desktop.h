#pragma once
// A session of the desktop portal's RemoteDesktop interface: input devices the desktop lets
// this process drive. Its bus connection is its own (the portal takes input only from the
// connection that made the session), so that the click worker's calls never meet the main
// thread's hotkey traffic. The session is made from the main thread's loop without blocking
// it; the worker's calls and the loop's handling of what comes on the connection take turns
// under a lock, since sd-bus connections are not thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/kept_token.h"
#include "platform/portal/portal_bus.h"

namespace platform::portal {

// Evdev codes (linux/input-event-codes.h) of the buttons and keys.
inline constexpr int kButtonLeft = 272;
inline constexpr int kButtonRight = 273;
inline constexpr int kButtonMiddle = 274;

class RemoteDesktop {
  public:
    // Device types of SelectDevices.
    static constexpr std::uint32_t kKeyboard = 1;
    static constexpr std::uint32_t kPointer = 2;

    // Runs once with the outcome of a start: empty when the session is ready, otherwise words
    // for the user (no such portal, the user refused, the devices were not granted, the
    // desktop did not answer); declined when the user said no in the desktop's dialog.
    using Started = std::function<void(const std::string& error, bool declined)>;

    // Creates a session for the devices on bus, selects them and starts it (a desktop may ask
    // the user now). Nothing waits: the steps go on from Process, which the caller's loop
    // runs, and done runs from there too. Where the portal is of version 2 or later, the
    // permission is asked to last until the user takes it back, and the token the desktop
    // hands out for that is kept (in kept: by default this user's state folder) for the next
    // session, which passes it on: the desktop then lets it in without asking. A token the
    // desktop does not take is dropped. Without kept nothing is kept or passed.
    static std::unique_ptr<RemoteDesktop> Begin(
        std::unique_ptr<PortalBus> bus, std::uint32_t devices, Started done,
        std::optional<session::KeptToken> kept = session::KeptToken::RemoteDesktop());
    // The same on a connection of its own, waiting for the outcome (tools and tests, never
    // the program's main thread), keeping nothing. Null, with the words in error, when it did
    // not start.
    static std::unique_ptr<RemoteDesktop> Start(std::uint32_t devices, std::string& error);

    // Closes the session, or withdraws the start under way.
    ~RemoteDesktop();
    RemoteDesktop(const RemoteDesktop&) = delete;
    RemoteDesktop& operator=(const RemoteDesktop&) = delete;

    // Withdraws a start under way: the desktop's request is closed (its dialog goes away) and
    // done never runs. Written out before it returns, so the process may end right after.
    void Cancel();

    // Presses (true) or releases a button at the pointer's position, or a key of the
    // keyboard; returns once the portal has taken it (a slow answer is waited for), or has
    // failed to. False when the session is not there or the portal refused or did not take
    // it; then the session is lost for good. A release of what this object pressed is sent
    // even then, while the connection lasts, unless the portal stalled (answered nothing
    // for seconds): then a release could overtake the call still under way there, and the
    // session is closed instead, which releases everything it holds.
    bool PointerButton(int code, bool pressed);
    bool KeyboardKeycode(int code, bool pressed);

    // Asks the portal for a socket straight to the compositor (ConnectToEIS), on a started
    // session; done gets the descriptor, which is the caller's from then on, or -1 with the
    // portal's answer, from TryProcess. The portal takes no more button calls on a session
    // once it has handed the socket out.
    using EisConnected = std::function<void(int fd, const std::string& error)>;
    void ConnectToEis(EisConnected done);

    // When a button call last began or ended (CLOCK_MONOTONIC microseconds; 0: never), for a
    // loop that leaves the connection to the click worker while it clicks.
    std::uint64_t LastButtonUsec() const { return lastButton_.load(std::memory_order_relaxed); }

    // Started and not lost.
    bool Healthy() const { return started_.load() && !lost_.load(); }
    // Lost because the portal stalled on an injected button (rather than refused it, went
    // away or ended the session).
    bool Stalled() const { return stalled_.load(); }

    // The session has gone: closed by the desktop, its portal gone, its connection broken.
    void MarkLost() { lost_.store(true); }

    // Handles what came on the connection, unless the click worker is using it (Busy: try
    // again shortly). Lost when the connection has broken.
    enum class Processed { Done, Busy, Lost };
    Processed TryProcess();

    // What the loop must watch (see PortalBus): the descriptor, and its poll events and
    // deadline, which are read under the lock; false when the click worker is using the
    // connection (Busy: try again shortly).
    int Fd() const { return bus_->Fd(); }
    bool TryWatch(int& events, std::uint64_t& deadline) const;

  private:
    RemoteDesktop(std::unique_ptr<PortalBus> bus, std::uint32_t devices, Started done,
                  std::optional<session::KeptToken> kept);
    void AskVersion();
    void CreateSession();
    void SelectDevices();
    void StartSession();
    void KeepToken(const std::string& token);
    void Fail(const std::string& error, bool declined = false);
    void Refused(const PortalOutcome& outcome, const char* step);
    void CloseSession();
    bool Notify(const char* method, int code, bool pressed);

    mutable std::mutex mutex_;
    std::unique_ptr<PortalBus> bus_;
    std::uint32_t devices_;
    const std::optional<session::KeptToken> kept_;
    std::uint32_t version_ = 0;  // the portal's RemoteDesktop version, where kept_ is asked for
    std::string restoreToken_;   // the kept token this session passes on, if any
    Started done_;
    std::string doneError_;
    bool doneDeclined_ = false;
    bool doneDue_ = false;  // done_ runs once the lock is let go
    std::unique_ptr<PortalBus::PendingRequest> step_;
    std::string session_;  // the session's object path, once made
    std::atomic<bool> started_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> stalled_{false};
    std::set<int> held_;  // codes pressed and not released, whose release must follow
    std::atomic<std::uint64_t> lastButton_{0};
};

}  // namespace platform::portal
