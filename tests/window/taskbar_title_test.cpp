// The task-bar title where setting it is costly: the latest text reaches the window system once
// per frame, and the last texts of a run always reach it, in order, with nothing set before
// them overwriting them afterwards.

#include <QtTest>

#include "app/event_pump.h"
#include "platform/fake/fake_platform.h"
#include "run/run_control.h"
#include "tests/window/run_helpers.h"
#include "window/application.h"
#include "window/main_form.h"
#include "window/taskbar_title.h"

namespace fake = platform::fake;
using runtest::PumpUntil;
using runtest::ShownLog;

namespace {

const QString kTitle = QStringLiteral("Tapwright v2.2 by Norvane");

// Serves the loop for a few frames: whatever waited for its frame has been passed on after it.
void ServeFrames() {
    QTest::qWait(5 * TaskbarTitle::kFrameMs);
}

// Where a title of a run stands in the order the run sets them: the countdown, the progress
// click by click, a stop at a click after that click's progress, the program title last; -1
// for a text that is none of these.
double Rank(const QString& title, const QString& count) {
    bool number = false;
    if (const int digit = title.toInt(&number); number && digit >= 0 && digit <= 3)
        return 3 - digit;
    const QString suffix = QStringLiteral(" [") + count + u']';
    if (title.endsWith(suffix)) {
        const int click = title.chopped(suffix.size()).toInt(&number);
        return number && click >= 1 ? 3 + click : -1;
    }
    if (title.startsWith(QStringLiteral("Stopped at "))) {
        const int click = title.mid(11).toInt(&number);
        return number && click >= 1 ? 3.5 + click : -1;
    }
    return title == kTitle ? 1e12 : -1;
}

}  // namespace

class TaskbarTitleTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        if (Form1) {
            QVERIFY(PumpUntil([] { return !ClickRunActive(); }));  // no worker outlives a test
            delete pump_;
            pump_ = nullptr;
            delete Form1;
        }
        SetTitlePacing(TitlePacing::EachChange);
    }

    // Steps "set:TEXT" (paced) and "now:TEXT" (at once), what the window system was given
    // while they ran (before the loop ran again), and what it was given in all.
    void passedOn_data() {
        QTest::addColumn<bool>("paced");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("during");
        QTest::addColumn<QStringList>("all");
        QTest::newRow("a burst: its latest text, after the steps")
            << true << QStringList{"set:1 [9]", "set:2 [9]", "set:3 [9]"} << QStringList{}
            << QStringList{"3 [9]"};
        QTest::newRow("the end of a run: the waiting text first, then the last ones")
            << true << QStringList{"set:1 [9]", "set:2 [9]", "now:Stopped at 2", "now:" + kTitle}
            << QStringList{"2 [9]", "Stopped at 2", kTitle}
            << QStringList{"2 [9]", "Stopped at 2", kTitle};
        QTest::newRow("at once with nothing waiting")
            << true << QStringList{"now:" + kTitle} << QStringList{kTitle} << QStringList{kTitle};
        QTest::newRow("cheap titles: each as it is set")
            << false << QStringList{"set:1 [9]", "set:2 [9]", "now:" + kTitle}
            << QStringList{"1 [9]", "2 [9]", kTitle} << QStringList{"1 [9]", "2 [9]", kTitle};
    }

    void passedOn() {
        QFETCH(bool, paced);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, during);
        QFETCH(QStringList, all);
        QWidget window;
        auto* title = new TaskbarTitle(&window);
        QStringList given;
        connect(&window, &QWidget::windowTitleChanged,
                [&given](const QString& text) { given << text; });
        for (const QString& step : steps) {
            const QString text = step.section(u':', 1);
            if (step.startsWith(QStringLiteral("now:")))
                title->SetAtOnce(text);
            else
                title->Set(text, paced ? TitlePacing::OncePerFrame : TitlePacing::EachChange);
            QCOMPARE(title->Text(), text);  // always the latest, whatever reached the system
        }
        QCOMPARE(given, during);
        ServeFrames();
        QCOMPARE(given, all);
        QCOMPARE(window.windowTitle(), all.back());
        QVERIFY(!title->Pending());
    }

    // Whole runs of the window with paced titles, at an interval of 0: many texts a frame.
    void runs_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to its end") << false;
        QTest::newRow("stopped while clicking") << true;
    }

    void runs() {
        QFETCH(bool, stop);
        // Long enough to be stopped after its first progress reached the window system.
        const QString count = stop ? QStringLiteral("1000000") : QStringLiteral("300");
        SetApplicationTitle(kTitle);
        SetTitlePacing(TitlePacing::OncePerFrame);
        fake::Reset();
        Form1 = new TForm1;
        pump_ = new TEventPump;
        Form1->click->setText(count);
        Form1->edit1->setText("0");
        ShownLog log([stop](const QString& title) {
            if (stop && title.contains(u'['))
                Form1->Button2Click();  // noticed a click or more later
        });
        Form1->Button1->click();
        QVERIFY(PumpUntil([] { return !ClickRunActive(); }));
        ServeFrames();  // nothing that waited may come after the end
        const QStringList titles = log.Titles();
        const QString all = titles.join(u'|');

        // Each title once, in the run's order.
        double last = -1;
        for (const QString& title : titles) {
            const double rank = Rank(title, count);
            QVERIFY2(rank > last, qPrintable(all));
            last = rank;
        }
        // A fast machine may run the countdown and every click within one frame: then only
        // the last progress and the program title reach the system, and a stopped run adds
        // its "Stopped at" between them.
        QVERIFY2(titles.size() >= (stop ? 3 : 2), qPrintable(all));
        QCOMPARE(titles.back(), kTitle);
        if (stop) {
            // The progress of the click the stop was noticed at, then the stop.
            const QString stopped = titles[titles.size() - 2];
            QVERIFY2(stopped.startsWith(QStringLiteral("Stopped at ")), qPrintable(all));
            QCOMPARE(titles[titles.size() - 3], stopped.mid(11) + " [" + count + "]");
            QCOMPARE(Form1->Label9->text(), stopped);
        } else {
            QCOMPARE(titles[titles.size() - 2], "300 [300]");
            QCOMPARE(Form1->Label9->text(), "300 [300]");
        }
        QCOMPARE(Form1->windowTitle(), kTitle);
        QCOMPARE(ApplicationTitle(), kTitle);
        QCOMPARE(Form1->Caption(), kTitle);
    }

  private:
    TEventPump* pump_ = nullptr;
};

QTEST_MAIN(TaskbarTitleTest)
#include "taskbar_title_test.moc"
