// Runs of the real program with the autostop option on, the inputs typed into its window and
// the run started with F2 while the pointer rests on a click target outside the window: the
// clicks as the X server handles them, and the pauses seen as longer gaps between them.
// Gaps are only compared against thresholds halfway between the lengths they may have.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/button_recorder.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

using namespace places;

// Where the clicks of a run land, on the screen and away from the program's window.
constexpr int kTargetX = 150;
constexpr int kTargetY = 850;

// The button that marks the end of what a test waits for.
constexpr std::uint32_t kMarkerButton = 9;

class AutostopRunTest : public ProgramTest {
  protected:
    // Points at the target spot, puts a click target there, and starts recording.
    void PrepareToRecord() {
        ASSERT_TRUE(x11test::RunXdotool(
                        {"mousemove", "--sync", std::to_string(kTargetX), std::to_string(kTargetY)})
                        .ok());
        std::string error;
        target_ = x11test::ClickTarget::Create(X(), error);
        ASSERT_TRUE(target_) << error;
        recorder_ = x11test::ButtonRecorder::Start(error);
        ASSERT_TRUE(recorder_) << error;
    }

    // Starts the run with F2 and returns the server times (ms) of its clicks once count of
    // them have come and a marker click after them shows that no further one came between.
    std::vector<std::uint32_t> RunAndRecordClicks(int count) {
        const std::size_t events = 2 * static_cast<std::size_t>(count);
        EXPECT_TRUE(x11test::RunXdotool({"key", "F2"}).ok());
        EXPECT_TRUE(recorder_->WaitFor(events, kPatience))
            << recorder_->Count() << " events; " << recorder_->Error();
        EXPECT_TRUE(x11test::RunXdotool({"click", std::to_string(kMarkerButton)}).ok());
        EXPECT_TRUE(recorder_->WaitFor(events + 2, kPatience)) << recorder_->Error();

        const std::vector<x11test::ButtonEvent> seen = recorder_->Events();
        EXPECT_EQ(seen.size(), events + 2) << "clicks after the last one of the run";
        std::vector<std::uint32_t> presses;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const bool marker = i >= seen.size() - 2;
            EXPECT_EQ(seen[i].button, marker ? kMarkerButton : 1u) << "event " << i;
            EXPECT_EQ(seen[i].press, i % 2 == 0) << "event " << i;
            if (!marker && seen[i].press)
                presses.push_back(seen[i].serverMs);
        }
        return presses;
    }

    // The gaps between consecutive clicks: gaps[k] follows click k + 1.
    static std::vector<std::uint32_t> Gaps(const std::vector<std::uint32_t>& presses) {
        std::vector<std::uint32_t> gaps;
        for (std::size_t i = 1; i < presses.size(); ++i)
            gaps.push_back(presses[i] - presses[i - 1]);  // server time wraps: unsigned
        return gaps;
    }

    static std::string Listed(const std::vector<std::uint32_t>& gaps) {
        std::string text;
        for (std::uint32_t g : gaps)
            text += std::to_string(g) + " ms  ";
        return text;
    }

    std::unique_ptr<x11test::ClickTarget> target_;
    std::unique_ptr<x11test::ButtonRecorder> recorder_;
};

// 7 clicks with no interval and a fixed pause of 500 ms every 3 clicks: the only long gaps
// follow clicks 3 and 6.
TEST_F(AutostopRunTest, FixedPauseAfterEveryThirdClick) {
    const Result started = StartProgram();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(TypeInto(kClicksField, "7").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "0").ok());
    ASSERT_TRUE(ClickAt(kAutostopCheck).ok());
    ASSERT_TRUE(TypeInto(kEveryField, "3").ok());
    ASSERT_TRUE(TypeInto(kFixedPauseField, "500").ok());
    PrepareToRecord();
    if (HasFatalFailure())
        return;

    const std::vector<std::uint32_t> gaps = Gaps(RunAndRecordClicks(7));
    ASSERT_EQ(gaps.size(), 6u);
    constexpr std::uint32_t kHalfway = 250;  // between no pause and 500 ms
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        const int after = static_cast<int>(k) + 1;
        const bool paused = after % 3 == 0;
        EXPECT_EQ(gaps[k] >= kHalfway, paused)
            << "gap after click " << after << "; gaps: " << Listed(gaps);
    }
}

// A pause after every click drawn from a list of 200 and 600 ms: every gap is one of the two,
// and with 19 gaps both occur (all alike has a chance of 2^-18).
TEST_F(AutostopRunTest, RandomDelaysFromTheTypedList) {
    const Result started = StartProgram();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(TypeInto(kClicksField, "20").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "0").ok());
    ASSERT_TRUE(ClickAt(kAutostopCheck).ok());
    ASSERT_TRUE(TypeInto(kEveryField, "1").ok());
    ASSERT_TRUE(ClickAt(kRandomDelaysItem).ok());
    ASSERT_TRUE(TypeInto(kDelayList, "200").ok());
    ASSERT_TRUE(x11test::RunXdotool({"key", "Return"}).ok());
    ASSERT_TRUE(x11test::RunXdotool({"type", "--delay", "20", "600"}).ok());
    PrepareToRecord();
    if (HasFatalFailure())
        return;

    const std::vector<std::uint32_t> gaps = Gaps(RunAndRecordClicks(20));
    ASSERT_EQ(gaps.size(), 19u);
    constexpr std::uint32_t kNoPauseOr200 = 100;
    constexpr std::uint32_t k200Or600 = 400;
    constexpr std::uint32_t kBeyond600 = 1200;  // twice the longer delay: neither of the two
    int shorter = 0;
    int longer = 0;
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        EXPECT_GE(gaps[k], kNoPauseOr200) << "no pause after click " << k + 1;
        EXPECT_LT(gaps[k], kBeyond600) << "too long a pause after click " << k + 1;
        (gaps[k] < k200Or600 ? shorter : longer)++;
    }
    EXPECT_GT(shorter, 0) << Listed(gaps);
    EXPECT_GT(longer, 0) << Listed(gaps);
}

}  // namespace
}  // namespace e2e
