// The Windows program as its users get it, under Wine on the test run's X server: installed
// silently from its installer, started from the installed folder, driven with xdotool while
// another Windows program (the click recorder) has the focus, and uninstalled. The recorder
// counts the button messages that reach its window and reports every title that the program
// gives its windows, as it is given.
//
// The tests share one Wine prefix and run in order (installed first, uninstalled last) in one
// process. They skip unless scripts/test-windows.sh has named what they need:
//   TAPWRIGHT_WINE_INSTALLER   the installer (.exe)
//   TAPWRIGHT_WINE_TOOLS       the folder of click-recorder.exe, title-hook.dll, version-check.exe
//   TAPWRIGHT_WINE_ARTIFACTS   where the window's screenshot goes
//   WINEPREFIX                 the prefix, with its wineserver running

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_window.h"
#include "tests/support/child_process.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"
#include "tests/support/x_connection.h"

namespace wine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using x11test::ChildProcess;
using x11test::Result;
using x11test::RunXdotool;
using x11test::XConnection;

constexpr std::chrono::milliseconds kPatience = 30s;  // Wine starts programs slowly
const std::string kProgramTitle = "Tapwright v2.2 by Norvane";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether scripts/test-windows.sh has set up Wine, the installer and the tools for these tests.
bool WineSetUp() {
    return !Env("TAPWRIGHT_WINE_INSTALLER").empty() && !Env("TAPWRIGHT_WINE_TOOLS").empty() &&
           !Env("WINEPREFIX").empty() && !Env("DISPLAY").empty();
}

fs::path InstallFolder() {
    return fs::path(Env("WINEPREFIX")) / "drive_c" / "Program Files" / "Tapwright";
}

// Places in the program's window (left, top of the window: the caption bar is 30 pixels
// high and the client area starts below it), from the form's places.
struct Point {
    int x;
    int y;
};
constexpr Point InClient(int x, int y) {
    return {x, y + 30};
}
constexpr Point kClicksField = InClient(148, 23);
constexpr Point kIntervalField = InClient(148, 47);
constexpr Point kGoButton = InClient(181, 210);
constexpr Point kStopButton = InClient(261, 210);
constexpr Point kCloseButton = {426, 15};
constexpr Point ButtonItem(int item) {
    return InClient(330, 34 + 17 * item);
}

// A Windows program run to its end; its standard output, or a failure.
Result RunWindowsProgram(const std::vector<std::string>& argv, std::string& output,
                         std::chrono::milliseconds timeout) {
    std::vector<std::string> command{"wine"};
    command.insert(command.end(), argv.begin(), argv.end());
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(command, error);
    if (!child)
        return Result::Failure(error);
    int status = 0;
    output = child->ReadRest(ChildProcess::Stream::Out, timeout);
    if (!child->Wait(timeout, status))
        return Result::Failure(argv[0] + " did not end");
    if (status != 0)
        return Result::Failure(argv[0] + " ended with status " + std::to_string(status) + ": " +
                               child->ReadRest(ChildProcess::Stream::Err, 1s));
    return Result::Ok();
}

