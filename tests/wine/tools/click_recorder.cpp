// A Windows program for the tests of the Windows program under Wine: a plain window that
// records the mouse-button and key messages it receives, and the titles that any top-level
// window of another process is given (through the title hook DLL it installs system-wide).
//
//   click-recorder X Y WIDTH HEIGHT
//   click-recorder --stamps X Y WIDTH HEIGHT
//                                 for the benchmark: each button line carries the time its
//                                 message was handled, and no hook is installed (the program
//                                 runs as it does without a recorder)
//   click-recorder --state        prints the buttons line once and ends
//
// Standard output, a line each, flushed at once:
//   ready                 the window is there and the hook is installed
//   press N / release N   button N (1 left, 2 middle, 3 right) went down or up over the window;
//                         with --stamps followed by the microseconds of QueryPerformanceCounter
//   key VK                a key went down while the window had the focus
//   title TEXT            a top-level window of another process was given TEXT as its title
//   buttons L M R         (--state) 1 where that button is down system-wide, else 0

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kClassName[] = L"TapwrightClickRecorder";

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

bool gStamps = false;

// A button line, stamped with the performance counter as the message is handled.
void SayButton(const char* what) {
    std::string line = what;
    if (gStamps) {
        static const LONGLONG frequency = [] {
            LARGE_INTEGER f;
            QueryPerformanceFrequency(&f);
            return f.QuadPart;
        }();
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const LONGLONG seconds = now.QuadPart / frequency;
        const LONGLONG rest = now.QuadPart % frequency;
        line += " " + std::to_string(seconds * 1'000'000 + rest * 1'000'000 / frequency);
    }
    Say(line);
}

bool Down(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
            SayButton("press 1");
            return 0;
        case WM_LBUTTONUP:
            SayButton("release 1");
            return 0;
        case WM_MBUTTONDOWN:
            SayButton("press 2");
            return 0;
        case WM_MBUTTONUP:
            SayButton("release 2");
            return 0;
        case WM_RBUTTONDOWN:
            SayButton("press 3");
            return 0;
        case WM_RBUTTONUP:
            SayButton("release 3");
            return 0;
        case WM_KEYDOWN:
            Say("key " + std::to_string(wParam));
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (data && data->dwData == 1) {
                const auto* text = static_cast<const wchar_t*>(data->lpData);
                Say("title " + Utf8(text, static_cast<int>(data->cbData / sizeof(wchar_t))));
            }
            return TRUE;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone, as the reader expects
    if (argc == 2 && std::strcmp(argv[1], "--state") == 0) {
        Say(std::string("buttons ") + (Down(VK_LBUTTON) ? "1" : "0") + " " +
            (Down(VK_MBUTTON) ? "1" : "0") + " " + (Down(VK_RBUTTON) ? "1" : "0"));
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--stamps") == 0) {
        gStamps = true;
        --argc;
        ++argv;
    }
    if (argc != 5) {
        std::fputs("usage: click-recorder [--stamps] X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecorderProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass))
        return 1;
    HWND window = CreateWindowExW(0, kClassName, L"Click recorder", WS_OVERLAPPED | WS_CAPTION,
                                  std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                                  std::atoi(argv[4]), nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetForegroundWindow(window);

    // The hook lives in a DLL beside this program, which Windows loads into each process whose
    // window messages it sees.
    HHOOK hook = nullptr;
    if (!gStamps) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dll(path, length);
        dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"title-hook.dll";
        HMODULE hookModule = LoadLibraryW(dll.c_str());
        const auto hookProc = hookModule ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                                               GetProcAddress(hookModule, "TitleHookProc")))
                                         : nullptr;
        hook = hookProc ? SetWindowsHookExW(WH_CALLWNDPROC, hookProc, hookModule, 0) : nullptr;
        if (!hook) {
            std::fputs("click-recorder: the title hook could not be installed\n", stderr);
            return 1;
        }
    }

    Say("ready");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (hook)
        UnhookWindowsHookEx(hook);
    return 0;
}
