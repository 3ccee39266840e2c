#pragma once
// What the window needs of the program as a whole: the application title, which is the text
// of the program's task-bar button, and the default handling of an error that escapes an event
// handler.

#include <QString>
#include <exception>
#include <utility>

#include "window/taskbar_title.h"

// "Tapwright v2.2 by Norvane": the caption and the application title while no run shows its
// progress there.
QString ProgramTitle();

// The application title. Setting it also sets the title of the main window Form1 (on X11 the
// task bar shows the main window's title), paced as SetTitlePacing says; ApplicationTitle is
// always the title last set.
void SetApplicationTitle(const QString& title);
// The same, with the title passed on to the window system now, after any title that still
// waits for its frame: for the last titles of a run, which nothing set before may overwrite.
void SetApplicationTitleAtOnce(const QString& title);
QString ApplicationTitle();

// How the window's title reaches the window system; the program picks it for the platform it
// runs on (costly title changes are paced). Every change as it comes until set.
void SetTitlePacing(TitlePacing pacing);

// Shows the error's message in the error box, as the program does with any error that an
// event handler lets escape.
void HandleException(const std::exception& error);

// Runs an event handler; an error it lets escape is handled by HandleException instead of
// unwinding through the event loop.
template <class Handler>
void RunGuarded(const Handler& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

// The same, as a slot for a signal.
template <class Handler>
auto Guarded(Handler handler) {
    return [handler = std::move(handler)]() { RunGuarded(handler); };
}
