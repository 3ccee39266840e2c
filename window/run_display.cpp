#include "window/run_display.h"

#include <exception>

#include "platform/platform.h"
#include "run/run_control.h"
#include "run/run_state.h"
#include "window/application.h"
#include "window/main_form.h"

// Runs before every click, up to thousands of times a second: it only sets the three texts,
// which reach the screen and the task bar at their own pace. Once the run has been asked to
// stop, its last texts (the last progress, "Stopped at ") reach the task bar at once and in
// order.
void ShowStatus() {
    const QString text = QString::fromStdString(StatusText);
    Form1->Label9->setText(text);
    if (ClickRunStopping())
        SetApplicationTitleAtOnce(text);
    else
        SetApplicationTitle(text);
    Form1->SetCaption(text);
}

void LockControls() {
    Form1->click->setEnabled(false);
    Form1->edit1->setEnabled(false);
    Form1->edit2->setEnabled(false);
    Form1->edit3->setEnabled(false);
    Form1->Button1->setEnabled(false);
    Form1->RadioGroup1->setEnabled(false);
    Form1->PCheck1->setEnabled(false);

    // The button is the one chosen when the countdown ends.
    switch (Form1->RadioGroup1->itemIndex()) {
        case 0:
            ButtonDownEvent = platform::MOUSEEVENTF_LEFTDOWN;
            ButtonUpEvent = platform::MOUSEEVENTF_LEFTUP;
            break;
        case 1:
            ButtonDownEvent = platform::MOUSEEVENTF_MIDDLEDOWN;
            ButtonUpEvent = platform::MOUSEEVENTF_MIDDLEUP;
            break;
        case 2:
            ButtonDownEvent = platform::MOUSEEVENTF_RIGHTDOWN;
            ButtonUpEvent = platform::MOUSEEVENTF_RIGHTUP;
            break;
        default:  // no choice: the flags stay as they were
            break;
    }
}

// Each part is tried even when one before it failed (a failed allocation while setting a
// text, say): whatever fails, the inputs come back and F2 starts a run again. The first
// failure is raised afterwards, to the worker that asked for the step. MyThread is the run
// layer's to clear, right after this step (see run/window_steps.h).
void UnlockControls() {
    std::exception_ptr failure;
    const auto attempt = [&failure](const auto& part) {
        try {
            part();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    attempt([] { Form1->SetCaption(ProgramTitle()); });
    attempt([] { SetApplicationTitleAtOnce(ProgramTitle()); });

    attempt([] {
        Form1->click->setEnabled(true);
        Form1->edit1->setEnabled(true);
        Form1->Button1->setEnabled(true);
        Form1->RadioGroup1->setEnabled(true);
        Form1->edit3->setEnabled(true);  // also while hidden: its visibility is the autostop's
        Form1->edit2->setEnabled(Form1->PCheck1->isChecked());
        Form1->PCheck1->setEnabled(true);
    });

    attempt([] { Form1->globalHotKey1->SetEnabled(false); });
    attempt([] { Form1->globalHotKey2->SetEnabled(true); });

    if (failure)
        std::rethrow_exception(failure);
}
