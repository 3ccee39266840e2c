#include "run/window_steps.h"

namespace {

void NoStep() {}

TWindowSteps gSteps{NoStep, NoStep, NoStep};

}  // namespace

void SetWindowSteps(const TWindowSteps& steps) {
    gSteps.ShowStatus = steps.ShowStatus ? steps.ShowStatus : NoStep;
    gSteps.LockControls = steps.LockControls ? steps.LockControls : NoStep;
    gSteps.UnlockControls = steps.UnlockControls ? steps.UnlockControls : NoStep;
}

const TWindowSteps& WindowSteps() {
    return gSteps;
}
