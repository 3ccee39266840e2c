/*
 * Compares the window id of each DestroyNotify event with the one taken at construction and quits
 * the event loop on a match.
 */
#include "app/window_destroyed_watch.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QWidget>

TWindowDestroyedWatch::TWindowDestroyedWatch(const QWidget& window)
    : window_(static_cast<std::uint32_t>(window.winId())) {
    // From here on only the copied id is used, so the filter never touches the widget again.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TWindowDestroyedWatch::~TWindowDestroyedWatch() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool TWindowDestroyedWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                              qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Such events can also report other windows, so the destroyed window's own id decides.
    if (destroyed->window == window_)
        QCoreApplication::quit();  // as if the window had been closed
    return false;                  // Qt sees the event as well
}
