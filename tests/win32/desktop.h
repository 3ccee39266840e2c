#pragma once
// What the tests of the Windows backend share: whether a desktop is there, message pumps with
// a time-out, and injected keys. Brings in <windows.h>, after platform.h (see win32_api.h).

#include <gtest/gtest.h>

#include <functional>

#include "platform/win32/win32_api.h"

namespace win32test {

// False under Wine without an X display: then there are no real windows and no input.
bool DesktopAvailable();

// Dispatches every message of this thread until done() holds or timeoutMs has passed;
// returns done(). The time-out only keeps a broken run from hanging.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);

// The same, dispatching only through platform::DispatchPendingEvents.
bool PumpHiddenWindowsUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);

// Presses and releases vk with the modifier keys of fsModifiers (MOD_*) held around it, as
// the keyboard would.
void TapKey(UINT fsModifiers, WORD vk);

// Skips the test where there is no desktop.
class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

}  // namespace win32test
