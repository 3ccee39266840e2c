// The ceiling of clicking through the desktop's RemoteDesktop portal, for the benchmark on a
// Wayland desktop: one session of its own, then press and release of the left button as fast
// as the portal answers, the same calls the program makes. With --keys it presses and
// releases the given evdev key codes instead (the benchmark's F2).
//   portal_loop CLICKS
//   portal_loop --keys CODE...

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/portal/remote_desktop.h"

using platform::portal::RemoteDesktop;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: portal_loop CLICKS | portal_loop --keys CODE...\n");
        return 2;
    }
    const bool keys = std::strcmp(argv[1], "--keys") == 0;
    std::string error;
    auto desktop =
        RemoteDesktop::Start(keys ? RemoteDesktop::kKeyboard : RemoteDesktop::kPointer, error);
    if (!desktop) {
        std::fprintf(stderr, "portal_loop: %s\n", error.c_str());
        return 1;
    }
    if (keys) {
        for (int i = 2; i < argc; ++i) {
            const int code = std::atoi(argv[i]);
            if (!desktop->KeyboardKeycode(code, true) || !desktop->KeyboardKeycode(code, false))
                return 1;
        }
        return 0;
    }
    const long clicks = std::strtol(argv[1], nullptr, 10);
    for (long i = 0; i < clicks; ++i) {
        if (!desktop->PointerButton(platform::portal::kButtonLeft, true) ||
            !desktop->PointerButton(platform::portal::kButtonLeft, false))
            return 1;
    }
    return 0;
}
