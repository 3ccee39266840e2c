// The Wayland session's services, through the desktop portals on the session bus: clicks
// through a RemoteDesktop session made at the first start command and kept while it lasts,
// hotkeys through one GlobalShortcuts session per key. Which key session binds what when,
// what a start waits for and what the exit closes are the choreography's (choreography.h);
// this backend carries it out. Nothing waits for the desktop: every request is sent and its
// answer handled from DispatchPendingEvents, which the main loop runs when the descriptor of
// EventFileDescriptor (both bus connections and a timer for their deadlines, in one epoll
// set) is readable.

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hotkey_id.h"
#include "platform/hotkey_table.h"
#include "platform/linux/backends.h"
#include "platform/linux/button_flags.h"
#include "platform/linux/command_hints.h"
#include "platform/linux/desktop_backend.h"
#include "platform/linux/hidden_windows.h"
#include "platform/portal/choreography.h"
#include "platform/portal/eis_link.h"
#include "platform/portal/event_sound.h"
#include "platform/portal/global_shortcut.h"
#include "platform/portal/monotonic_clock.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/remote_desktop.h"
#include "platform/portal/triggers.h"

#ifndef TAPWRIGHT_APP_ID
#error "TAPWRIGHT_APP_ID names the program's desktop entry"
#endif

namespace platform::session {
namespace {

using portal::NowUsec;

using namespace std::chrono_literals;
using portal::BindOutcome;
using portal::GlobalShortcut;
using portal::KeySessionId;
using portal::PortalBus;
using portal::RemoteDesktop;
using portal::StartVerdict;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";

// While the click worker is clicking (a button call of its own began or ended within this
// time) or holds the input connection, the loop looks at the connection at most this often.
constexpr std::uint64_t kBusyRetryUsec = 20'000;

// A start that waits this long for the desktop to bind its keys says so in the status line.
constexpr std::uint64_t kBindNoticeUsec = 1'000'000;

// The evdev code of each button.
int ButtonCode(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return portal::kButtonLeft;
        case MouseButton::Middle:
            return portal::kButtonMiddle;
        case MouseButton::Right:
            return portal::kButtonRight;
    }
    return portal::kButtonLeft;
}

std::uint32_t EpollEvents(int pollEvents) {
    std::uint32_t events = 0;
    if (pollEvents & POLLIN)
        events |= EPOLLIN;
    if (pollEvents & POLLOUT)
        events |= EPOLLOUT;
    return events;
}

// A whole backend, whose keys also serve one whose clicks are another service's (a wlroots
// compositor's virtual pointer).
class DesktopPortalBackend final : public DesktopBackend, private portal::KeyDesk {
  public:
    void InjectButtons(DWORD flags) override {
        if (const std::shared_ptr<portal::EisInput> eis = eis_.Input()) {
            InjectThroughEis(*eis, flags);
            return;
        }
        const std::shared_ptr<RemoteDesktop> desktop = Desktop();
        if (!desktop)
            return;  // the start command found no way to click and started no run
        // A session whose clicks went through EIS takes none through its button calls once
        // the sender is gone: the loss ends the run (the sender released what it held).
        if (eisUsed_.load(std::memory_order_acquire)) {
            injectionFailed_.store(true, std::memory_order_release);
            return;
        }
        bool failed = false;
        // Every action of the word, also after a failure: a press is owed its release.
        for (const ButtonAction& b : kButtonActions) {
            if ((flags & b.flag) && !desktop->PointerButton(ButtonCode(b.button), b.pressed))
                failed = true;
        }
        // Told on the main thread: the next DispatchPendingEvents (which the main loop runs at
        // every step of the worker) hands it on.
        if (failed)
            injectionFailed_.store(true, std::memory_order_release);
    }

    // Each button was a call the portal answered, so it has taken all of them by now. The
    // process ends after this: the keys go first (see ReleaseAllKeys), then the input
    // session, whose close is written out before this returns.
    bool FinishInjectedInput() override {
        ReleaseAllKeys();
        bool finished = true;
        if (const std::shared_ptr<portal::EisInput> eis = eis_.Input())
            finished = eis->Drain(1s);
        const std::shared_ptr<RemoteDesktop> desktop = Desktop();
        if (desktop && !eis_.Input())
            finished = desktop->Healthy();
        if (desktop)
            desktop->Cancel();
        return finished;
    }

