#pragma once
// What the X clipboard (the CLIPBOARD selection, as UTF-8 text) holds, asked of its owner on
// a connection of its own: how the desktop tests read back what a field of the program's
// window holds, after Ctrl+A and Ctrl+C there.

#include <chrono>
#include <string>

#include "tests/support/result.h"

namespace wayland_test {

// The text, or a failure when nobody owns the clipboard or the owner does not answer within
// patience.
x11test::Result ReadClipboard(std::string& text, std::chrono::milliseconds patience);

}  // namespace wayland_test
