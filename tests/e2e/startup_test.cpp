// Start-up and end of the real program on an X server: the window maps with its title and
// size, wholly on its screen, F2 is reserved from start-up until the program ends, closing
// ends the process with exit code 0, and without a display the program says so and fails.

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/program_on_server.h"
#include "tests/e2e/window_places.h"
#include "tests/support/keyboard.h"
#include "tests/support/private_server.h"
#include "tests/support/process.h"
#include "tests/support/with_display.h"

namespace e2e {
namespace {

class StartupTest : public ProgramTest {
  protected:
    xcb_keycode_t F2() {
        const std::vector<xcb_keycode_t> codes = x11test::KeycodesOf(X(), XK_F2);
        return codes.empty() ? 0 : codes.front();
    }
};

TEST_F(StartupTest, MapsWithItsTitleAndHoldsF2UntilItEnds) {
    const xcb_keycode_t f2 = F2();
    ASSERT_NE(f2, 0) << "the keyboard has no F2";
    ASSERT_TRUE(x11test::CanGrabKey(X(), f2, 0)) << "another program holds F2 already";

    ASSERT_TRUE(StartProgram().ok());
    EXPECT_EQ(WindowTitle(X(), Window()), kProgramTitle);
    Place place;
    ASSERT_TRUE(WindowPlace(X(), Window(), place).ok());
    EXPECT_EQ(place.width, 442);
    EXPECT_EQ(place.height, 297);
    EXPECT_FALSE(x11test::CanGrabKey(X(), f2, 0)) << "F2 is reserved by the program";

    ASSERT_TRUE(ClickAt({426, 15}).ok());  // the caption's close button
    int status = -1;
    ASSERT_TRUE(WaitForExit(status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(x11test::CanGrabKey(X(), f2, 0)) << "F2 is free again";
}

// The other ways of closing: the window manager's Alt+F4 and the system menu's "Close".
TEST_F(StartupTest, EveryWayOfClosingEndsWithExitCode0) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Alt+F4" : "system menu");
        ASSERT_TRUE(StartProgram().ok());
        if (way == 0) {
            ASSERT_TRUE(ClickAt(places::kBlankClientArea).ok());  // activates the window
            ASSERT_TRUE(x11test::RunXdotool({"key", "alt+F4"}).ok());
        } else {
            ASSERT_TRUE(ClickAt({16, 15}).ok());                  // the system menu button
            ASSERT_TRUE(x11test::RunXdotool({"key", "c"}).ok());  // "&Close"
        }
        int status = -1;
        ASSERT_TRUE(WaitForExit(status));
        EXPECT_EQ(status, 0);
    }
}

// The window opens at its stored place where the whole of it fits on the screen; elsewhere it
// is moved just enough to lie on the screen, and on a screen smaller than the window its
// top-left corner is the screen's. Each case has a server of its own with the screen wanted
// and no window manager, so the place is the program's own.
struct ScreenCase {
    const char* name;
    const char* screen;  // Xvfb's WIDTHxHEIGHTxDEPTH
    const char* scale;   // QT_SCALE_FACTOR
    Place place;         // in the server's pixels
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowOnScreenTest : public x11test::WithDisplay,
                           public ::testing::WithParamInterface<ScreenCase> {};

// The value of NAME=value in xdotool's --shell output; -1 when it is missing.
int ShellValue(const std::string& output, const std::string& name) {
    const std::string text = "\n" + output;
    const std::string key = "\n" + name + "=";
    const std::size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

TEST_P(WindowOnScreenTest, LiesWhollyOnTheScreen) {
    const ScreenCase& c = GetParam();
    x11test::PrivateServer server;
    ASSERT_TRUE(server.Start({"-screen", "0", c.screen}).ok());
    std::unique_ptr<x11test::ChildProcess> program;
    std::string window;
    const Result started =
        StartOnServer(server, {std::string("QT_SCALE_FACTOR=") + c.scale}, program, window);
    ASSERT_TRUE(started.ok()) << started.error();
    std::string geometry;
    ASSERT_TRUE(server.XdotoolOutput({"getwindowgeometry", "--shell", window}, geometry).ok());
    const Place place{ShellValue(geometry, "X"), ShellValue(geometry, "Y"),
                      ShellValue(geometry, "WIDTH"), ShellValue(geometry, "HEIGHT")};
    EXPECT_EQ(place.x, c.place.x) << geometry;
    EXPECT_EQ(place.y, c.place.y) << geometry;
    EXPECT_EQ(place.width, c.place.width) << geometry;
    EXPECT_EQ(place.height, c.place.height) << geometry;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOnScreenTest,
    ::testing::Values(ScreenCase{"FitsAtItsStoredPlace", "1024x768x24", "1", {379, 198, 442, 297}},
                      // 884 x 594 at 758, 396 would leave a third of it off the right edge.
                      ScreenCase{
                          "DoubleScaleOn1280x1024", "1280x1024x24", "2", {396, 396, 884, 594}},
                      ScreenCase{"MovedLeftAndUp", "640x480x24", "1", {198, 183, 442, 297}},
                      ScreenCase{"MovedUpOnly", "1024x400x24", "1", {379, 103, 442, 297}},
                      ScreenCase{"LargerThanTheScreen", "400x280x24", "1", {0, 0, 442, 297}},
                      // No screen holds 379, 198: the primary one takes the window.
                      ScreenCase{"StoredPlaceOffTheScreen", "320x180x24", "1", {0, 0, 442, 297}}),
    [](const ::testing::TestParamInfo<ScreenCase>& row) { return std::string(row.param.name); });

TEST(StartupWithoutDisplay, SaysSoAndFails) {
    std::string error;
    auto program = x11test::ChildProcess::Start({TAPWRIGHT_PATH}, error, {"DISPLAY="});
    ASSERT_TRUE(program) << error;
    int status = 0;
    ASSERT_TRUE(program->Wait(kPatience, status));
    EXPECT_NE(status, 0);
    const std::string message = program->ReadRest(x11test::ChildProcess::Stream::Err, 1s);
    EXPECT_NE(message.find("cannot open the X display"), std::string::npos) << message;
}

}  // namespace
}  // namespace e2e
