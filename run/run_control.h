#pragma once
// Starting and stopping a click run from code (the window's commands use these).
//
//   ClickCount = 10; ClickInterval = 100;        // fill the run state ...
//   SetWindowSteps({ShowStatus, LockControls, UnlockControls});
//   StartClickRun();                             // ... then create the worker
//   // the main thread's loop calls CheckSynchronize() to serve the worker's steps

// Whether a worker has been started and has not yet run its UnlockControls step. While this
// holds, a new start is ignored: a stopped worker that has not finished still reads the run
// state, and its UnlockControls must not act on a newer run.
bool ClickRunActive();

// Whether the active run has been asked to stop: what it shows from now on are its last texts.
bool ClickRunStopping();

// Creates the worker from the run state as it stands and stores it in MyThread. Call on the
// main thread while no run is active. Throws EThread when the system refuses a thread.
void StartClickRun();

// Asks the current worker to stop; nothing when no run is active.
void StopClickRun();

// Clears MyThread: the run's last step, UnlockControls, has run. Only the worker's
// UnlockControls calls it (see window_steps.h), on the main thread. MyThread is written here
// and by StartClickRun only.
void EndClickRun();