    void PrepareInjectedInput(InjectedInputReady done) override {
        if (Live()) {
            CancelInjectedInputPreparation();
            prepared_ = std::move(done);
            keys_.BeginStart(true, eisAsked_);
            WaitForBinds();
            // Known at once where the keys are bound already and the sender is there.
            InjectedInputAnswer answer;
            if (InjectedInputReady ready = DueStart(answer))
                ready(answer);
            UpdateWatch();
            return;
        }
        PortalBus* hotkeys = HotkeyBus();
        std::string error;
        std::unique_ptr<PortalBus> bus =
            hotkeys ? PortalBus::Open(hotkeys->Address(), TAPWRIGHT_APP_ID, error) : nullptr;
        if (!bus) {
            if (error.empty())
                error = "no session bus";
            done("Tapwright cannot click on this desktop: " + error + ".");
            return;
        }
        CancelInjectedInputPreparation();
        prepared_ = std::move(done);
        keys_.BeginStart(false, false);
        WaitForBinds();
        starting_ = RemoteDesktop::Begin(std::move(bus), RemoteDesktop::kPointer,
                                         [this](const std::string& refusal, bool declined) {
                                             startAnswered_ = true;
                                             startRefusal_ = refusal;
                                             startDeclined_ = declined;
                                         });
        UpdateWatch();
    }

    // A session the desktop allowed is kept for the next start, also one whose start was
    // withdrawn while its keys were binding.
    void CancelInjectedInputPreparation() override {
        prepared_ = nullptr;
        CancelEis();
        keys_.CancelStart();
        startAnswered_ = false;
        bindNoticeAt_ = UINT64_MAX;
        bindNoticeDue_ = false;
        if (starting_) {
            starting_->Cancel();
            Retire(std::move(starting_));
        }
    }

    void SetInjectionLostHandler(InjectionLostHandler handler) override {
        injectionLostHandler_ = std::move(handler);
    }

    void SetDesktopNoticeHandler(DesktopNoticeHandler handler) override {
        noticeHandler_ = std::move(handler);
    }

    // Said through the notices once the portal has answered: asking here would wait for it.
    std::string DesktopLimitations() override {
        AskForLimitations();
        return {};
    }

    bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) override {
        const std::string trigger = portal::TriggerFor(fsModifiers, vk);
        auto* entry = registrations_.Register({hWnd, id}, fsModifiers, vk, trigger, [&](auto&) {
            if (trigger.empty() || !HotkeyBus() || FindTrigger(trigger))
                return false;
            WatchActivations();
            return true;
        });
        if (!entry)
            return false;
        keys_.Register(trigger);
        UpdateWatch();
        return true;
    }

    bool UnregisterHotKey(HWND hWnd, int id) override {
        if (!registrations_.Unregister({hWnd, id},
                                       [this](auto& entry) { keys_.Unregister(entry.extra); }))
            return false;
        UpdateWatch();
        return true;
    }

    void ForgetWindow(HWND hWnd) override {
        registrations_.ForgetWindow(hWnd, [this](auto& entry) { keys_.Unregister(entry.extra); });
    }

    bool MessageBeep(UINT) override { return portal::PlayInformationSound(); }

    // Beside clicks that need no portal the keys' limitations are known at once, without
    // asking the bus: Hyprland names its own IPC in the environment of the programs it
    // starts, as sway does.
    std::string KeyLimitations() override {
        const char* hyprland = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
        if (hyprland && *hyprland) {
            const std::string app = TAPWRIGHT_APP_ID;
            return "For F2 and Escape add to hyprland.conf: bind = , F2, global, " + app + ":" +
                   GlobalShortcut::ShortcutId("F2") + " and bind = , Escape, global, " + app + ":" +
                   GlobalShortcut::ShortcutId("Escape") +
                   " (the portal may name the program otherwise: hyprctl globalshortcuts "
                   "lists the names to use)";
        }
        return BindCommandsHint();
    }

