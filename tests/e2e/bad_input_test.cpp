// Bad input given to the real program as a user gives it: typed with xdotool, or put on the
// clipboard and pasted with Ctrl+V (tabs, and texts of 100,000 characters or lines). Each
// number field, the range of the delay generator and the delay list: the start is refused with
// the error box or goes ahead, the generator refuses a reversed range, the pauses of a run
// come from the lines as the list holds them; and the window keeps answering throughout.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/button_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

using namespace places;

using Clock = std::chrono::steady_clock;
using x11test::ChildProcess;
using x11test::RunXdotool;

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The CLIPBOARD selection held by xclip, serving text until the next text replaces it or the
// clipboard is destroyed.
class Clipboard {
  public:
    ~Clipboard() { Release(); }

    Result Hold(const std::string& text) {
        Release();
        file_ = std::filesystem::temp_directory_path() /
                ("tapwright-clipboard-" + std::to_string(::getpid()));
        {
            std::ofstream out(file_, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush())
                return Result::Failure("cannot write the clipboard text to " + file_.string());
        }
        std::string error;
        xclip_ = ChildProcess::Start(
            {"xclip", "-quiet", "-selection", "clipboard", "-i", file_.string()}, error);
        if (!xclip_)
            return Result::Failure(error);
        // It says so once it owns the selection.
        std::string line;
        if (!xclip_->ReadLine(ChildProcess::Stream::Err, line, kPatience))
            return Result::Failure("xclip did not take the clipboard");
        return Result::Ok();
    }

  private:
    void Release() {
        xclip_.reset();
        if (!file_.empty())
            std::filesystem::remove(file_);
        file_.clear();
    }

    std::unique_ptr<ChildProcess> xclip_;
    std::filesystem::path file_;
};

enum class Outcome { Run, ErrorBox, NoAnswer };

const char* Name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Run:
            return "a run";
        case Outcome::ErrorBox:
            return "the error box";
        case Outcome::NoAnswer:
            return "no answer";
    }
    return "?";
}

void PrintTo(Outcome outcome, std::ostream* out) {
    *out << Name(outcome);
}

class BadInputTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Result started = StartProgram();
        ASSERT_TRUE(started.ok()) << started.error();
        std::string error;
        titles_ = TitleRecorder::Start(Window(), error);
        ASSERT_TRUE(titles_) << error;
    }

    void TearDown() override {
        clipboard_.reset();
        titles_.reset();
        recorder_.reset();
        target_.reset();
        ProgramTest::TearDown();
    }

    // Replaces the text of the edit at field: typed, or pasted over the selected whole.
    Result Enter(Point field, const std::string& text, bool paste) {
        if (!paste)
            return TypeInto(field, text);
        if (Result r = ClickAt(field); !r)
            return r;
        if (Result r = RunXdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}); !r)
            return r;
        if (!clipboard_)
            clipboard_ = std::make_unique<Clipboard>();
        if (Result r = clipboard_->Hold(text); !r)
            return r;
        return RunXdotool({"key", "--clearmodifiers", "ctrl+v"});
    }

    // Pastes text as the whole delay list.
    Result PasteList(const std::string& text) {
        if (Result r = ClickAt(kDelayList); !r)
            return r;
        if (!clipboard_)
            clipboard_ = std::make_unique<Clipboard>();
        if (Result r = clipboard_->Hold(text); !r)
            return r;
        return RunXdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+v"});
    }

    xcb_window_t ErrorBox() { return FindWindow(X(), Program().pid(), "Error"); }

    // Waits until the error box shows (true) or the patience has passed.
    bool WaitForErrorBox() {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (ErrorBox() != XCB_NONE)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Closes the error box with Enter and waits until it has gone.
    Result CloseErrorBox() {
        const xcb_window_t box = ErrorBox();
        if (box == XCB_NONE)
            return Result::Failure("no error box");
        if (Result r = RunXdotool({"windowactivate", "--sync", std::to_string(box)}); !r)
            return r;
        if (Result r = RunXdotool({"key", "Return"}); !r)
            return r;
        const auto deadline = Clock::now() + kPatience;
        while (ErrorBox() != XCB_NONE) {
            if (Clock::now() >= deadline)
                return Result::Failure("the error box stays open");
            std::this_thread::sleep_for(20ms);
        }
        return Result::Ok();
    }

    // Presses F2 and returns what the window does: a run (its countdown in the title) or the
    // error box. A run is stopped with Escape and a box closed, so the window is idle again.
    Outcome Start() {
        const std::size_t before = titles_->Titles().size();
        EXPECT_TRUE(RunXdotool({"key", "F2"}).ok());
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            const std::vector<std::string> titles = titles_->Titles();
            for (std::size_t i = before; i < titles.size(); ++i) {
                if (titles[i] == "3") {
                    EXPECT_TRUE(RunXdotool({"key", "Escape"}).ok());
                    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run stops";
                    return Outcome::Run;
                }
            }
            if (ErrorBox() != XCB_NONE) {
                const Result closed = CloseErrorBox();
                EXPECT_TRUE(closed.ok()) << closed.error();
                return Outcome::ErrorBox;
            }
            std::this_thread::sleep_for(20ms);
        }
        return Outcome::NoAnswer;
    }

    // Ticks the autostop option; with random delays, also picks that item.
    Result Autostop(bool randomDelays) {
        if (Result r = ClickAt(kAutostopCheck); !r)
            return r;
        return randomDelays ? ClickAt(kRandomDelaysItem) : Result::Ok();
    }

    // A click target where the pointer parks, and a recorder of every button event.
    void Record() {
        ASSERT_TRUE(MovePointer(kParkX, kParkY).ok());
        std::string error;
        target_ = x11test::ClickTarget::Create(X(), error);
        ASSERT_TRUE(target_) << error;
        recorder_ = x11test::ButtonRecorder::Start(error);
        ASSERT_TRUE(recorder_) << error;
    }

    std::unique_ptr<TitleRecorder> titles_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<x11test::ClickTarget> target_;
    std::unique_ptr<x11test::ButtonRecorder> recorder_;
};

// --- the four fields the start command converts ----------------------------------------------

struct TextCase {
    const char* name;
    std::string text;
    bool paste;  // pasted from the clipboard; else typed (xdotool takes a leading - for an option)
    bool integer;  // converts, so the start goes ahead
};

std::vector<TextCase> StartFieldCases() {
    return {
        {"empty", "", false, false},
        {"blanks", "   ", false, false},
        {"a leading tab", "\t7", true, false},
        {"a trailing tab", "7\t", true, false},
        {"a trailing blank", "7 ", false, false},
        {"leading blanks", "   7", false, true},
        {"a lone plus", "+", false, false},
        {"a lone minus", "-", true, false},
        {"a blank after the sign", "- 7", true, false},
        {"a decimal point", "1.5", false, false},
        {"a thousands separator", "1,000", false, false},
        {"the largest integer", "2147483647", false, true},
        {"the smallest integer", "-2147483648", true, true},
        {"one above the largest", "2147483648", false, false},
        {"one below the smallest", "-2147483649", true, false},
        {"8 hexadecimal digits", "$FFFFFFFF", false, true},
        {"8 hexadecimal digits after 0x", "0x80000000", false, true},
        {"9 hexadecimal digits", "$100000000", false, false},
        {"9 hexadecimal digits, the first a zero", "0X0FFFFFFFF", false, true},
        {"100,000 digits", Repeat("1", 100000), true, false},
    };
}

// Texts that a field without a character limit must keep whole: cut short, each would give
// the other outcome.
std::vector<TextCase> LongTextCases() {
    return {
        {"100,000 characters: blanks, then a number", Repeat(" ", 99995) + "12345", true, true},
        {"100,000 characters: zeros, then a letter", Repeat("0", 99999) + "x", true, false},
    };
}

struct StartField {
    const char* name;
    Point place;
    const char* valid;  // what the field holds when another field is tried
    bool autostop;      // shown or enabled only with the autostop option on
};

