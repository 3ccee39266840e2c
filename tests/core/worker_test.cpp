// The click worker on the recording platform: what it injects, how long it waits, what it
// shows, and which window steps it requests, in order.

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "rtl/random.h"
#include "run/my_thread.h"
#include "run/run_control.h"
#include "run/run_state.h"
#include "run/window_steps.h"

namespace {

namespace fake = platform::fake;
using fake::CallKind;

// A window step as the worker requested it, with how many platform calls preceded it.
struct StepRecord {
    std::string text;  // "show <StatusText>", "lock", "unlock"
    std::size_t callsBefore;
};

std::vector<StepRecord> gSteps;
platform::DWORD gLockDown = platform::MOUSEEVENTF_LEFTDOWN;
platform::DWORD gLockUp = platform::MOUSEEVENTF_LEFTUP;
bool (*gOnShow)(const std::string&) = nullptr;  // a test's reaction to a status text
std::string gFailingStep;      // the record of a step that raises, once, after it is recorded
std::int64_t gLockStepMs = 0;  // how long LockControls takes

void Record(std::string text) {
    gSteps.push_back({std::move(text), fake::Calls().size()});
    if (!gFailingStep.empty() && gSteps.back().text == gFailingStep) {
        gFailingStep.clear();
        throw std::bad_alloc();  // as a failed allocation while setting a text
    }
}

void RecordShowStatus() {
    Record("show " + StatusText);
    if (gOnShow && gOnShow(StatusText))
        StopClickRun();
}
void RecordLockControls() {
    Record("lock");
    fake::Advance(gLockStepMs);
    ButtonDownEvent = gLockDown;
    ButtonUpEvent = gLockUp;
}
// The run layer ends the run (clears MyThread) after it, as after the window's own.
void RecordUnlockControls() {
    Record("unlock");
}

std::string Describe(const fake::Call& call) {
    switch (call.kind) {
        case CallKind::MouseEvent: {
            switch (call.flags) {
                case platform::MOUSEEVENTF_LEFTDOWN:
                    return "down L";
                case platform::MOUSEEVENTF_LEFTUP:
                    return "up L";
                case platform::MOUSEEVENTF_MIDDLEDOWN:
                    return "down M";
                case platform::MOUSEEVENTF_MIDDLEUP:
                    return "up M";
                case platform::MOUSEEVENTF_RIGHTDOWN:
                    return "down R";
                case platform::MOUSEEVENTF_RIGHTUP:
                    return "up R";
                default:
                    return "mouse " + std::to_string(call.flags);
            }
        }
        case CallKind::Sleep:
            return "sleep " + std::to_string(call.ms);
        default:
            return "";
    }
}

class ClickWorker : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        gSteps.clear();
        gOnShow = nullptr;
        gFailingStep.clear();
        gLockStepMs = 0;
        gLockDown = platform::MOUSEEVENTF_LEFTDOWN;
        gLockUp = platform::MOUSEEVENTF_LEFTUP;
        ClickCount = 2;
        ClickInterval = 0;
        AutostopEnabled = false;
        AutostopEvery = 1;
        FixedPause = 0;
        CurrentPause = 0;
        UseRandomPauses = 0;
        RandomPauseCount = 0;
        RandomPauses.clear();
        StatusText.clear();
        SetWindowSteps({RecordShowStatus, RecordLockControls, RecordUnlockControls});
    }

    // Starts a run and serves its steps until UnlockControls has cleared MyThread.
    void Run() {
        ASSERT_FALSE(ClickRunActive());
        StartClickRun();
        ASSERT_TRUE(ClickRunActive());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ClickRunActive()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the run did not end";
            CheckSynchronize(10);
        }
        // The worker deletes itself after its last step; let it finish before the next run
        // or the end of the test program.
        while (TThread::RunningCount() > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the worker did not end";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Steps and platform calls merged in the order they happened; the extra-info fetches
    // are left out (ExtraInfoIsFetchedForEachCall covers them).
    static std::vector<std::string> Trace() {
        const std::vector<fake::Call> calls = fake::Calls();
        std::vector<std::string> trace;
        std::size_t next = 0;
        auto flushCalls = [&](std::size_t upTo) {
            for (; next < upTo; ++next) {
                if (std::string d = Describe(calls[next]); !d.empty())
                    trace.push_back(d);
            }
        };
        for (const StepRecord& step : gSteps) {
            flushCalls(step.callsBefore);
            trace.push_back(step.text);
        }
        flushCalls(calls.size());
        return trace;
    }

    // The time waited after each click: sleeps between its release and the next press.
    static std::vector<int> WaitsAfterClicks() {
        std::vector<int> waits;
        for (const fake::Call& call : fake::Calls()) {
            if (call.kind == CallKind::MouseEvent && call.flags == gLockUp)
                waits.push_back(0);
            if (call.kind == CallKind::Sleep && !waits.empty()) {
                waits.back() += static_cast<int>(call.ms);
            }
        }
        return waits;
    }

    // When each press was made, on the virtual clock.
    static std::vector<std::int64_t> PressTimes() {
        std::vector<std::int64_t> times;
        for (const fake::Call& call : fake::CallsOf(CallKind::MouseEvent)) {
            if (call.flags == gLockDown)
                times.push_back(call.time);
        }
        return times;
    }

    static std::size_t Count(CallKind kind, platform::DWORD flags) {
        std::size_t n = 0;
        for (const fake::Call& call : fake::CallsOf(kind))
            n += call.flags == flags;
        return n;
    }
};

