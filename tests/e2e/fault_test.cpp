// Faults the real program must survive on a real X server: another program holding F2 or
// Escape before start-up, the X server going away while the program idles and while it clicks,
// and the window closed during the countdown and while clicking, which ends the process at once
// and never leaves a mouse button pressed.

#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_on_server.h"
#include "tests/e2e/watched_program.h"
#include "tests/support/button_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/click_target.h"
#include "tests/support/keyboard.h"
#include "tests/support/private_server.h"
#include "tests/support/process.h"
#include "tests/support/with_display.h"

namespace e2e {
namespace {

using namespace places;

using Stream = x11test::ChildProcess::Stream;
using x11test::ButtonEvent;
using x11test::ChildProcess;
using x11test::PrivateServer;
using x11test::RunXdotool;

// Pressed by the test after the program has ended: once it is recorded, every event before
// it is too.
constexpr std::uint32_t kMarkerButton = 9;

// What a sanitizer prints when it finds a fault.
bool HasSanitizerReport(const std::string& text) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "WARNING: ThreadSanitizer", "runtime error:"}) {
        if (text.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

// Every press is followed by its release: per button the events alternate, beginning with a
// press and ending with a release.
void ExpectEveryPressReleased(const std::vector<ButtonEvent>& events) {
    std::map<std::uint32_t, bool> down;
    for (std::size_t i = 0; i < events.size(); ++i) {
        bool& isDown = down[events[i].button];
        EXPECT_NE(events[i].press, isDown)
            << "event " << i << ": button " << events[i].button
            << (events[i].press ? " pressed twice" : " released while up");
        isDown = events[i].press;
    }
    for (const auto& [button, isDown] : down) {
        EXPECT_FALSE(isDown) << "button " << button << " is left pressed";
    }
    if (!events.empty()) {
        EXPECT_FALSE(events.back().press) << "the last event is a press";
    }
}

// --- another program holds a hotkey before start-up --------------------------------------------

class FaultTest : public WatchedProgramTest {
  protected:
    xcb_keycode_t KeyOf(xcb_keysym_t keysym) {
        const std::vector<xcb_keycode_t> codes = x11test::KeycodesOf(X(), keysym);
        return codes.empty() ? 0 : codes.front();
    }

    bool ErrorBoxShows() { return FindWindow(X(), Program().pid(), "Error") != XCB_NONE; }

    // Clicks the marker button on the click target and waits until the recorder has it: every
    // event the server handled before is recorded by then.
    Result Mark() {
        if (Result r = Park(); !r)
            return r;
        const std::size_t before = recorder_->Count();
        if (Result r = RunXdotool({"click", std::to_string(kMarkerButton)}); !r)
            return r;
        if (!recorder_->WaitFor(before + 2, kPatience))
            return Result::Failure("the marker click was not recorded: " + recorder_->Error());
        return Result::Ok();
    }

    // The events between the last two marker clicks.
    std::vector<ButtonEvent> SinceLastMark() const {
        const std::vector<ButtonEvent> events = recorder_->Events();
        std::vector<std::size_t> marks;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].button == kMarkerButton && !events[i].press)
                marks.push_back(i);
        }
        if (marks.size() < 2)
            return {};
        return std::vector<ButtonEvent>(
            events.begin() + static_cast<std::ptrdiff_t>(marks[marks.size() - 2]) + 1,
            events.begin() + static_cast<std::ptrdiff_t>(marks.back()) - 1);
    }
};

// F2 held by another program: no message, "GO !" and "STOP" work; once the other program lets
// F2 go during a run, the end of that run reserves it again.
TEST_F(FaultTest, F2HeldByAnotherProgramAtStartUp) {
    const xcb_keycode_t f2 = KeyOf(XK_F2);
    ASSERT_NE(f2, 0) << "the keyboard has no F2";
    ASSERT_TRUE(x11test::GrabKey(X(), f2, 0).ok()) << "F2 is held by some other program";

    const Result started = StartProgram();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(TypeInto(kClicksField, "3").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "100").ok());
    ASSERT_NO_FATAL_FAILURE(Watch());
    EXPECT_FALSE(ErrorBoxShows()) << "a refused hotkey shows no message";

    // "STOP" in the countdown, then a whole run from "GO !".
    ASSERT_TRUE(ClickAt(kGoButton).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience)) << "GO ! starts a run";
    ASSERT_TRUE(ClickAt(kStopButton).ok());
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "STOP ends it";
    ASSERT_TRUE(ClickAt(kGoButton).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience));
    ASSERT_TRUE(Mark().ok());  // after the clicks on the window's buttons
    ASSERT_TRUE(x11test::UngrabKey(X(), f2, 0).ok());
    ASSERT_TRUE(X().Sync().ok());
    ASSERT_TRUE(titles_->WaitForPrefix("3 [3]", kPatience));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(Mark().ok());
    const std::vector<ButtonEvent> run = SinceLastMark();
    ASSERT_EQ(run.size(), 6u) << "three clicks";
    for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(run[i].button, 1u);
        EXPECT_EQ(run[i].press, i % 2 == 0);
    }

    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    EXPECT_TRUE(titles_->WaitFor("3", kPatience)) << "F2 is the program's again";
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_FALSE(ErrorBoxShows());
}

