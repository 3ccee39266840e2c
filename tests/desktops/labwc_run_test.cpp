// The real program on labwc, which lends a program no F2 and Escape: the user binds
// tapwright --start and --stop to keys in labwc's rc.xml (scripts/lib/labwc-desktop.sh binds
// Super+F2 and Super+Escape), and the tests press those with wtype while the witness has the
// focus. The clicks go through the program's virtual pointer and reach the witness; the run
// is followed through the window's title. Every test skips outside that desktop.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/desktops/desktop_fixture.h"
#include "tests/support/process.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

class LabwcRunTest : public DesktopProgramTest {
  protected:
    void SetUp() override {
        // Never the user's own desktop: the tests press keys in whatever has the focus.
        const char* stack = std::getenv("LABWC_STACK_DIR");
        if (!stack || !*stack)
            GTEST_SKIP() << "runs only in the labwc desktop of scripts/test-desktops.sh 14";
        ProgramTest::SetUp();
    }

    void TearDown() override {
        titles_.reset();
        witness_.reset();
        ProgramTest::TearDown();
    }

    // The keys alone: labwc binds none of them for the program.
    void PressKey(Key key) override {
        const Result r = x11test::RunProgram({"wtype", "-k", key.name});
        ASSERT_TRUE(r.ok()) << r.error();
    }
    // Super with the key: the user's keybind, which runs the command.
    void PressBound(Key key) {
        const Result r = x11test::RunProgram({"wtype", "-M", "logo", "-k", key.name, "-m", "logo"});
        ASSERT_TRUE(r.ok()) << r.error();
    }
    void StartWithF2() override { PressBound(kF2); }
    // wtype's keyboard gives its keys codes of its own: a key is told by its XKB name.
    bool IsKey(const InputEvent& event, Key key) const override { return event.name == key.name; }
    // The seat may have no pointer yet: the program's virtual pointer makes one.
    void ShowWitness() override {
        std::string error;
        witness_ = Witness::Start(error, {.pointer = false});
        ASSERT_TRUE(witness_) << error;
    }
    Result ClickInWindow(e2e::Point point) override { return ClickAt(point); }
    // The runs here keep the window's defaults (100 clicks, 100 ms).
    Result Settings(const std::string&, const std::string&) override {
        return Result::Failure("the labwc tests type nothing into the window");
    }
};

// The bound keys start a run with the defaults and stop it: the clicks reach the witness and
// none follows the stop. F2 and Escape themselves are nobody's and reach the witness.
TEST_F(LabwcRunTest, TheBoundCommandsStartAndStopARun) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(witness_->WaitForKeys(2, kPatience)) << "F2 reaches the focused window";
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1500ms)) << "F2 alone starts nothing";

    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "the countdown";
    ASSERT_TRUE(witness_->WaitForButtons(10, kPatience)) << "it clicks on the witness";

    ASSERT_NO_FATAL_FAILURE(PressBound(kEscape));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1) << "one run";
    EXPECT_LT(witness_->Buttons().size(), 200u) << "stopped before its 100 clicks";
}

}  // namespace
}  // namespace wayland_test
