// The program file: starts the application, shows the main window, runs the message loop and
// ends the program when the window has been closed.

#include <QApplication>
#include <QString>

#include "app/event_pump.h"
#include "platform/platform.h"
#include "run/click_guard.h"
#include "window/application.h"
#include "window/main_form.h"

namespace {

// The hotkeys and the injected clicks go through the platform's own connection to the
// window system; opening it before Qt's turns a missing display into one clear message and
// a non-zero exit (the platform reports it and ends the process).
void RequireWindowSystem() {
#ifdef TAPWRIGHT_X11
    // Qt would pick Wayland where it can; the hotkeys and the task-bar title are X11's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    (void)platform::EventFileDescriptor();
}

}  // namespace

int main(int argc, char* argv[]) {
    RequireWindowSystem();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tapwright"));
    QApplication::setApplicationVersion(QStringLiteral(TAPWRIGHT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TAPWRIGHT_APP_ID));

    SetApplicationTitle(ProgramTitle());

    TEventPump pump;     // worker steps and hotkeys run from Qt's loop from here on
    Form1 = new TForm1;  // owned to the end of the process
    Form1->show();

    const int exitCode = QApplication::exec();
    // Not by returning: a worker may still be running, and the process must end at once,
    // never between a press and its release, and without releasing what the worker reads.
    EndProgram(exitCode);
}
