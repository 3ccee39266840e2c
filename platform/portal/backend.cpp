// The Wayland session's services, through the desktop portals on the session bus: clicks
// through a RemoteDesktop session made at the first start command and kept while it lasts,
// hotkeys through one GlobalShortcuts session per key (on GNOME a bind carries the other
// keys the program holds too, see KeepsLastBindOnly). Nothing waits for the desktop: every
// request is sent and its answer handled from DispatchPendingEvents, which the main loop runs
// when the descriptor of EventFileDescriptor (both bus connections and a timer for their
// deadlines, in one epoll set) is readable.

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
using portal::GlobalShortcut;
using portal::PortalBus;
using portal::RemoteDesktop;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";

// While the click worker is clicking (a button call of its own began or ended within this
// time) or holds the input connection, the loop looks at the connection at most this often.
constexpr std::uint64_t kBusyRetryUsec = 20'000;

// A start that waits this long for the desktop to bind its keys says so in the status line.
constexpr std::uint64_t kBindNoticeUsec = 1'000'000;

// Whether the desktop's shortcut store keeps, of an application, exactly the shortcuts of its
// last bind, and asks the user whenever a bind carries one it has not kept: GNOME's (48 and
// later), told by the session's desktop names (XDG_CURRENT_DESKTOP, a colon-separated list).
// There a new session binds, beside its own key, the keys the program's other sessions hold,
// so that no bind drops another key's shortcut (which the next bind of that key would ask
// about again), and a key given up keeps its session while another key's bind is under way:
// the desktop grabs a key for the first session that binds it and refuses it to the next
// (mutter grabs an accelerator once), so the new session gets only its own key.
bool KeepsLastBindOnly() {
    const char* names = std::getenv("XDG_CURRENT_DESKTOP");
    if (!names)
        return false;
    const std::string list = names;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos)
            end = list.size();
        if (list.compare(at, end - at, "GNOME") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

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

// What the portal holds for a registered key.
struct Registration {
    std::string trigger;
    std::unique_ptr<GlobalShortcut> shortcut;
    bool waiting = false;  // for the last session of its key to close
};

// A whole backend, whose keys also serve one whose clicks are another service's (a wlroots
// compositor's virtual pointer).
class Wayland final : public DesktopBackend {
  public:
    void InjectButtons(DWORD flags) override {
        if (const std::shared_ptr<portal::EisInput> eis = eis_.Input()) {
            InjectThroughEis(*eis, flags);
            return;
        }
        const std::shared_ptr<RemoteDesktop> desktop = Desktop();
        if (!desktop)
            return;  // the start command found no way to click and started no run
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

    // Each button was a call the portal answered, so it has taken all of them by now.
    bool FinishInjectedInput() override {
        if (const std::shared_ptr<portal::EisInput> eis = eis_.Input())
            return eis->Drain(1s);
        const std::shared_ptr<RemoteDesktop> desktop = Desktop();
        return !desktop || desktop->Healthy();
    }

    void PrepareInjectedInput(InjectedInputReady done) override {
        if (const std::shared_ptr<RemoteDesktop> desktop = Desktop();
            desktop && desktop->Healthy()) {
            if (!WaitsForBinds()) {
                done({});
                return;
            }
            // Clicks are ready; the run's keys are not bound yet (see DueStart).
            CancelInjectedInputPreparation();
            prepared_ = std::move(done);
            startAnswered_ = true;
            startRefusal_.clear();
            WaitForBinds();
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
        starting_ = RemoteDesktop::Begin(std::move(bus), RemoteDesktop::kPointer,
                                         [this](const std::string& refusal, bool declined) {
                                             startAnswered_ = true;
                                             startRefusal_ = refusal;
                                             startDeclined_ = declined;
                                         });
        if (keepsLastBindOnly_)
            WaitForBinds();
        UpdateWatch();
    }

    void CancelInjectedInputPreparation() override {
        prepared_ = nullptr;
        CancelEis();
        // Clicks the desktop has allowed while the keys were still binding: the session is
        // kept for the next start.
        const bool allowed = startAnswered_ && startRefusal_.empty();
        startAnswered_ = false;
        bindNoticeAt_ = UINT64_MAX;
        bindNoticeDue_ = false;
        if (allowed) {
            Started();
            return;
        }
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
        auto* entry = registrations_.Register({hWnd, id}, fsModifiers, vk,
                                              Registration{trigger, nullptr}, [&](auto&) {
                                                  if (trigger.empty() || !HotkeyBus())
                                                      return false;
                                                  WatchActivations();
                                                  return true;
                                              });
        if (!entry)
            return false;
        Bind(entry->extra);
        UpdateWatch();
        return true;
    }

    bool UnregisterHotKey(HWND hWnd, int id) override {
        if (!registrations_.Unregister(
                {hWnd, id}, [this](auto& entry) { Release(std::move(entry.extra.shortcut)); }))
            return false;
        UpdateWatch();
        return true;
    }

    void ForgetWindow(HWND hWnd) override {
        registrations_.ForgetWindow(
            hWnd, [this](auto& entry) { Release(std::move(entry.extra.shortcut)); });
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

    // The desktop drops the program's shortcuts with its bus connection.
    void ReleaseAllKeys() override {}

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
        InjectedInputReady eisPrepared;
        std::string eisRefusal;
        ProcessEis(eisPrepared, eisRefusal);
        NoteLoss();
        BindWaiting();

        // What reaches the window runs last, from copies: a handler may open a message box,
        // whose loop comes back here, or change the registrations.
        std::string refusal;
        bool declined = false;
        InjectedInputReady prepared =
            DueStart(std::move(eisPrepared), eisRefusal, refusal, declined);
        std::vector<std::string> notices = std::move(notices_);
        notices_.clear();
        std::vector<HotkeyId> activated = std::move(activated_);
        activated_.clear();
        const bool lost = lossDue_;
        lossDue_ = false;
        const bool stalled = lost && desktop_ && desktop_->Stalled();
        UpdateWatch();

        if (lost && injectionLostHandler_) {
            const InjectionLostHandler handler = injectionLostHandler_;  // it may replace itself
            handler(stalled
                        ? "The desktop stopped taking Tapwright's clicks (no answer for several "
                          "seconds), and the run was stopped. A new start connects again."
                        : "The desktop's remote-control service went away: Tapwright's clicks "
                          "no longer reach it, and the run was stopped. A new start connects "
                          "again.");
        }
        if (prepared && declined) {
            prepared(InjectedInputAnswer(refusal, true));
        } else if (prepared) {
            prepared(refusal.empty() ? std::string()
                                     : "Tapwright cannot click on this desktop: " + refusal + ".");
        }
        for (const std::string& text : notices) {
            if (noticeHandler_) {
                const DesktopNoticeHandler handler = noticeHandler_;
                handler(text);
            }
        }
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

    // What a start waits for before its answer reaches the window, and the countdown begins:
    // the desktop's answer to Start; then, on GNOME, its keys' binds, so that the desktop asks
    // (if it asks) before the countdown and Escape works from its first click; then, for a
    // session this answer started, its EIS sender (ready, or refused by the portal: the button
    // calls serve). A session kept from an earlier run has its sender. Returns the answer due
    // now (null: none), with its refusal; eisDone is the answer ProcessEis let go.
    InjectedInputReady DueStart(InjectedInputReady eisDone, const std::string& eisRefusal,
                                std::string& refusal, bool& declined) {
        InjectedInputReady prepared;
        const bool bindsDue = startAnswered_ && startRefusal_.empty() && WaitsForBinds();
        if (bindNoticeAt_ != UINT64_MAX && NowUsec() >= bindNoticeAt_) {
            bindNoticeAt_ = UINT64_MAX;
            bindNoticeDue_ = true;
        }
        if (bindsDue && bindNoticeDue_) {
            bindNoticeDue_ = false;
            notices_.push_back("Waiting for the desktop to bind " + BindingTriggers() +
                               ": answer its dialog");
        }
        if (startAnswered_ && !bindsDue) {
            startAnswered_ = false;
            bindNoticeAt_ = UINT64_MAX;
            bindNoticeDue_ = false;
            prepared = std::move(prepared_);
            prepared_ = nullptr;
            refusal = startRefusal_;
            declined = startDeclined_;
            const bool startedNow = starting_ != nullptr;
            Started();
            if (startedNow && refusal.empty() && BeginEis(prepared))
                prepared = nullptr;
        }
        if (eisDone) {
            prepared = std::move(eisDone);
            refusal = eisRefusal;
        }
        return prepared;
    }

    // Whether a start waits for its keys' binds (GNOME, while one is under way).
    bool WaitsForBinds() const { return keepsLastBindOnly_ && BindsUnderWay(); }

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

    // A session just started asks for the compositor's EIS socket, and the start's answer
    // waits until the sender is ready or the portal has refused it; false when this build
    // has no EIS or no start is waiting.
    bool BeginEis(InjectedInputReady& prepared) {
        if (!prepared || !desktop_ || !desktop_->Healthy() || !eis_.Begin(*desktop_))
            return false;
        eisPrepared_ = std::move(prepared);
        return true;
    }

    // What the EIS link has come to. A start it held is answered: ready, or refused (the
    // session's button calls serve, as on portals without EIS), or failed (the session is
    // made afresh at the next start, since the portal takes no button calls on it any more).
    // A sender lost during a run ends its session the same way, which NoteLoss then tells.
    void ProcessEis(InjectedInputReady& prepared, std::string& refusal) {
        std::string why;
        switch (eis_.Process(why)) {
            case portal::EisLink::Outcome::None:
                return;
            case portal::EisLink::Outcome::Ready:
            case portal::EisLink::Outcome::Refused:
                refusal.clear();
                break;
            case portal::EisLink::Outcome::Failed:
                std::fprintf(stderr, "tapwright: no clicks through EIS: %s\n", why.c_str());
                if (desktop_)
                    desktop_->MarkLost();
                lossNoted_ = true;  // told by the start's answer
                refusal = "the desktop's input connection failed (" + why + ")";
                break;
            case portal::EisLink::Outcome::Lost:
                std::fprintf(stderr, "tapwright: %s\n", why.c_str());
                if (desktop_)
                    desktop_->MarkLost();
                return;
        }
        prepared = std::move(eisPrepared_);
        eisPrepared_ = nullptr;
    }

    // A start withdrawn while its sender was being made ready leaves a session that takes no
    // button calls: the next start makes a new one.
    void CancelEis() {
        if (!eisPrepared_)
            return;
        eisPrepared_ = nullptr;
        eis_.Reset();
        if (desktop_)
            desktop_->MarkLost();
        lossNoted_ = true;
    }

    // Keeps the EIS descriptor in the loop's set while there is one; the deadline of its
    // greeting.
    std::uint64_t WatchEis() {
        const portal::EisInput* current = eis_.Watched();
        if (current != watchedEis_) {
            if (watchedEisFd_ >= 0)
                epoll_ctl(epoll_, EPOLL_CTL_DEL, watchedEisFd_, nullptr);
            watchedEis_ = nullptr;
            watchedEisFd_ = -1;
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

    // The start under way has answered: a started session replaces the last one.
    void Started() {
        if (!starting_)
            return;
        if (!startRefusal_.empty()) {
            Retire(std::move(starting_));
            return;
        }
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
        for (const std::unique_ptr<GlobalShortcut>& s : releasing_)
            s->Forget();
        releasing_.clear();
        for (const std::unique_ptr<GlobalShortcut>& s : held_)
            s->Forget();
        held_.clear();
        for (auto& entry : registrations_) {
            Registration& r = entry.extra;
            if (r.shortcut)
                r.shortcut->Forget();
            Bind(r);
        }
        limitationsAsked_ = false;
    }

    // A key given up goes back to the desktop; its session is kept until its close has been
    // answered, when the desktop was still binding it (see GlobalShortcut::Release).
    // On GNOME it is first held, muted (its activations match no registration), until no
    // other key's bind is under way (see KeepsLastBindOnly).
    void Release(std::unique_ptr<GlobalShortcut> shortcut) {
        if (!shortcut)
            return;
        if (keepsLastBindOnly_) {
            held_.push_back(std::move(shortcut));
            return;
        }
        GiveBack(std::move(shortcut));
    }

    void GiveBack(std::unique_ptr<GlobalShortcut> shortcut) {
        shortcut->Release();
        if (!shortcut->Released())
            releasing_.push_back(std::move(shortcut));
    }

    bool Releasing(const std::string& trigger) const {
        return std::any_of(releasing_.begin(), releasing_.end(), [&](const auto& s) {
            return s->Trigger() == trigger && !s->Released();
        });
    }

    // Whether a registered key's bind has not been answered yet, or waits for its last
    // session to close.
    bool BindsUnderWay() const {
        return std::any_of(registrations_.begin(), registrations_.end(), [](const auto& entry) {
            const Registration& r = entry.extra;
            return r.waiting || (r.shortcut && r.shortcut->Binding());
        });
    }

    // The keys of BindsUnderWay, for the status line ("Escape", "F2 and Escape").
    std::string BindingTriggers() const {
        std::vector<std::string> keys;
        for (const auto& entry : registrations_) {
            const Registration& r = entry.extra;
            if (r.waiting || (r.shortcut && r.shortcut->Binding()))
                keys.push_back(r.trigger);
        }
        std::string text;
        for (std::size_t i = 0; i < keys.size(); ++i)
            text += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
        return text;
    }

    void WaitForBinds() { bindNoticeAt_ = NowUsec() + kBindNoticeUsec; }

    // The other keys a new session of trigger binds on GNOME: those a session of the program
    // holds now (registered, or given up and held), so that the new session cannot grab them.
    std::vector<GlobalShortcut::Companion> CompanionsOf(const std::string& trigger) const {
        std::vector<GlobalShortcut::Companion> companions;
        const auto add = [&](const GlobalShortcut* s) {
            if (!s || !s->Holds() || s->Trigger() == trigger)
                return;
            for (const GlobalShortcut::Companion& c : companions) {
                if (c.trigger == s->Trigger())
                    return;
            }
            companions.push_back({s->Trigger(), "Tapwright: " + s->Trigger()});
        };
        for (const auto& entry : registrations_)
            add(entry.extra.shortcut.get());
        for (const std::unique_ptr<GlobalShortcut>& s : held_)
            add(s.get());
        return companions;
    }

    // A key registered again while its last session has not been closed yet takes that
    // session back instead of waiting for it: one given up while the desktop was still
    // binding it (the desktop's dialog may stay unanswered for minutes), or one held on GNOME.
    bool TakeBack(Registration& r) {
        for (auto* list : {&held_, &releasing_}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if ((*it)->Trigger() != r.trigger || !(*it)->Reclaim(BoundHandler()))
                    continue;
                r.shortcut = std::move(*it);
                list->erase(it);
                return true;
            }
        }
        return false;
    }

    // A key the desktop refused while the portal did not take the program's name is said as
    // what is missing: the portals of GNOME 48 and later, and all from 1.21, give shortcuts
    // only to a program they know by its installed desktop entry.
    GlobalShortcut::Bound BoundHandler() {
        return [this](bool bound, const std::string& notice) {
            if (notice.empty())
                return;
            if (bound || hotkeyBus_->Registered()) {
                notices_.push_back(notice);
            } else if (!unnamedSaid_) {
                unnamedSaid_ = true;
                notices_.emplace_back(
                    "F2 and Escape need the desktop entry " TAPWRIGHT_APP_ID
                    ".desktop: install the package, or start Tapwright with scripts/run.sh");
            }
        };
    }

    // Keys registered again while their last session was still closing are bound once it
    // has closed: the new session takes the same token.
    void BindWaiting() {
        if (!held_.empty() && !BindsUnderWay()) {
            std::vector<std::unique_ptr<GlobalShortcut>> held = std::move(held_);
            held_.clear();
            for (std::unique_ptr<GlobalShortcut>& s : held)
                GiveBack(std::move(s));
        }
        std::erase_if(releasing_, [](const auto& s) { return s->Released(); });
        for (auto& entry : registrations_) {
            if (entry.extra.waiting && !Releasing(entry.extra.trigger))
                Bind(entry.extra);
        }
    }

    void Bind(Registration& r) {
        r.waiting = false;
        if (TakeBack(r))
            return;
        r.waiting = Releasing(r.trigger);
        if (r.waiting) {
            r.shortcut.reset();
            return;
        }
        const std::string trigger = r.trigger;
        r.shortcut = GlobalShortcut::Begin(
            *hotkeyBus_, trigger, "Tapwright: " + trigger, BoundHandler(),
            keepsLastBindOnly_ ? CompanionsOf(trigger) : std::vector<GlobalShortcut::Companion>{});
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
                    for (const auto& entry : registrations_) {
                        if (entry.extra.shortcut && entry.extra.shortcut->IsActivation(m)) {
                            activated_.push_back(entry.id);
                            break;
                        }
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
    portal::EisLink eis_;             // the click worker takes its ready sender
    InjectedInputReady eisPrepared_;  // the start's answer, held while EIS is made ready
    const portal::EisInput* watchedEis_ = nullptr;  // whose descriptor the set has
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
    HotkeyTable<Registration> registrations_;
    std::vector<std::unique_ptr<GlobalShortcut>> releasing_;  // keys given up, still closing
    std::vector<std::unique_ptr<GlobalShortcut>> held_;       // given up, kept for now (GNOME)
    const bool keepsLastBindOnly_ = KeepsLastBindOnly();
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
};

Wayland& Portal() {
    static auto* backend = new Wayland;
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
