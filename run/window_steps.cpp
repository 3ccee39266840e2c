#include "run/window_steps.h"

#include "run/run_control.h"

namespace {

void NoStep() {}

TThreadMethod gInstalledUnlockControls = NoStep;

// The installed UnlockControls, then the run ended, also when that step failed part-way: the
// run has ended either way, and the next start must not find it still active.
void UnlockControlsAndEndRun() {
    try {
        gInstalledUnlockControls();
    } catch (...) {
        EndClickRun();
        throw;
    }
    EndClickRun();
}

TWindowSteps gSteps{NoStep, NoStep, UnlockControlsAndEndRun};

}  // namespace

void SetWindowSteps(const TWindowSteps& steps) {
    gSteps.ShowStatus = steps.ShowStatus ? steps.ShowStatus : NoStep;
    gSteps.LockControls = steps.LockControls ? steps.LockControls : NoStep;
    gInstalledUnlockControls = steps.UnlockControls ? steps.UnlockControls : NoStep;
}

const TWindowSteps& WindowSteps() {
    return gSteps;
}