    // The process ends. The portal closes a program's sessions when its connection goes,
    // but a desktop may still bind a key whose dialog is answered later (GNOME 48 binds it
    // even for a session closed meanwhile), taking it for nobody: every request under way is
    // closed too, and all of it written out before this returns.
    void ReleaseAllKeys() override {
        if (!hotkeyBus_)
            return;
        keys_.Exit();
        if (starting_)
            starting_->Cancel();
        hotkeyBus_->Flush();
    }

    int EventFileDescriptor() override {
        if (!HotkeyBus())
            return -1;
        return epoll_;
    }

    void DispatchPendingEvents() override {
        if (!HotkeyBus())
            return;
        retired_.clear();
        ClearWakeUps();
        if (!hotkeyBus_->Process()) {
            // Through exit: the program's exit handler keeps a press and its release together.
            std::fprintf(stderr, "tapwright: lost the session bus\n");
            std::fflush(stderr);
            std::exit(EXIT_FAILURE);
        }
        ProcessInput();
        ProcessEis();
        NoteLoss();
        SettleKeys();

        // What reaches the window runs last, from copies: a handler may open a message box,
        // whose loop comes back here, or change the registrations.
        InjectedInputAnswer answer;
        InjectedInputReady prepared = DueStart(answer);
        std::vector<std::string> notices = std::move(notices_);
        notices_.clear();
        std::vector<HotkeyId> activated = std::move(activated_);
        activated_.clear();
        const bool lost = lossDue_;
        lossDue_ = false;
        const std::string lossText = lost ? LossText() : std::string();
        if (lost)
            std::fprintf(stderr, "tapwright: %s\n", lossText.c_str());
        UpdateWatch();

        if (lost && injectionLostHandler_) {
            const InjectionLostHandler handler = injectionLostHandler_;  // it may replace itself
            handler(lossText);
        }
        // The notices before the start's answer: a start that ends quietly says last why.
        for (const std::string& text : notices) {
            if (noticeHandler_) {
                const DesktopNoticeHandler handler = noticeHandler_;
                handler(text);
            }
        }
        if (prepared)
            prepared(answer);
        for (const HotkeyId& hit : activated) {
            if (const auto* entry = registrations_.Find(hit))
                DeliverHotKey(hit.window, hit.id, entry->fsModifiers, entry->vk);
        }
    }

  private:
    std::shared_ptr<RemoteDesktop> Desktop() {
        std::lock_guard lock(desktopMutex_);
        return desktop_;
    }

    bool Live() const { return desktop_ && desktop_->Healthy(); }

    // The start's answer due now (null: none), with what it says: the choreography decides
    // (the desktop's answer to Start, the run's keys bound, the session's EIS sender, and
    // the session still there all along), this carries it out. Returns null while it waits.
    InjectedInputReady DueStart(InjectedInputAnswer& answer) {
        if (!prepared_)
            return nullptr;
        StartVerdict verdict;
        if (startAnswered_) {
            startAnswered_ = false;
            if (startRefusal_.empty())
                Started();
            else
                Retire(std::move(starting_));
            verdict = keys_.SessionAnswered(startRefusal_, startDeclined_);
        }
        if (eisAnswer_) {
            const auto [usable, text] = *eisAnswer_;
            eisAnswer_.reset();
            verdict = keys_.EisAnswered(usable, text, Live());
        }
        if (verdict.kind == StartVerdict::Kind::Wait)
            verdict = keys_.Advance(Live());
        if (verdict.kind == StartVerdict::Kind::AskEis) {
            // A session asks once, also one kept from a start withdrawn before it asked.
            eisAsked_ = true;
            if (BeginEis())
                return nullptr;
            verdict = keys_.EisAnswered(true, {}, Live());
        }
        if (bindNoticeAt_ != UINT64_MAX && NowUsec() >= bindNoticeAt_) {
            bindNoticeAt_ = UINT64_MAX;
            bindNoticeDue_ = true;
        }
        if (verdict.kind == StartVerdict::Kind::Wait) {
            const std::string binding = keys_.KeysBinding();
            if (bindNoticeDue_ && keys_.Phase() == portal::StartPhase::ForKeys &&
                !binding.empty()) {
                bindNoticeDue_ = false;
                notices_.push_back("Waiting for the desktop to bind " + binding +
                                   ": answer its dialog");
            }
            return nullptr;
        }
        bindNoticeAt_ = UINT64_MAX;
        bindNoticeDue_ = false;
        switch (verdict.kind) {
            case StartVerdict::Kind::Ready:
                answer = InjectedInputAnswer();
                break;
            case StartVerdict::Kind::Declined:
                answer = InjectedInputAnswer(verdict.text, true);
                break;
            case StartVerdict::Kind::Refused:
                answer = InjectedInputAnswer(
                    "Tapwright cannot click on this desktop: " + verdict.text + ".");
                break;
            default:
                // The session went while the start waited: told by this answer, not again.
                lossNoted_ = true;
                answer = InjectedInputAnswer(
                    "The desktop's remote-control service went away before the run began: "
                    "Tapwright's clicks would not reach it. A new start connects again.");
                break;
        }
        InjectedInputReady prepared = std::move(prepared_);
        prepared_ = nullptr;
        return prepared;
    }

