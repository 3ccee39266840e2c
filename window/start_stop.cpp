// The start and stop commands, from the buttons and from the system-wide hotkeys.

#include <QTimer>

#include "platform/platform.h"
#include "rtl/convert.h"
#include "run/delay_list.h"
#include "run/run_control.h"
#include "run/run_state.h"
#include "window/application.h"
#include "window/main_form.h"
#include "window/skin_message.h"

namespace {

std::int32_t ReadInteger(const QLineEdit* field) {
    return StrToInt(field->text().toStdString());
}

}  // namespace

// A refused start gives the hotkeys back their idle roles: F2 starts a run again at once,
// instead of staying dead until some later run has ended.
void TForm1::RestoreIdleHotKeys() {
    globalHotKey1->SetEnabled(false);
    globalHotKey2->SetEnabled(true);
}

void TForm1::Button1Click() {
    StartCommand(nullptr);
}

// reply, where a process sent the command, gets what became of it before anything waits for
// the user.
void TForm1::StartCommand(const platform::CommandReply* reply) {
    const auto answer = [reply](const char* refusal) {
        if (reply)
            (*reply)(refusal);
    };
    // One worker at a time. A start is ignored while the last worker has not yet run its
    // UnlockControls, also when it has already been asked to stop: until then it still reads
    // the run state, and its UnlockControls would clear MyThread, unlock the inputs and swap
    // the hotkeys under a new run.
    if (ClickRunActive()) {
        answer(ClickRunStopping() ? "not started: the last run is still ending"
                                  : "not started: a run is going on (tapwright --stop ends it)");
        return;
    }
    // Nor while the desktop is still asking the user about the last start.
    if (startPending_) {
        answer("not started: the desktop is still asking about the last start");
        return;
    }

    RandomPauses.clear();
    bool noIntervals = false;
    try {
        ClickCount = ReadInteger(click);
        ClickInterval = ReadInteger(edit1);
        AutostopEnabled = PCheck1->isChecked();
        globalHotKey1->SetEnabled(true);  // Escape stops the run, F2 is free meanwhile
        globalHotKey2->SetEnabled(false);
        // Read whatever the options: a wrong value refuses the start also where it is unused.
        // 0 is accepted here: the worker then never pauses (0 divides no click number).
        AutostopEvery = ReadInteger(edit2);
        FixedPause = ReadInteger(edit3);
        if (autostopBox->itemIndex() == 0) {
            CurrentPause = ReadInteger(edit3);
            UseRandomPauses = 0;
        } else {
            UseRandomPauses = 1;
            // The first 100 lines, each as it stands, 100 ms where it is not an integer.
            RandomPauses = PausesFromDelayList(memoIntervals->Text().toStdString());
            RandomPauseCount = static_cast<std::int32_t>(RandomPauses.size());
            noIntervals = RandomPauseCount < 1;
        }
    } catch (...) {
        RestoreIdleHotKeys();
        answer("not started: a number in the window is not valid (Invalid integer values !)");
        bsSkinMessage1->ShowError(QStringLiteral("Invalid integer values !"));
        return;
    }
    if (noIntervals) {
        RestoreIdleHotKeys();
        answer("not started: the list of random delays is empty (No intervals !)");
        bsSkinMessage1->ShowError(QStringLiteral("No intervals !"));
        return;
    }

    // Clicks must be possible before the countdown starts; a desktop that asks the user
    // whether this program may control the mouse asks now, and the window goes on meanwhile.
    // Its answer decides whether the worker is created.
    answer("");
    startPending_ = true;
    platform::PrepareInjectedInput([this](const platform::InjectedInputAnswer& given) {
        RunGuarded([&] { InjectedInputReady(given); });
    });
}

