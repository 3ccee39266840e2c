#pragma once
// What the status line says on a desktop that lends the program no F2 and Escape: how to bind
// the start and stop commands (tapwright --start and --stop) to keys there, in one line.

#include <string>

namespace platform::session {

// The line for the desktop that currentDesktop names (XDG_CURRENT_DESKTOP: names separated
// by colons, any case); a line for any desktop when none of the names is known.
std::string BindCommandsHint(const std::string& currentDesktop);

// The same for this session's XDG_CURRENT_DESKTOP.
std::string BindCommandsHint();

}  // namespace platform::session