// The click recorder: its window, and what it has reported so far.
class Recorder {
  public:
    static std::unique_ptr<Recorder> Start(XConnection& x, std::string& error) {
        const fs::path tool = fs::path(Env("TAPWRIGHT_WINE_TOOLS")) / "click-recorder.exe";
        std::unique_ptr<ChildProcess> child =
            ChildProcess::Start({"wine", tool.string(), "800", "600", "400", "300"}, error);
        if (!child)
            return nullptr;
        std::unique_ptr<Recorder> recorder(new Recorder(std::move(child)));
        if (!recorder->WaitFor([](const std::string& line) { return line == "ready"; },
                               kPatience)) {
            error = "the click recorder did not start: " +
                    recorder->child_->ReadRest(ChildProcess::Stream::Err, 1s);
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while ((recorder->window_ = e2e::FindWindow(x, 0, "Click recorder")) == XCB_NONE) {
            if (std::chrono::steady_clock::now() > deadline) {
                error = "the click recorder's window did not show";
                return nullptr;
            }
            std::this_thread::sleep_for(50ms);
        }
        return recorder;
    }

    xcb_window_t Window() const { return window_; }

    // Reads reports until one satisfies done; false when timeout passed first.
    template <typename Done>
    bool WaitFor(Done done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (std::size_t seen = 0;;) {
            for (; seen < lines_.size(); ++seen)
                if (done(lines_[seen]))
                    return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            std::string line;
            if (child_->ReadLine(ChildProcess::Stream::Out, line, std::min(left, 100ms)))
                Add(line);
        }
    }

    // Reads what has come in by now, up to quiet of silence.
    void Drain(std::chrono::milliseconds quiet = 300ms) {
        std::string line;
        while (child_->ReadLine(ChildProcess::Stream::Out, line, quiet))
            Add(line);
    }

    // Forgets what was reported so far.
    void Clear() {
        Drain(100ms);
        lines_.clear();
    }

    // The button reports ("press 1", "release 3", ...), in order.
    std::vector<std::string> Buttons() const { return Matching("press ", "release "); }
    // The titles given, in order.
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const std::string& line : Matching("title ", "title "))
            titles.push_back(line.substr(6));
        return titles;
    }
    bool Reported(const std::string& line) const {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

    bool WaitForTitle(const std::string& title, std::chrono::milliseconds timeout = kPatience) {
        return WaitFor([&](const std::string& line) { return line == "title " + title; }, timeout);
    }
    bool WaitForTitlePrefix(const std::string& prefix) {
        return WaitFor(
            [&](const std::string& line) { return line.rfind("title " + prefix, 0) == 0; },
            kPatience);
    }
    bool WaitForButtons(std::size_t count) {
        std::size_t n = 0;
        return WaitFor(
            [&](const std::string& line) {
                if (line.rfind("press ", 0) == 0 || line.rfind("release ", 0) == 0)
                    ++n;
                return n >= count;
            },
            kPatience);
    }

  private:
    explicit Recorder(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
    void Add(std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> Matching(const std::string& a, const std::string& b) const {
        std::vector<std::string> out;
        for (const std::string& line : lines_)
            if (line.rfind(a, 0) == 0 || line.rfind(b, 0) == 0)
                out.push_back(line);
        return out;
    }

    std::unique_ptr<ChildProcess> child_;
    std::vector<std::string> lines_;
    xcb_window_t window_ = XCB_NONE;
};

class WineProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        x_ = XConnection::Open(error);
        ASSERT_TRUE(x_) << error;
    }

    void TearDown() override {
        program_.reset();
        recorder_.reset();
    }

    bool Installed() const { return fs::exists(InstallFolder() / "tapwright.exe"); }

    // Starts the installed program and waits for its window.
    void StartProgram() {
        ASSERT_TRUE(Installed()) << "the program is not installed";
        std::string error;
        program_ =
            ChildProcess::Start({"wine", (InstallFolder() / "tapwright.exe").string()}, error);
        ASSERT_TRUE(program_) << error;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while ((window_ = e2e::FindWindow(*x_, 0, kProgramTitle)) == XCB_NONE) {
            int status = 0;
            ASSERT_FALSE(program_->Wait(50ms, status))
                << "tapwright.exe ended at start with status " << status << ": "
                << program_->ReadRest(ChildProcess::Stream::Err, 1s);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "its window did not show";
        }
    }

    void StartRecorder() {
        std::string error;
        recorder_ = Recorder::Start(*x_, error);
        ASSERT_TRUE(recorder_) << error;
    }

    Result MovePointer(int x, int y) { return x11test::MovePointer(*x_, x, y, kPatience); }

    Result PointAt(xcb_window_t window, Point point) {
        e2e::Place place;
        if (Result r = e2e::WindowPlace(*x_, window, place); !r)
            return r;
        return MovePointer(place.x + point.x, place.y + point.y);
    }
    Result PointAt(Point point) { return PointAt(window_, point); }

    Result ClickAt(Point point) {
        if (Result r = PointAt(point); !r)
            return r;
        return RunXdotool({"click", "1"});
    }

    Result TypeInto(Point point, const std::string& text) {
        if (Result r = ClickAt(point); !r)
            return r;
        if (Result r = RunXdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}); !r)
            return r;
        return RunXdotool({"type", "--delay", "30", text});
    }

    // Puts the pointer on the recorder's window and gives that window the focus, by a click
    // of the test's own (reported, and forgotten with the rest).
    Result FocusRecorder() {
        if (Result r = PointAt(recorder_->Window(), {200, 150}); !r)
            return r;
        if (Result r = RunXdotool({"click", "1"}); !r)
            return r;
        if (!recorder_->WaitForButtons(2))
            return Result::Failure("the recorder did not see the focusing click");
        recorder_->Clear();
        return Result::Ok();
    }

    // Runs the program's start with F2 pressed in the recorder's window, and waits for the
    // run to end.
    void RunWithF2(const std::string& lastProgress) {
        ASSERT_TRUE(FocusRecorder().ok());
        ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
        ASSERT_TRUE(recorder_->WaitForTitle(lastProgress, 60s)) << "the run did not end";
        ASSERT_TRUE(recorder_->WaitForTitle(kProgramTitle));
    }

    std::unique_ptr<XConnection> x_;
    std::unique_ptr<ChildProcess> program_;
    std::unique_ptr<Recorder> recorder_;
    xcb_window_t window_ = XCB_NONE;
};

