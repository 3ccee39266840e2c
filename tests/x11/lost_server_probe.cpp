// x11-lost-server-probe MODE: uses the X11 backend against the display in DISPLAY until the
// server goes away, the way the program would. It prints "ready" once the backend is
// connected and working; the backend is expected to end it with a message when the server
// is lost. Modes: hotkeys (the main loop waiting for hotkeys), inject (the click worker),
// register (registering and releasing hotkeys), open (only connecting).

#include <poll.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

using namespace platform;

constexpr int kStillRunning = 3;  // the server was lost and nothing noticed
constexpr int kRounds = 60000;    // a minute at most at one millisecond a round

void Ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

int Hotkeys() {
    HiddenWindow window(GetDesktopWindow());
    if (!RegisterHotKey(window.Handle(), 0, 0, VK_F2))
        return 4;
    Ready();
    const int fd = EventFileDescriptor();
    for (int i = 0; i < kRounds / 100; ++i) {
        DispatchPendingEvents();
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
    }
    return kStillRunning;
}

int Inject() {
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, GetMessageExtraInfo());
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, GetMessageExtraInfo());
    Ready();
    for (int i = 0; i < kRounds; ++i) {
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, GetMessageExtraInfo());
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, GetMessageExtraInfo());
        Sleep(1);
    }
    return kStillRunning;
}

int Register() {
    HiddenWindow window(GetDesktopWindow());
    if (!RegisterHotKey(window.Handle(), 0, 0, VK_F2) || !UnregisterHotKey(window.Handle(), 0))
        return 4;
    Ready();
    for (int i = 0; i < kRounds; ++i) {
        if (RegisterHotKey(window.Handle(), 0, 0, VK_F2))
            UnregisterHotKey(window.Handle(), 0);
        Sleep(1);
    }
    return kStillRunning;
}

int Open() {
    EventFileDescriptor();
    Ready();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11-lost-server-probe hotkeys|inject|register|open\n");
        return 2;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "hotkeys") == 0)
        return Hotkeys();
    if (std::strcmp(mode, "inject") == 0)
        return Inject();
    if (std::strcmp(mode, "register") == 0)
        return Register();
    if (std::strcmp(mode, "open") == 0)
        return Open();
    return 2;
}
