#pragma once
// A program test that watches a run: a click target where the pointer parks beside the
// window, a recorder of every button event the server handles, and the window's titles.

#include <memory>
#include <string>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/e2e/x_window.h"
#include "tests/support/button_recorder.h"
#include "tests/support/click_target.h"

namespace e2e {

class WatchedProgramTest : public ProgramTest {
  protected:
    void TearDown() override {
        titles_.reset();
        recorder_.reset();
        target_.reset();
        ProgramTest::TearDown();
    }

    Result Park() { return MovePointer(places::kParkX, places::kParkY); }

    // Parks the pointer and starts watching; call once the program's window is there.
    void Watch() {
        ASSERT_TRUE(Park().ok());
        std::string error;
        target_ = x11test::ClickTarget::Create(X(), error);
        ASSERT_TRUE(target_) << error;
        recorder_ = x11test::ButtonRecorder::Start(error);
        ASSERT_TRUE(recorder_) << error;
        titles_ = TitleRecorder::Start(Window(), error);
        ASSERT_TRUE(titles_) << error;
    }

    std::unique_ptr<x11test::ClickTarget> target_;
    std::unique_ptr<x11test::ButtonRecorder> recorder_;
    std::unique_ptr<TitleRecorder> titles_;
};

}  // namespace e2e