TEST_F(ClickWorker, ShortRunInExactOrder) {
    ClickCount = 2;
    ClickInterval = 25;  // two 10 ms slices; the 5 ms rest is cut off
    Run();
    const std::vector<std::string> expected = {
        "show 3",     "sleep 1000", "show 2",     "sleep 1000", "show 1",
        "sleep 1000", "show 0",     "sleep 1000", "lock",       "show 1 [2]",
        "down L",     "up L",       "sleep 10",   "sleep 10",   "show 2 [2]",
        "down L",     "up L",       "sleep 10",   "sleep 10",   "unlock",
    };
    EXPECT_EQ(Trace(), expected);
}

TEST_F(ClickWorker, DefaultRunMakesOneHundredClicksAndKeepsTheLastProgress) {
    ClickCount = 100;
    ClickInterval = 100;
    Run();
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 100u);
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTUP), 100u);
    EXPECT_EQ(WaitsAfterClicks(), std::vector<int>(100, 100));
    EXPECT_EQ(fake::Now(), 4000 + 100 * 100);
    EXPECT_EQ(StatusText, "100 [100]");
    EXPECT_EQ(gSteps.back().text, "unlock");
    EXPECT_EQ(gSteps[gSteps.size() - 2].text, "show 100 [100]");
}

TEST_F(ClickWorker, ExtraInfoIsFetchedForEachCall) {
    Run();
    const std::vector<fake::Call> calls = fake::Calls();
    std::set<std::uintptr_t> seen;
    std::size_t mouseEvents = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != CallKind::MouseEvent)
            continue;
        ++mouseEvents;
        ASSERT_GT(i, 0u);
        ASSERT_EQ(calls[i - 1].kind, CallKind::GetMessageExtraInfo);
        EXPECT_EQ(calls[i].extraInfo, calls[i - 1].extraInfo);
        seen.insert(calls[i].extraInfo);
    }
    EXPECT_EQ(mouseEvents, 4u);
    EXPECT_EQ(seen.size(), 4u) << "each call gets a fresh value";
}

struct WaitCase {
    const char* name;
    std::int32_t clicks;
    std::int32_t interval;
    bool autostop;
    std::int32_t every;
    std::int32_t fixedPause;
    std::vector<int> waitsAfterClicks;
};

