#pragma once
// Switching the XKB keyboard layout with setxkbmap, the way a user changes layouts, and
// putting the original one back.

#include <string>

#include "tests/support/result.h"

namespace x11test {

// The layout part of the server's XKB configuration, as setxkbmap reports it.
struct KeyboardLayout {
    std::string rules;
    std::string model;
    std::string layout;
    std::string variant;
    std::string options;
};

Result QueryKeyboardLayout(KeyboardLayout& layout);
Result SetKeyboardLayout(const KeyboardLayout& layout);

// Remembers the layout and sets it back when destroyed.
class KeyboardLayoutKeeper {
  public:
    KeyboardLayoutKeeper();
    ~KeyboardLayoutKeeper();
    KeyboardLayoutKeeper(const KeyboardLayoutKeeper&) = delete;
    KeyboardLayoutKeeper& operator=(const KeyboardLayoutKeeper&) = delete;

    // Failure when the layout could not be read (no setxkbmap, for instance).
    const Result& Status() const { return status_; }
    const KeyboardLayout& Original() const { return original_; }

  private:
    KeyboardLayout original_;
    Result status_ = Result::Ok();
};

}  // namespace x11test
