#pragma once
// Drives what the main thread owes the rest of the program from Qt's event loop: the click
// worker's Synchronize steps, and the platform's system events (hotkeys). Both keep running
// inside nested loops such as an open message box, since they ride on the thread's event
// dispatcher rather than on one loop.
//
// Create one on the main thread after the application object, and keep it until no worker
// can queue a step any more (the program keeps it to its end).

#include <QObject>
#include <memory>

class QSocketNotifier;

class TEventPump : public QObject {
    Q_OBJECT

  public:
    TEventPump();
    ~TEventPump() override;
    TEventPump(const TEventPump&) = delete;
    TEventPump& operator=(const TEventPump&) = delete;

  protected:
    bool event(QEvent* event) override;

  private:
    static void Wake();
    static void DispatchSystemEvents();

    std::unique_ptr<QSocketNotifier> notifier_;
};