// Escape held by another program: no message, "STOP" still stops; once the other program lets
// Escape go, the next start reserves it and Escape stops that run.
TEST_F(FaultTest, EscapeHeldByAnotherProgramAtStartUp) {
    const xcb_keycode_t escape = KeyOf(XK_Escape);
    ASSERT_NE(escape, 0) << "the keyboard has no Escape";
    ASSERT_TRUE(x11test::GrabKey(X(), escape, 0).ok()) << "Escape is held by some other program";

    const Result started = StartProgram();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(TypeInto(kClicksField, "1000000").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "20").ok());
    ASSERT_NO_FATAL_FAILURE(Watch());

    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience));
    EXPECT_FALSE(ErrorBoxShows()) << "a refused hotkey shows no message";
    ASSERT_TRUE(recorder_->WaitFor(10, kPatience)) << "it clicks";
    ASSERT_TRUE(ClickAt(kStopButton).ok());
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "STOP ends the run";
    ASSERT_TRUE(Park().ok());

    ASSERT_TRUE(x11test::UngrabKey(X(), escape, 0).ok());
    ASSERT_TRUE(X().Sync().ok());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience));
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "Escape is the program's now";
    EXPECT_FALSE(ErrorBoxShows());
}

// --- the window closed during a run ----------------------------------------------------------

enum class Closing { WindowDestroyed, CloseButton, AltF4 };
enum class Phase { Countdown, Clicking };

struct CloseCase {
    Closing closing;
    Phase phase;
};

std::string CaseName(const CloseCase& c) {
    const char* closing = c.closing == Closing::WindowDestroyed ? "WindowDestroyed"
                          : c.closing == Closing::CloseButton   ? "CloseButton"
                                                                : "AltF4";
    return std::string(closing) +
           (c.phase == Phase::Countdown ? "InTheCountdown" : "WhileClicking");
}

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << CaseName(c);
}

class WindowClosedTest : public FaultTest, public ::testing::WithParamInterface<CloseCase> {};

// Clicks at interval 0, so that presses and releases follow each other as fast as they can
// when the window goes. The process ends with exit code 0, no sanitizer finds a fault, and
// the server holds no button pressed.
TEST_P(WindowClosedTest, EndsAtOnceWithNoButtonLeftPressed) {
    const CloseCase c = GetParam();
    const Result started = StartProgram();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(TypeInto(kClicksField, "1000000").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "0").ok());
    ASSERT_TRUE(ClickAt(kBlankClientArea).ok());  // the active window, for Alt+F4
    ASSERT_NO_FATAL_FAILURE(Watch());

    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience));
    if (c.phase == Phase::Clicking) {
        ASSERT_TRUE(recorder_->WaitFor(200, kPatience)) << "it clicks";
    }

    switch (c.closing) {
        case Closing::WindowDestroyed:
            ASSERT_TRUE(RunXdotool({"windowclose", std::to_string(Window())}).ok());
            break;
        case Closing::CloseButton:
            // While clicking, the program's own clicks press it, and every button event is
            // the program's; a click of the test's own would be mixed in with them.
            if (c.phase == Phase::Clicking) {
                ASSERT_TRUE(PointAt(kCloseButton).ok());
            } else {
                ASSERT_TRUE(ClickAt(kCloseButton).ok());
            }
            break;
        case Closing::AltF4:
            ASSERT_TRUE(RunXdotool({"key", "alt+F4"}).ok());
            break;
    }
    int status = -1;
    ASSERT_TRUE(WaitForExit(status)) << "the program still runs with its window closed";
    EXPECT_EQ(status, 0);
    const std::string errors = Program().ReadRest(Stream::Err, 1s);
    EXPECT_FALSE(HasSanitizerReport(errors)) << errors;

    // The requests the program wrote last may still wait in its closed connection: a server
    // busy with other clients serves a client that flooded it last. So the server is asked
    // until it holds no button down; one left pressed stays so until the patience runs out.
    unsigned pressed = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        ASSERT_TRUE(PressedButtons(X(), pressed).ok());
        if (pressed == 0 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(pressed, 0u) << "buttons held down in the server (bit n-1 for button n)";

    ASSERT_TRUE(Mark().ok());
    std::vector<ButtonEvent> events = recorder_->Events();
    ASSERT_EQ(events[events.size() - 2].button, kMarkerButton)
        << "no event of the program after it ended";
    events.resize(events.size() - 2);
    if (c.phase == Phase::Clicking) {
        EXPECT_GE(events.size(), 200u);
    }
    ExpectEveryPressReleased(events);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowClosedTest,
                         ::testing::Values(CloseCase{Closing::WindowDestroyed, Phase::Countdown},
                                           CloseCase{Closing::WindowDestroyed, Phase::Clicking},
                                           CloseCase{Closing::CloseButton, Phase::Countdown},
                                           CloseCase{Closing::CloseButton, Phase::Clicking},
                                           CloseCase{Closing::AltF4, Phase::Countdown},
                                           CloseCase{Closing::AltF4, Phase::Clicking}),
                         [](const auto& p) { return CaseName(p.param); });

