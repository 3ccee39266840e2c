// The status line's hint on a desktop without F2 and Escape: each desktop of
// XDG_CURRENT_DESKTOP gets its own place to bind the commands, found among the names of the
// list whatever their case, and any other desktop the general line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/command_hints.h"

namespace {

using platform::session::BindCommandsHint;

TEST(CommandHintsTest, EachDesktopNamesItsOwnPlace) {
    const std::string gnome =
        R"(Bind "tapwright --start" and "tapwright --stop" to keys in Settings, Keyboard)";
    const std::string any = BindCommandsHint("");
    struct Case {
        const char* desktop;
        std::string expected;  // the whole line, or a part that names the place
    };
    const std::vector<Case> cases = {
        {"GNOME", gnome},
        {"ubuntu:GNOME", gnome},  // Ubuntu's session names itself first
        {"gnome", gnome},
        {"KDE", "System Settings, Shortcuts"},
        {"labwc:wlroots",
         R"(<keybind key="W-F2"><action name="Execute" command="tapwright --start"/>)"},
        {"niri", R"(Mod+F2 { spawn "tapwright" "--start"; })"},
        {"river", R"(riverctl map normal Super F2 spawn "tapwright --start")"},
        {"Wayfire", "command_tapwright_start = tapwright --start"},
        {"X-Generic:Wayfire", "wayfire.ini"},
    };
    for (const Case& c : cases) {
        const std::string hint = BindCommandsHint(c.desktop);
        EXPECT_NE(hint.find(c.expected), std::string::npos) << c.desktop << ": " << hint;
        EXPECT_NE(hint, any) << c.desktop;
        EXPECT_EQ(hint.find('\n'), std::string::npos) << c.desktop << ": one line";
    }
}

TEST(CommandHintsTest, AnyOtherDesktopGetsTheGeneralLine) {
    const std::string any =
        R"(F2 and Escape unavailable here: use "GO !" and "STOP", or bind "tapwright --start" and "tapwright --stop" to keys)";
    for (const char* desktop : {"", ":", "X-Cinnamon", "GNOME-Flashback-ish", "gnom", "::labwcx"})
        EXPECT_EQ(BindCommandsHint(desktop), any) << '"' << desktop << '"';
}

}  // namespace