    // What the window says of a lost session: where it stalled, or that it went.
    std::string LossText() const {
        if (eis_.Stalled())
            return "The desktop stopped reading Tapwright's clicks on its input connection "
                   "(EIS: nothing read for a second), and the run was stopped. A new start "
                   "connects again.";
        if (desktop_ && desktop_->Stalled())
            return "The desktop stopped taking Tapwright's clicks (no answer for several "
                   "seconds), and the run was stopped. A new start connects again.";
        return "The desktop's remote-control service went away: Tapwright's clicks no longer "
               "reach it, and the run was stopped. A new start connects again.";
    }

    // Each action of the word is one button event and a frame; nothing waits for an answer.
    void InjectThroughEis(portal::EisInput& eis, DWORD flags) {
        bool failed = false;
        for (const ButtonAction& b : kButtonActions) {
            if ((flags & b.flag) && !eis.PointerButton(ButtonCode(b.button), b.pressed))
                failed = true;
        }
        if (failed)
            injectionFailed_.store(true, std::memory_order_release);
    }

    // The session asks for the compositor's EIS socket, and the start's answer waits until
    // the sender is ready or the portal has refused it; false when this build has no EIS.
    bool BeginEis() {
        eisUsed_.store(false, std::memory_order_release);  // a session of its own
        if (!Live())
            return false;
        eis_.OnLettingGo([this](int fd) { UnwatchEis(fd); });
        return eis_.Begin(*desktop_);
    }

    // What the EIS link has come to. A start waiting for it is told: ready, or refused (the
    // session's button calls serve, as on portals without EIS), or failed (the session is
    // made afresh at the next start, since the portal takes no button calls on it any more).
    // A sender lost during a run ends its session the same way, which NoteLoss then tells.
    void ProcessEis() {
        std::string why;
        switch (eis_.Process(why)) {
            case portal::EisLink::Outcome::None:
                return;
            case portal::EisLink::Outcome::Ready:
                eisUsed_.store(true, std::memory_order_release);
                eisAnswer_ = std::make_pair(true, std::string());
                return;
            case portal::EisLink::Outcome::Refused:
                eisAnswer_ = std::make_pair(true, std::string());
                return;
            case portal::EisLink::Outcome::Failed:
                std::fprintf(stderr, "tapwright: no clicks through EIS: %s\n", why.c_str());
                if (desktop_)
                    desktop_->MarkLost();
                lossNoted_ = true;  // told by the start's answer
                eisAnswer_ =
                    std::make_pair(false, "the desktop's input connection failed (" + why + ")");
                return;
            case portal::EisLink::Outcome::Lost:
                std::fprintf(stderr, "tapwright: %s\n", why.c_str());
                if (desktop_)
                    desktop_->MarkLost();
                return;
        }
    }