// A no that the user gave in the desktop's own dialog is no error: the status line says it.
void TForm1::InjectedInputReady(const platform::InjectedInputAnswer& answer) {
    startPending_ = false;
    if (answer.declined) {
        RestoreIdleHotKeys();
        Label9->setText(QString::fromStdString(answer.refusal));
        return;
    }
    if (!answer.refusal.empty()) {
        RestoreIdleHotKeys();
        bsSkinMessage1->ShowError(QString::fromStdString(answer.refusal));
        return;
    }
    // A refused thread is not caught here: the program's default error handling shows it.
    try {
        StartClickRun();
    } catch (...) {
        RestoreIdleHotKeys();
        throw;
    }
}

// A start the desktop is still asking about is withdrawn: its question closes, no countdown
// follows, and the hotkeys are back in their idle roles.
bool TForm1::CancelPendingStart() {
    if (!startPending_)
        return false;
    startPending_ = false;
    platform::CancelInjectedInputPreparation();
    RestoreIdleHotKeys();
    return true;
}

// The first run's countdown replaces the text. Where the desktop lacks nothing but F2 is
// another's (another program's grab, a binding of the user's), the text says how to start and
// stop all the same.
void TForm1::ShowDesktopLimitations() {
    if (const std::string limits = platform::DesktopLimitations(); !limits.empty())
        Label9->setText(QString::fromStdString(limits));
    else if (!globalHotKey2->Registered())
        Label9->setText(NoKeysText());
}

void TForm1::ShowDesktopNotice(const QString& text) {
    Label9->setText(text);
}

// Told also when the session ends while no run uses it: the next start makes a new one.
void TForm1::InjectedInputLost(const QString& text) {
    if (!ClickRunActive())
        return;
    Button2Click();
    bsSkinMessage1->ShowError(text);
}

void TForm1::Button2Click() {
    StopCommand(nullptr);
}

void TForm1::StopCommand(const platform::CommandReply* reply) {
    const auto answer = [reply](const char* refusal) {
        if (reply)
            (*reply)(refusal);
    };
    if (CancelPendingStart()) {
        answer("");
        return;
    }
    if (!ClickRunActive()) {
        answer("nothing to stop: no run is going on");
        return;
    }
    if (ClickRunStopping()) {
        answer("nothing to stop: the run is ending already");
        return;
    }
    StopClickRun();
    answer("");
}

// The beep sounds on every press, also when the command then does nothing.
void TForm1::globalHotKey1HotKey(TGlobalHotKey*) {
    platform::MessageBeep(0x40);
    Button2Click();
}

void TForm1::globalHotKey2HotKey(TGlobalHotKey*) {
    platform::MessageBeep(0x40);
    Button1Click();
}

// A command of another process (tapwright --start and --stop, the desktop entry's actions,
// a key the user bound to them): the command of its key, whatever keys the program holds.
void TForm1::CommandArrived(platform::OfferedCommand command, const platform::CommandReply& reply) {
    platform::MessageBeep(0x40);
    if (command == platform::OfferedCommand::Start)
        StartCommand(&reply);
    else
        StopCommand(&reply);
}

// The key of the window's state is tried again: a program that ended may have held it. The
// bus may tell of its end before the desktop has let go of its keys: a few more tries follow.
void TForm1::CommandsTaken() {
    takeKeysTries_ = 10;
    TakeKeys();
}

void TForm1::TakeKeys() {
    TGlobalHotKey* key =
        ClickRunActive() || startPending_ ? globalHotKey1.get() : globalHotKey2.get();
    if (!key->Registered())
        key->SetEnabled(true);
    if (key->Registered()) {
        takeKeysTries_ = 0;
        if (Label9->text() == NoKeysText())
            Label9->setText(QStringLiteral("    "));
    } else if (--takeKeysTries_ > 0) {
        QTimer::singleShot(200, this, [this] { RunGuarded([this] { TakeKeys(); }); });
    }
}

QString TForm1::NoKeysText() {
    return QStringLiteral(R"(F2 is taken: use "GO !" and "STOP", or tapwright --start and --stop)");
}