void PrintTo(const StartField& field, std::ostream* out) {
    *out << field.name;
}

class StartFieldTest : public BadInputTest, public ::testing::WithParamInterface<StartField> {
  protected:
    // Each text in the field: the error box where it is not an integer, else the countdown.
    // The other fields hold valid numbers, and each start is answered.
    void Try(const std::vector<TextCase>& cases) {
        const StartField field = GetParam();
        if (field.autostop) {
            ASSERT_TRUE(Autostop(false).ok());
        }
        for (const TextCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Result entered = Enter(field.place, c.text, c.paste);
            ASSERT_TRUE(entered.ok()) << entered.error();
            const Outcome outcome = Start();
            ASSERT_NE(outcome, Outcome::NoAnswer) << "the window does not answer F2";
            EXPECT_EQ(outcome, c.integer ? Outcome::Run : Outcome::ErrorBox);
        }
        ASSERT_TRUE(TypeInto(field.place, field.valid).ok());
        EXPECT_EQ(Start(), Outcome::Run) << "a valid value starts again";
    }
};

TEST_P(StartFieldTest, RefusesEveryTextThatIsNotAnInteger) {
    Try(StartFieldCases());
}

TEST_P(StartFieldTest, KeepsAllOf100000PastedCharacters) {
    Try(LongTextCases());
}

