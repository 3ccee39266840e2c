// Which kind of Linux session the program takes itself to be in, from the three variables a
// desktop session sets, and when it must refuse to start.

#include <gtest/gtest.h>

#include "platform/linux/session_kind.h"

namespace {

using platform::session::ChooseSession;
using platform::session::SessionKind;

struct Case {
    const char* name;
    const char* xdgSessionType;
    const char* waylandDisplay;
    const char* display;
    SessionKind kind;
    bool refused;
};

const Case kCases[] = {
    {"plain X server", nullptr, nullptr, ":0", SessionKind::X11, false},
    {"X11 session", "x11", nullptr, ":0", SessionKind::X11, false},
    // A nested compositor inside an X11 session: the X server still reaches every window.
    {"X11 session with a nested compositor", "x11", "wayland-1", ":0", SessionKind::X11, false},
    {"Wayland session with Xwayland", "wayland", "wayland-0", ":1", SessionKind::Wayland, false},
    {"Wayland display, session type unset", nullptr, "wayland-0", ":1", SessionKind::Wayland,
     false},
    {"Wayland display in a tty session", "tty", "wayland-0", ":1", SessionKind::Wayland, false},
    {"Wayland session that did not export its display", "wayland", nullptr, ":1",
     SessionKind::Wayland, false},
    {"Wayland session without Xwayland", "wayland", "wayland-0", nullptr, SessionKind::Wayland,
     true},
    {"Wayland display without Xwayland", nullptr, "wayland-0", "", SessionKind::Wayland, true},
    // No display at all: the X11 connection says so, as it always has.
    {"nothing", nullptr, nullptr, nullptr, SessionKind::X11, false},
    {"empty values", "", "", "", SessionKind::X11, false},
};

TEST(SessionChoiceTest, KindAndRefusalFromTheEnvironment) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto choice = ChooseSession(c.xdgSessionType, c.waylandDisplay, c.display);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(!choice.problem.empty(), c.refused) << choice.problem;
    }
}

TEST(SessionChoiceTest, RefusalNamesWhatIsMissing) {
    const auto choice = ChooseSession("wayland", "wayland-0", nullptr);
    EXPECT_NE(choice.problem.find("Xwayland"), std::string::npos) << choice.problem;
    EXPECT_NE(choice.problem.find("DISPLAY"), std::string::npos) << choice.problem;
}

}  // namespace
