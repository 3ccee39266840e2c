// Start-up and end of the real program on an X server: the window maps with its title and
// size, F2 is reserved from start-up until the program ends, closing ends the process with
// exit code 0, and without a display the program says so and fails.

#include <X11/keysym.h>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/keyboard.h"
#include "tests/support/process.h"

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
