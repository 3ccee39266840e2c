#include "app/qt_platform.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseQtPlatform() {
    // Qt would pick Wayland where it can; the hotkeys and the task-bar title are X11's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// Each title set is a property change: a request the server carries out, and an event that
// wakes every client watching the window (the task bar, the window manager, Qt's own reader).
TitlePacing PlatformTitlePacing() {
    return TitlePacing::OncePerFrame;
}
