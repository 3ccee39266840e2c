#include "tests/desktops/desktop_fixture.h"

#include <chrono>

namespace wayland_test {

using namespace std::chrono_literals;

bool DesktopProgramTest::HasKey(const std::vector<InputEvent>& keys, Key key, bool pressed) const {
    for (const InputEvent& k : keys) {
        if (IsKey(k, key) && k.pressed == pressed)
            return true;
    }
    return false;
}

void DesktopProgramTest::WatchTitles() {
    std::string error;
    titles_ = e2e::TitleRecorder::Start(Window(), error);
    ASSERT_TRUE(titles_) << error;
}

void DesktopProgramTest::ExpectNoClickAfterTheStop() {
    const std::size_t count = witness_->Buttons().size();
    EXPECT_FALSE(witness_->WaitForButtons(count + 1, 1s)) << "no click after the stop";
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_EQ(buttons.size() % 2, 0u) << "the last press was released";
    ExpectClicks(buttons, buttons.size() / 2, kEvdevLeft);
}

void DesktopProgramTest::ExpectTheLastPressReleased() {
    std::size_t count = 0;
    while (witness_->WaitForButtons(count + 1, 1s))
        count = witness_->Buttons().size();
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_FALSE(buttons.back().pressed) << "a button was left pressed";
}

void DesktopProgramTest::ExpectEscapeAndF2Free() {
    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(witness_->WaitForKeys(4, kPatience)) << "Escape or F2 still bound";
    EXPECT_TRUE(HasKey(witness_->Keys(), kF2, true));
}

}  // namespace wayland_test
