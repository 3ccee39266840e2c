// The program file: starts the application, shows the main window, runs the message loop and
// ends the program when the window has been closed.

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/device_change_guard.h"
#include "app/end_signals.h"
#include "app/event_pump.h"
#include "app/qt_platform.h"
#include "app/window_destroyed_watch.h"
#include "platform/platform.h"
#include "run/click_guard.h"
#include "window/application.h"
#include "window/main_form.h"

namespace {

// The hotkeys and the injected clicks go through the platform's own connection to the
// window system; opening it before Qt's turns a missing display into one clear message and
// a non-zero exit (the platform reports it and ends the process).
void RequireWindowSystem() {
    ChooseQtPlatform();
    (void)platform::EventFileDescriptor();
}

// Qt asks for the session bus (for accessibility). Where there is none, libdbus would start
// one through dbus-launch, which leaves a bus daemon running and records its address in a
// file; the program starts no programs and writes no files, so it goes without a bus there.
void NoBusOfItsOwn() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// What the command line may hold; the manual page lists the same options.
constexpr const char* kUsage = "Usage: tapwright [--start | --stop | --help | --version]\n";
constexpr const char* kHelp =
    "Usage: tapwright [--start | --stop | --help | --version]\n"
    "Without an option, opens the window of the automatic mouse clicker.\n"
    "\n"
    "  --start    starts a run in the Tapwright running in this session, as F2 does there\n"
    "  --stop     stops its run, as Escape does there\n"
    "  --help     shows this text and ends\n"
    "  --version  shows the version and ends\n"
    "\n"
    "--start and --stop open no window: they exit 0 once the running program took the\n"
    "command, and 1 with the reason when none runs or its state refused it (a start during\n"
    "a run, a stop with none). Bind them to keys where the desktop lends no F2 and Escape.\n";

// tapwright --start and --stop hand the command to the program already running in the
// session and end: 0 once it took the command, 1 when none runs or it refused it. No window,
// no toolkit. Where the platform has no such service the window opens as before.
std::optional<int> SendCommand(const char* command) {
    const platform::CommandResult result = platform::SendCommand(command);
    switch (result.outcome) {
        case platform::CommandOutcome::Unsupported:
            return std::nullopt;
        case platform::CommandOutcome::Delivered:
            return EXIT_SUCCESS;
        case platform::CommandOutcome::NoProgram:
        case platform::CommandOutcome::Refused:
        case platform::CommandOutcome::Failed:
            break;
    }
    std::fprintf(stderr, "tapwright: %s\n", result.text.c_str());
    return EXIT_FAILURE;
}

// The command line's answer, where it has one instead of the window: the exit status after
// the help, the version, a command sent, or a usage error (2).
std::optional<int> AnswerArguments(int argc, char* argv[]) {
    if (argc < 2)
        return std::nullopt;
    const char* first = argv[1];
    const bool option = first[0] == '-';
    const bool known = std::strcmp(first, "--start") == 0 || std::strcmp(first, "--stop") == 0 ||
                       std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0;
    if (!known || argc > 2) {
        if (!known)
            std::fprintf(stderr,
                         option ? "tapwright: unknown option '%s'\n"
                                : "tapwright: unexpected argument '%s'\n",
                         first);
        else
            std::fprintf(stderr, "tapwright: unexpected argument '%s'\n", argv[2]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (std::strcmp(first, "--help") == 0) {
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::fputs("Tapwright " TAPWRIGHT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    return SendCommand(std::strcmp(first, "--start") == 0 ? "start" : "stop");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = AnswerArguments(argc, argv))
        return *answered;
    RequireWindowSystem();
    platform::OfferCommands();  // on the session bus, before the toolkit may go without one
    NoBusOfItsOwn();

    QApplication application(argc, argv);
    const TDeviceChangeGuard deviceChangeGuard;  // before Qt handles its first event
    QApplication::setApplicationName(QStringLiteral("Tapwright"));
    QApplication::setApplicationVersion(QStringLiteral(TAPWRIGHT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TAPWRIGHT_APP_ID));
    QuietenWindowSystemEvents();

    SetTitlePacing(PlatformTitlePacing());
    SetApplicationTitle(ProgramTitle());

    TEventPump pump;  // worker steps and hotkeys run from Qt's loop from here on
    // A request to end (SIGTERM, SIGINT, SIGHUP) is a closed window: the window closes, then
    // every loop ends (also that of a message box that is open).
    const TEndSignals endSignals([] {
        if (Form1)
            Form1->close();
        QApplication::quit();
    });
    Form1 = new TForm1;  // owned to the end of the process
    Form1->show();
    Form1->ShowDesktopLimitations();
    const TWindowDestroyedWatch destroyedWatch(*Form1);  // a destroyed window ends it too

    // Qt and Xlib end the process with exit(1) when their connection to the X server breaks,
    // after saying so on standard error. exit() would run the static destructors (and under
    // the sanitizers a leak check of the libraries) while the worker may still run; the
    // program never calls exit() itself, so whoever does is ended as EndProgram ends it.
    std::atexit([] { EndProgram(EXIT_FAILURE); });

    const int exitCode = QApplication::exec();
    // Not by returning: a worker may still be running, and the process must end at once,
    // never between a press and its release, and without releasing what the worker reads.
    EndProgram(exitCode);
}
