/*
 * Learns XInput's major opcode once, at construction, and registers the filter only if there is
 * one. The filter then narrows each native event step by step (event type, generic event,
 * extension and number, reason), casting to a more specific struct only after the check that
 * permits it. Whatever fails a check goes on to Qt.
 */
#include "app/device_change_guard.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

std::uint8_t XInputOpcode() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return 0;
    // Qt has asked for the extension already: the answer comes from the connection's cache.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    return extension && extension->present ? extension->major_opcode : 0;
}

}  // namespace

TDeviceChangeGuard::TDeviceChangeGuard() : TDeviceChangeGuard(XInputOpcode()) {}

TDeviceChangeGuard::TDeviceChangeGuard(std::uint8_t xinputOpcode) : opcode_(xinputOpcode) {
    // Opcodes of X extensions start at 128, so 0 is free to mean that there is nothing to filter.
    if (opcode_ != 0)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

TDeviceChangeGuard::~TDeviceChangeGuard() {
    // The application may be gone already, and its filter list with it. Removing a filter that was
    // not installed does nothing.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool TDeviceChangeGuard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client: 0xA3 and 0x23 both count as 35, the
    // generic event.
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
        return false;
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
    // Generic events are numbered per extension, so the number means nothing until the opcode
    // matches.
    if (generic->extension != opcode_ || generic->event_type != XCB_INPUT_DEVICE_CHANGED)
        return false;
    const auto* changed = static_cast<const xcb_input_device_changed_event_t*>(message);
    return changed->reason == XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE;  // true: Qt never sees it
}