// Presses and releases alternate, count of each, all of button.
void ExpectClicks(const std::vector<std::string>& buttons, std::size_t count, int button) {
    ASSERT_EQ(buttons.size(), 2 * count);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i], (i % 2 == 0 ? "press " : "release ") + std::to_string(button))
            << "report " << i;
}

TEST_F(WineProgramTest, TheInstallerInstallsSilentlyWithAStartMenuEntry) {
    std::string output;
    ASSERT_TRUE(RunWindowsProgram({Env("TAPWRIGHT_WINE_INSTALLER"), "/S"}, output, 120s).ok());
    for (const char* file :
         {"tapwright.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "platforms/qwindows.dll",
          "styles/qwindowsvistastyle.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
          "libwinpthread-1.dll", "Uninstall.exe"})
        EXPECT_TRUE(fs::exists(InstallFolder() / file)) << file;
    bool shortcut = false;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(Env("WINEPREFIX")) / "drive_c",
                                          fs::directory_options::skip_permission_denied))
        if (entry.path().filename() == "Tapwright.lnk" &&
            entry.path().string().find("Start Menu") != std::string::npos)
            shortcut = true;
    EXPECT_TRUE(shortcut) << "no Start-menu entry";
}

TEST_F(WineProgramTest, TheProgramCarriesItsVersionRecordIconAndManifest) {
    ASSERT_TRUE(Installed());
    std::string output;
    const fs::path tool = fs::path(Env("TAPWRIGHT_WINE_TOOLS")) / "version-check.exe";
    ASSERT_TRUE(RunWindowsProgram({tool.string(), (InstallFolder() / "tapwright.exe").string()},
                                  output, kPatience)
                    .ok());
    std::map<std::string, std::string> fields;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const auto eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(fields["FixedFileVersion"], "2.2.0.0");
    EXPECT_EQ(fields["FixedProductVersion"], "2.2.0.0");
    for (const char* field : {"FileDescription", "ProductName", "InternalName", "OriginalFilename"})
        EXPECT_EQ(fields[field], kProgramTitle) << field;
    EXPECT_EQ(fields["FileVersion"], "2.2.0.0");
    EXPECT_EQ(fields["ProductVersion"], "2.2.0.0");
    EXPECT_EQ(fields["Icon"], "yes");
    const std::string& manifest = fields["Manifest"];
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos) << manifest;
}

