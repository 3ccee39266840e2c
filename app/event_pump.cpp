#include "app/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>

#include "platform/platform.h"
#include "rtl/thread.h"

namespace {

const QEvent::Type kStepsQueued = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<TEventPump*> gPump{nullptr};
// At most one wake-up event waits in Qt's queue: CheckSynchronize serves every step queued
// by then, so a burst of steps never floods the queue ahead of input and hotkey events.
std::atomic<bool> gWakePending{false};
// The longest the pump serves steps in one turn before it lets the loop run.
constexpr std::chrono::milliseconds kServingTurn{1};

}  // namespace

TEventPump::TEventPump() {
    gPump = this;
    gWakePending = false;  // a wake-up posted to an earlier pump went with it
    SetWakeMainThread(&TEventPump::Wake);

    const int fd = platform::EventFileDescriptor();
    if (fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                &TEventPump::DispatchSystemEvents);
    }
    // The system's connection may have read events into its queue while waiting for a reply;
    // those leave the descriptor quiet, so they are also looked for before the loop sleeps.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TEventPump::DispatchSystemEvents);
    }
    // Steps queued before the pump existed.
    Wake();
}

TEventPump::~TEventPump() {
    SetWakeMainThread(nullptr);
    gPump = nullptr;
}

// Called on the worker's thread: only posts (postEvent is thread-safe).
void TEventPump::Wake() {
    TEventPump* pump = gPump.load();
    if (pump && !gWakePending.exchange(true))
        QCoreApplication::postEvent(pump, new QEvent(kStepsQueued));
}

void TEventPump::DispatchSystemEvents() {
    platform::DispatchPendingEvents();
}

bool TEventPump::event(QEvent* event) {
    if (event->type() != kStepsQueued)
        return QObject::event(event);
    // While the worker's steps come back to back the next one is watched for here, for a
    // moment, rather than by going back to sleep in the loop; the loop still gets its turn at
    // least once a millisecond for painting and input.
    const auto until = std::chrono::steady_clock::now() + kServingTurn;
    for (;;) {
        gWakePending = false;  // before serving: a step queued from now on posts a new wake-up
        const bool served = CheckSynchronize();
        // While the worker clicks without pause the loop may never sleep; a key press that the
        // system's connection already holds is handled here between two steps.
        platform::DispatchPendingEvents();
        if (!served || std::chrono::steady_clock::now() >= until)
            return true;
        gWakePending = true;  // watched for: the worker need not post a wake-up meanwhile
        WatchForNextStep();
    }
}
