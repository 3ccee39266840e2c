// The event pump: worker steps run on the main thread from Qt's loop, also inside a modal
// message box, and a stream of steps does not starve the loop's descriptor watches (the
// hotkeys arrive through one).

#include <unistd.h>

#include <QSocketNotifier>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/event_pump.h"
#include "rtl/thread.h"
#include "window/skin_message.h"

namespace {

std::atomic<int> gStepsRun{0};
std::atomic<bool> gRanOnMainThread{true};
std::atomic<bool> gStop{false};
bool gBoxWasOpen = false;

void CountStep() {
    gRanOnMainThread = gRanOnMainThread && IsMainThread();
    ++gStepsRun;
}

void CloseBoxStep() {
    QWidget* box = QApplication::activeModalWidget();
    gBoxWasOpen = box != nullptr;
    if (box)
        box->close();
}

// Runs the loop until done, for up to a generous time-out (only against hangs). A loop that
// sleeps until it is woken, as the program's does: QTest::qWaitFor sleeps 10 ms between its
// turns, which would pace the steps instead of the pump.
bool WaitFor(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// A thread that queues steps; joining it serves what it still waits for, so that a failed
// check ends the test instead of hanging it.
class Worker {
  public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              body();
              done_ = true;
          }) {}
    ~Worker() {
        gStop = true;
        while (!done_)
            CheckSynchronize(10);
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

class EventPumpTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        gStepsRun = 0;
        gRanOnMainThread = true;
        gStop = false;
    }

    // Steps back to back, where the pump watches for the next one instead of sleeping, and
    // steps that come just inside, around and well past the end of such a watch: each is
    // served; one that came as a watch ended and found no wake-up posted would wait forever.
    void everyStepRunsOnTheMainThread_data() {
        QTest::addColumn<int>("pauseUs");
        QTest::addColumn<int>("steps");
        QTest::newRow("back to back") << 0 << 5000;
        QTest::newRow("30 us apart") << 30 << 2000;
        QTest::newRow("150 us apart") << 150 << 1000;
        QTest::newRow("2 ms apart") << 2000 << 50;
    }

    void everyStepRunsOnTheMainThread() {
        QFETCH(int, pauseUs);
        QFETCH(int, steps);
        TEventPump pump;
        Worker worker([pauseUs, steps] {
            for (int i = 0; i < steps && !gStop; ++i) {
                TThread::Synchronize(CountStep);
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(pauseUs);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
        });
        QVERIFY(WaitFor([steps] { return gStepsRun == steps; }));
        QVERIFY(gRanOnMainThread);
    }

    void stepsRunWhileAMessageBoxIsOpen() {
        TEventPump pump;
        gBoxWasOpen = false;
        Worker worker([] {
            for (int i = 0; i < 5; ++i)
                TThread::Synchronize(CountStep);
            TThread::Synchronize(CloseBoxStep);
        });
        QTimer guard;  // against a hang only: close the box if the steps never came
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        guard.start(30000);
        ShowErrorBox(QStringLiteral("Invalid integer values !"));
        QVERIFY(gBoxWasOpen);
        QCOMPARE(gStepsRun.load(), 5);
    }

    // A worker that queues its next step as soon as the last has run keeps the loop busy; a
    // readable descriptor must still be served between the steps.
    void aStreamOfStepsDoesNotStarveADescriptorWatch() {
        TEventPump pump;
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
        int served = 0;
        connect(&notifier, &QSocketNotifier::activated, [&] {
            char c;
            if (::read(fds[0], &c, 1) == 1)
                ++served;
            gStop = true;
        });
        {
            Worker worker([] {
                while (!gStop)
                    TThread::Synchronize(CountStep);
            });
            QVERIFY(WaitFor([] { return gStepsRun > 100; }));  // the stream is flowing
            QCOMPARE(::write(fds[1], "k", 1), ssize_t(1));
            QVERIFY(WaitFor([&] { return served == 1; }));
        }
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

QTEST_MAIN(EventPumpTest)
#include "event_pump_test.moc"
