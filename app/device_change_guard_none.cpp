#include "app/device_change_guard.h"

// Only Qt's X11 platform has XInput devices to set up.
TDeviceChangeGuard::TDeviceChangeGuard() = default;

TDeviceChangeGuard::TDeviceChangeGuard(std::uint8_t) {}

TDeviceChangeGuard::~TDeviceChangeGuard() = default;

bool TDeviceChangeGuard::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    return false;
}
