#pragma once
// What of Qt the program picks for the platform backend it is built with.

#include "window/taskbar_title.h"

// Picks the Qt platform plugin that matches the platform backend, unless the user chose one.
// Call before the QApplication is created.
void ChooseQtPlatform();

// Asks the window system not to wake the program for changes it has no use for. Call after
// the QApplication is created.
void QuietenWindowSystemEvents();

// How the window's title, which a run sets before every click, reaches the window system:
// paced where each set is costly.
TitlePacing PlatformTitlePacing();
