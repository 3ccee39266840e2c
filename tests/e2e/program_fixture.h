#pragma once
// The end-to-end fixture: the real tapwright program started under the X server of the
// test run, found by its window, and driven as a user would, with xdotool. Every test skips
// when DISPLAY is unset; scripts/env/with-x.sh provides a display with a window manager.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/x_window.h"
#include "tests/support/child_process.h"
#include "tests/support/x_connection.h"

namespace e2e {

using namespace std::chrono_literals;

// Generous: only there so that a lost event fails a test instead of hanging it.
constexpr std::chrono::milliseconds kPatience = 20s;

inline const std::string kProgramTitle = "Tapwright v2.2 by Norvane";

// Places in the window (left, top of the window, caption included): the caption bar is 30
// pixels high and the client area starts below it.
struct Point {
    int x;
    int y;
};
constexpr int kCaptionHeight = 30;
constexpr Point InClient(int x, int y) {
    return {x, y + kCaptionHeight};
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    XConnection& X() { return *x_; }

    // Starts tapwright with extraEnv added to the environment and waits until its window
    // shows with the program title.
    Result StartProgram(const std::vector<std::string>& extraEnv = {});
    x11test::ChildProcess& Program() { return *program_; }
    bool HasProgram() const { return program_ != nullptr; }
    xcb_window_t Window() const { return window_; }

    // Moves the pointer to a place of the screen and returns once the server has it there.
    Result MovePointer(int x, int y);
    // Moves the pointer to a place of the window and clicks button there.
    Result ClickAt(Point point, int button = 1);
    // Moves the pointer to a place of the window, leaving it there.
    Result PointAt(Point point);
    // Replaces the text of the edit at point with text, as typed.
    Result TypeInto(Point point, const std::string& text);

    // Waits for the program to end; false when it still runs after the patience.
    bool WaitForExit(int& status);
    // Whether the program's error box shows within the patience.
    bool ErrorBoxShows();

  private:
    Result ToScreen(Point point, int& x, int& y);

    std::unique_ptr<XConnection> x_;
    std::unique_ptr<x11test::ChildProcess> program_;
    xcb_window_t window_ = XCB_NONE;
};

}  // namespace e2e
