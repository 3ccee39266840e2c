#pragma once
// A test that starts X servers of its own (or none) yet, like every X test, runs only where a
// display is provided, which is where Xvfb is installed too: skipped when DISPLAY is unset.

#include <gtest/gtest.h>

#include <cstdlib>

namespace x11test {

class WithDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "runs only where an X server is provided: DISPLAY is not set";
    }
};

}  // namespace x11test
