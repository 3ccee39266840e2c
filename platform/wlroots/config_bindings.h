#pragma once
// Whether sway's configuration already binds a key. sway lets a new binding of a key replace
// the one before without a word, so a key of the user's would be taken from them silently;
// the program reads the configuration sway loaded (IPC get_config) and leaves such a key
// alone, as another program's key grab is left alone on X11.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::wlroots {

// Bounds on reading the configuration: how deep `include` lines are followed, how many files,
// how large each file may be, and how long a line may grow by its variables. sway itself
// stops only at a file included twice; a configuration beyond them is not read in full.
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr int kMaxIncludedFiles = 256;
inline constexpr std::size_t kMaxConfigFileSize = 1u << 20;
inline constexpr std::size_t kMaxLineLength = 64u << 10;

// What the configuration says of a key.
struct ConfigReading {
    bool bound = false;  // a binding of the key was found
    // Why the configuration could not be read in full, in plain words short enough for the
    // status line after "F2 left to sway: "; empty when it was read in full.
    // Unless bound, the key may then be bound in the part not read.
    std::string unread;

    // Whether the key is the configuration's or may be: the program leaves it to sway.
    bool LeavesKeyToSway() const { return bound || !unread.empty(); }
};

// Whether config binds combo (sway's form: modifiers and a key name joined by '+', such as
// "F2" or "Ctrl+Shift+a") with bindsym in the default mode. Variables set with `set` are
// replaced; bindings inside `mode` blocks do not count; names compare without case, and the
// order of the modifiers does not matter. `include` lines are followed as sway follows them:
// the pattern expanded as a shell word (~, environment variables, globs; no commands), a
// relative path taken from the folder of the file that names it (mainPath's folder for the
// configuration itself; with mainPath empty a relative include there cannot be read), and a
// file included twice read once. Reading stops at the first binding of the key; a part that
// cannot be read within the bounds above is passed over, and the first such is named.
ConfigReading ConfigBindsKey(std::string_view config, std::string_view combo,
                             const std::string& mainPath = {});

// The file sway loaded its configuration from: the one given to sway process swayPid with
// -c or --config, or else the first of sway's default places, whichever holds exactly text.
// Empty when none does.
std::string FindConfigPath(int swayPid, std::string_view text);

// A combination in one spelling: its parts without case, each modifier under one name, in a
// fixed order; two combinations of the same key compare equal.
std::string NormalizedCombo(std::string_view combo);

}  // namespace platform::wlroots
