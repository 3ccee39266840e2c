// Injected mouse buttons on a real X server, as another client sees them: each flag gives
// exactly one press or release of its button, in order, and the pointer stays where it is.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/button_recorder.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"
#include "tests/x11/x11_fixture.h"

namespace x11test {
namespace {

using namespace platform;

struct Expected {
    std::uint32_t button;
    bool press;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << e.button << (e.press ? " press" : " release");
}

class MouseEvent : public X11Test {
  protected:
    void SetUp() override {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string error;
        recorder_ = ButtonRecorder::Start(error);
        ASSERT_TRUE(recorder_) << error;
        target_ = ClickTarget::Create(X(), error);
        ASSERT_TRUE(target_) << error;
        ASSERT_TRUE(QueryPointer(X(), pointer_));
    }

    void TearDown() override {
        if (!target_)
            return;
        PointerPosition after{};
        ASSERT_TRUE(QueryPointer(X(), after));
        EXPECT_EQ(after, pointer_) << "the pointer was moved";
    }

    static void Inject(DWORD flags) { mouse_event(flags, 0, 0, 0, GetMessageExtraInfo()); }

    // The recorded events once count have come, followed by a click of button 9 from
    // xdotool: whatever the injection caused has been recorded before that click.
    std::vector<Expected> RecordedAfter(std::size_t count) {
        EXPECT_TRUE(recorder_->WaitFor(count, kPatience)) << recorder_->Error();
        EXPECT_TRUE(RunXdotool({"click", "9"}));
        EXPECT_TRUE(recorder_->WaitFor(count + 2, kPatience)) << recorder_->Error();
        std::vector<Expected> seen;
        for (const ButtonEvent& e : recorder_->Events())
            seen.push_back({e.button, e.press});
        const std::vector<Expected> marker{{9, true}, {9, false}};
        EXPECT_GE(seen.size(), 2u);
        if (seen.size() >= 2 && std::vector<Expected>(seen.end() - 2, seen.end()) == marker)
            seen.resize(seen.size() - 2);
        return seen;
    }

    std::unique_ptr<ButtonRecorder> recorder_;
    std::unique_ptr<ClickTarget> target_;
    PointerPosition pointer_{};
};

TEST_F(MouseEvent, EachFlagInjectsOnePressOrReleaseOfItsButton) {
    Inject(MOUSEEVENTF_LEFTDOWN);
    Inject(MOUSEEVENTF_LEFTUP);
    Inject(MOUSEEVENTF_MIDDLEDOWN);
    Inject(MOUSEEVENTF_MIDDLEUP);
    Inject(MOUSEEVENTF_RIGHTDOWN);
    Inject(MOUSEEVENTF_RIGHTUP);
    const std::vector<Expected> expected{{1, true},  {1, false}, {2, true},
                                         {2, false}, {3, true},  {3, false}};
    EXPECT_EQ(RecordedAfter(expected.size()), expected);
}

// Once FinishInjectedInput has returned, the server has carried out everything injected
// before it, even behind a burst of thousands of clicks: a program may end right after it
// without leaving a press whose release the server never read.
TEST_F(MouseEvent, FinishedInputHasBeenCarriedOutBehindABurst) {
    for (int i = 0; i < 5000; ++i)
        Inject(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP);
    Inject(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(FinishInjectedInput());
    unsigned pressed = 0;
    ASSERT_TRUE(PressedButtons(X(), pressed));
    EXPECT_EQ(pressed, 1u) << "the burst's last press has not been carried out";
    Inject(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(FinishInjectedInput());
    ASSERT_TRUE(PressedButtons(X(), pressed));
    EXPECT_EQ(pressed, 0u) << "the release has not been carried out";
}

TEST_F(MouseEvent, APressAndItsReleaseInOneCallComeInThatOrder) {
    Inject(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP);
    Inject(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP);
    const std::vector<Expected> expected{{3, true}, {3, false}, {1, true}, {1, false}};
    EXPECT_EQ(RecordedAfter(expected.size()), expected);
}

TEST_F(MouseEvent, ManyClicksAreRecordedOnceEachWithTimesInOrder) {
    constexpr int kClicks = 200;
    for (int i = 0; i < kClicks; ++i) {
        Inject(MOUSEEVENTF_LEFTDOWN);
        Inject(MOUSEEVENTF_LEFTUP);
    }
    const std::vector<Expected> seen = RecordedAfter(2 * kClicks);
    ASSERT_EQ(seen.size(), 2u * kClicks);
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], (Expected{1, i % 2 == 0})) << "event " << i;
    const std::vector<ButtonEvent> events = recorder_->Events();
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_LE(events[i - 1].monotonicNs, events[i].monotonicNs);
        EXPECT_LE(events[i - 1].serverMs, events[i].serverMs);
    }
}

TEST_F(MouseEvent, NoFlagInjectsNothing) {
    Inject(0);
    EXPECT_EQ(RecordedAfter(0), std::vector<Expected>{});
}

}  // namespace
}  // namespace x11test
