// The start and stop commands with the run display and the locking of inputs, on the
// recording platform: the reads and their checks, the error box, the hotkey switch, one
// worker at a time, the progress in status line, caption and task-bar title, the button
// chosen when the countdown ends, and the stops.

#include <QtTest>
#include <algorithm>
#include <new>

#include "app/event_pump.h"
#include "platform/fake/fake_platform.h"
#include "rtl/thread_testing.h"
#include "run/run_control.h"
#include "run/run_state.h"
#include "tests/window/run_helpers.h"
#include "window/application.h"
#include "window/main_form.h"

namespace fake = platform::fake;
using runtest::BoxCatcher;
using runtest::PumpUntil;
using runtest::ShownLog;

namespace {

const QString kTitle = QStringLiteral("Tapwright v2.2 by Norvane");

std::vector<platform::DWORD> MouseFlags() {
    std::vector<platform::DWORD> flags;
    for (const fake::Call& c : fake::CallsOf(fake::CallKind::MouseEvent))
        flags.push_back(c.flags);
    return flags;
}

// count clicks of a button: press, release, press, release ...
std::vector<platform::DWORD> Clicks(int count, platform::DWORD down, platform::DWORD up) {
    std::vector<platform::DWORD> flags;
    for (int i = 0; i < count; ++i) {
        flags.push_back(down);
        flags.push_back(up);
    }
    return flags;
}

bool Idle() {
    return !ClickRunActive();
}

}  // namespace

class StartStopTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { SetApplicationTitle(kTitle); }

    void init() {
        fake::Reset();
        Form1 = new TForm1;
        pump_ = new TEventPump;
    }

    void cleanup() {
        QVERIFY(PumpUntil(Idle));  // no worker may outlive a test
        delete pump_;
        delete Form1;
    }

    void defaultRunClicks100TimesAndShowsItsProgress() {
        ShownLog log;
        Form1->Button1->click();
        QVERIFY(fake::IsRegistered(0, 27));  // Escape from the start on, F2 not
        QVERIFY(!fake::IsRegistered(0, 113));
        QVERIFY(PumpUntil(Idle));

        QStringList expected{"3", "2", "1", "0"};
        for (int i = 1; i <= 100; ++i)
            expected << QStringLiteral("%1 [100]").arg(i);
        expected << kTitle;
        QCOMPARE(log.Titles(), expected);
        // ShowStatus: status line, then task-bar title, then caption.
        for (std::size_t i = 0; i + 1 < log.All().size(); ++i) {
            QCOMPARE(log.All()[i].label9, log.All()[i].title);
            QVERIFY(log.All()[i].caption != log.All()[i].title);
        }
        QCOMPARE(Form1->Caption(), kTitle);
        QCOMPARE(Form1->windowTitle(), kTitle);
        QCOMPARE(Form1->Label9->text(), QStringLiteral("100 [100]"));  // kept after the run

        QCOMPARE(MouseFlags(),
                 Clicks(100, platform::MOUSEEVENTF_LEFTDOWN, platform::MOUSEEVENTF_LEFTUP));
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
        QCOMPARE(MyThread, nullptr);
    }

    // A refused start: one message, no worker, the hotkeys as before the start, and the
    // fields read before the failing one keep their new values.
    void refusedStart_data() {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("every");
        QTest::addColumn<QString>("pause");
        QTest::addColumn<bool>("randomDelays");
        QTest::addColumn<QString>("delays");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("clickCount");   // -1: not read
        QTest::addColumn<QString>("refusal");  // of the desktop, to inject clicks
        const QString invalid = QStringLiteral("Invalid integer values !");
        QTest::newRow("letters in Number of clicks") << "abc"
                                                     << "100"
                                                     << "1"
                                                     << "100" << false << "" << invalid << -1 << "";
        QTest::newRow("empty Click interval") << "7"
                                              << ""
                                              << "1"
                                              << "100" << false << "" << invalid << 7 << "";
        QTest::newRow("trailing blank") << "8"
                                        << "50 "
                                        << "1"
                                        << "100" << false << "" << invalid << 8 << "";
        QTest::newRow("Autostop every while off") << "9"
                                                  << "5"
                                                  << "x"
                                                  << "100" << false << "" << invalid << 9 << "";
        QTest::newRow("fixed pause while random") << "6"
                                                  << "5"
                                                  << "1"
                                                  << "1.5" << true << "5" << invalid << 6 << "";
        QTest::newRow("out of range") << "2147483648"
                                      << "5"
                                      << "1"
                                      << "100" << false << "" << invalid << -1 << "";
        QTest::newRow("empty delay list") << "5"
                                          << "5"
                                          << "1"
                                          << "100" << true << ""
                                          << "No intervals !" << 5 << "";
        const QString refused = QStringLiteral("Tapwright cannot click on this desktop: no.");
        QTest::newRow("the desktop allows no clicks")
            << "5"
            << "5"
            << "1"
            << "100" << false << "" << refused << 5 << refused;
    }

    void refusedStart() {
        QFETCH(QString, clicks);
        QFETCH(QString, interval);
        QFETCH(QString, every);
        QFETCH(QString, pause);
        QFETCH(bool, randomDelays);
        QFETCH(QString, delays);
        QFETCH(QString, message);
        QFETCH(int, clickCount);
        QFETCH(QString, refusal);
        fake::RefuseInjectedInput(refusal.toStdString());
        ClickCount = -1;
        Form1->click->setText(clicks);
        Form1->edit1->setText(interval);
        Form1->edit2->setText(every);
        Form1->edit3->setText(pause);
        Form1->autostopBox->setItemIndex(randomDelays ? 1 : 0);
        Form1->memoIntervals->SetText(delays);
        {
            BoxCatcher boxes;
            Form1->Button1->click();
            QCOMPARE(boxes.Messages(), QStringList{message});
        }
        QCOMPARE(MyThread, nullptr);
        QCOMPARE(ClickCount, clickCount);
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
        QVERIFY(PumpUntil([] { return true; }));
        QVERIFY(MouseFlags().empty());
        QCOMPARE(Form1->Caption(), kTitle);
    }

    // What the desktop lacks shows in the status line until a run shows its countdown.
    void desktopLimitationsShowInTheStatusLine() {
        const QString before = Form1->Label9->text();
        Form1->ShowDesktopLimitations();
        QCOMPARE(Form1->Label9->text(), before);  // nothing lacking, nothing said

        const QString lacking = QStringLiteral("F2 and Escape unavailable here");
        fake::SetDesktopLimitations(lacking.toStdString());
        Form1->ShowDesktopLimitations();
        QCOMPARE(Form1->Label9->text(), lacking);
        Form1->Button1->click();
        QVERIFY(PumpUntil([] { return Form1->Label9->text() == QStringLiteral("3"); }));
        Form1->Button2->click();
        QVERIFY(PumpUntil(Idle));
    }

    void randomPauses_data() {
        QTest::addColumn<QString>("delays");
        QTest::addColumn<std::vector<std::int32_t>>("pauses");
        QStringList many;
        std::vector<std::int32_t> first100;
        for (int i = 1; i <= 150; ++i) {
            many << QString::number(i);
            if (i <= 100)
                first100.push_back(i);
        }
        QTest::newRow("150 lines: the first 100") << many.join('\n') << first100;
        QTest::newRow("not integers count as 100")
            << "5\nx\n7 \n\t8\n\n$10\n"
            << std::vector<std::int32_t>{5, 100, 100, 100, 100, 16};
        // Not read as a plain space: only the space may lead a number.
        QTest::newRow("a no-break space before a number counts as 100")
            << QString(QChar(0x00A0)) + "250\n250" << std::vector<std::int32_t>{100, 250};
    }

    void randomPauses() {
        QFETCH(QString, delays);
        QFETCH(std::vector<std::int32_t>, pauses);
        Form1->click->setText("0");  // the run ends right after its countdown
        Form1->autostopBox->setItemIndex(1);
        Form1->memoIntervals->SetText(delays);
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(UseRandomPauses, 1);
        QCOMPARE(RandomPauseCount, std::int32_t(pauses.size()));
        QCOMPARE(RandomPauses, pauses);
    }

    void fixedPause() {
        Form1->click->setText("0");
        Form1->edit3->setText("250");
        RandomPauses.assign(3, 1);
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(UseRandomPauses, 0);
        QCOMPARE(CurrentPause, 250);
        QCOMPARE(FixedPause, 250);
        QVERIFY(RandomPauses.empty());  // emptied at every start
    }

    // One worker at a time: a start is ignored while a worker has not run its
    // UnlockControls, also after it was asked to stop.
    void startWhileARunIsActiveIsIgnored_data() {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("during the countdown") << false;
        QTest::newRow("after a stop not yet noticed") << true;
    }

    void startWhileARunIsActiveIsIgnored() {
        QFETCH(bool, stopFirst);
        ShownLog log;
        Form1->click->setText("3");
        Form1->edit1->setText("0");
        Form1->Button1->click();  // the worker waits for its first step: nothing is pumped
        if (stopFirst)
            Form1->Button2->click();
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QStringList titles = log.Titles();
        if (stopFirst) {
            // The worker may have shown its "3" before it noticed the stop.
            titles.removeAll("3");
            QCOMPARE(titles, QStringList({"Stopped", kTitle}));
            QVERIFY(MouseFlags().empty());
        } else {
            QCOMPARE(titles, QStringList({"3", "2", "1", "0", "1 [3]", "2 [3]", "3 [3]", kTitle}));
            QCOMPARE(MouseFlags().size(), std::size_t(6));
        }
    }

    // The stop command at a status: during the countdown, in its last second, and at a click.
    void stop_data() {
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("clicks");
        QTest::newRow("countdown") << "2"
                                   << "Stopped" << 0;
        QTest::newRow("last countdown second") << "0"
                                               << "Stopped at 1" << 0;
        QTest::newRow("clicking") << "5 [100]"
                                  << "Stopped at 5" << 4;
    }

    void stop() {
        QFETCH(QString, stopAt);
        QFETCH(QString, status);
        QFETCH(int, clicks);
        Form1->edit1->setText("0");
        ShownLog log([stopAt](const QString& title) {
            if (title == stopAt)
                Form1->Button2Click();
        });
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        const QStringList titles = log.Titles();
        QCOMPARE(titles.mid(titles.size() - 2), QStringList({status, kTitle}));
        QCOMPARE(Form1->Label9->text(), status);
        QCOMPARE(Form1->Caption(), kTitle);
        QCOMPARE(MouseFlags().size(), std::size_t(2 * clicks));
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
        QVERIFY(Form1->Button1->isEnabled());
    }

    // The desktop stops taking the clicks during a run: the run stops as by "STOP", and the
    // error box says why.
    void lostInjectionStopsTheRunWithAMessage() {
        Form1->edit1->setText("0");
        BoxCatcher boxes;
        ShownLog log([](const QString& title) {
            if (title == QStringLiteral("5 [100]"))
                QVERIFY(fake::LoseInjectedInput("the desktop went away"));
        });
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(boxes.Messages(), QStringList{"the desktop went away"});
        QCOMPARE(Form1->Label9->text(), QStringLiteral("Stopped at 5"));
        QCOMPARE(MouseFlags().size(), std::size_t(2 * 4));
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
    }

    // The session ends while no run uses it: nothing shows, and the next start asks again.
    void lostInjectionWhileIdleShowsNothing() {
        BoxCatcher boxes;
        QVERIFY(fake::LoseInjectedInput("the desktop went away"));
        QVERIFY(PumpUntil([] { return true; }));
        QVERIFY(boxes.Messages().isEmpty());
        QVERIFY(fake::IsRegistered(0, 113));
    }

    // While the desktop asks whether the program may click, the window goes on: "GO !" and
    // F2 start nothing more, and STOP, Escape or closing the window withdraw the start
    // (no countdown, the hotkeys idle again). The desktop's answer alone decides whether the
    // worker is created. The user's no in the desktop's dialog is no error: the status line
    // says it, and no box shows.
    void startTheDesktopAsksAbout_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");  // what the status line says (empty: unchanged)
        QTest::newRow("allowed") << "allow" << true << ""
                                 << "";
        QTest::newRow("refused") << "refuse" << false << "not allowed"
                                 << "";
        QTest::newRow("declined") << "decline" << false << ""
                                  << "Not started: not allowed";
        QTest::newRow("STOP") << "stop" << false << ""
                              << "";
        QTest::newRow("Escape") << "escape" << false << ""
                                << "";
        QTest::newRow("window closed") << "close" << false << ""
                                       << "";
    }

    void startTheDesktopAsksAbout() {
        QFETCH(QString, end);
        QFETCH(bool, runs);
        QFETCH(QString, message);
        QFETCH(QString, status);
        fake::HoldInjectedInputAnswers(true);
        Form1->click->setText("3");
        Form1->edit1->setText("0");
        Form1->show();
        BoxCatcher boxes;
        ShownLog log;
        QVERIFY(fake::PressHotKey(0, 113));
        QVERIFY(fake::InjectedInputPending());
        // The reads and the hotkey switch came first, as for any start.
        QCOMPARE(ClickCount, 3);
        QVERIFY(fake::IsRegistered(0, 27));
        QVERIFY(!fake::IsRegistered(0, 113));
        Form1->click->setText("7");
        Form1->Button1->click();  // starts nothing more
        QCOMPARE(ClickCount, 3);
        QVERIFY(PumpUntil([] { return true; }));
        QCOMPARE(MyThread, nullptr);
        QVERIFY(log.Titles().isEmpty());
        const QString statusBefore = Form1->Label9->text();

        if (end == "allow" || end == "refuse" || end == "decline") {
            if (end == "refuse")
                fake::RefuseInjectedInput(message.toStdString());
            if (end == "decline")
                fake::RefuseInjectedInput(status.toStdString(), true);
            QVERIFY(fake::AnswerInjectedInput());
        } else if (end == "stop") {
            Form1->Button2->click();
        } else if (end == "escape") {
            QVERIFY(fake::PressHotKey(0, 27));
        } else {
            Form1->close();
        }
        QVERIFY(PumpUntil(Idle));
        QVERIFY(PumpUntil([&] { return !runs || log.Titles().contains(kTitle); }));
        QCOMPARE(fake::CancelledPreparations(),
                 runs || end == "refuse" || end == "decline" ? 0 : 1);
        QVERIFY(!fake::InjectedInputPending());
        QCOMPARE(MouseFlags().size(), std::size_t(runs ? 2 * 3 : 0));
        QCOMPARE(log.Titles().isEmpty(), !runs);  // no countdown without the desktop's yes
        QCOMPARE(boxes.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!runs)
            QCOMPARE(Form1->Label9->text(), status.isEmpty() ? statusBefore : status);
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
    }

    // The hotkeys beep first on every press, then run the command.
    void hotkeysBeepThenRunTheCommands() {
        Form1->click->setText("1000");
        Form1->edit1->setText("0");
        bool stopped = false;
        ShownLog log([&](const QString& title) {
            if (title == "3 [1000]" && !stopped) {
                stopped = true;
                QVERIFY(!fake::PressHotKey(0, 113));  // F2 is not reserved during a run
                QVERIFY(fake::PressHotKey(0, 27));
                QVERIFY(fake::PressHotKey(0, 27));  // twice: two beeps, one stop
            }
        });
        QVERIFY(fake::PressHotKey(0, 113));
        QVERIFY(MyThread != nullptr);
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(Form1->Label9->text(), QStringLiteral("Stopped at 3"));
        QVERIFY(!fake::PressHotKey(0, 27));  // Escape is free again

        // Beep, then the start's hotkey switch; beep, beep for Escape; each 0x40.
        std::vector<fake::CallKind> kinds;
        for (const fake::Call& c : fake::Calls()) {
            if (c.kind == fake::CallKind::MessageBeep) {
                QCOMPARE(c.beepType, 0x40u);
                kinds.push_back(c.kind);
            } else if (c.kind == fake::CallKind::RegisterHotKey && c.vk == 27) {
                kinds.push_back(c.kind);
            }
        }
        QCOMPARE(kinds, std::vector<fake::CallKind>(
                            {fake::CallKind::MessageBeep, fake::CallKind::RegisterHotKey,
                             fake::CallKind::MessageBeep, fake::CallKind::MessageBeep}));
    }

    // LockControls disables the seven inputs; UnlockControls enables them again, with
    // "Autostop every" following the check box and the hidden fixed-pause field enabled.
    void lockAndUnlock_data() {
        QTest::addColumn<bool>("autostop");
        QTest::newRow("autostop off") << false;
        QTest::newRow("autostop on") << true;
    }

    void lockAndUnlock() {
        QFETCH(bool, autostop);
        Form1->PCheck1->setChecked(autostop);
        Form1->edit2->setEnabled(autostop);
        Form1->click->setText("2");
        QList<QWidget*> inputs{Form1->click,   Form1->edit1,       Form1->edit2,  Form1->edit3,
                               Form1->Button1, Form1->RadioGroup1, Form1->PCheck1};
        QList<QWidget*> kept{Form1->Button2, Form1->autostopBox, Form1->RandomIntervalsBox,
                             Form1->Label9};
        bool checked = false;
        ShownLog log([&](const QString& title) {
            if (title == "0") {  // countdown: nothing locked yet
                QVERIFY(Form1->click->isEnabled());
            } else if (title == "1 [2]") {
                checked = true;
                for (QWidget* w : inputs)
                    QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
                for (QWidget* w : kept)
                    QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
            }
        });
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QVERIFY(checked);
        for (QWidget* w : inputs) {
            if (w != Form1->edit2)
                QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        }
        QCOMPARE(Form1->edit2->isEnabled(), autostop);
        QVERIFY(Form1->edit3->isHidden());
    }

    // A part of UnlockControls that fails (here the task-bar title, as a failed allocation
    // while setting it would) leaves the rest done: the inputs and F2 are back, the run has
    // ended, and the next start runs.
    void unlockingGoesOnPastAFailedPart() {
        Form1->click->setText("1");
        bool failing = true;
        const QMetaObject::Connection failure =
            connect(Form1, &QWidget::windowTitleChanged, [&failing](const QString& title) {
                if (failing && title == kTitle) {
                    failing = false;
                    throw std::bad_alloc();
                }
            });
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        disconnect(failure);
        QVERIFY(!failing);
        const QList<QWidget*> inputs{Form1->click, Form1->edit1, Form1->Button1, Form1->RadioGroup1,
                                     Form1->PCheck1};
        for (QWidget* w : inputs)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));

        Form1->Button1->click();
        QVERIFY(ClickRunActive());
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(MouseFlags(),
                 Clicks(2, platform::MOUSEEVENTF_LEFTDOWN, platform::MOUSEEVENTF_LEFTUP));
        QCOMPARE(Form1->windowTitle(), kTitle);
    }

    // The button is read when the countdown ends.
    void buttonChoice_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("changedTo");  // during the countdown; -2: unchanged
        QTest::addColumn<platform::DWORD>("down");
        QTest::addColumn<platform::DWORD>("up");
        QTest::newRow("left") << 0 << -2 << platform::MOUSEEVENTF_LEFTDOWN
                              << platform::MOUSEEVENTF_LEFTUP;
        QTest::newRow("middle") << 1 << -2 << platform::MOUSEEVENTF_MIDDLEDOWN
                                << platform::MOUSEEVENTF_MIDDLEUP;
        QTest::newRow("right") << 2 << -2 << platform::MOUSEEVENTF_RIGHTDOWN
                               << platform::MOUSEEVENTF_RIGHTUP;
        QTest::newRow("left, then right in the countdown")
            << 0 << 2 << platform::MOUSEEVENTF_RIGHTDOWN << platform::MOUSEEVENTF_RIGHTUP;
        // No choice: the flags of the last run stay (middle, set below).
        QTest::newRow("none") << -1 << -2 << platform::MOUSEEVENTF_MIDDLEDOWN
                              << platform::MOUSEEVENTF_MIDDLEUP;
    }

    void buttonChoice() {
        QFETCH(int, chosen);
        QFETCH(int, changedTo);
        QFETCH(platform::DWORD, down);
        QFETCH(platform::DWORD, up);
        ButtonDownEvent = platform::MOUSEEVENTF_MIDDLEDOWN;
        ButtonUpEvent = platform::MOUSEEVENTF_MIDDLEUP;
        Form1->RadioGroup1->setItemIndex(chosen);
        Form1->click->setText("2");
        ShownLog log([changedTo](const QString& title) {
            if (title == "2" && changedTo != -2)
                Form1->RadioGroup1->setItemIndex(changedTo);
        });
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(MouseFlags(), Clicks(2, down, up));
    }

    // The system's refusal is shown by the default error handling; the window stays usable.
    void threadCreationFailure_data() {
        QTest::addColumn<bool>("byHotkey");
        QTest::newRow("GO !") << false;
        QTest::newRow("F2") << true;
    }

    void threadCreationFailure() {
        QFETCH(bool, byHotkey);
        {
            BoxCatcher boxes;
            FailNextThreadStartForTesting(std::errc::resource_unavailable_try_again);
            if (byHotkey)
                QVERIFY(fake::PressHotKey(0, 113));
            else
                Form1->Button1->click();
            QCOMPARE(boxes.Messages(),
                     QStringList{QStringLiteral("Thread creation error: ") +
                                 QString::fromStdString(
                                     std::make_error_code(std::errc::resource_unavailable_try_again)
                                         .message())});
        }
        QCOMPARE(MyThread, nullptr);
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
        Form1->click->setText("1");
        Form1->Button1->click();  // the next start works
        QVERIFY(MyThread != nullptr);
        QVERIFY(PumpUntil(Idle));
        QCOMPARE(MouseFlags().size(), std::size_t(2));
    }

    // Autostop every 0 is accepted: the run goes through and never pauses.
    void autostopEveryZero() {
        Form1->PCheck1->setChecked(true);
        Form1->edit2->setEnabled(true);
        Form1->edit2->setText("0");
        Form1->edit3->setText("500");
        Form1->click->setText("3");
        Form1->edit1->setText("0");
        BoxCatcher boxes;
        Form1->Button1->click();
        QVERIFY(PumpUntil(Idle));
        QVERIFY(boxes.Messages().isEmpty());
        QCOMPARE(AutostopEvery, 0);
        QCOMPARE(MouseFlags().size(), std::size_t(6));
        for (const fake::Call& c : fake::CallsOf(fake::CallKind::Sleep))
            QCOMPARE(c.ms, 1000u);  // the countdown only: no pause
    }

    // The commands of other processes do what the buttons do, also while another program
    // holds F2 and Escape, and say why where they do nothing; the status line tells how to
    // start and stop without the keys.
    void commandsActWithoutTheKeysAndSayWhyNot() {
        delete Form1;
        fake::HoldByOtherProgram(0, 113);
        fake::HoldByOtherProgram(0, 27);
        Form1 = new TForm1;
        Form1->ShowDesktopLimitations();
        QVERIFY(!fake::IsRegistered(0, 113));
        QVERIFY(Form1->Label9->text().contains(QStringLiteral("tapwright --start")));

        using Command = platform::OfferedCommand;
        QCOMPARE(fake::SendCommand(Command::Stop),
                 std::optional<std::string>("nothing to stop: no run is going on"));
        Form1->click->setText("1000");
        QCOMPARE(fake::SendCommand(Command::Start), std::optional<std::string>(""));
        QVERIFY(ClickRunActive());
        const std::optional<std::string> again = fake::SendCommand(Command::Start);
        QVERIFY(again && again->find("not started: a run is going on") == 0);
        QCOMPARE(fake::SendCommand(Command::Stop), std::optional<std::string>(""));
        QCOMPARE(fake::SendCommand(Command::Stop),
                 std::optional<std::string>("nothing to stop: the run is ending already"));
        QVERIFY(PumpUntil(Idle));
        QVERIFY(MouseFlags().size() < 2000);

        // A start the window refuses is answered before its error box.
        Form1->click->setText("abc");
        BoxCatcher boxes;
        const std::optional<std::string> refused = fake::SendCommand(Command::Start);
        QVERIFY(refused && refused->find("Invalid integer values !") != std::string::npos);
        QVERIFY(PumpUntil([&] { return boxes.Messages().size() == 1; }));
        QVERIFY(!ClickRunActive());
    }

    // Once this program has the commands (the one that held F2 has ended), it takes F2, and
    // the status line no longer says it lacks it.
    void commandsTakenTakeTheFreedKey() {
        delete Form1;
        fake::HoldByOtherProgram(0, 113);
        Form1 = new TForm1;
        Form1->ShowDesktopLimitations();
        QVERIFY(!fake::IsRegistered(0, 113));
        fake::HoldByOtherProgram(0, 113, false);
        QVERIFY(fake::TakeCommands());
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
        QCOMPARE(Form1->Label9->text(), QStringLiteral("    "));
    }

  private:
    TEventPump* pump_ = nullptr;
};

QTEST_MAIN(StartStopTest)
#include "start_stop_test.moc"
