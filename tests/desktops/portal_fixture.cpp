#include "tests/desktops/portal_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/desktops/clipboard.h"
#include "tests/desktops/window_ping.h"
#include "tests/e2e/window_places.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"

namespace wayland_test {

using namespace std::chrono_literals;

namespace {

// Where the pointer waits on GNOME: on the full-screen witness, away from the program's
// window and from the top-left corner, which opens the overview.
constexpr e2e::Point kRestingPointer{1270, 1014};

// The places of xdg-desktop-portal-gnome's "Remote desktop" dialog on the 1280x1024 screen
// of scripts/lib/desktop-session.sh, by GNOME's major version (the first row whose version is
// reached): the switch "Allow remote interaction", which "Share" waits for, and "Cancel".
struct ConsentDialog {
    int fromVersion;
    e2e::Point allow;
    e2e::Point share;
    e2e::Point cancel;
};
constexpr ConsentDialog kConsentDialogs[] = {
    {48, {884, 382}, {922, 300}, {359, 300}},
    {0, {819, 451}, {842, 400}, {440, 400}},
};

// GNOME's "Add Keyboard Shortcuts" dialog is centred on the screen's work area (its middle at
// 528), and its "Add" button 22 below the dialog's top: at 447 on GNOME 48's dialog of one
// shortcut (207 high), 443 and 416 on GNOME 50's of one and two (214 and 269 high, seen). It
// does not always get the keyboard (GNOME gives a new window the focus only when the user
// asked for it), so it is answered with the pointer.
constexpr e2e::Point kShortcutsDialogAdd{839, 447};

e2e::Point ShortcutsDialogAdd(unsigned height) {
    if (height == 0 || height > 900)
        return kShortcutsDialogAdd;
    return {kShortcutsDialogAdd.x, 528 + 22 - static_cast<int>(height) / 2};
}

bool IsShortcutsDialog(const GnomeShell::ShellWindow& w) {
    return w.title == "Add Keyboard Shortcuts" && !w.hidden;
}

bool IsShownConsentDialog(const GnomeShell::ShellWindow& w) {
    std::string title = w.title;
    std::transform(title.begin(), title.end(), title.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return title == "remote desktop" && !w.hidden &&
           w.appId.find("xdg-desktop-portal-gnome") != std::string::npos;
}

}  // namespace

void PortalProgramTest::SetUp() {
    // Never the user's own desktop: the tests press keys and click in whatever has the focus.
    const char* desktop = std::getenv("TAPWRIGHT_DESKTOP");
    const char* folder = std::getenv("TAPWRIGHT_DESKTOP_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!desktop || !folder || !*folder || !wayland || !*wayland)
        GTEST_SKIP() << "runs only in a private desktop of the tests' scripts";
    desktop_ = std::string(desktop) == "gnome" ? Desktop::Gnome : Desktop::Kde;
    const char* version = std::getenv("TAPWRIGHT_DESKTOP_VERSION");
    version_ = version ? std::atoi(version) : 0;
    hotkeys_ = PortalOffers("org.freedesktop.portal.GlobalShortcuts");
    const char* dialogs = std::getenv("TAPWRIGHT_KDE_DIALOGS");
    kdeDialogs_ = desktop_ == Desktop::Kde && dialogs && std::string(dialogs) == "1";
    std::string state = std::string(folder) + "/test-state.XXXXXX";
    ASSERT_NE(::mkdtemp(state.data()), nullptr);
    stateHome_ = state;
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string error;
    if (desktop_ == Desktop::Gnome) {
        shell_ = GnomeShell::Connect(error);
        ASSERT_TRUE(shell_) << error;
        // The shell starts in its overview, where no window has the keyboard.
        bool overview = false;
        ASSERT_TRUE(shell_->OverviewActive(overview, error)) << error;
        for (int i = 0; overview && i < 50; ++i) {
            if (i % 10 == 0) {
                ASSERT_TRUE(shell_->Tap(kEscape.code, error)) << error;
            }
            std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(shell_->OverviewActive(overview, error)) << error;
        }
        ASSERT_FALSE(overview) << "the overview stays";
        ASSERT_TRUE(shell_->PointerTo(kRestingPointer.x, kRestingPointer.y, error)) << error;
        // GNOME 50's Xwayland drops the first fake click it is given: one on no window, before
        // the program starts.
        if (version_ >= 50) {
            ASSERT_TRUE(x11test::RunXdotool({"mousemove", std::to_string(kRestingPointer.x),
                                             std::to_string(kRestingPointer.y), "click", "1"})
                            .ok());
        }
        if (hotkeys_)
            dialogs_ = std::thread([this] { AddShortcutsWhenAsked(); });
        return;
    }
    // A key pressed before the desktop has bound it reaches the focused window: the binds are
    // watched from before the program starts.
    if (hotkeys_ && version_ >= 6) {
        binds_ = ShortcutBinds::Watch(error);
        ASSERT_TRUE(binds_) << error;
    }
    // The test's own keyboard is allowed ahead on Plasma 6, which would ask otherwise.
    if (AsksConsent()) {
        ASSERT_TRUE(SetKdeRemoteDesktopPermission("", true, error)) << error;
    }
    keyboard_ =
        platform::portal::RemoteDesktop::Start(platform::portal::RemoteDesktop::kKeyboard, error);
    ASSERT_TRUE(keyboard_) << error;
}

void PortalProgramTest::TearDown() {
    if (shell_ && HasFailure()) {
        // For a person: what the desktop showed, and who had the keyboard.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        Screenshot(std::string("failed-") + test->test_suite_name() + "-" + test->name());
        std::vector<GnomeShell::ShellWindow> windows;
        std::string error;
        if (shell_->Windows(windows, error)) {
            for (const GnomeShell::ShellWindow& w : windows)
                std::printf("window \"%s\" (%s) %ux%u%s%s\n", w.title.c_str(), w.appId.c_str(),
                            w.width, w.height, w.focused ? " focused" : "",
                            w.hidden ? " hidden" : "");
        }
        if (witness_)
            std::printf("the witness saw %zu buttons and %zu keys\n", witness_->Buttons().size(),
                        witness_->Keys().size());
    }
    if (shell_ && HasProgram())
        EndProgramWhenSettled();
    stop_dialogs_ = true;
    if (dialogs_.joinable())
        dialogs_.join();
    titles_.reset();
    witness_.reset();
    ProgramTest::TearDown();
    keyboard_.reset();
    shell_.reset();
    if (!stateHome_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(stateHome_, ignored);
    }
}

void PortalProgramTest::CloseProgram() {
    WaitUntilNoShortcutsDialog();
    int status = 0;
    ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
    ASSERT_TRUE(Program().Wait(kPatience, status)) << "the program did not end";
    EXPECT_EQ(status, 0);
}

unsigned PortalProgramTest::RemoteDesktopVersion() const {
    return PortalVersion("org.freedesktop.portal.RemoteDesktop");
}

void PortalProgramTest::WaitUntilNoShortcutsDialog() {
    if (!dialogs_.joinable())
        return;
    // One may still come: the program binds F2 again as a run ends, and Escape as it starts.
    constexpr auto kQuiet = 1s;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<GnomeShell::ShellWindow> windows;
        std::string error;
        if (!shell_->Windows(windows, error))
            return;
        if (std::any_of(windows.begin(), windows.end(), IsShortcutsDialog))
            quietSince = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - quietSince >= kQuiet)
            return;
        std::this_thread::sleep_for(100ms);
    }
}

void PortalProgramTest::EndProgramWhenSettled() {
    // The desktop binds a key when its dialog is answered, also for a program that has gone
    // meanwhile, and then the key stays taken for every later test: the dialog is answered
    // first (by the fixture's thread), and the program then closed as a user closes it, which
    // gives its keys back.
    WaitUntilNoShortcutsDialog();
    int status = 0;
    if (Program().Wait(0ms, status))
        return;
    (void)x11test::RunXdotool({"windowclose", std::to_string(Window())});
    (void)Program().Wait(5s, status);  // a message box may keep it; then it is ended
}

void PortalProgramTest::AddShortcutsWhenAsked() {
    while (!stop_dialogs_) {
        std::vector<GnomeShell::ShellWindow> windows;
        std::string error;
        const auto dialog = shell_->Windows(windows, error)
                                ? std::find_if(windows.begin(), windows.end(), IsShortcutsDialog)
                                : windows.end();
        if (dialog != windows.end()) {
            const e2e::Point add = ShortcutsDialogAdd(dialog->height);
            std::this_thread::sleep_for(500ms);  // drawn and ready for the pointer
            {
                const std::lock_guard pointer(pointer_);
                shell_->PointerTo(add.x, add.y, error);
                shell_->ClickLeft(error);
                shell_->PointerTo(kRestingPointer.x, kRestingPointer.y, error);
            }
            ++shortcuts_added_;
            std::printf("answered \"Add Keyboard Shortcuts\" (%d)\n", shortcuts_added_.load());
            std::fflush(stdout);
            std::this_thread::sleep_for(1s);
        }
        std::this_thread::sleep_for(200ms);
    }
}

Result PortalProgramTest::StartProgram(const std::vector<std::string>& extraEnv) {
    const int before = shortcuts_added_;
    std::vector<std::string> env{"XDG_STATE_HOME=" + stateHome_};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    Result started = e2e::ProgramTest::StartProgram(env);
    if (!started || !dialogs_.joinable())
        return started;
    // Not every start asks (a program without the portal does not): a bounded wait.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (shortcuts_added_ == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    return started;
}

void PortalProgramTest::PressKey(Key key) {
    if (shell_) {
        WaitUntilNoShortcutsDialog();
        std::string error;
        ASSERT_TRUE(shell_->Tap(key.code, error)) << error;
        return;
    }
    ASSERT_TRUE(keyboard_->KeyboardKeycode(key.code, true));
    ASSERT_TRUE(keyboard_->KeyboardKeycode(key.code, false));
}

void PortalProgramTest::StartWithF2() {
    ASSERT_NO_FATAL_FAILURE(PrepareConsent(true));
    ASSERT_NO_FATAL_FAILURE(WaitUntilF2IsBound());
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_NO_FATAL_FAILURE(AnswerConsent(true));
}

void PortalProgramTest::StartAgainWithF2() {
    ASSERT_NO_FATAL_FAILURE(WaitUntilF2IsBound());
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
}

void PortalProgramTest::ForgetF2() {
    std::string error;
    ASSERT_TRUE(ForgetKdeShortcut(kAppId, "tapwright_F2", error)) << error;
}

void PortalProgramTest::ConfirmF2() {
    std::this_thread::sleep_for(3s);
    // The program's bind is on its way by now, and the desktop holds it while it asks.
    ASSERT_TRUE(binds_);
    EXPECT_FALSE(binds_->WaitUntilBound("tapwright_F2", 500ms))
        << "F2 bound with no confirmation asked";
    ASSERT_TRUE(keyboard_->KeyboardKeycode(28, true));
    ASSERT_TRUE(keyboard_->KeyboardKeycode(28, false));
    ASSERT_NO_FATAL_FAILURE(WaitUntilF2IsBound());
    ++shortcuts_added_;
}

void PortalProgramTest::WaitUntilF2IsBound() {
    if (binds_) {
        ASSERT_TRUE(binds_->WaitUntilBound("tapwright_F2", kPatience))
            << "the desktop did not bind F2 for the program";
    }
}

void PortalProgramTest::PrepareConsent(bool accept, bool ahead) {
    if (desktop_ != Desktop::Kde || !AsksConsent())
        return;
    std::string error;
    ASSERT_TRUE(SetKdeRemoteDesktopPermission(kAppId, accept && ahead, error)) << error;
    kdeAsks_ = kdeDialogs_ && !(accept && ahead);
}

void PortalProgramTest::AnswerConsent(bool accept) {
    if (desktop_ == Desktop::Kde && kdeAsks_) {
        // Plasma's dialog has the keyboard once it shows; nothing on the bus says when it
        // has, so it is given time to come up.
        std::this_thread::sleep_for(3s);
        if (titles_) {
            EXPECT_FALSE(titles_->WaitForPrefix("3", 0ms)) << "a countdown with no consent asked";
        }
        EXPECT_TRUE(AnswersPing(Window(), 5s)) << "the window is dead while the desktop asks";
        const Key key = accept ? Key{28, "Return"} : kEscape;
        ASSERT_TRUE(keyboard_->KeyboardKeycode(key.code, true));
        ASSERT_TRUE(keyboard_->KeyboardKeycode(key.code, false));
        ++consentDialogs_;
        return;
    }
    if (!shell_)
        return;
    const ConsentDialog* dialog = &kConsentDialogs[0];
    while (dialog->fromVersion > version_)
        ++dialog;
    auto shown = [&](bool& is) {
        std::vector<GnomeShell::ShellWindow> windows;
        std::string error;
        if (!shell_->Windows(windows, error))
            return false;
        is = std::any_of(windows.begin(), windows.end(), IsShownConsentDialog);
        return true;
    };
    bool is = false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && shown(is) && !is)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(is) << "no consent dialog";
    // Drawn and ready for the pointer.
    std::this_thread::sleep_for(1s);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    Screenshot(std::string("consent-") + test->test_suite_name() + "-" + test->name());
    // The program waits for the answer without blocking its window.
    EXPECT_TRUE(AnswersPing(Window(), 5s)) << "the window is dead while the desktop asks";
    std::string error;
    const std::lock_guard pointer(pointer_);
    for (int attempt = 0; attempt < 3 && is; ++attempt) {
        if (accept) {
            ASSERT_TRUE(shell_->PointerTo(dialog->allow.x, dialog->allow.y, error)) << error;
            ASSERT_TRUE(shell_->ClickLeft(error)) << error;
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(shell_->PointerTo(dialog->share.x, dialog->share.y, error)) << error;
        } else {
            ASSERT_TRUE(shell_->PointerTo(dialog->cancel.x, dialog->cancel.y, error)) << error;
        }
        ASSERT_TRUE(shell_->ClickLeft(error)) << error;
        for (int i = 0; i < 30 && shown(is) && is; ++i)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(is) << "the consent dialog stays";
    ++consentDialogs_;
    ASSERT_TRUE(shell_->PointerTo(kRestingPointer.x, kRestingPointer.y, error)) << error;
}

void PortalProgramTest::ShowWitness() {
    std::string error;
    WaitUntilNoShortcutsDialog();  // it would show behind the witness, out of reach
    if (!shell_) {
        witness_ = Witness::Start(error);
        ASSERT_TRUE(witness_) << error;
        return;
    }
    // GNOME gives a new window the keyboard only when the user asked for it: a click on the
    // witness does, and what it records of that click is forgotten.
    witness_ = Witness::Start(error, {.focus = false});
    ASSERT_TRUE(witness_) << error;
    for (int attempt = 0; attempt < 3 && !witness_->WaitForFocus(2s); ++attempt) {
        const std::lock_guard pointer(pointer_);
        ASSERT_TRUE(shell_->PointerTo(kRestingPointer.x, kRestingPointer.y, error)) << error;
        ASSERT_TRUE(shell_->ClickLeft(error)) << error;
    }
    if (!witness_->WaitForFocus(kPatience)) {
        Screenshot("witness-without-focus");
        FAIL() << "the witness has no keyboard focus";
    }
    ASSERT_TRUE(witness_->WaitForButtons(2, 1s) || witness_->Buttons().empty());
    witness_->Clear();
}

void PortalProgramTest::Screenshot(const std::string& name) {
    const char* folder = std::getenv("TAPWRIGHT_SCREENSHOTS");
    if (!folder || !*folder || !shell_)
        return;
    std::string error;
    EXPECT_TRUE(shell_->Screenshot(std::string(folder) + "/" + name + ".png", error)) << error;
}

Result PortalProgramTest::ClickInWindow(e2e::Point point) {
    WaitUntilNoShortcutsDialog();
    e2e::Place place;
    if (Result r = e2e::WindowPlace(X(), Window(), place); !r)
        return r;
    const x11test::PointerPosition wanted{static_cast<std::int16_t>(place.x + point.x),
                                          static_cast<std::int16_t>(place.y + point.y)};
    const std::lock_guard pointer(pointer_);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Result r = x11test::RunXdotool(
                {"mousemove", std::to_string(wanted.x), std::to_string(wanted.y)});
            !r)
            return r;
        // Held for a while: not undone by a late entry of the pointer.
        int held = 0;
        for (int i = 0; i < 20 && held < 5; ++i) {
            x11test::PointerPosition at{};
            if (Result r = x11test::QueryPointer(X(), at); !r)
                return r;
            held = at == wanted ? held + 1 : 0;
            std::this_thread::sleep_for(10ms);
        }
        if (held >= 5)
            return x11test::RunXdotool({"click", "1"});
    }
    return Result::Failure("the pointer did not stay on the window");
}

