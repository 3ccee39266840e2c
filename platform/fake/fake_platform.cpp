/*
 * Plays the operating system in memory: calls such as mouse_event, Sleep and RegisterHotKey are
 * recorded in one State behind a mutex, under a virtual clock that moves only through Sleep and
 * Advance. The recording functions share one pattern: lock, RecordLocked, unlock, then run the
 * actions that have come due. Handlers and actions run outside the lock, so they may call back in
 * here. The functions in namespace fake are the other side: they script refusals and timed
 * actions, play the user or another program, and read the record back.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/hotkey_table.h"
#include "platform/slice_chain.h"

namespace platform {

// Only the address counts, as the HWND. Even an empty struct has a size, so two live handles have
// different addresses.
struct WindowHandle {};

struct HiddenWindow::Impl {
    WindowHandle handle;
    HiddenWindow* owner = nullptr;
};

namespace fake {
namespace {

struct Timed {
    std::int64_t time;
    std::function<void()> action;
};

// Every field below mutex is read and written with it held.
struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::int64_t now = 0;
    std::uint64_t generation = 0;  // counts the resets: a thread's chain from before one is void
    std::uintptr_t nextExtraInfo = 0x1000;
    // In the order added; Sleep sorts them when it looks for those that are due.
    std::vector<Timed> timed;
    // Keyed by the running number of the recorded call, counted from 1; several actions may share
    // a number.
    std::multimap<std::size_t, std::function<void()>> atCall;
    std::vector<std::pair<UINT, UINT>> heldByOthers;
    HotkeyTable<> registrations;
    std::map<HWND, HiddenWindow*> windows;
    std::string injectionRefusal;
    bool injectionDeclined = false;  // the refusal is the user's no in the desktop's dialog
    bool holdPreparations = false;
    InjectedInputReady pendingPreparation;
    int cancelledPreparations = 0;
    InjectionLostHandler injectionLost;
    DesktopNoticeHandler notice;
    CommandHandler commands;
    CommandsTakenHandler commandsTaken;
    std::string limitations;
};

// Allocated once and not deleted, so code that runs during the program's exit can still call in
// here.
State& S() {
    static auto* state = new State;
    return *state;
}

WindowHandle gDesktop;

// Records a call and returns the actions due after it, to be run outside the lock.
std::vector<std::function<void()>> RecordLocked(State& s, Call call) {
    // Stamped before Sleep moves the clock, so a recorded Sleep carries the time at which it
    // began.
    call.time = s.now;
    s.calls.push_back(call);
    std::vector<std::function<void()>> due;
    // The size already includes the new call, so an action for n = 1 comes due with the very first
    // one. Due actions are erased and run once.
    auto [first, last] = s.atCall.equal_range(s.calls.size());
    for (auto it = first; it != last; ++it)
        due.push_back(std::move(it->second));
    s.atCall.erase(first, last);
    return due;
}

void RunAll(std::vector<std::function<void()>>& actions) {
    for (auto& action : actions)
        action();
}

// Functions ending in Locked expect the caller to hold s.mutex; the mutex is not recursive, so
// they must not take it themselves.
bool HeldByOthersLocked(const State& s, UINT modifiers, UINT vk) {
    return std::find(s.heldByOthers.begin(), s.heldByOthers.end(), std::pair{modifiers, vk}) !=
           s.heldByOthers.end();
}

bool RegisteredLocked(const State& s, UINT modifiers, UINT vk) {
    return s.registrations.Holder(modifiers, vk) != nullptr;
}

}  // namespace

// Clears the record and the script, but leaves the live windows and the installed handlers in
// place, since these belong to objects that may outlast a reset.
void Reset() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.now = 0;
    ++s.generation;
    s.nextExtraInfo = 0x1000;
    s.timed.clear();
    s.atCall.clear();
    s.heldByOthers.clear();
    s.registrations.Clear();
    s.injectionRefusal.clear();
    s.injectionDeclined = false;
    s.holdPreparations = false;
    s.pendingPreparation = nullptr;
    s.cancelledPreparations = 0;
    s.limitations.clear();
}

// Affects only preparations that start later: turning it off does not answer one already pending,
// which takes AnswerInjectedInput.
void HoldInjectedInputAnswers(bool hold) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.holdPreparations = hold;
}

bool InjectedInputPending() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return static_cast<bool>(s.pendingPreparation);
}

// Uses the refusal in force now, not the one from when the preparation began, so a test can decide
// the outcome in between. False when nothing was pending.
bool AnswerInjectedInput() {
    State& s = S();
    std::unique_lock lock(s.mutex);
    InjectedInputReady done = std::move(s.pendingPreparation);
    // A moved-from std::function has no specified content, so it is emptied explicitly;
    // InjectedInputPending depends on that.
    s.pendingPreparation = nullptr;
    const platform::InjectedInputAnswer answer(s.injectionRefusal, s.injectionDeclined);
    lock.unlock();
    if (!done)
        return false;
    done(answer);
    return true;
}

int CancelledPreparations() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.cancelledPreparations;
}

bool SendDesktopNotice(const std::string& text) {
    State& s = S();
    std::unique_lock lock(s.mutex);
    // Copied under the lock and called outside it, so the handler may replace itself or call other
    // functions here.
    DesktopNoticeHandler handler = s.notice;
    lock.unlock();
    if (!handler)
        return false;
    handler(text);
    return true;
}

// Returns nullopt when no handler is set and also when the handler returns without answering; an
// empty string is still an answer.
std::optional<std::string> SendCommand(OfferedCommand command) {
    State& s = S();
    std::unique_lock lock(s.mutex);
    CommandHandler handler = s.commands;
    lock.unlock();
    if (!handler)
        return std::nullopt;
    std::optional<std::string> answer;
    // Keeps the first answer and ignores later ones. The callback refers to the local answer, so
    // it is valid only until this function returns.
    handler(command, [&answer](const std::string& refusal) {
        if (!answer)
            answer = refusal;
    });
    return answer;
}

bool TakeCommands() {
    State& s = S();
    std::unique_lock lock(s.mutex);
    CommandsTakenHandler handler = s.commandsTaken;
    lock.unlock();
    if (!handler)
        return false;
    handler();
    return true;
}

// Stays in force for later answers, both immediate and held ones, until it is set again or Reset
// clears it.
void RefuseInjectedInput(std::string reason, bool declined) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.injectionRefusal = std::move(reason);
    s.injectionDeclined = declined;
}

bool LoseInjectedInput(const std::string& text) {
    State& s = S();
    std::unique_lock lock(s.mutex);
    InjectionLostHandler handler = s.injectionLost;
    lock.unlock();
    if (!handler)
        return false;
    handler(text);
    return true;
}

void SetDesktopLimitations(std::string text) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.limitations = std::move(text);
}

// Returns a copy, so the caller can go through it while other threads keep recording.
std::vector<Call> Calls() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.calls;
}

// Filters the copy from Calls and takes no lock of its own.
std::vector<Call> CallsOf(CallKind kind) {
    std::vector<Call> result;
    for (const Call& call : Calls()) {
        if (call.kind == kind)
            result.push_back(call);
    }
    return result;
}

std::int64_t Now() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.now;
}

// Moves the clock without running timed actions; those it passes wait for the next Sleep.
void Advance(std::int64_t ms) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.now += ms;
}

// An action set for 25 runs in the first Sleep that leaves the clock at 25 or later. A time
// already past is accepted and runs at the next Sleep.
void At(std::int64_t virtualMs, std::function<void()> action) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.timed.push_back({virtualMs, std::move(action)});
}

// Counts recorded calls of all kinds together. A number that has already been reached does not
// fire any more.
void AtCall(std::size_t n, std::function<void()> action) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.atCall.emplace(n, std::move(action));
}

void HoldByOtherProgram(UINT modifiers, UINT vk, bool held) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto& list = s.heldByOthers;
    // Removing the pair first keeps it in the list at most once, however often it is held. A
    // registration that already exists is not touched.
    list.erase(std::remove(list.begin(), list.end(), std::pair{modifiers, vk}), list.end());
    if (held)
        list.emplace_back(modifiers, vk);
}

bool IsRegistered(UINT modifiers, UINT vk) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return RegisteredLocked(s, modifiers, vk);
}

// Looks the holder up under the lock, then lets it go before SendMessageTo, which takes the same
// mutex. False when no window here has the combination.
bool PressHotKey(UINT modifiers, UINT vk) {
    HWND target = nullptr;
    int id = 0;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        if (const auto* holder = s.registrations.Holder(modifiers, vk)) {
            target = holder->id.window;
            id = holder->id.id;
        }
    }
    if (!target)
        return false;
    TMessage message;
    message.Msg = WM_HOTKEY;
    message.WParam = static_cast<WPARAM>(id);
    // The modifiers go in the low word and the key in the high one, as in a real WM_HOTKEY:
    // modifiers 2 and key 0x41 give 0x410002.
    message.LParam = static_cast<LPARAM>((vk << 16) | modifiers);
    return SendMessageTo(target, message);
}

// Runs the window procedure on the calling thread with the lock released, so it may register or
// release hotkeys. What it answers is left in message.Result.
bool SendMessageTo(HWND hWnd, TMessage& message) {
    HiddenWindow* window = nullptr;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        auto it = s.windows.find(hWnd);
        if (it != s.windows.end())
            window = it->second;
    }
    if (!window || !window->WindowProc)
        return false;
    window->WindowProc(message);
    return true;
}

// Counts the windows whose Handle has been asked for; one without a handle is not in the map.
std::size_t LiveWindowCount() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.windows.size();
}

}  // namespace fake

using fake::Call;
using fake::CallKind;

// Nothing is clicked: the flags and the extra information are recorded and the other arguments
// dropped.
void mouse_event(DWORD dwFlags, DWORD, DWORD, DWORD, std::uintptr_t dwExtraInfo) {
    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    Call call{CallKind::MouseEvent, 0};
    call.flags = dwFlags;
    call.extraInfo = dwExtraInfo;
    auto due = fake::RecordLocked(s, call);
    lock.unlock();
    fake::RunAll(due);
}

// Recorded events are carried out when they are recorded.
bool FinishInjectedInput() {
    return true;
}

// Each call gives a new value, 0x1000, 0x1001 and so on after a reset, so an event in the record
// can be matched to the fetch that preceded it.
std::uintptr_t GetMessageExtraInfo() {
    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    Call call{CallKind::GetMessageExtraInfo, 0};
    call.extraInfo = s.nextExtraInfo++;
    auto due = fake::RecordLocked(s, call);
    lock.unlock();
    fake::RunAll(due);
    return call.extraInfo;
}

// Returns without waiting: it records the call, moves the virtual clock and runs what has come
// due. Actions for this call number run before the timed ones.
void Sleep(DWORD ms) {
    struct ThreadChain {
        std::uint64_t generation = 0;
        SliceChain chain;
    };
    // One chain per thread, so the sleeps of one thread do not shift the deadlines of another.
    thread_local ThreadChain tChain;

    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    Call call{CallKind::Sleep, 0};
    call.ms = ms;
    auto due = fake::RecordLocked(s, call);
    if (tChain.generation != s.generation)
        tChain = {s.generation, SliceChain{}};
    // The maximum keeps the clock from running backwards when another thread has already moved it
    // past this thread's deadline.
    s.now = std::max(s.now, tChain.chain.Next(s.now, ms, SliceChain::kCatchUpMs));
    // Timed actions that the clock has reached, in the order of their times.
    std::stable_sort(s.timed.begin(), s.timed.end(),
                     [](const fake::Timed& a, const fake::Timed& b) { return a.time < b.time; });
    auto firstLater = std::find_if(s.timed.begin(), s.timed.end(),
                                   [&](const fake::Timed& t) { return t.time > s.now; });
    // These run after the clock has moved: if it goes from 20 to 30, an action set for 25 sees
    // Now() as 30.
    for (auto it = s.timed.begin(); it != firstLater; ++it)
        due.push_back(std::move(it->action));
    // Erased before the lock is released, so no action runs twice and an action may add new ones
    // through At.
    s.timed.erase(s.timed.begin(), firstLater);
    lock.unlock();
    fake::RunAll(due);
}

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    // As Windows: a live window, a key no program holds yet, an id the window has not used.
    const bool ok = s.registrations.Register({hWnd, id}, fsModifiers, vk, {}, [&](const auto&) {
        // Evaluated with the mutex held, hence the Locked helpers.
        return hWnd && s.windows.count(hWnd) && !fake::HeldByOthersLocked(s, fsModifiers, vk) &&
               !fake::RegisteredLocked(s, fsModifiers, vk);
    }) != nullptr;
    // Failed attempts are recorded too, with result false.
    Call call{CallKind::RegisterHotKey, 0};
    call.window = hWnd;
    call.id = id;
    call.modifiers = fsModifiers;
    call.vk = vk;
    call.result = ok;
    auto due = fake::RecordLocked(s, call);
    lock.unlock();
    fake::RunAll(due);
    return ok;
}

bool UnregisterHotKey(HWND hWnd, int id) {
    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    const bool ok = s.registrations.Unregister({hWnd, id}, [](const auto&) {});
    Call call{CallKind::UnregisterHotKey, 0};
    call.window = hWnd;
    call.id = id;
    call.result = ok;
    auto due = fake::RecordLocked(s, call);
    lock.unlock();
    fake::RunAll(due);
    return ok;
}

// This handle is not in s.windows, so RegisterHotKey and SendMessageTo both fail on it.
HWND GetDesktopWindow() {
    return &fake::gDesktop;
}

// An empty handler unhooks it, and LoseInjectedInput then returns false; the other handler setters
// work the same way.
void SetInjectionLostHandler(InjectionLostHandler handler) {
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    s.injectionLost = std::move(handler);
}

// Unless answers are held, done runs before this function returns, so the caller must be ready for
// it.
void PrepareInjectedInput(InjectedInputReady done) {
    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    if (s.holdPreparations) {
        s.pendingPreparation = std::move(done);
        return;
    }
    const InjectedInputAnswer answer(s.injectionRefusal, s.injectionDeclined);
    lock.unlock();
    done(answer);
}

void CancelInjectedInputPreparation() {
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    // Only a preparation that was really waiting counts as cancelled; its callback is dropped
    // without being called.
    if (s.pendingPreparation) {
        s.pendingPreparation = nullptr;
        ++s.cancelledPreparations;
    }
}

void SetDesktopNoticeHandler(DesktopNoticeHandler handler) {
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    s.notice = std::move(handler);
}

void SetCommandHandler(CommandHandler handler) {
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    s.commands = std::move(handler);
}

void SetCommandsTakenHandler(CommandsTakenHandler handler) {
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    s.commandsTaken = std::move(handler);
}

std::string DesktopLimitations() {
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    return s.limitations;
}

bool MessageBeep(UINT type) {
    auto& s = fake::S();
    std::unique_lock lock(s.mutex);
    Call call{CallKind::MessageBeep, 0};
    call.beepType = type;
    auto due = fake::RecordLocked(s, call);
    lock.unlock();
    fake::RunAll(due);
    return true;
}

// No handle exists yet. The default procedure captures this, so the object has to stay at its
// address.
HiddenWindow::HiddenWindow(HWND parent) : parent_(parent) {
    WindowProc = [this](TMessage& message) { DefaultHandler(message); };
}

HiddenWindow::~HiddenWindow() {
    if (!impl_)
        return;
    auto& s = fake::S();
    std::lock_guard lock(s.mutex);
    HWND handle = &impl_->handle;
    s.windows.erase(handle);
    // A destroyed window loses its hotkeys, as on the real systems.
    s.registrations.ForgetWindow(handle, [](const auto&) {});
}

// Creates and enters the handle on first use. It sits inside the heap-allocated Impl, so later
// calls return the same address.
HWND HiddenWindow::Handle() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
        impl_->owner = this;
        auto& s = fake::S();
        std::lock_guard lock(s.mutex);
        s.windows[&impl_->handle] = this;
    }
    return &impl_->handle;
}

bool HiddenWindow::HandleAllocated() const {
    return impl_ != nullptr;
}

void HiddenWindow::DefaultHandler(TMessage& message) {
    message.Result = 0;
}

// There is no event queue: SendMessageTo calls the window procedure directly, which leaves no
// descriptor to wait on and nothing for DispatchPendingEvents to do.
int EventFileDescriptor() {
    return -1;
}

void DispatchPendingEvents() {}

}  // namespace platform
