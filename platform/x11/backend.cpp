#include "platform/x11/backend.h"

#include "platform/linux/backends.h"
#include "platform/linux/desktop_backend.h"

namespace platform::session {
namespace {

class X11 final : public DesktopBackend {
  public:
    void InjectButtons(DWORD flags) override { x11::InjectButtons(flags); }
    bool FinishInjectedInput() override { return x11::FinishInjectedInput(); }
    // XTEST needs no permission: clicks are ready whenever the server is there.
    void PrepareInjectedInput(InjectedInputReady done) override { done({}); }
    void CancelInjectedInputPreparation() override {}
    std::string DesktopLimitations() override { return {}; }
    // An X server refuses nothing that the window would show.
    void SetDesktopNoticeHandler(DesktopNoticeHandler) override {}
    // XTEST input is lost only with the server, which ends the program.
    void SetInjectionLostHandler(InjectionLostHandler) override {}
    bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) override {
        return x11::RegisterHotKey(hWnd, id, fsModifiers, vk);
    }
    bool UnregisterHotKey(HWND hWnd, int id) override { return x11::UnregisterHotKey(hWnd, id); }
    bool MessageBeep(UINT type) override { return x11::MessageBeep(type); }
    int EventFileDescriptor() override { return x11::EventFileDescriptor(); }
    void DispatchPendingEvents() override { x11::DispatchPendingEvents(); }
    void ForgetWindow(HWND hWnd) override { x11::ForgetWindow(hWnd); }
    std::string KeyLimitations() override { return {}; }
    // The server lets go of the grabs with the connection.
    void ReleaseAllKeys() override {}
};

}  // namespace

DesktopBackend& X11Backend() {
    static auto* backend = new X11;
    return *backend;
}

}  // namespace platform::session
