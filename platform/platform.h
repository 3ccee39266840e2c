#pragma once
// The operating-system services the program uses: injected mouse input, sleeping, system-wide
// hotkeys delivered to a hidden window, and the information beep. One backend implements this
// header per platform (win32/, and the recording fake/ for tests); on Linux, linux/'s
// dispatch links the backends of each kind of session (x11/, portal/, wlroots/) and picks one
// at start-up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Opaque handle of a window of this layer; null is no window.
using HWND = struct WindowHandle*;

// --- Mouse button flags for mouse_event -------------------------------------------------------
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;

// --- Hotkey modifiers and the virtual keys the program uses -----------------------------------
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT VK_ESCAPE = 27;
constexpr UINT VK_F2 = 113;

// Sent to a window whose hotkey was pressed: WParam is the hotkey's id, LParam holds the
// modifiers in its low word and the virtual key in its high word.
constexpr UINT WM_HOTKEY = 0x0312;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

// --- Input and timing (called on the click worker's thread) -----------------------------------

// Injects the presses and releases named in dwFlags at the pointer's current position, as if
// the user had used the physical buttons. Nothing is moved; dx, dy and dwData are unused.
void mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD dwData, std::uintptr_t dwExtraInfo);

// The extra-information value to hand to mouse_event.
std::uintptr_t GetMessageExtraInfo();

// Waits, for about a second at most, until the window system has carried out every mouse
// event injected so far; false when that could not be confirmed. Called before the process
// ends: an X server drops what a client that has gone left unread, which could be the release
// of a press it has already carried out, and the button would stay down.
bool FinishInjectedInput();

// What runs on the main thread, from DispatchPendingEvents, when injected input stops reaching
// the desktop after PrepareInjectedInput allowed it (the desktop's remote-control service went
// away during a run), with the text that tells the user. Replaces the previous handler.
using InjectionLostHandler = std::function<void(const std::string& text)>;
void SetInjectionLostHandler(InjectionLostHandler handler);

// The desktop's answer to a preparation of injected input.
struct InjectedInputAnswer {
    // Empty when clicks can be injected, otherwise the text that tells the user why not.
    std::string refusal;
    // The user said no in the desktop's own dialog: nothing went wrong, so the text is for
    // the status line, not for an error box.
    bool declined = false;

    InjectedInputAnswer() = default;
    // Implicit: where a refusal is a plain text, the text is the answer.
    InjectedInputAnswer(std::string text, bool byUser = false)
        : refusal(std::move(text)), declined(byUser) {}
};

// What runs on the main thread with the desktop's answer to a preparation of injected input.
using InjectedInputReady = std::function<void(const InjectedInputAnswer& answer)>;

// What runs on the main thread, from DispatchPendingEvents, with a text for the window's
// status line: something the desktop refused or lacks, in plain words.
using DesktopNoticeHandler = std::function<void(const std::string& text)>;

// Makes injected mouse input ready for a run. Called on the main thread by the start command
// before it creates the worker; done runs exactly once on the main thread with the answer.
// Where clicks need no permission (X11, Windows) it runs before this returns. Where the
// desktop must first allow them (the remote-desktop portal of a Wayland session, which may
// ask the user) the desktop is asked now, and done runs later from DispatchPendingEvents;
// meanwhile the loop goes on. Once allowed, later calls answer at once while the permission
// lasts. One preparation at a time: a new call withdraws the one pending.
void PrepareInjectedInput(InjectedInputReady done);

// Withdraws the pending preparation, if any: the desktop's question is closed and its done
// never runs. Nothing when none is pending.
void CancelInjectedInputPreparation();

// Where the desktop's notices for the status line go (null: nowhere). Replaces the previous
// handler.
void SetDesktopNoticeHandler(DesktopNoticeHandler handler);

// Suspends the calling thread for about ms milliseconds.
void Sleep(DWORD ms);

// --- Hotkeys and the desktop (called on the main thread) --------------------------------------

