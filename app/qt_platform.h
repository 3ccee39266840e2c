#pragma once
// Picks the Qt platform plugin that matches the platform backend the program is built with,
// unless the user chose one. Call before the QApplication is created.
void ChooseQtPlatform();
