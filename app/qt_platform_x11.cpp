#include "app/qt_platform.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseQtPlatform() {
    // Qt would pick Wayland where it can; the hotkeys and the task-bar title are X11's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}
