#pragma once
// Whether sway's configuration already binds a key. sway lets a new binding of a key replace
// the one before without a word, so a key of the user's would be taken from them silently;
// the program reads the configuration sway loaded (IPC get_config) and leaves such a key
// alone, as another program's key grab is left alone on X11.

#include <string_view>

namespace platform::wlroots {

// Whether config binds combo (sway's form: modifiers and a key name joined by '+', such as
// "F2" or "Ctrl+Shift+a") with bindsym in the default mode. Variables set with `set` are
// replaced; bindings inside `mode` blocks do not count; names compare without case, and the
// order of the modifiers does not matter.
bool ConfigBindsKey(std::string_view config, std::string_view combo);

}  // namespace platform::wlroots
