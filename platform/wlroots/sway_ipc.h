#pragma once
// One connection to sway's IPC socket. Requests are short bounded exchanges: sway answers
// them from its event loop at once, and the callers (RegisterHotKey, UnregisterHotKey) must
// say at once whether a key is now the program's; an answer that does not come in time
// fails the request. Events come on a connection of their own (Subscribe), read only when
// its descriptor is readable, so a reply never waits behind events and an event is never
// lost inside a request.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/wlroots/ipc_wire.h"
#include "platform/wlroots/json.h"

namespace platform::wlroots {

class SwayIpc {
  public:
    // Connects to the socket at path (an absolute path, as sway puts into $SWAYSOCK) and asks
    // for sway's version, which only sway's IPC answers. Null, with the reason, otherwise. A
    // socket whose backlog is full (sway busy, many clients connecting at the session's start)
    // is tried again for a while.
    static std::optional<SwayIpc> Connect(const std::string& path, std::string& error);
    SwayIpc(SwayIpc&& other) noexcept;
    SwayIpc& operator=(SwayIpc&& other) noexcept;
    ~SwayIpc();

    // Sends a request and waits, up to patience, for its reply. Nothing when the socket
    // failed, the reply did not come in time or is no JSON; the connection is then broken.
    std::optional<JsonValue> Request(std::uint32_t type, const std::string& payload,
                                     std::chrono::milliseconds patience);

    // Runs one command; false, with sway's error or the connection's, when it did not succeed.
    bool Command(const std::string& command, std::string& error);

    // Subscribes this connection to binding, mode and workspace events; from then on it
    // carries only events.
    bool SubscribeToEvents();
    // The whole events the socket holds now, in order, reading at most kReadBudget bytes (the
    // rest waits for the next turn of the main loop, so that a flood of events never keeps it
    // here); false once the connection has gone (sway ended or the stream broke).
    bool ReadEvents(std::vector<IpcMessage>& events);
    static constexpr std::size_t kReadBudget = 64 * 1024;

    // What the main loop watches: once subscribed, a set of this connection's own (epoll)
    // holding its socket, readable when the socket is. It stays the same file for the
    // connection's life, also across Adopt and once the connection has gone (then it is never
    // readable again): a set that watched the socket's number itself would lose the socket
    // that Adopt puts under that number, and never wake for its events.
    int Descriptor() const { return watch_ >= 0 ? watch_ : fd_; }
    bool Broken() const { return broken_; }
    // Whether the connection broke because the other end had closed it (rather than for want
    // of an answer in time): a request on a fresh connection may then succeed at once.
    bool Dropped() const { return dropped_; }
    // Whether it broke at a reply longer than kIpcMaxPayload, which is not read.
    bool Oversized() const { return reader_.Oversized(); }
    // Takes over fresh's connection under this one's socket number and Descriptor, which the
    // main loop may be watching.
    void Adopt(SwayIpc&& fresh);
    // The process at the other end, as the kernel names it in this process's pid namespace;
    // 0 when it is not known.
    int PeerPid() const;

  private:
    explicit SwayIpc(int fd) : fd_(fd) {}
    void Close();
    // Puts the socket into the set of Descriptor, or takes it out (before its number is
    // given to another file).
    bool Watch();
    void Unwatch();
    // The connection has gone: its descriptor becomes one that never turns readable.
    void Silence();
    enum class Sent { All, Dropped, Failed };
    // Dropped: the other end has closed the connection; Failed: no room in time, or another
    // error of the socket.
    Sent SendAll(const std::string& bytes, std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    int watch_ = -1;  // the epoll set of Descriptor, made by SubscribeToEvents
    bool broken_ = false;
    bool dropped_ = false;
    IpcReader reader_;
};

// The command of a binding event's payload; nothing when it is not one.
std::optional<std::string> BindingCommandOf(const std::string& payload);
// The key combination of a binding event's payload in sway's form ("Ctrl+F2": the modifiers
// held, then the key's symbol); empty when it names no symbol (a bindcode or a mouse button).
std::string BindingComboOf(const std::string& payload);
// Whether a workspace event's payload says that sway has loaded its configuration again.
bool IsReloadEvent(const std::string& payload);
// The mode a mode event's payload names; nothing when it is not one.
std::optional<std::string> ModeOf(const std::string& payload);

}  // namespace platform::wlroots
