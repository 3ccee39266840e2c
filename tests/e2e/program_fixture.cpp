/*
 * Drives the program for the tests through its window: the display connection opened in SetUp
 * finds the window by process id and title, and StartProgram keeps its id. Input then builds up in
 * steps, from window place to screen place, pointer move, click and typing, and the first step
 * that fails ends the chain with its Result. StartProgram has to succeed before the other helpers,
 * which use the stored process and window unchecked.
 */
#include "tests/e2e/program_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/click_target.h"
#include "tests/support/process.h"

namespace e2e {

void ProgramTest::SetUp() {
    const char* display = std::getenv("DISPLAY");
    // The skip returns from this function only, with x_ still null, so a derived SetUp has to
    // check IsSkipped() before going on.
    if (!display || !*display)
        GTEST_SKIP() << "needs an X server: DISPLAY is not set";
    std::string error;
    x_ = XConnection::Open(error);
    ASSERT_TRUE(x_) << error;
}

void ProgramTest::TearDown() {
    // What the program said is often why a case failed.
    if (HasFailure() && program_) {
        const std::string said = program_->ReadRest(x11test::ChildProcess::Stream::Err, 1s);
        if (!said.empty())
            std::printf("the program's error output:\n%s\n", said.c_str());
    }
    program_.reset();  // kills the program if a test left it running
}

Result ProgramTest::StartProgram(const std::vector<std::string>& extraEnv) {
    std::string error;
    program_ = x11test::ChildProcess::Start({TAPWRIGHT_PATH}, error, extraEnv);
    if (!program_)
        return Result::Failure(error);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        window_ = FindWindow(*x_, program_->pid(), kProgramTitle);
        if (window_ != XCB_NONE)
            return Result::Ok();
        int status = 0;
        // The wait is also the pause between two searches, and it reports an early exit at once
        // instead of after the full patience.
        if (program_->Wait(50ms, status))
            return Result::Failure("tapwright ended at start with status " +
                                   std::to_string(status) + ": " +
                                   program_->ReadRest(x11test::ChildProcess::Stream::Err, 1s));
    }
    return Result::Failure("tapwright's window did not show");
}

Result ProgramTest::ToScreen(Point point, int& x, int& y) {
    Place place;
    if (Result r = WindowPlace(*x_, window_, place); !r)
        return r;
    // The window's place is asked anew on each call, so a moved window is followed: with the
    // window at (100, 50), point (10, 40) gives (110, 90).
    x = place.x + point.x;
    y = place.y + point.y;
    return Result::Ok();
}

Result ProgramTest::MovePointer(int x, int y) {
    return x11test::MovePointer(*x_, x, y, kPatience);
}

Result ProgramTest::PointAt(Point point) {
    int x = 0;
    int y = 0;
    if (Result r = ToScreen(point, x, y); !r)
        return r;
    return MovePointer(x, y);
}

Result ProgramTest::ClickAt(Point point, int button) {
    if (Result r = PointAt(point); !r)
        return r;
    return x11test::RunXdotool({"click", std::to_string(button)});
}

Result ProgramTest::TypeInto(Point point, const std::string& text) {
    if (Result r = ClickAt(point); !r)
        return r;
    if (Result r = x11test::RunXdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}); !r)
        return r;
    // The old text is already deleted here, so an empty text leaves the field empty.
    if (text.empty())
        return Result::Ok();
    return x11test::RunXdotool({"type", "--delay", "20", text});
}

bool ProgramTest::WaitForExit(int& status) {
    return program_->Wait(kPatience, status);
}

bool ProgramTest::ErrorBoxShows() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (FindWindow(*x_, program_->pid(), "Error") != XCB_NONE)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace e2e
