// The click recorder's hook (a DLL that Windows loads into the processes whose messages it
// sees): every title given to a top-level window of another process is sent to the recorder's
// window as it is set, so that titles that follow each other at once are all seen, in order.
//
// The hook may be installed more than once (a recorder that was killed can leave its hook
// behind under Wine); each copy calls this procedure from within the previous one's
// CallNextHookEx, so only the outermost call of a message forwards it.

namespace {
thread_local bool tForwarding = false;
}

#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK
    TitleHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && !tForwarding) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (call->message == WM_SETTEXT && call->lParam &&
            GetAncestor(call->hwnd, GA_ROOT) == call->hwnd) {
            HWND recorder = FindWindowW(L"TapwrightClickRecorder", nullptr);
            DWORD recorderProcess = 0;
            if (recorder)
                GetWindowThreadProcessId(recorder, &recorderProcess);
            if (recorder && recorderProcess != GetCurrentProcessId()) {
                const auto* text = reinterpret_cast<const wchar_t*>(call->lParam);
                COPYDATASTRUCT data{};
                data.dwData = 1;
                data.cbData = static_cast<DWORD>(lstrlenW(text) * sizeof(wchar_t));
                data.lpData = const_cast<wchar_t*>(text);
                DWORD_PTR answer = 0;
                SendMessageTimeoutW(recorder, WM_COPYDATA, reinterpret_cast<WPARAM>(call->hwnd),
                                    reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 2000,
                                    &answer);
            }
        }
    }
    const bool outermost = !tForwarding;
    tForwarding = true;
    const LRESULT result = CallNextHookEx(nullptr, code, wParam, lParam);
    if (outermost)
        tForwarding = false;
    return result;
}
