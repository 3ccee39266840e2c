#pragma once
// Driving a click run of the window from a test: the Qt loop served until a condition holds,
// the error boxes caught and closed, and every status change seen as it is shown.

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "window/main_form.h"
#include "window/skin_message.h"

namespace runtest {

// Serves the event loop (and with it the worker's steps) until done holds; false when it
// still does not after a generous time-out, which is only there against hangs.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QTimer tick;  // wakes the loop now and then, so the time-out is noticed
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Closes every error box that opens while it lives, keeping the messages in order.
class BoxCatcher {
  public:
    BoxCatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<SkinMessageBox*>(QApplication::activeModalWidget())) {
                messages_.push_back(box->Text());
                box->close();
            }
        });
        timer_.start(5);
    }
    const QStringList& Messages() const { return messages_; }

  private:
    QTimer timer_;
    QStringList messages_;
};

// One status change as the window showed it: the new task-bar title, and what the status line
// and the caption held at that moment.
struct Shown {
    QString title;
    QString label9;
    QString caption;
};

// Keeps every change of the task-bar title of Form1; onChange runs at each, on the main
// thread, inside the step that made it.
class ShownLog {
  public:
    explicit ShownLog(std::function<void(const QString&)> onChange = {}) {
        connection_ = QObject::connect(
            Form1, &QWidget::windowTitleChanged, [this, onChange](const QString& title) {
                shown_.push_back({title, Form1->Label9->text(), Form1->Caption()});
                if (onChange)
                    onChange(title);
            });
    }
    ~ShownLog() { QObject::disconnect(connection_); }

    const std::vector<Shown>& All() const { return shown_; }
    QStringList Titles() const {
        QStringList titles;
        for (const Shown& s : shown_)
            titles << s.title;
        return titles;
    }

  private:
    QMetaObject::Connection connection_;
    std::vector<Shown> shown_;
};

}  // namespace runtest