// --- the X server goes away ------------------------------------------------------------------

struct LostCase {
    const char* name;
    const char* interval;  // the click interval of a run in progress; null: no run
};

void PrintTo(const LostCase& c, std::ostream* out) {
    *out << c.name;
}

class LostServerTest : public x11test::WithDisplay,
                       public ::testing::WithParamInterface<LostCase> {};

// The program ends with a message that names the lost X server and exit status 1: no hang, no
// end by a signal (no core). The time it took is printed, not judged.
TEST_P(LostServerTest, EndsWithAMessageAndStatus1) {
    const LostCase c = GetParam();
    PrivateServer server;
    ASSERT_TRUE(server.Start({"-screen", "0", "1024x768x24"}).ok());
    std::unique_ptr<ChildProcess> program;
    std::string window;
    const Result started = StartOnServer(server, {}, program, window);
    ASSERT_TRUE(started.ok()) << started.error();

    if (c.interval) {
        // No window manager: the field under the pointer has the keyboard.
        ASSERT_TRUE(server
                        .Xdotool({"mousemove", "--window", window, std::to_string(kClicksField.x),
                                  std::to_string(kClicksField.y), "click", "1"})
                        .ok());
        ASSERT_TRUE(server.Xdotool({"key", "ctrl+a", "BackSpace"}).ok());
        ASSERT_TRUE(server.Xdotool({"type", "100000"}).ok());
        ASSERT_TRUE(server
                        .Xdotool({"mousemove", "--window", window, std::to_string(kIntervalField.x),
                                  std::to_string(kIntervalField.y), "click", "1"})
                        .ok());
        ASSERT_TRUE(server.Xdotool({"key", "ctrl+a", "BackSpace"}).ok());
        ASSERT_TRUE(server.Xdotool({"type", c.interval}).ok());
        ASSERT_TRUE(server.Xdotool({"mousemove", "900", "700"}).ok());  // clicks on the root
        ASSERT_TRUE(server.Xdotool({"key", "F2"}).ok());
        std::string clicking;
        ASSERT_TRUE(
            server.Xdotool({"search", "--sync", "--name", "^[0-9]+ \\[100000\\]$"}, &clicking).ok())
            << "the run did not reach its clicks";
    }

    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.Kill().ok());
    int status = -1;
    ASSERT_TRUE(program->Wait(kPatience, status)) << "the program hangs without its server";
    const auto ended = std::chrono::steady_clock::now();
    const std::string message = program->ReadRest(Stream::Err, kPatience);
    EXPECT_EQ(status, 1) << "128 and more: ended by a signal\n" << message;
    // The program's own connections or Qt's may notice first; each says what happened.
    const bool named = message.find("lost the connection to the X server") != std::string::npos ||
                       message.find("X11 connection broke") != std::string::npos;
    EXPECT_TRUE(named) << message;
    EXPECT_FALSE(HasSanitizerReport(message)) << message;
    std::printf("[ measured ] %s: ended %lld ms after the server\n", c.name,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(ended - killed).count()));
}

INSTANTIATE_TEST_SUITE_P(Phases, LostServerTest,
                         ::testing::Values(LostCase{"Idle", nullptr},
                                           LostCase{"ClickingEvery100ms", "100"},
                                           LostCase{"ClickingWithoutPause", "0"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