bool PortalProgramTest::HasInputFocus() {
    xcb_connection_t* c = X().get();
    using Focus = std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)>;
    const Focus focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    if (!focus)
        return false;
    // The window itself or one of its own: the keys go there. Its frame, if the desktop gave
    // it one, holds it too.
    const auto chain = [&](xcb_window_t from, xcb_window_t wanted) {
        for (xcb_window_t w = from; w != XCB_NONE && w != X().root();) {
            if (w == wanted)
                return true;
            using Tree = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>;
            const Tree tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
            if (!tree)
                return false;
            w = tree->parent;
        }
        return false;
    };
    return chain(focus->focus, Window()) || chain(Window(), focus->focus);
}

Result PortalProgramTest::TypeIntoField(e2e::Point point, const std::string& text) {
    // The click that puts the caret in the field goes where the pointer holds (ClickInWindow:
    // a window just shown may take Xwayland's pointer back to where the desktop's stands as
    // the pointer enters it), and the keys only once the desktop has given the window the
    // keyboard: a window just shown may not have it yet, and a click before it is shown
    // reaches nothing. The click is made again until the window has the keyboard.
    bool focused = false;
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         !focused && std::chrono::steady_clock::now() < deadline;) {
        if (Result r = ClickInWindow(point); !r)
            return r;
        for (int i = 0; i < 20 && !(focused = HasInputFocus()); ++i)
            std::this_thread::sleep_for(50ms);
    }
    if (!focused)
        return Result::Failure("the program's window never had the keyboard");
    if (Result r = x11test::RunXdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}); !r)
        return r;
    return x11test::RunXdotool({"type", "--delay", "20", text});
}

Result PortalProgramTest::FieldHolds(e2e::Point point, const std::string& text) {
    if (Result r = ClickInWindow(point); !r)
        return r;
    if (Result r = x11test::RunXdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+c"}); !r)
        return r;
    std::string held;
    Result read = Result::Failure("no clipboard");
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        read = ReadClipboard(held, 2s);
        if (read && held == text)
            return Result::Ok();
    }
    if (!read)
        return read;
    return Result::Failure("typed \"" + text + "\" into a field that holds \"" + held + "\"");
}

Result PortalProgramTest::Settings(const std::string& clicks, const std::string& interval) {
    if (Result r = TypeIntoField(e2e::places::kClicksField, clicks); !r)
        return r;
    if (Result r = TypeIntoField(e2e::places::kIntervalField, interval); !r)
        return r;
    // Each field is read back, the other one's text in the clipboard before: a click that
    // missed its field, or a key lost on the way, shows as the wrong text.
    if (Result r = FieldHolds(e2e::places::kClicksField, clicks); !r)
        return r;
    return FieldHolds(e2e::places::kIntervalField, interval);
}

}  // namespace wayland_test
