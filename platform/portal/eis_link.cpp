/*
 * Takes clicks from a request for an EIS socket to a sender that the click worker can use, as a
 * state machine stepped by Process. Begin stores an answer slot shared with the portal's reply,
 * Process turns its descriptor into pending_, and a greeted sender moves on to ready_. The mutex
 * guards ready_ alone; stage_, pending_ and deadline_ are used without it and so belong to the
 * loop's thread.
 */
#include "platform/portal/eis_link.h"
#include "platform/portal/monotonic_clock.h"

#include <unistd.h>

#include <ctime>

namespace platform::portal {
namespace {

// How long the compositor may take from handing out the socket to resuming a device.
constexpr std::uint64_t kGreetingUsec = 10'000'000;

}  // namespace

EisLink::Answer::~Answer() {
    if (fd >= 0)
        close(fd);
}

bool EisLink::Begin(RemoteDesktop& desktop) {
    Reset();
    if (!EisInput::Supported())
        return false;
    stage_ = Stage::Asking;
    auto answer = std::make_shared<Answer>();
    answer_ = answer;
    // The reply comes from the desktop's connection, whose handlers run under its lock: it is
    // only noted here, and taken up by the next Process.
    desktop.ConnectToEis([answer](int fd, const std::string& error) {
        // A second reply replaces the first, so the descriptor still waiting here is closed before
        // it is overwritten.
        if (answer->fd >= 0)
            close(answer->fd);
        answer->due = true;
        answer->fd = fd;
        answer->error = error;
    });
    return true;
}

EisLink::Outcome EisLink::Process(std::string& why) {
    switch (stage_) {
        case Stage::Idle:
        case Stage::Lost:
            return Outcome::None;
        case Stage::Asking: {
            if (!answer_ || !answer_->due)
                return Outcome::None;
            // Taking the answer out of answer_ means it is handled once; when this local goes,
            // ~Answer closes whatever descriptor is still in it.
            const std::shared_ptr<Answer> answer = std::move(answer_);
            if (answer->fd < 0) {
                why = answer->error;
                stage_ = Stage::Idle;
                return Outcome::Refused;
            }
            std::string error;
            pending_ = EisInput::Connect(answer->fd, error);
            // Connect owns the descriptor now, even when it fails. Without the -1, ~Answer would
            // close the number a second time, perhaps after something else had reused it.
            answer->fd = -1;
            if (!pending_) {
                why = error;
                stage_ = Stage::Lost;
                return Outcome::Failed;
            }
            stage_ = Stage::Greeting;
            // With NowUsec at 5,000,000 the deadline is 15,000,000, and a Process at exactly that
            // time already fails.
            deadline_ = NowUsec() + kGreetingUsec;
            [[fallthrough]];
        }
        case Stage::Greeting: {
            const EisInput::State state = pending_->Process();
            if (state == EisInput::State::Ready) {
                deadline_ = UINT64_MAX;
                stage_ = Stage::Ready;
                std::lock_guard lock(mutex_);
                ready_ = std::move(pending_);
                return Outcome::Ready;
            }
            if (state == EisInput::State::Lost || NowUsec() >= deadline_) {
                why = state == EisInput::State::Lost
                          ? pending_->Why()
                          : std::string("the compositor resumed no device with buttons");
                deadline_ = UINT64_MAX;
                // LetGo finds the descriptor through stage_ and pending_, so both must stay as
                // they are until it has run.
                LetGo();
                pending_.reset();
                stage_ = Stage::Lost;
                return Outcome::Failed;
            }
            return Outcome::None;
        }
        case Stage::Ready: {
            // This copy keeps the sender alive past ready_.reset() and lets its Process run
            // without holding the mutex.
            const std::shared_ptr<EisInput> input = Input();
            if (input && input->Process() != EisInput::State::Lost)
                return Outcome::None;
            why = input ? input->Why() : std::string();
            stalled_ = input && input->Stalled();
            LetGo();
            stage_ = Stage::Lost;
            // Locked only after LetGo, which reaches Input and its lock on the same non-recursive
            // mutex.
            std::lock_guard lock(mutex_);
            ready_.reset();
            return Outcome::Lost;
        }
    }
    return Outcome::None;
}

int EisLink::Fd() const {
    if (stage_ == Stage::Greeting && pending_)
        return pending_->Fd();
    if (stage_ == Stage::Ready) {
        const std::shared_ptr<EisInput> input = Input();
        return input ? input->Fd() : -1;
    }
    return -1;
}

const EisInput* EisLink::Watched() const {
    if (stage_ == Stage::Greeting)
        return pending_.get();
    if (stage_ == Stage::Ready)
        return Input().get();
    return nullptr;
}

std::shared_ptr<EisInput> EisLink::Input() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

void EisLink::LetGo() {
    const int fd = Fd();
    if (fd >= 0 && lettingGo_)
        lettingGo_(fd);
}

void EisLink::Reset() {
    // Must come first, while stage_ still leads Fd to the sender.
    LetGo();
    stalled_ = false;
    // The reply handler keeps its own reference, so a late reply fills an answer nobody reads, and
    // ~Answer closes its descriptor.
    answer_.reset();
    pending_.reset();
    deadline_ = UINT64_MAX;
    stage_ = Stage::Idle;
    std::lock_guard lock(mutex_);
    ready_.reset();
}

}  // namespace platform::portal
