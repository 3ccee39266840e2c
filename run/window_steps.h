#pragma once
// The three steps through which the click worker reaches the window. The window installs its
// own before the first run; each one runs on the main thread while the worker waits.

#include "rtl/thread.h"

struct TWindowSteps {
    TThreadMethod ShowStatus = nullptr;      // shows StatusText
    TThreadMethod LockControls = nullptr;    // disables the inputs, sets the button flags
    TThreadMethod UnlockControls = nullptr;  // restores the window (the run is then ended)
};

// Installs the steps. Call on the main thread while no run is active.
void SetWindowSteps(const TWindowSteps& steps);
// The steps the worker runs. Its UnlockControls runs the installed one and then ends the run
// (EndClickRun), also when the installed one raised (the error is raised again).
const TWindowSteps& WindowSteps();
