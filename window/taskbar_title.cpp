#include "window/taskbar_title.h"

#include <QTimerEvent>
#include <QWidget>
#include <algorithm>

TaskbarTitle::TaskbarTitle(QWidget* window) : QObject(window), window_(window) {}

void TaskbarTitle::Set(const QString& text, TitlePacing pacing) {
    if (pacing == TitlePacing::EachChange) {
        SetAtOnce(text);
        return;
    }
    text_ = text;
    if (pending_.isActive())
        return;  // its frame's pass shows this text too
    // A timer, even of 0 ms, fires from the event loop: after the step that set the text has
    // returned and released its worker.
    const qint64 since = sincePassedOn_.isValid() ? sincePassedOn_.elapsed() : kFrameMs;
    const int wait = static_cast<int>(std::max<qint64>(0, kFrameMs - since));
    pending_.start(wait, Qt::PreciseTimer, this);
}

void TaskbarTitle::SetAtOnce(const QString& text) {
    if (pending_.isActive()) {
        pending_.stop();
        PassOn(text_);
    }
    text_ = text;
    PassOn(text_);
}

void TaskbarTitle::timerEvent(QTimerEvent* event) {
    if (event->timerId() != pending_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    pending_.stop();
    PassOn(text_);
}

void TaskbarTitle::PassOn(const QString& text) {
    sincePassedOn_.start();
    window_->setWindowTitle(text);  // Qt leaves an unchanged title alone
}
