#pragma once
// The task-bar title of the main window (its window title), which a click run sets before
// every click, thousands of times a second at an interval of 0.
//
// Where setting a window title is costly (on X11 each set is a property change that wakes the
// server and every client watching the window), the text is passed on paced: at most once per
// display frame and never inside the step that set it, so that the worker waiting for that
// step does not wait for the window system. The latest text is passed on at the end of its
// frame. Where a title is cheap, every text is passed on as it is set.
//
// A text set at once (the last texts of a run) first passes on the text still waiting for its
// frame, then itself, so that both reach the window system in the order they were set and
// nothing set before them overwrites them later.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QWidget;

enum class TitlePacing {
    EachChange,    // every text reaches the window system as it is set
    OncePerFrame,  // the latest text, at most once per display frame, after the setting step
};

class TaskbarTitle : public QObject {
    Q_OBJECT

  public:
    // About one frame of a 60 Hz display.
    static constexpr int kFrameMs = 16;

    // Sets the title of window, which owns this object.
    explicit TaskbarTitle(QWidget* window);

    // The text last set, whether or not it has reached the window system yet.
    QString Text() const { return text_; }
    // Whether a text still waits for its frame.
    bool Pending() const { return pending_.isActive(); }

    void Set(const QString& text, TitlePacing pacing);
    // The waiting text, if any, then this one, both now.
    void SetAtOnce(const QString& text);

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    void PassOn(const QString& text);

    QWidget* window_;
    QString text_;
    QElapsedTimer sincePassedOn_;
    QBasicTimer pending_;  // runs only while text_ waits for its frame
};
