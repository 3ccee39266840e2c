// Hotkeys through sway's IPC, when $SWAYSOCK names a socket that answers as sway: each key a
// binding of SwayHotkeys, its presses delivered from DispatchPendingEvents.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/hotkey_table.h"
#include "platform/linux/backends.h"
#include "platform/linux/desktop_services.h"
#include "platform/linux/hidden_windows.h"
#include "platform/portal/triggers.h"
#include "platform/wlroots/sway_hotkeys.h"

namespace platform::session {
namespace {

using wlroots::SwayHotkeys;

class SwayKeyService final : public KeyService {
  public:
    SwayKeyService() {
        // $SWAYSOCK is the environment's: SwayHotkeys takes only an absolute socket path that
        // answers sway's version request.
        const char* socket = std::getenv("SWAYSOCK");
        if (socket && *socket) {
            std::string error;
            sway_ = SwayHotkeys::Connect(socket, error);
            if (!sway_)
                std::fprintf(stderr, "tapwright: no hotkeys through sway: %s\n", error.c_str());
        }
    }

    bool Connected() const { return sway_.has_value(); }

    bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) override {
        return keys_.Register({hWnd, id}, fsModifiers, vk, 0, [&](auto& entry) {
            entry.extra = nextKey_++;
            return sway_->Bind(entry.extra, portal::TriggerFor(fsModifiers, vk));
        }) != nullptr;
    }

    bool UnregisterHotKey(HWND hWnd, int id) override {
        return keys_.Unregister({hWnd, id}, [this](auto& entry) { sway_->Unbind(entry.extra); });
    }

    void ForgetWindow(HWND hWnd) override {
        keys_.ForgetWindow(hWnd, [this](auto& entry) { sway_->Unbind(entry.extra); });
    }

    int EventFileDescriptor() override { return sway_->Descriptor(); }

    void DispatchPendingEvents() override {
        for (const int key : sway_->Pressed()) {
            const auto* entry = keys_.FindIf([&](const auto& e) { return e.extra == key; });
            if (!entry)
                continue;  // released by a handler of an earlier press
            const auto hit = *entry;
            DeliverHotKey(hit.id.window, hit.id.id, hit.fsModifiers, hit.vk);
        }
    }

    // Nothing for the status line as it goes: a key sway refuses is RegisterHotKey's false,
    // and the log says why.
    void SetDesktopNoticeHandler(DesktopNoticeHandler) override {}
    // Asked once F2 was asked for: where the configuration could not be read in full, the
    // keys are left to sway, and the status line says why ("GO !", "STOP" and the commands
    // still work).
    std::string KeyLimitations() override {
        if (!sway_ || sway_->LeftToSwayBecause().empty())
            return {};
        return "F2 left to sway: " + sway_->LeftToSwayBecause();
    }

    // sway's bindings of this process would swallow F2 and Escape after it.
    void ReleaseAllKeys() override { sway_->UnbindAll(); }

  private:
    // Main thread only.
    std::optional<SwayHotkeys> sway_;
    HotkeyTable<int> keys_;  // the extra: the key's number in SwayHotkeys
    int nextKey_ = 1;
};

SwayKeyService& Service() {
    static auto* service = new SwayKeyService;  // kept to the end: a late call may still come
    return *service;
}

}  // namespace

bool SwayKeysOffered() {
    return Service().Connected();
}

KeyService& SwayKeys() {
    return Service();
}

}  // namespace platform::session
