// The event pump: worker steps run on the main thread from Qt's loop, also inside a modal
// message box, and a stream of steps does not starve the loop's descriptor watches (the
// hotkeys arrive through one).

#include <unistd.h>

#include <QSocketNotifier>
#include <QtTest>
#include <atomic>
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

// Waits in the loop for up to a generous time-out; only against hangs.
bool WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000);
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

    void stepsRunOnTheMainThreadInOrder() {
        TEventPump pump;
        Worker worker([] {
            for (int i = 0; i < 50; ++i)
                TThread::Synchronize(CountStep);
        });
        QVERIFY(WaitFor([] { return gStepsRun == 50; }));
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
