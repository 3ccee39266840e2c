// The guard that keeps XInput's device changes from Qt: through the application's own native
// event filtering (the path Qt's xcb plugin takes with every event before handling it), only
// a "device changed" event of the XInput extension whose reason is the device's own change
// is kept from Qt; a slave switch (Qt's scrolling follows it), XInput's other events, another
// extension's event of the same number and core events pass, and nothing is kept once the
// guard is gone.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QGuiApplication>
#include <QTest>
#include <cstdint>

#include "app/device_change_guard.h"

namespace {

constexpr std::uint8_t kXInput = 131;  // the major opcode the guard is given
constexpr std::uint8_t kOther = 140;   // another extension's

// A generic event as the server sends it (32 bytes, the device-changed event's layout).
xcb_input_device_changed_event_t GenericEvent(std::uint8_t extension, std::uint16_t type,
                                              std::uint8_t reason) {
    xcb_input_device_changed_event_t event{};
    event.response_type = XCB_GE_GENERIC;
    event.extension = extension;
    event.event_type = type;
    event.deviceid = 8;
    event.sourceid = 8;
    event.reason = reason;
    return event;
}

bool KeptFromQt(void* event, const QByteArray& type = "xcb_generic_event_t") {
    qintptr result = 0;
    return QAbstractEventDispatcher::instance()->filterNativeEvent(type, event, &result);
}

}  // namespace

class DeviceChangeGuardTest : public QObject {
    Q_OBJECT
  private slots:
    void OnlyTheDeviceChangeIsKept_data() {
        QTest::addColumn<int>("extension");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("kept");
        QTest::newRow("device change") << int(kXInput) << int(XCB_INPUT_DEVICE_CHANGED)
                                       << int(XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE) << true;
        QTest::newRow("slave switch") << int(kXInput) << int(XCB_INPUT_DEVICE_CHANGED)
                                      << int(XCB_INPUT_CHANGE_REASON_SLAVE_SWITCH) << false;
        QTest::newRow("hierarchy") << int(kXInput) << int(XCB_INPUT_HIERARCHY)
                                   << int(XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE) << false;
        QTest::newRow("other extension") << int(kOther) << int(XCB_INPUT_DEVICE_CHANGED)
                                         << int(XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE) << false;
    }
    void OnlyTheDeviceChangeIsKept() {
        QFETCH(int, extension);
        QFETCH(int, type);
        QFETCH(int, reason);
        QFETCH(bool, kept);
        auto event =
            GenericEvent(static_cast<std::uint8_t>(extension), static_cast<std::uint16_t>(type),
                         static_cast<std::uint8_t>(reason));
        const TDeviceChangeGuard guard(kXInput);
        QCOMPARE(KeptFromQt(&event), kept);
        // The same bytes under another platform's event type are not the guard's.
        QVERIFY(!KeptFromQt(&event, "windows_generic_MSG"));
    }

    void CoreEventsPass() {
        const TDeviceChangeGuard guard(kXInput);
        // A core event whose bytes past its type read as a device change.
        auto event =
            GenericEvent(kXInput, XCB_INPUT_DEVICE_CHANGED, XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE);
        for (const std::uint8_t core :
             {std::uint8_t(XCB_DESTROY_NOTIFY), std::uint8_t(XCB_CLIENT_MESSAGE | 0x80)}) {
            event.response_type = core;
            QVERIFY2(!KeptFromQt(&event), QByteArray::number(core).constData());
        }
    }

    void NothingIsKeptWithoutTheGuard() {
        auto event =
            GenericEvent(kXInput, XCB_INPUT_DEVICE_CHANGED, XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE);
        {
            const TDeviceChangeGuard guard(kXInput);
            QVERIFY(KeptFromQt(&event));
        }
        QVERIFY(!KeptFromQt(&event));
        // Without an X connection (this test's platform has none) the guard keeps nothing.
        const TDeviceChangeGuard withoutX;
        QVERIFY(!KeptFromQt(&event));
    }
};

QTEST_MAIN(DeviceChangeGuardTest)
#include "device_change_guard_test.moc"