TEST_F(WineProgramTest, TheWindowShowsAtItsPlaceWithItsTitle) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    e2e::Place place;
    ASSERT_TRUE(e2e::WindowPlace(*x_, window_, place).ok());
    EXPECT_EQ(place.x, 379);
    EXPECT_EQ(place.y, 198);
    EXPECT_EQ(place.width, 442);
    EXPECT_EQ(place.height, 267 + 30);  // the client area and the skin's caption bar

    // A picture of it for the reader of the test run, once it has painted.
    std::this_thread::sleep_for(2s);
    const std::string artifacts = Env("TAPWRIGHT_WINE_ARTIFACTS");
    if (!artifacts.empty()) {
        fs::create_directories(artifacts);
        std::ostringstream crop;
        crop << place.width << "x" << place.height << "+" << place.x << "+" << place.y;
        EXPECT_TRUE(x11test::RunProgram({"import", "-window", "root", "-crop", crop.str(),
                                         artifacts + "/windows-window.png"},
                                        30s)
                        .ok());
    }
}

TEST_F(WineProgramTest, F2InAnotherProgramClicksEachButtonTheSetNumberOfTimes) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
    ASSERT_TRUE(TypeInto(kClicksField, "15").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "20").ok());
    for (int item = 0; item < 3; ++item) {
        SCOPED_TRACE("button item " + std::to_string(item));
        ASSERT_TRUE(ClickAt(ButtonItem(item)).ok());
        ASSERT_NO_FATAL_FAILURE(RunWithF2("15 [15]"));
        recorder_->Drain();
        ExpectClicks(recorder_->Buttons(), 15, item + 1);

        // The countdown, the progress click by click, then the program title again.
        const std::vector<std::string> titles = recorder_->Titles();
        std::vector<std::string> expected{"3", "2", "1", "0"};
        for (int i = 1; i <= 15; ++i)
            expected.push_back(std::to_string(i) + " [15]");
        expected.push_back(kProgramTitle);
        EXPECT_EQ(titles, expected);
    }
}

TEST_F(WineProgramTest, EscapeStopsARunAndThenReachesOtherProgramsAgain) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
    ASSERT_TRUE(TypeInto(kClicksField, "1000").ok());
    ASSERT_TRUE(FocusRecorder().ok());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(recorder_->WaitForTitle("5 [1000]", 60s));
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());  // no second run while one is active
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    ASSERT_TRUE(recorder_->WaitForTitlePrefix("Stopped at "));
    ASSERT_TRUE(recorder_->WaitForTitle(kProgramTitle));
    recorder_->Drain();

    const std::vector<std::string> titles = recorder_->Titles();
    const auto stopped = std::find_if(titles.begin(), titles.end(), [](const std::string& t) {
        return t.rfind("Stopped at ", 0) == 0;
    });
    ASSERT_NE(stopped, titles.end());
    const int at = std::stoi(stopped->substr(11));
    std::string all;
    for (const std::string& t : titles)
        all += "\n  " + t;
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "3"), 1)
        << "F2 started a second run:" << all;
    // Stopped before click n: n - 1 clicks; stopped in the wait after it: n.
    const std::size_t presses = recorder_->Buttons().size() / 2;
    EXPECT_TRUE(presses == static_cast<std::size_t>(at) ||
                presses == static_cast<std::size_t>(at - 1))
        << presses << " clicks, stopped at " << at;
    ExpectClicks(recorder_->Buttons(), presses, 1);
    EXPECT_EQ(recorder_->Titles().back(), kProgramTitle);

    // No run active: Escape is no longer the program's.
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    EXPECT_TRUE(recorder_->WaitFor([](const std::string& l) { return l == "key 27"; }, kPatience));
}

TEST_F(WineProgramTest, GoAndStopWorkWithTheMouse) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
    ASSERT_TRUE(TypeInto(kClicksField, "10").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "10").ok());
    recorder_->Clear();

    // "GO !", then the pointer on the recorder before the countdown ends.
    ASSERT_TRUE(ClickAt(kGoButton).ok());
    ASSERT_TRUE(recorder_->WaitForTitle("3"));
    ASSERT_TRUE(PointAt(recorder_->Window(), {200, 150}).ok());
    ASSERT_TRUE(recorder_->WaitForTitle("10 [10]", 60s));
    ASSERT_TRUE(recorder_->WaitForTitle(kProgramTitle));
    recorder_->Drain();
    ExpectClicks(recorder_->Buttons(), 10, 1);

    // "STOP" during the countdown: no click at all.
    recorder_->Clear();
    ASSERT_TRUE(ClickAt(kGoButton).ok());
    ASSERT_TRUE(recorder_->WaitForTitle("3"));
    ASSERT_TRUE(ClickAt(kStopButton).ok());
    ASSERT_TRUE(recorder_->WaitForTitle("Stopped"));
    ASSERT_TRUE(recorder_->WaitForTitle(kProgramTitle));
    recorder_->Drain(1500ms);  // past the countdown second in which the stop was noticed
    EXPECT_TRUE(recorder_->Buttons().empty());
}

