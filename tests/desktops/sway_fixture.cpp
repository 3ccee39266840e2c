#include "tests/desktops/sway_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {

using namespace std::chrono_literals;

namespace {

std::string ConfigurationPath() {
    const char* path = std::getenv("SWAY_STACK_CONFIG");
    return path ? path : "";
}

}  // namespace

void SwayProgramTest::SetUp() {
    // Never the user's own desktop: the tests press keys and click in whatever has the focus.
    const char* sway = std::getenv("SWAYSOCK");
    if (ConfigurationPath().empty() || !sway || !*sway)
        GTEST_SKIP() << "runs only in the private desktop of scripts/env/with-sway.sh";
    ProgramTest::SetUp();
}

void SwayProgramTest::TearDown() {
    titles_.reset();
    witness_.reset();
    ProgramTest::TearDown();
    if (configurationChanged_) {
        std::ofstream(ConfigurationPath()) << originalConfiguration_;
        Reload();
    }
}

void SwayProgramTest::PressKey(Key key) {
    const Result r = x11test::RunProgram({"wtype", "-k", key.name});
    ASSERT_TRUE(r.ok()) << r.error();
}

void SwayProgramTest::ShowWitness() {
    std::string error;
    witness_ = Witness::Start(error, {.pointer = false});
    ASSERT_TRUE(witness_) << error;
}

Result SwayProgramTest::TypeIntoField(e2e::Point point, const std::string& text) {
    // The keys go to the window sway focuses, which a window just shown or uncovered may not
    // be yet: the program's is focused by its pid first, once sway has it.
    const std::string focus = "[pid=" + std::to_string(Program().pid()) + "] focus";
    Result focused = Result::Failure("sway never had the program's window");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!focused && std::chrono::steady_clock::now() < deadline) {
        focused = x11test::RunProgram({"swaymsg", "-q", focus});
        if (!focused)
            std::this_thread::sleep_for(50ms);
    }
    if (!focused)
        return focused;
    if (Result r = ClickAt(point); !r)
        return r;
    // A key pressed again at once after its release may be lost on its way through
    // Xwayland ("1000" came as "100"), and so may the first keys after the keymap of a new
    // keyboard: a pause before them, and between them.
    return x11test::RunProgram({"wtype", "-s", "200", "-d", "20", "-M", "ctrl", "a", "-m", "ctrl",
                                "-k", "BackSpace", text});
}

Result SwayProgramTest::Settings(const std::string& clicks, const std::string& interval) {
    if (Result r = TypeIntoField(e2e::places::kClicksField, clicks); !r)
        return r;
    return TypeIntoField(e2e::places::kIntervalField, interval);
}

void SwayProgramTest::AddToConfiguration(const std::string& line) {
    if (!configurationChanged_) {
        std::ifstream in(ConfigurationPath());
        std::stringstream text;
        text << in.rdbuf();
        originalConfiguration_ = text.str();
        configurationChanged_ = true;
    }
    std::ofstream(ConfigurationPath(), std::ios::app) << line << "\n";
    ASSERT_NO_FATAL_FAILURE(Reload());
}

void SwayProgramTest::ResetConfiguration() {
    if (!configurationChanged_)
        return;
    std::ofstream(ConfigurationPath()) << originalConfiguration_;
    ASSERT_NO_FATAL_FAILURE(Reload());
}

void SwayProgramTest::Reload() {
    const Result r = x11test::RunProgram({"swaymsg", "-q", "reload"});
    ASSERT_TRUE(r.ok()) << r.error();
}

}  // namespace wayland_test
