#pragma once
// The way clicks take once a RemoteDesktop session has started: straight to the compositor
// through EIS where the build has libei and the portal hands out the socket (ConnectToEIS),
// else the session's own button calls. Driven by the backend's loop on the main thread:
// Begin once per started session, Process at every dispatch, Fd and Deadline in the loop's
// set. The click worker takes the ready sender from Input.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/portal/eis_input.h"
#include "platform/portal/remote_desktop.h"

namespace platform::portal {

class EisLink {
  public:
    EisLink() = default;
    EisLink(const EisLink&) = delete;
    EisLink& operator=(const EisLink&) = delete;

    // Asks desktop, just started, for its EIS socket; false when this build cannot send
    // through EIS (nothing is asked: the button calls serve).
    bool Begin(RemoteDesktop& desktop);

    enum class Outcome {
        None,     // nothing new
        Ready,    // the sender is ready: clicks go through it
        Refused,  // the portal handed out no socket: the session's button calls serve
        Failed,   // the socket came but no device was resumed in time, or it ended before
        Lost,     // a ready sender lost its device or connection
    };
    // Handles the answer and what the compositor sent; why holds words for the log.
    Outcome Process(std::string& why);

    // What the loop watches for reading (-1: nothing), and when Process must run at the
    // latest (CLOCK_MONOTONIC microseconds; UINT64_MAX: no deadline).
    int Fd() const;
    std::uint64_t Deadline() const { return deadline_; }
    // The sender whose descriptor Fd is (null: none), to tell a new one from the last.
    const EisInput* Watched() const;

    // The ready sender, for the click worker; null when clicks take the button calls.
    std::shared_ptr<EisInput> Input() const;
    // Whether a sender was in use and has been lost (the session must be made afresh).
    bool Lost() const { return stage_ == Stage::Lost; }
    // Whether that sender was lost to a compositor that stopped reading it.
    bool Stalled() const { return stalled_; }

    // Called with the descriptor of Fd just before the link lets go of its sender, which may
    // close it: the loop's set must drop it first, as the next descriptor opened may reuse
    // its number.
    void OnLettingGo(std::function<void(int fd)> handler) { lettingGo_ = std::move(handler); }

    // Forgets the sender (the last reference releases any button it holds).
    void Reset();

  private:
    enum class Stage { Idle, Asking, Greeting, Ready, Lost };
    struct Answer {
        Answer() = default;
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;
        ~Answer();  // closes a descriptor nobody took
        bool due = false;
        int fd = -1;
        std::string error;
    };

    // Tells lettingGo_ about the descriptor of Fd, if any, before the sender goes.
    void LetGo();

    Stage stage_ = Stage::Idle;
    bool stalled_ = false;
    std::function<void(int fd)> lettingGo_;
    std::shared_ptr<Answer> answer_;     // filled by the portal's reply
    std::shared_ptr<EisInput> pending_;  // greeting, not yet handed out
    std::uint64_t deadline_ = UINT64_MAX;

    mutable std::mutex mutex_;
    std::shared_ptr<EisInput> ready_;  // read by the click worker
};

}  // namespace platform::portal
