// The Windows peers of the benchmark under Wine: the program's clicks and waits with nothing
// else in the loop. Each click is the program's pair of mouse_event calls (press, then release,
// each with the extra-information value fetched anew); after each click the interval is
// waited in 10 ms waits of one high-resolution waitable timer, each relative to its start.
//   click-loop CLICKS INTERVAL_MS       (an interval below 10 waits not at all)

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: click-loop CLICKS INTERVAL_MS\n", stderr);
        return 2;
    }
    const long clicks = std::strtol(argv[1], nullptr, 10);
    const long slices = std::strtol(argv[2], nullptr, 10) / 10;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_MODIFY_STATE | SYNCHRONIZE);
    if (!timer) {
        std::fputs("click-loop: no high-resolution timer\n", stderr);
        return 1;
    }
    LARGE_INTEGER slice;
    slice.QuadPart = -10 * 10'000;  // 10 ms in 100 ns units, relative
    for (long i = 0; i < clicks; ++i) {
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, GetMessageExtraInfo());
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, GetMessageExtraInfo());
        for (long k = 0; k < slices; ++k) {
            if (!SetWaitableTimer(timer, &slice, 0, nullptr, nullptr, FALSE) ||
                WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) {
                std::fputs("click-loop: the timer failed\n", stderr);
                CloseHandle(timer);
                return 1;
            }
        }
    }
    CloseHandle(timer);
    return 0;
}