// Reserves modifiers+vk system-wide for hWnd under id. Returns false when it could not be
// reserved (held by another program, a key this keyboard lacks, a bad window); then nothing of
// it is left reserved.
bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);

// Releases what RegisterHotKey(hWnd, id, ...) reserved. Returns false when nothing was.
bool UnregisterHotKey(HWND hWnd, int id);

// The desktop window, parent of the hidden windows.
HWND GetDesktopWindow();

// What of the hotkeys and the injected clicks this desktop cannot offer, and what still works,
// in plain words for the window to show once; empty when everything is there or when the
// desktop must be asked first (then the answer comes as a notice, if it lacks something).
std::string DesktopLimitations();

// Plays the system sound for type (0x40: information).
bool MessageBeep(UINT type);

// --- Start and stop from other processes of the user -----------------------------------------

// Offers the start and stop commands to the other processes of this user in the session
// (tapwright --start and --stop, the desktop entry's actions). From then on a command that
// arrives is handed from DispatchPendingEvents to the handler of SetCommandHandler, whatever
// keys the program holds; EventFileDescriptor then also covers the commands. Called once on
// the main thread, before EventFileDescriptor is watched; nothing where the platform has no
// such service, or the session no bus for it.
void OfferCommands();

enum class OfferedCommand { Start, Stop };

// The answer to the process that sent a command, given once: an empty text when the program
// took the command, else why its state did not let it. The caller waits for it: it is given
// before anything that waits for the user (a message box). A command whose answer is never
// given counts as refused.
using CommandReply = std::function<void(const std::string& refusal)>;
// What runs on the main thread, from DispatchPendingEvents, with each command that arrived.
using CommandHandler = std::function<void(OfferedCommand command, const CommandReply& reply)>;
// Where the commands go (null: each is refused). Replaces the previous handler.
void SetCommandHandler(CommandHandler handler);

// What runs on the main thread, from DispatchPendingEvents, once this program has the
// commands: also when it waited for them behind a program started before it that has now
// ended, whose keys may then be free to take. Replaces the previous handler.
using CommandsTakenHandler = std::function<void()>;
void SetCommandsTakenHandler(CommandsTakenHandler handler);

enum class CommandOutcome {
    Delivered,    // the program running in the session took the command
    NoProgram,    // none runs there (or the session has no bus to reach it)
    Refused,      // it runs, and its state did not let it take the command; text says why
    Failed,       // it could not be asked or did not answer; text says why
    Unsupported,  // this platform has no such service
};
struct CommandResult {
    CommandOutcome outcome = CommandOutcome::Unsupported;
    std::string text;  // for the user, when not delivered
};

// Hands command ("start" or "stop") to the program running in this session and waits, a few
// seconds at most, for its answer. For a process that only sends the command: it starts no
// window, and no program is started for the command.
CommandResult SendCommand(const std::string& command);

// --- Hidden windows ------------------------------------------------------------------------

// A window that is never shown and only receives messages, such as WM_HOTKEY. Its system
// handle is created on first use of Handle(). WindowProc is replaceable: every message the
// window receives is handed to whatever WindowProc holds at that moment; the initial one is
// the window's default handling.
class HiddenWindow {
  public:
    explicit HiddenWindow(HWND parent);
    ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    // The handle, created now if it does not exist yet; null when the system refused it.
    HWND Handle();
    bool HandleAllocated() const;
    HWND Parent() const { return parent_; }

    // The default handling of a message.
    void DefaultHandler(TMessage& message);

    TWndMethod WindowProc;

    struct Impl;

  private:
    HWND parent_;
    std::unique_ptr<Impl> impl_;
};

// --- Delivery of system events to the main thread's loop --------------------------------------

// Where the system does not post these messages through the toolkit's own loop (X11), the
// loop watches this descriptor and calls DispatchPendingEvents when it is readable and before
// it blocks. -1 where nothing needs watching.
int EventFileDescriptor();

// Handles every system event already received, delivering WM_HOTKEY to hidden windows on the
// calling (main) thread.
void DispatchPendingEvents();

}  // namespace platform
