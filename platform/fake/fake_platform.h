#pragma once
// Inspection and control side of the recording platform used by tests. Every call of
// platform.h is recorded in order with the virtual time at which it was made. Sleep advances
// the virtual clock at once, so a run with a four-second countdown takes no real time. Each
// sleep ends where the calling thread's chain of slices says, as on the real systems.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::fake {

enum class CallKind {
    MouseEvent,
    GetMessageExtraInfo,
    Sleep,
    RegisterHotKey,
    UnregisterHotKey,
    MessageBeep,
};

struct Call {
    CallKind kind;
    std::int64_t time;             // virtual milliseconds when the call was made
    DWORD flags = 0;               // MouseEvent
    std::uintptr_t extraInfo = 0;  // MouseEvent: as passed; GetMessageExtraInfo: as returned
    DWORD ms = 0;                  // Sleep
    HWND window = nullptr;         // RegisterHotKey, UnregisterHotKey
    int id = 0;
    UINT modifiers = 0;
    UINT vk = 0;
    UINT beepType = 0;    // MessageBeep
    bool result = false;  // RegisterHotKey, UnregisterHotKey
};

// Forgets every call, registration, refusal and scheduled action; the clock goes back to 0.
void Reset();

// PrepareInjectedInput answers reason from now on (empty: clicks are ready, as after Reset);
// declined: as the user's no in the desktop's own dialog.
void RefuseInjectedInput(std::string reason, bool declined = false);

// While hold is true, PrepareInjectedInput keeps its answer back, as a desktop that asks the
// user does, until AnswerInjectedInput (false after Reset).
void HoldInjectedInputAnswers(bool hold);
// Whether a preparation waits for its answer.
bool InjectedInputPending();
// Hands the waiting preparation its answer (the reason of RefuseInjectedInput) on the calling
// thread. False when none waits.
bool AnswerInjectedInput();
// How many waiting preparations were withdrawn since Reset.
int CancelledPreparations();

// The desktop tells the window something: runs the handler of SetDesktopNoticeHandler with
// text on the calling thread. False when no handler is set.
bool SendDesktopNotice(const std::string& text);

// Another process sends command: runs the handler of SetCommandHandler on the calling thread
// and returns its answer (empty: taken); nothing when no handler is set or it gave none.
std::optional<std::string> SendCommand(OfferedCommand command);

// This program has the commands now: runs the handler of SetCommandsTakenHandler on the
// calling thread. False when no handler is set.
bool TakeCommands();

// The desktop stops taking injected input: runs the handler of SetInjectionLostHandler with
// text on the calling thread. False when no handler is set.
bool LoseInjectedInput(const std::string& text);

// DesktopLimitations returns text from now on (empty after Reset).
void SetDesktopLimitations(std::string text);

// A copy of the calls so far, in order.
std::vector<Call> Calls();

// The calls of one kind.
std::vector<Call> CallsOf(CallKind kind);

// The virtual clock in milliseconds.
std::int64_t Now();

// Time passes without a sleep, as in a step that takes long or a thread the system holds up.
void Advance(std::int64_t ms);

// Runs action on the thread that moves the clock to or past virtualMs (inside its Sleep).
void At(std::int64_t virtualMs, std::function<void()> action);

// Runs action on the calling thread right after the n-th recorded call (counted from 1).
void AtCall(std::size_t n, std::function<void()> action);

// Another program holds modifiers+vk: registering it fails until released with false.
void HoldByOtherProgram(UINT modifiers, UINT vk, bool held = true);

// Whether modifiers+vk is registered by one of our windows.
bool IsRegistered(UINT modifiers, UINT vk);

// The user presses modifiers+vk: delivers WM_HOTKEY to the window that registered it, on the
// calling thread. Returns false when nobody registered it.
bool PressHotKey(UINT modifiers, UINT vk);

// Delivers message to the hidden window with handle hWnd. Returns false when there is none.
bool SendMessageTo(HWND hWnd, TMessage& message);

// How many hidden windows currently have a handle.
std::size_t LiveWindowCount();

}  // namespace platform::fake
