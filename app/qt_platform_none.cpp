#include "app/qt_platform.h"

void ChooseQtPlatform() {}  // Qt's own choice is the backend's window system
