#pragma once
// Where the end-to-end tests find the program's controls: centres in window coordinates (the
// caption bar included), from the form's places.

#include "tests/e2e/program_fixture.h"

namespace e2e::places {

constexpr Point kClicksField = InClient(148, 23);
constexpr Point kIntervalField = InClient(148, 47);
constexpr Point kAutostopCheck = InClient(14, 70);
constexpr Point kEveryField = InClient(148, 71);
constexpr Point kFixedPauseField = InClient(94, 117);
constexpr Point kRandomDelaysItem = InClient(51, 152);
constexpr Point kDelayList = InClient(236, 140);
constexpr Point kGenerateButton = InClient(359, 114);
constexpr Point kMinIntervalField = InClient(352, 141);
constexpr Point kMaxIntervalField = InClient(404, 141);
constexpr Point kHowManyField = InClient(378, 163);
constexpr Point kGoButton = InClient(181, 210);
constexpr Point kStopButton = InClient(261, 210);
constexpr Point kBlankClientArea = InClient(300, 150);
constexpr Point kCloseButton = {426, 15};  // of the caption bar
// "Left button", "Middle button", "Right button".
constexpr Point ButtonItem(int item) {
    return InClient(330, 34 + 17 * item);
}

// Where the pointer waits while the program clicks: beside the window, on a click target.
constexpr int kParkX = 1100;
constexpr int kParkY = 850;

}  // namespace e2e::places
