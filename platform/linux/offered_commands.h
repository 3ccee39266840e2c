#pragma once
// The dispatch's side of the start and stop commands from other processes: what the main
// loop watches once they are offered, and their delivery as presses of the held keys.

namespace platform::session {

// The descriptor that covers the offered commands and the backend's own events; -1 while
// the commands are not offered.
int OfferedCommandsFd();
// Handles the commands that have come, each delivered to the window holding its key.
void DispatchOfferedCommands();

}  // namespace platform::session
