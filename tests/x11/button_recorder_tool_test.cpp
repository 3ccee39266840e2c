// The button-recorder program that benchmarks run beside the click worker: one line per
// button event, ending after --count events or on SIGTERM.

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"
#include "tests/x11/x11_fixture.h"

namespace x11test {
namespace {

using namespace platform;
using Stream = ChildProcess::Stream;

// Runs the recorder program as a child process and checks what it prints while the tests inject
// clicks and keys on the X server. Start opens a click target, then launches the child and returns
// once the child has written "ready" to stderr; input sent before that could be missed. The tests
// then read stdout line by line and wait for the exit status. The bad-argument test launches the
// program directly instead, because it expects an exit with an error.
class ButtonRecorderTool : public X11Test {
  protected:
    void Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{BUTTON_RECORDER_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string error;
        target_ = ClickTarget::Create(X(), error);
        ASSERT_TRUE(target_) << error;
        recorder_ = ChildProcess::Start(argv, error);
        ASSERT_TRUE(recorder_) << error;
        std::string ready;
        ASSERT_TRUE(recorder_->ReadLine(Stream::Err, ready, kPatience));
        ASSERT_EQ(ready, "ready");
    }

    // Members are destroyed in reverse order, so the recorder goes before the target it ran
    // beside.
    std::unique_ptr<ClickTarget> target_;
    std::unique_ptr<ChildProcess> recorder_;
};

TEST_F(ButtonRecorderTool, PrintsOneLinePerEventAndEndsAfterCount) {
    Start({"--count", "4"});
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);

    // Buttons carry X numbers, where left is 1 and right is 3; 2 would be the middle one.
    const char* const expected[][2] = {
        {"1", "press"}, {"1", "release"}, {"3", "press"}, {"3", "release"}};
    long long lastNs = 0;
    unsigned long lastMs = 0;
    for (const auto& [button, kind] : expected) {
        std::string line;
        ASSERT_TRUE(recorder_->ReadLine(Stream::Out, line, kPatience));
        std::istringstream fields(line);
        long long ns = 0;
        unsigned long ms = 0;
        std::string b, k, extra;
        ASSERT_TRUE(fields >> ns >> ms >> b >> k) << line;
        // A fifth field would read successfully here, so this pins the line to exactly four.
        EXPECT_FALSE(fields >> extra) << line;
        EXPECT_EQ(b, button) << line;
        EXPECT_EQ(k, kind) << line;
        // Equal times are allowed, since two events can fall within the same clock tick.
        EXPECT_GE(ns, lastNs) << line;
        EXPECT_GE(ms, lastMs) << line;
        lastNs = ns;
        lastMs = ms;
    }
    int status = -1;
    ASSERT_TRUE(recorder_->Wait(kPatience, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorder_->ReadRest(Stream::Out, kPatience), "") << "nothing after the count";
}

// A benchmark times the last click against the Escape that stopped it, so with --keys the
// key press arrives in the same stream, in order with the buttons.
TEST_F(ButtonRecorderTool, WithKeysInterleavesKeyPressesButNotReleases) {
    // The count of 3 is used up by the press, F5 going down and the release. If F5 going up were
    // recorded too, it would take the third line and the button release would be missing.
    Start({"--keys", "--count", "3"});
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    ASSERT_TRUE(RunXdotool({"key", "F5"}));
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    std::vector<std::string> kinds;
    for (int i = 0; i < 3; ++i) {
        std::string line;
        ASSERT_TRUE(recorder_->ReadLine(Stream::Out, line, kPatience));
        std::istringstream fields(line);
        long long ns = 0;
        unsigned long ms = 0;
        std::string detail, kind;
        ASSERT_TRUE(fields >> ns >> ms >> detail >> kind) << line;
        kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"press", "key", "release"}));
}

TEST_F(ButtonRecorderTool, EndsOnSigterm) {
    // Without --count the signal is what ends the program, and status 0 shows it exits normally
    // rather than being killed by it.
    Start({});
    ASSERT_TRUE(recorder_->Signal(SIGTERM));
    int status = -1;
    ASSERT_TRUE(recorder_->Wait(kPatience, status));
    EXPECT_EQ(status, 0);
}

TEST_F(ButtonRecorderTool, RejectsUnknownArguments) {
    std::string error;
    std::unique_ptr<ChildProcess> tool =
        ChildProcess::Start({BUTTON_RECORDER_PATH, "--count", "zero"}, error);
    ASSERT_TRUE(tool) << error;
    int status = -1;
    ASSERT_TRUE(tool->Wait(kPatience, status));
    EXPECT_EQ(status, 2);
    EXPECT_NE(tool->ReadRest(Stream::Err, kPatience).find("usage"), std::string::npos);
}

}  // namespace
}  // namespace x11test
