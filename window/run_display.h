#pragma once
// The three steps through which the click worker reaches the window. The worker has the main
// thread run each one while it waits (Synchronize); they act on Form1 and the run state.

// StatusText becomes, in this order, the status line Label9, the application title (the
// task-bar text) and the caption of Form1.
void ShowStatus();

// Disables the inputs for the clicking and fixes the mouse button from the choice made now.
void LockControls();

// Returns the window to idle: program title back, inputs enabled, Escape released and F2
// reserved. The status line keeps the last status. The run layer clears MyThread after it.
void UnlockControls();
