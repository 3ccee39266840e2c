#pragma once
// Keeps from Qt the XInput "device changed" events whose reason is a change of the device
// itself. Qt's xcb plugin answers each one by asking the server about the device and setting
// it up as a new pointing device under its master, and it takes the master for granted. Xwayland
// sends these events when it sets up its pointer devices (the desktop's first pointer has come,
// for example a remote-desktop session's), and it floats those devices again when the desktop's
// last pointer goes: a device that is floating by the time Qt asks (the session was short, or
// the program's main thread was busy) has no master, and Qt ends the program with a null
// dereference. The program has no use for Qt's per-device records (its window takes plain
// clicks from the core pointer); the hierarchy events of a new device still reach Qt, which sets
// up the attached devices from them. Slave switches, which Qt's scrolling follows, pass.
//
// Create one on the main thread right after the application object, before the first event
// is handled; it keeps the events away while it lives.

#include <QAbstractNativeEventFilter>
#include <cstdint>

class TDeviceChangeGuard : public QAbstractNativeEventFilter {
  public:
    // Finds XInput's major opcode on Qt's X connection; without an X connection or XInput it
    // keeps nothing away.
    TDeviceChangeGuard();
    // With the XInput major opcode given (the events of that extension are the ones looked at).
    explicit TDeviceChangeGuard(std::uint8_t xinputOpcode);
    ~TDeviceChangeGuard() override;
    TDeviceChangeGuard(const TDeviceChangeGuard&) = delete;
    TDeviceChangeGuard& operator=(const TDeviceChangeGuard&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    [[maybe_unused]] std::uint8_t opcode_ = 0;  // 0: no XInput; unread off X11
};
