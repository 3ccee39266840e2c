#include "app/qt_platform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

#include "app/xkb_state_events.h"

void ChooseQtPlatform() {
    // Qt would pick Wayland where it can; the hotkeys and the task-bar title are X11's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// Qt follows the keyboard's state through XKB and asks for every part of it, the pointer's
// buttons included, so every button press and release on the display, the program's own
// injected clicks among them, would send Qt's connection an event that wakes its reader
// thread and the main thread. The keyboard needs only the modifiers and the group: the
// buttons' part is taken out of what Qt selected, and the rest is left as it is. A refusal
// leaves Qt's selection, which costs only those wake-ups.
void QuietenWindowSystemEvents() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    (void)tapwright_xkb_drop_pointer_button_state(connection);
}

// Each title set is a property change: a request the server carries out, and an event that
// wakes every client watching the window (the task bar, the window manager, Qt's own reader).
TitlePacing PlatformTitlePacing() {
    return TitlePacing::OncePerFrame;
}
