#pragma once
// The dispatch's side of the start and stop commands from other processes: what the main
// loop watches once they are offered, and their delivery to the window's handler.

namespace platform::session {

// The descriptor that covers the offered commands and the backend's own events; -1 while
// the commands are not offered.
int OfferedCommandsFd();
// Hands the commands that have come to the window's handler, in order.
void DispatchOfferedCommands();

}  // namespace platform::session