    // A start withdrawn while its sender was being made ready leaves a session that takes no
    // button calls: the next start makes a new one.
    void CancelEis() {
        eisAnswer_.reset();
        if (keys_.Phase() != portal::StartPhase::ForEis)
            return;
        eis_.Reset();
        if (desktop_)
            desktop_->MarkLost();
        lossNoted_ = true;
    }

    // Keeps the EIS descriptor in the loop's set while there is one; the deadline of its
    // greeting. The link takes it out (UnwatchEis) before it lets go of the sender, whose
    // descriptors close with it: a number left in the set past its close could be the next
    // connection's, and taking it out then would leave that connection unwatched.
    std::uint64_t WatchEis() {
        const portal::EisInput* current = eis_.Watched();
        if (current != watchedEis_) {
            UnwatchEis(watchedEisFd_);
            const int fd = eis_.Fd();
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (current && fd >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0) {
                watchedEis_ = current;
                watchedEisFd_ = fd;
            }
        }
        return eis_.Deadline();
    }

    void UnwatchEis(int fd) {
        if (fd < 0 || fd != watchedEisFd_)
            return;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        watchedEis_ = nullptr;
        watchedEisFd_ = -1;
    }

    // The main thread's connection and the loop's descriptor, made on first use; null without
    // a session bus.
    PortalBus* HotkeyBus() {
        if (!hotkeyBusTried_) {
            hotkeyBusTried_ = true;
            std::string error;
            hotkeyBus_ = PortalBus::Open({}, TAPWRIGHT_APP_ID, error);
            if (!hotkeyBus_) {
                std::fprintf(stderr, "tapwright: %s\n", error.c_str());
                return nullptr;
            }
            epoll_ = epoll_create1(EPOLL_CLOEXEC);
            timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            epoll_event timer{};
            timer.events = EPOLLIN;
            timer.data.fd = timer_;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &timer);
            hotkeyBus_->OnOwnerChanged = [this](const std::string& before, const std::string&) {
                if (!before.empty())
                    PortalWent();
            };
            UpdateWatch();
        }
        return hotkeyBus_.get();
    }

    // Puts fd into the loop's set with the events it waits for. watched is what the set has
    // for it (none: not in it), so that a dispatch that changed nothing makes no call: the
    // loop dispatches at every step of the worker, up to thousands of times a second.
    void Watch(int fd, int pollEvents, std::optional<std::uint32_t>& watched) {
        const std::uint32_t events = EpollEvents(pollEvents);
        if (watched == events)
            return;
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) < 0 && errno == ENOENT)
            epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        watched = events;
    }

    void UnwatchInput() {
        if (watchedInputFd_ >= 0)
            epoll_ctl(epoll_, EPOLL_CTL_DEL, watchedInputFd_, nullptr);
        watchedInput_ = nullptr;
        watchedInputFd_ = -1;
        watchedInputEvents_.reset();
    }

    RemoteDesktop* Input() { return starting_ ? starting_.get() : desktop_.get(); }

    // Handles what came on the input connection, unless the click worker is using it. While
    // the worker clicks, the connection is its own: the descriptor leaves the loop's set, so
    // that the replies to its calls do not wake the main thread too (which would hold up the
    // worker on the core they share, or take a core on a busy machine), and the loop looks
    // at it only once in kBusyRetryUsec, for what the worker's calls left unread (a signal
    // that the session closed, say). Between a step and the next click the connection is
    // not touched either, so the worker never waits for the loop to let go of it.
    void ProcessInput() {
        RemoteDesktop* input = Input();
        inputBusy_ = false;
        if (!input)
            return;
        const std::uint64_t now = NowUsec();
        const std::uint64_t lastButton = input->LastButtonUsec();
        const bool clicking = lastButton != 0 && now < lastButton + kBusyRetryUsec;
        if (clicking && now < nextInputLook_) {
            inputBusy_ = true;
            return;
        }
        nextInputLook_ = now + kBusyRetryUsec;
        if (input->TryProcess() == RemoteDesktop::Processed::Busy || clicking)
            inputBusy_ = true;
    }

    void ClearWakeUps() {
        std::uint64_t expirations = 0;
        while (read(timer_, &expirations, sizeof expirations) > 0) {
        }
        epoll_event events[4];
        (void)epoll_wait(epoll_, events, 4, 0);
    }

    // The loop's set: both connections with the events they wait for, the timer at the
    // earliest deadline of either.
    void UpdateWatch() {
        if (!hotkeyBus_)
            return;
        Watch(hotkeyBus_->Fd(), hotkeyBus_->Events(), watchedHotkeyEvents_);
        std::uint64_t next = std::min(hotkeyBus_->NextDeadline(), bindNoticeAt_);
        if (keys_.Unsettled())
            next = 0;  // binds to send, or keys to give back: at the next turn of the loop
        RemoteDesktop* input = Input();
        int inputEvents = 0;
        std::uint64_t inputDeadline = UINT64_MAX;
        if (input && !inputBusy_ && !input->TryWatch(inputEvents, inputDeadline)) {
            inputBusy_ = true;  // the worker took it meanwhile
            nextInputLook_ = NowUsec() + kBusyRetryUsec;
        }
        if (watchedInput_ != input || inputBusy_)
            UnwatchInput();
        if (input && inputBusy_) {
            next = std::min(next, nextInputLook_);
        } else if (input) {
            watchedInput_ = input;
            watchedInputFd_ = input->Fd();
            Watch(watchedInputFd_, inputEvents, watchedInputEvents_);
            next = std::min(next, inputDeadline);
        }
        next = std::min(next, WatchEis());
        // A deadline still ahead that the timer already holds needs no call; one that has
        // passed is set again, since the timer has fired and been read.
        if (next == armedDeadline_ && (next == UINT64_MAX || next > NowUsec()))
            return;
        armedDeadline_ = next;
        itimerspec when{};
        if (next != UINT64_MAX) {
            if (next == 0)
                next = 1;  // at once: zero would disarm the timer
            when.it_value.tv_sec = static_cast<time_t>(next / 1'000'000U);
            when.it_value.tv_nsec = static_cast<long>(next % 1'000'000U) * 1000;
        }
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void Retire(std::unique_ptr<RemoteDesktop> desktop) {
        if (watchedInput_ == desktop.get())
            UnwatchInput();
        retired_.push_back(std::move(desktop));
    }

    // The start under way has answered yes: its session replaces the last one, and has not
    // asked for its EIS sender yet.
    void Started() {
        if (!starting_)
            return;
        eisAsked_ = false;
        std::shared_ptr<RemoteDesktop> started(std::move(starting_));
        {
            std::lock_guard lock(desktopMutex_);
            std::swap(desktop_, started);
        }
        // The last session, if any, ends with the last reference (a worker may hold one).
        if (started && watchedInput_ == started.get())
            UnwatchInput();
        lossNoted_ = false;
        injectionFailed_.store(false, std::memory_order_release);
    }

    // A session that was started and no longer works is told to the window once: a failed
    // click, Session.Closed, the portal gone, the connection broken.
    void NoteLoss() {
        const bool failed = injectionFailed_.exchange(false, std::memory_order_acq_rel);
        if (lossNoted_ || !desktop_)
            return;
        if (failed || !desktop_->Healthy()) {
            lossNoted_ = true;
            lossDue_ = true;
        }
    }

    // The portal's sessions went with it: the input session is lost, and every registered
    // key is bound again in the portal that comes next (the bus starts one for the calls).
    void PortalWent() {
        if (desktop_)
            desktop_->MarkLost();
        keys_.PortalWent();
        limitationsAsked_ = false;
    }

    void WaitForBinds() { bindNoticeAt_ = NowUsec() + kBindNoticeUsec; }

    // Sends what the choreography lets go now, and hands it the closes the portal answered.
    void SettleKeys() {
        for (auto it = shortcuts_.begin(); it != shortcuts_.end();) {
            if (it->second->Released()) {
                const KeySessionId id = it->first;
                it = shortcuts_.erase(it);
                keys_.Closed(id);
            } else {
                ++it;
            }
        }
        if (keys_.Unsettled())
            keys_.Settle();
    }

    const HotkeyTable<std::string>::Entry* FindTrigger(const std::string& trigger) const {
        for (const auto& entry : registrations_) {
            if (entry.extra == trigger)
                return &entry;
        }
        return nullptr;
    }

    // --- what the choreography has carried out ------------------------------------------
    void Bind(KeySessionId id, const std::string& trigger,
              const std::vector<std::string>& companions) override {
        if (!hotkeyBus_)
            return;
        std::vector<GlobalShortcut::Companion> carried;
        for (const std::string& c : companions)
            carried.push_back({c, "Tapwright: " + c});
        shortcuts_[id] = GlobalShortcut::Begin(*hotkeyBus_, trigger, "Tapwright: " + trigger,
                                               BoundHandler(id), std::move(carried));
    }

    void GiveBack(KeySessionId id) override {
        if (const auto it = shortcuts_.find(id); it != shortcuts_.end())
            it->second->Release();
    }

    void Keep(KeySessionId id) override {
        if (const auto it = shortcuts_.find(id); it != shortcuts_.end())
            it->second->Reclaim(BoundHandler(id));
    }

    // Its destructor closes the request under way (a dialog the desktop shows for it goes
    // away) and the session.
    void Abandon(KeySessionId id) override { shortcuts_.erase(id); }

    void Forget(KeySessionId id) override {
        if (const auto it = shortcuts_.find(id); it != shortcuts_.end()) {
            it->second->Forget();
            shortcuts_.erase(it);
        }
    }

    // How a bind ended goes to the choreography; what it says to the status line. A key the
    // desktop refused while the portal did not take the program's name is said as what is
    // missing (the portals of GNOME 48 and later, and all from 1.21, give shortcuts only to a
    // program they know by its installed desktop entry), and is no key at all here.
    GlobalShortcut::Bound BoundHandler(KeySessionId id) {
        return [this, id](BindOutcome outcome, const std::string& notice) {
            const bool named = hotkeyBus_->Registered();
            if (outcome == BindOutcome::Refused && !named && !notice.empty())
                outcome = BindOutcome::Unavailable;
            keys_.BindEnded(id, outcome);
            if (notice.empty())
                return;
            if (outcome == BindOutcome::Bound || named) {
                notices_.push_back(notice);
            } else if (!unnamedSaid_) {
                unnamedSaid_ = true;
                notices_.emplace_back(
                    "F2 and Escape need the desktop entry " TAPWRIGHT_APP_ID
                    ".desktop: install the package, or start Tapwright with scripts/run.sh");
            }
        };
    }

    void WatchActivations() {
        if (activationsWatched_)
            return;
        activationsWatched_ = true;
        // Keys whose presses cannot be heard are no keys: the status line says so.
        const auto unwatched = [this](const std::string& error) {
            std::fprintf(stderr, "tapwright: F2 and Escape cannot be heard: %s\n", error.c_str());
            notices_.emplace_back("F2 and Escape unavailable here: use \"GO !\" and \"STOP\"");
        };
        if (!hotkeyBus_->Subscribe(
                portal::kPortalPath, portal::kGlobalShortcuts, "Activated",
                [this](sd_bus_message* m) {
                    for (const auto& [id, shortcut] : shortcuts_) {
                        if (!shortcut->IsActivation(m))
                            continue;
                        // A held or given-up key's presses are nobody's.
                        if (const auto* entry = FindTrigger(keys_.RegisteredTrigger(id)))
                            activated_.push_back(entry->id);
                        break;
                    }
                },
                unwatched))
            unwatched("no watch on the session bus");
    }

    // Which of the two portals the desktop offers, asked without waiting.
    void AskForLimitations() {
        if (limitationsAsked_ || !HotkeyBus())
            return;
        limitationsAsked_ = true;
        offers_ = 0;
        answers_ = 0;
        const auto ask = [this](const char* interface, int bit) {
            hotkeyBus_->Call(
                portal::kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                [interface](sd_bus_message* m, const std::string&) {
                    return sd_bus_message_append(m, "ss", interface, "version");
                },
                10s,
                [this, bit](sd_bus_message* reply, const std::string&) {
                    if (reply)
                        offers_ |= bit;
                    if (++answers_ == 2)
                        SayLimitations();
                });
        };
        ask(portal::kGlobalShortcuts, 1);
        ask(kRemoteDesktop, 2);
        UpdateWatch();
    }

    void SayLimitations() {
        const bool shortcuts = offers_ & 1;
        const bool clicks = offers_ & 2;
        if (!shortcuts && !clicks) {
            notices_.emplace_back("No F2, Escape or clicking here (no desktop portals)");
        } else if (!clicks) {
            notices_.emplace_back("Clicking unavailable here (no RemoteDesktop portal)");
        } else if (!shortcuts) {
            notices_.push_back(BindCommandsHint());
        }
    }

    // Main thread only.
    portal::EisLink eis_;    // the click worker takes its ready sender
    bool eisAsked_ = false;  // the session in desktop_ has asked for its sender
    std::optional<std::pair<bool, std::string>> eisAnswer_;  // usable, or why not
    const portal::EisInput* watchedEis_ = nullptr;           // whose descriptor the set has
    int watchedEisFd_ = -1;
    bool hotkeyBusTried_ = false;
    std::unique_ptr<PortalBus> hotkeyBus_;
    int epoll_ = -1;
    int timer_ = -1;
    RemoteDesktop* watchedInput_ = nullptr;
    int watchedInputFd_ = -1;
    std::optional<std::uint32_t> watchedInputEvents_;   // what the set has for it
    std::optional<std::uint32_t> watchedHotkeyEvents_;  // and for the hotkeys' connection
    std::uint64_t armedDeadline_ = UINT64_MAX;          // what the timer holds
    bool inputBusy_ = false;           // the input connection is left to the worker for now
    std::uint64_t nextInputLook_ = 0;  // when the loop looks at it again, while it is
    bool activationsWatched_ = false;
    bool limitationsAsked_ = false;
    int offers_ = 0;
    int answers_ = 0;
    InjectionLostHandler injectionLostHandler_;
    DesktopNoticeHandler noticeHandler_;
    HotkeyTable<std::string> registrations_;  // each with its trigger
    portal::Choreography keys_{portal::ShortcutRuleFor(std::getenv("XDG_CURRENT_DESKTOP")), *this};
    std::map<KeySessionId, std::unique_ptr<GlobalShortcut>> shortcuts_;  // the keys' sessions
    std::uint64_t bindNoticeAt_ = UINT64_MAX;  // when a start waiting for binds says so
    bool bindNoticeDue_ = false;               // that time has come
    bool unnamedSaid_ = false;         // the status line has said that the desktop entry is missing
    std::vector<HotkeyId> activated_;  // keys whose shortcut fired, in order
    std::vector<std::string> notices_;
    std::unique_ptr<RemoteDesktop> starting_;  // the start under way
    InjectedInputReady prepared_;
    bool startAnswered_ = false;
    std::string startRefusal_;
    bool startDeclined_ = false;  // the refusal is the user's no in the desktop's dialog
    std::vector<std::unique_ptr<RemoteDesktop>> retired_;  // ended once the loop is back here
    bool lossNoted_ = false;
    bool lossDue_ = false;

    // Made on the main thread, used by the click worker.
    std::mutex desktopMutex_;
    std::shared_ptr<RemoteDesktop> desktop_;
    std::atomic<bool> injectionFailed_{false};  // a click of the worker failed
    std::atomic<bool> eisUsed_{false};          // the session's clicks went through EIS
};

DesktopPortalBackend& Portal() {
    static auto* backend = new DesktopPortalBackend;
    return *backend;
}

}  // namespace

DesktopBackend& PortalBackend() {
    return Portal();
}

KeyService& PortalKeys() {
    return Portal();
}

bool PortalMessageBeep(UINT) {
    return portal::PlayInformationSound();
}

}  // namespace platform::session