// Names the row in test listings instead of printing its bytes.
void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class ClickWorkerWaits : public ClickWorker, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ClickWorkerWaits, WaitsAfterEachClick) {
    const WaitCase& c = GetParam();
    ClickCount = c.clicks;
    ClickInterval = c.interval;
    AutostopEnabled = c.autostop;
    AutostopEvery = c.every;
    FixedPause = c.fixedPause;
    CurrentPause = c.fixedPause;
    Run();
    EXPECT_EQ(WaitsAfterClicks(), c.waitsAfterClicks);
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN),
              c.waitsAfterClicks.size());
    // Every wait is made of 10 ms slices, the countdown of four 1000 ms steps.
    for (const fake::Call& call : fake::CallsOf(CallKind::Sleep)) {
        EXPECT_TRUE(call.ms == 10 || call.ms == 1000) << call.ms;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClickWorkerWaits,
    ::testing::Values(
        WaitCase{"IntervalBelowOneSlice", 3, 5, false, 1, 0, {0, 0, 0}},
        WaitCase{"IntervalCutToSlices", 2, 25, false, 1, 0, {20, 20}},
        WaitCase{"NegativeInterval", 2, -100, false, 1, 0, {0, 0}},
        WaitCase{"AutostopOffTakesNoPause", 3, 10, false, 1, 500, {10, 10, 10}},
        WaitCase{"PauseAfterEveryClickIncludingTheLast", 3, 10, true, 1, 500, {510, 510, 510}},
        WaitCase{"PauseAfterThreeAndSix", 7, 0, true, 3, 500, {0, 0, 500, 0, 0, 500, 0}},
        WaitCase{
            "NegativeEveryActsAsItsAbsoluteValue", 7, 0, true, -3, 500, {0, 0, 500, 0, 0, 500, 0}},
        WaitCase{
            "PauseAfterTheLastClickWhenItIsAMultiple", 6, 0, true, 3, 40, {0, 0, 40, 0, 0, 40}},
        WaitCase{"ZeroPause", 2, 0, true, 1, 0, {0, 0}},
        WaitCase{"PauseBelowOneSlice", 2, 0, true, 1, 9, {0, 0}},
        WaitCase{"NegativePause", 2, 0, true, 1, -50, {0, 0}},
        // "Every 0 clicks" divides no click number: no pause, and no division by zero.
        WaitCase{"EveryZeroNeverPauses", 3, 10, true, 0, 500, {10, 10, 10}}),
    [](const ::testing::TestParamInfo<WaitCase>& row) { return std::string(row.param.name); });

// The countdown ends at 4000 and the lock step takes 30 ms, so the first click is late. The
// waits after it make that up, but none is cut below half the interval: no two clicks come
// closer together than that, the first two included, and the clicks are back on time after.
TEST_F(ClickWorker, ALongLockStepLeavesHalfAnIntervalBetweenTheFirstTwoClicks) {
    gLockStepMs = 30;
    ClickCount = 9;
    ClickInterval = 10;
    Run();
    EXPECT_EQ(PressTimes(),
              (std::vector<std::int64_t>{4030, 4035, 4040, 4045, 4050, 4055, 4060, 4070, 4080}));
}

// A wake-up 40 ms late in the wait after click 3 at an interval of 10 ms.
TEST_F(ClickWorker, AStallWhileWaitingIsMadeUpWithoutClicksBackToBack) {
    fake::At(4025, [] { fake::Advance(40); });
    ClickCount = 13;
    ClickInterval = 10;
    Run();
    EXPECT_EQ(PressTimes(), (std::vector<std::int64_t>{4000, 4010, 4020, 4070, 4075, 4080, 4085,
                                                       4090, 4095, 4100, 4105, 4110, 4120}));
}

TEST_F(ClickWorker, NoClicksForACountOfZeroOrLess) {
    for (std::int32_t count : {0, -5}) {
        SCOPED_TRACE(count);
        fake::Reset();
        gSteps.clear();
        ClickCount = count;
        Run();
        const std::vector<std::string> expected = {
            "show 3",     "sleep 1000", "show 2",     "sleep 1000", "show 1",
            "sleep 1000", "show 0",     "sleep 1000", "lock",       "unlock",
        };
        EXPECT_EQ(Trace(), expected);
        EXPECT_EQ(StatusText, "0");
    }
}

TEST_F(ClickWorker, StopDuringTheCountdownMakesNoClick) {
    fake::At(1500, [] { StopClickRun(); });
    ClickCount = 5;
    Run();
    const std::vector<std::string> expected = {
        "show 3", "sleep 1000", "show 2", "sleep 1000", "show Stopped", "unlock",
    };
    EXPECT_EQ(Trace(), expected);
}

TEST_F(ClickWorker, StopInTheLastCountdownSecondIsNoticedAtTheFirstClick) {
    fake::At(3500, [] { StopClickRun(); });
    ClickCount = 5;
    Run();
    EXPECT_EQ(StatusText, "Stopped at 1");
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 0u);
    EXPECT_EQ(gSteps.back().text, "unlock");
    EXPECT_EQ(gSteps[gSteps.size() - 4].text, "lock");
}