TEST_F(WineProgramTest, LettersInTheNumberOfClicksGiveTheErrorBoxThatOkAndEnterClose) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
    ASSERT_TRUE(TypeInto(kClicksField, "abc").ok());
    for (const bool withEnter : {true, false}) {
        SCOPED_TRACE(withEnter ? "closed with Enter" : "closed with OK");
        recorder_->Clear();
        ASSERT_TRUE(ClickAt(kGoButton).ok());
        xcb_window_t box = XCB_NONE;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while ((box = e2e::FindWindow(*x_, 0, "Error")) == XCB_NONE) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no error box";
            std::this_thread::sleep_for(50ms);
        }
        if (withEnter) {
            ASSERT_TRUE(RunXdotool({"key", "Return"}).ok());
        } else {
            // The OK button: centred at the bottom of the box.
            e2e::Place place;
            ASSERT_TRUE(e2e::WindowPlace(*x_, box, place).ok());
            ASSERT_TRUE(PointAt(box, {place.width / 2, place.height - 22}).ok());
            ASSERT_TRUE(RunXdotool({"click", "1"}).ok());
        }
        const auto closing = std::chrono::steady_clock::now() + kPatience;
        while (e2e::FindWindow(*x_, 0, "Error") != XCB_NONE) {
            ASSERT_LT(std::chrono::steady_clock::now(), closing) << "the error box stays";
            std::this_thread::sleep_for(50ms);
        }
        recorder_->Drain();
        const std::vector<std::string> titles = recorder_->Titles();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "3"), 0) << "no run starts";
    }
}

TEST_F(WineProgramTest, ClosingTheWindowMidRunEndsTheProgramWithNoButtonDown) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
    ASSERT_TRUE(TypeInto(kClicksField, "100000").ok());
    ASSERT_TRUE(TypeInto(kIntervalField, "0").ok());
    ASSERT_TRUE(FocusRecorder().ok());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(recorder_->WaitForButtons(100)) << "it clicks";
    // The program's own next click presses its close button.
    ASSERT_TRUE(PointAt(kCloseButton).ok());
    int status = 0;
    ASSERT_TRUE(program_->Wait(kPatience, status)) << "the program still runs";

    std::string output;
    const fs::path tool = fs::path(Env("TAPWRIGHT_WINE_TOOLS")) / "click-recorder.exe";
    const Result state = RunWindowsProgram({tool.string(), "--state"}, output, kPatience);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), "buttons 0 0 0");
}

TEST_F(WineProgramTest, TheUninstallerRemovesTheProgram) {
    ASSERT_TRUE(Installed());
    std::string output;
    ASSERT_TRUE(
        RunWindowsProgram({(InstallFolder() / "Uninstall.exe").string(), "/S"}, output, 120s).ok());
    // The uninstaller goes on in a copy of itself after the first one has returned.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (Installed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(Installed());
    EXPECT_FALSE(fs::exists(InstallFolder() / "Qt6Core.dll"));
}

}  // namespace
}  // namespace wine

// The exit status that ctest counts as a skip (SKIP_RETURN_CODE in CMakeLists.txt).
constexpr int kSkipped = 77;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Without Wine set up the tests have nothing to run against: the whole program is skipped,
    // which ctest shows as such (listing the tests still works).
    if (!wine::WineSetUp() && !::testing::GTEST_FLAG(list_tests)) {
        std::cout << "skipped: run by scripts/test-windows.sh, which sets up Wine and the "
                     "installer\n";
        return kSkipped;
    }
    return RUN_ALL_TESTS();
}
