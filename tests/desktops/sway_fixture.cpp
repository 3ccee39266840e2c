#include "tests/desktops/sway_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/desktops/clipboard.h"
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
    if (HasFailure())
        LogWhatWasSeen();
    titles_.reset();
    witness_.reset();
    ProgramTest::TearDown();
    if (configurationChanged_) {
        std::ofstream(ConfigurationPath()) << originalConfiguration_;
        Reload();
    }
}

void SwayProgramTest::LogWhatWasSeen() const {
    if (titles_) {
        const std::vector<std::string> titles = titles_->Titles();
        std::printf("the window's titles (%zu):", titles.size());
        for (std::size_t i = titles.size() > 40 ? titles.size() - 40 : 0; i < titles.size(); ++i)
            std::printf(" \"%s\"", titles[i].c_str());
        std::printf("\n");
    }
    if (witness_)
        std::printf("%s\n", witness_->Summary().c_str());
    // What sway said: the last lines of its log.
    std::ifstream log(std::string(std::getenv("SWAY_STACK_DIR")) + "/sway.log");
    std::deque<std::string> last;
    for (std::string line; std::getline(log, line);) {
        last.push_back(line);
        if (last.size() > 30)
            last.pop_front();
    }
    std::printf("the end of sway's log:\n");
    for (const std::string& line : last)
        std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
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

namespace {

// wtype with its keys into the window sway focuses. wtype gives each run a keymap of the keys
// it presses alone, which sway passes on to Xwayland as it is serialised by libxkbcommon; from
// libxkbcommon 1.12 (Debian 14) that text leaves out the compatibility entries no key of the
// keymap matches, and a keymap of letters, digits and BackSpace keeps none. Xwayland cannot load
// a keymap without them (its compiler writes no compatibility map) and keeps the keymap it had:
// the keys then arrive as those of their codes in that other keymap ("1" typed as Escape, "3"
// as "2"). A Shift pressed and released first gives the keymap a key that an entry matches.
Result TypeWithWtype(std::vector<std::string> keys) {
    std::vector<std::string> command = {"wtype", "-P", "Shift_L", "-p", "Shift_L"};
    command.insert(command.end(), keys.begin(), keys.end());
    return x11test::RunProgram(command);
}

}  // namespace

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
    return TypeWithWtype({"-M", "ctrl", "-k", "a", "-m", "ctrl", "-k", "BackSpace", text});
}

Result SwayProgramTest::FieldHolds(e2e::Point point, const std::string& text) {
    if (Result r = ClickAt(point); !r)
        return r;
    if (Result r = TypeWithWtype({"-M", "ctrl", "-k", "a", "-k", "c", "-m", "ctrl"}); !r)
        return r;
    // The copy is made once the program has had the keys: the clipboard is asked until it
    // holds the text or the time is up.
    std::string held;
    Result read = Result::Failure("no clipboard");
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        read = ReadClipboard(held, 2s);
        if (read && held == text)
            return Result::Ok();
    }
    if (!read)
        return read;
    return Result::Failure("typed \"" + text + "\" into a field that holds \"" + held + "\"");
}

Result SwayProgramTest::Settings(const std::string& clicks, const std::string& interval) {
    if (Result r = TypeIntoField(e2e::places::kClicksField, clicks); !r)
        return r;
    if (Result r = TypeIntoField(e2e::places::kIntervalField, interval); !r)
        return r;
    // Each field is read back, the other one's text in the clipboard before: a click that
    // missed its field, or a key lost on the way, shows as the wrong text.
    if (Result r = FieldHolds(e2e::places::kClicksField, clicks); !r)
        return r;
    return FieldHolds(e2e::places::kIntervalField, interval);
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
