#pragma once
// The settings and progress of one click run, shared by the window and the click worker.
//
// Hand-over rule: the start command writes the settings before it creates the worker; from
// then until the worker's UnlockControls step has run, the run state belongs to the worker.
// The main thread touches it only inside the steps the worker has it run while the worker
// waits (and the stop command, which only sets the worker's terminate flag).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

class TMyThread;

// The worker of the current run; null when no run is active. Written on the main thread, by
// StartClickRun and EndClickRun alone (run_control.h).
extern TMyThread* MyThread;

extern std::int32_t ClickCount;
extern std::int32_t ClickInterval;  // ms, the wait after each click
extern bool AutostopEnabled;
extern std::int32_t AutostopEvery;     // a pause follows every click whose number is a multiple
extern std::int32_t FixedPause;        // ms, the pause when UseRandomPauses is 0
extern std::int32_t CurrentPause;      // ms, the pause being taken
extern std::int32_t UseRandomPauses;   // 0 or 1
extern std::int32_t RandomPauseCount;  // 1..100 while UseRandomPauses is 1
// Pause lengths in ms, in the order of the delay list's lines. Never destroyed, so a worker
// still running while the process ends never reads a released vector.
extern std::vector<std::int32_t>& RandomPauses;
extern platform::DWORD ButtonDownEvent;  // mouse_event flag pressing the chosen button
extern platform::DWORD ButtonUpEvent;    // ... and releasing it
extern std::string& StatusText;          // never destroyed, as RandomPauses