TEST_F(ClickWorker, StopWhileWaitingKeepsTheClickThatWasMade) {
    ClickCount = 10;
    ClickInterval = 100;
    // Clicks start at 4000 and are 100 ms apart: 4255 lies in the wait after click 3.
    fake::At(4255, [] { StopClickRun(); });
    Run();
    EXPECT_EQ(StatusText, "Stopped at 3");
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 3u);
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTUP), 3u);
    // Noticed after the slice in which it came: 4255 rounded up to the slice's end.
    EXPECT_EQ(fake::Now(), 4260);
    EXPECT_EQ(gSteps.back().text, "unlock");
}

TEST_F(ClickWorker, StopBeforeAClickIsNoticedBeforeItIsMade) {
    ClickCount = 10;
    gOnShow = [](const std::string& text) { return text == "3 [10]"; };
    Run();
    EXPECT_EQ(StatusText, "Stopped at 3");
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 2u);
}

TEST_F(ClickWorker, StopDuringAPause) {
    ClickCount = 10;
    AutostopEnabled = true;
    AutostopEvery = 2;
    FixedPause = 1000;
    fake::At(4500, [] { StopClickRun(); });  // inside the pause after click 2
    Run();
    EXPECT_EQ(StatusText, "Stopped at 2");
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 2u);
}

TEST_F(ClickWorker, RandomPausesAreDrawnFromTheListOnly) {
    Randomize(3);
    ClickCount = 200;
    AutostopEnabled = true;
    AutostopEvery = 1;
    UseRandomPauses = 1;
    FixedPause = 999;  // must not be used
    RandomPauses = {30, 70, 110};
    RandomPauseCount = 3;
    Run();
    const std::vector<int> waits = WaitsAfterClicks();
    ASSERT_EQ(waits.size(), 200u);
    std::set<int> lengths(waits.begin(), waits.end());
    EXPECT_EQ(lengths, (std::set<int>{30, 70, 110}));
    EXPECT_TRUE(CurrentPause == 30 || CurrentPause == 70 || CurrentPause == 110);
}

TEST_F(ClickWorker, ClicksTheButtonThatLockControlsChose) {
    gLockDown = platform::MOUSEEVENTF_RIGHTDOWN;
    gLockUp = platform::MOUSEEVENTF_RIGHTUP;
    Run();
    const std::vector<std::string> trace = Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "down R"), 2);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "up R"), 2);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "down L"), 0);
}

// A window step that raises on the main thread ends the run, and UnlockControls is still its
// last step; when UnlockControls itself raises, the run has ended all the same. Either way the
// next run starts and ends as usual.
TEST_F(ClickWorker, AFailingWindowStepStillEndsWithUnlockControls) {
    struct FailureCase {
        const char* failingStep;
        std::vector<std::string> trace;
    };
    const std::vector<std::string> countdown = {
        "show 3", "sleep 1000", "show 2", "sleep 1000",
        "show 1", "sleep 1000", "show 0", "sleep 1000",
    };
    const auto countdownThen = [&](std::vector<std::string> rest) {
        std::vector<std::string> trace = countdown;
        trace.insert(trace.end(), rest.begin(), rest.end());
        return trace;
    };
    const FailureCase cases[] = {
        {"show 2", {"show 3", "sleep 1000", "show 2", "unlock"}},
        {"show 2 [2]",
         countdownThen({"lock", "show 1 [2]", "down L", "up L", "show 2 [2]", "unlock"})},
        {"lock", countdownThen({"lock", "unlock"})},
        {"unlock", countdownThen({"lock", "show 1 [2]", "down L", "up L", "show 2 [2]", "down L",
                                  "up L", "unlock"})},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.failingStep);
        fake::Reset();
        gSteps.clear();
        ClickCount = 2;
        gFailingStep = c.failingStep;
        Run();
        EXPECT_EQ(Trace(), c.trace);

        fake::Reset();
        gSteps.clear();
        Run();
        EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 2u);
        EXPECT_EQ(gSteps.back().text, "unlock");
    }
}

TEST_F(ClickWorker, ASecondRunStartsAfresh) {
    Run();
    ClickCount = 1;
    fake::Reset();
    gSteps.clear();
    Run();
    EXPECT_EQ(Count(CallKind::MouseEvent, platform::MOUSEEVENTF_LEFTDOWN), 1u);
    EXPECT_EQ(StatusText, "1 [1]");
}

}  // namespace
