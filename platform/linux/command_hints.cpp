#include "platform/linux/command_hints.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace platform::session {
namespace {

struct DesktopHint {
    std::string_view name;  // as XDG_CURRENT_DESKTOP has it, in lower case
    std::string_view hint;
};

// Each desktop's own place for a key that runs a command. The examples take Super with the
// keys: a desktop binds a key for every program at once, and F2 or Escape alone would never
// reach another program again.
constexpr DesktopHint kHints[] = {
    {"gnome", R"(Bind "tapwright --start" and "tapwright --stop" to keys in Settings, Keyboard)"},
    {"kde",
     R"(Bind "tapwright --start" and "tapwright --stop" to keys in System Settings, Shortcuts)"},
    {"labwc",
     R"(For keys add to labwc's rc.xml: <keybind key="W-F2"><action name="Execute" command="tapwright --start"/></keybind>, and W-Escape with --stop)"},
    {"niri",
     R"(For keys add to niri's config.kdl binds: Mod+F2 { spawn "tapwright" "--start"; } Mod+Escape { spawn "tapwright" "--stop"; })"},
    {"river",
     R"(For keys run: riverctl map normal Super F2 spawn "tapwright --start", and Super Escape with --stop)"},
    {"wayfire",
     R"(For keys add to wayfire.ini [command]: binding_tapwright_start = <super> KEY_F2 and command_tapwright_start = tapwright --start, and KEY_ESC with --stop)"},
};

constexpr std::string_view kAnyDesktop =
    R"(F2 and Escape unavailable here: use "GO !" and "STOP", or bind "tapwright --start" and "tapwright --stop" to keys)";

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

std::string BindCommandsHint(const std::string& currentDesktop) {
    std::string_view rest = currentDesktop;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string name = Lower(rest.substr(0, colon));
        for (const DesktopHint& h : kHints) {
            if (name == h.name)
                return std::string(h.hint);
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return std::string(kAnyDesktop);
}

std::string BindCommandsHint() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return BindCommandsHint(desktop ? desktop : "");
}

}  // namespace platform::session
