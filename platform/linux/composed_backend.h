#pragma once
// A backend made of a click service and a key service, for a desktop whose clicks and keys
// come from different services; the dispatch's table names the pairs.

#include <utility>

#include "platform/linux/desktop_backend.h"
#include "platform/linux/desktop_services.h"

namespace platform::session {

class ComposedBackend final : public DesktopBackend {
  public:
    using Sound = bool (*)(UINT type);
    ComposedBackend(ClickService& clicks, KeyService& keys, Sound sound)
        : clicks_(clicks), keys_(keys), sound_(sound) {}

    void InjectButtons(DWORD flags) override { clicks_.InjectButtons(flags); }
    // The keys go first: the desktop would keep them after the process, where they would
    // swallow F2 and Escape.
    bool FinishInjectedInput() override {
        keys_.ReleaseAllKeys();
        return clicks_.FinishInjectedInput();
    }
    void PrepareInjectedInput(InjectedInputReady done) override {
        clicks_.PrepareInjectedInput(std::move(done));
    }
    void CancelInjectedInputPreparation() override { clicks_.CancelInjectedInputPreparation(); }
    void SetInjectionLostHandler(InjectionLostHandler handler) override {
        clicks_.SetInjectionLostHandler(std::move(handler));
    }
    std::string DesktopLimitations() override { return keys_.KeyLimitations(); }
    std::string KeyLimitations() override { return keys_.KeyLimitations(); }
    void ReleaseAllKeys() override { keys_.ReleaseAllKeys(); }
    void SetDesktopNoticeHandler(DesktopNoticeHandler handler) override {
        keys_.SetDesktopNoticeHandler(std::move(handler));
    }
    bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) override {
        return keys_.RegisterHotKey(hWnd, id, fsModifiers, vk);
    }
    bool UnregisterHotKey(HWND hWnd, int id) override { return keys_.UnregisterHotKey(hWnd, id); }
    void ForgetWindow(HWND hWnd) override { keys_.ForgetWindow(hWnd); }
    bool MessageBeep(UINT type) override { return sound_(type); }
    int EventFileDescriptor() override { return keys_.EventFileDescriptor(); }
    // A lost click service is told before the presses that came with it.
    void DispatchPendingEvents() override {
        clicks_.DispatchPendingEvents();
        keys_.DispatchPendingEvents();
    }

  private:
    ClickService& clicks_;
    KeyService& keys_;
    Sound sound_;
};

}  // namespace platform::session