INSTANTIATE_TEST_SUITE_P(Fields, StartFieldTest,
                         ::testing::Values(StartField{"NumberOfClicks", kClicksField, "100", false},
                                           StartField{"ClickInterval", kIntervalField, "100",
                                                      false},
                                           StartField{"AutostopEvery", kEveryField, "1", true},
                                           StartField{"FixedPause", kFixedPauseField, "100", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- the range of the delay generator --------------------------------------------------------

struct RangeCase {
    const char* name;
    std::string minimum;
    std::string maximum;
    std::string howMany;
    bool invalidRange;
    bool linesAfter;  // the generated list has lines, so a start with random delays goes ahead
};

// Texts that are not integers stand for 100 (lower bound), 1000 (upper bound) and 10 (how
// many), without a word; the limits of 6, 6 and 3 characters cut what is typed or pasted.
TEST_F(BadInputTest, GeneratorTakesDefaultsAndCutsLongTexts) {
    const std::vector<RangeCase> cases = {
        {"letters for the lower bound: 100", "abc", "50", "15", true, true},
        {"letters for the lower bound: 100, in range", "abc", "500", "15", false, true},
        {"empty lower bound: 100", "", "99", "15", true, true},
        {"a leading blank converts", " 7", "50", "15", false, true},
        {"a lone minus for the upper bound: 1000", "999", "-", "15", false, true},
        {"a lone minus for the upper bound: 1000, below", "1001", "-", "15", true, true},
        {"typed hexadecimal cut to $FFFFF", "$FFFFFFFF", "500", "15", true, true},
        {"100,000 pasted ones cut to 111111", Repeat("1", 100000), "500", "15", true, true},
        {"100,000 pasted nines cut to 999999", "2000", Repeat("9", 100000), "15", false, true},
        {"how many 0: an empty list", "10", "500", "0", false, false},
        {"how many negative: an empty list", "10", "500", "-5", false, false},
        {"how many letters: 10", "10", "500", "abc", false, true},
        {"how many blanks: 10", "10", "500", "   ", false, true},
        {"100,000 pasted characters cut to 000", "10", "500", Repeat("0", 99999) + "5", false,
         false},
    };
    ASSERT_TRUE(Autostop(true).ok());
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Long texts are pasted, and those with a leading - (an option to xdotool type).
        const auto pasted = [](const std::string& text) {
            return text.size() > 100 || (!text.empty() && text[0] == '-');
        };
        ASSERT_TRUE(Enter(kMinIntervalField, c.minimum, pasted(c.minimum)).ok());
        ASSERT_TRUE(Enter(kMaxIntervalField, c.maximum, pasted(c.maximum)).ok());
        ASSERT_TRUE(Enter(kHowManyField, c.howMany, pasted(c.howMany)).ok());
        ASSERT_TRUE(ClickAt(kGenerateButton).ok());
        if (c.invalidRange) {
            ASSERT_TRUE(WaitForErrorBox()) << "\"Invalid range !\" expected";
            ASSERT_TRUE(CloseErrorBox().ok());
            continue;
        }
        // A box would show at once; a second is ample to see that none does.
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(ErrorBox(), XCB_NONE) << "no message for a valid range";
        // Random delays from an empty list: "No intervals !".
        const Outcome outcome = Start();
        ASSERT_NE(outcome, Outcome::NoAnswer) << "the window does not answer F2";
        EXPECT_EQ(outcome, c.linesAfter ? Outcome::Run : Outcome::ErrorBox);
    }
}

// --- the delay list ----------------------------------------------------------------------------

// Runs of clicks at interval 0 with a pause after every click, drawn from the pasted list.
class DelayListTest : public BadInputTest {
  protected:
    void SetUp() override {
        BadInputTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(TypeInto(kIntervalField, "0").ok());
        ASSERT_TRUE(Autostop(true).ok());  // enables "Autostop every"
        ASSERT_TRUE(TypeInto(kEveryField, "1").ok());
    }

    Result Clicks(int count) { return TypeInto(kClicksField, std::to_string(count)); }
};

// The first 100 lines hold 0 and the 99,900 after them 60000: only the first 100 are drawn
// from, so 20 clicks follow each other without a pause. F2 pressed right after the paste is
// answered; how long that took is printed, not judged.
TEST_F(DelayListTest, HundredThousandLinesPastedOnlyTheFirst100Count) {
    ASSERT_TRUE(Clicks(20).ok());
    ASSERT_NO_FATAL_FAILURE(Record());
    const std::string list = Repeat("0\n", 100) + Repeat("60000\n", 99900);
    ASSERT_TRUE(PasteList(list).ok());  // one click on the list: 2 events
    const auto pasted = Clock::now();
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience)) << "the window does not answer after the paste";
    std::printf(
        "[ measured ] 100,000 lines: the countdown showed %lld ms after Ctrl+V\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pasted).count()));
    ASSERT_TRUE(MovePointer(kParkX, kParkY).ok());  // before the countdown ends
    EXPECT_TRUE(recorder_->WaitFor(2 + 40, kPatience))
        << recorder_->Count() / 2 - 1 << " clicks: a pause from beyond line 100";
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ends";
}

// CR LF ends a line: "60000\r\n" is the pause 60000, so the run rests after its first click
// until it is stopped. A line that kept the CR would not be an integer and pause 100 ms.
TEST_F(DelayListTest, CrLfEndsALine) {
    ASSERT_TRUE(Clicks(3).ok());
    ASSERT_TRUE(PasteList(Repeat("60000\r\n", 3)).ok());
    ASSERT_NO_FATAL_FAILURE(Record());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(recorder_->WaitFor(2, kPatience)) << "the first click";
    // Ample for the two further clicks if the pauses were 100 ms.
    EXPECT_FALSE(recorder_->WaitFor(3, 3s)) << "the run did not pause after its first click";
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(recorder_->Count(), 2u);
}

// Blank lines, letters, a trailing blank or a tab beside the digits: every such line is a
// pause of 100 ms, none of 60000, so the run ends after all its clicks.
TEST_F(DelayListTest, BlankAndNonNumericLinesPause100ms) {
    ASSERT_TRUE(Clicks(10).ok());
    ASSERT_TRUE(PasteList("\r\n   \r\nabc\r\n60000x\r\n\t60000\r\n60000 \r\n\n60000\t\n").ok());
    ASSERT_NO_FATAL_FAILURE(Record());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    EXPECT_TRUE(recorder_->WaitFor(20, kPatience)) << recorder_->Count() / 2 << " clicks";
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ends";
    EXPECT_EQ(recorder_->Count(), 20u);
}

}  // namespace
}  // namespace e2e
