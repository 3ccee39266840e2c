/*
 * Fixture for tests that drive the program inside a private KDE desktop. SetUp adds a
 * remote-desktop keyboard to what ProgramTest prepares, and TearDown releases the helpers around
 * the base class's own cleanup. Clicks go through xdotool on the X side, while key presses go
 * through the remote-desktop session.
 */
#include "tests/wayland/kde_fixture.h"

#include <cstdlib>
#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"

namespace wayland_test {

using namespace std::chrono_literals;

void KdeProgramTest::SetUp() {
    // Never the user's own desktop: the tests press keys and click in whatever has the focus.
    const char* stack = std::getenv("KDE_STACK_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!stack || !*stack || !wayland || !*wayland)
        GTEST_SKIP() << "runs only in the private desktop of scripts/with-kde.sh";
    ProgramTest::SetUp();
    // A skip or fatal failure in the base only returns from that function, so it has to be looked
    // for here before going on.
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string error;
    keyboard_ =
        platform::wayland::RemoteDesktop::Start(platform::wayland::RemoteDesktop::kKeyboard, error);
    ASSERT_TRUE(keyboard_) << error;
}

void KdeProgramTest::TearDown() {
    // The title recorder was started on the program's window, so it goes before the base class
    // cleans up. Resetting a helper that was never started does nothing.
    titles_.reset();
    witness_.reset();
    ProgramTest::TearDown();
    keyboard_.reset();
}

void KdeProgramTest::PressKey(int code) {
    // A failed assertion leaves only this method, so callers that depend on the press must check
    // for a fatal failure themselves.
    ASSERT_TRUE(keyboard_->KeyboardKeycode(code, true));
    ASSERT_TRUE(keyboard_->KeyboardKeycode(code, false));
}

void KdeProgramTest::ShowWitness() {
    std::string error;
    witness_ = Witness::Start(error);
    ASSERT_TRUE(witness_) << error;
}

Result KdeProgramTest::ClickInWindow(e2e::Point point) {
    e2e::Place place;
    if (Result r = e2e::WindowPlace(X(), Window(), place); !r)
        return r;
    // The point counts from the window's corner: a window at (100, 50) and a point of (20, 10)
    // give (120, 60) on the screen.
    const x11test::PointerPosition wanted{static_cast<std::int16_t>(place.x + point.x),
                                          static_cast<std::int16_t>(place.y + point.y)};
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Result r = x11test::RunXdotool(
                {"mousemove", std::to_string(wanted.x), std::to_string(wanted.y)});
            !r)
            return r;
        // Held for a while: not undone by a late entry of the pointer.
        int held = 0;
        // Takes at most 20 samples 10 ms apart and wants five matches in a row. Three matches and
        // then a miss start again from 0. If the run ends without five, the outer loop moves the
        // pointer again until the deadline.
        for (int i = 0; i < 20 && held < 5; ++i) {
            x11test::PointerPosition at{};
            if (Result r = x11test::QueryPointer(X(), at); !r)
                return r;
            held = at == wanted ? held + 1 : 0;
            std::this_thread::sleep_for(10ms);
        }
        // The click is sent only from a position that has held, as it lands wherever the pointer
        // is.
        if (held >= 5)
            return x11test::RunXdotool({"click", "1"});
    }
    return Result::Failure("the pointer did not stay on the window");
}

void KdeProgramTest::WatchTitles() {
    std::string error;
    titles_ = e2e::TitleRecorder::Start(Window(), error);
    ASSERT_TRUE(titles_) << error;
}

Result KdeProgramTest::Settings(const std::string& clicks, const std::string& interval) {
    // If the clicks field cannot be filled, the interval is left untouched and that first error is
    // returned.
    if (Result r = TypeInto(e2e::places::kClicksField, clicks); !r)
        return r;
    return TypeInto(e2e::places::kIntervalField, interval);
}

}  // namespace wayland_test
