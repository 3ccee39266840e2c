#include "app/qt_platform.h"

void ChooseQtPlatform() {}  // Qt's own choice is the backend's window system

void QuietenWindowSystemEvents() {}  // the system sends only what the window asked for

// A window's text is set by a call into the system that returns when it is done.
TitlePacing PlatformTitlePacing() {
    return TitlePacing::EachChange;
}
