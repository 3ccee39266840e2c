#pragma once
// A non-visual component that reserves one key combination system-wide and raises OnHotKey
// on the main thread whenever it is pressed, whichever program has the focus.

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "rtl/shortcut.h"

class TGlobalHotKey;
using THotKeyEvent = std::function<void(TGlobalHotKey* Sender)>;

class TGlobalHotKey {
  public:
    // Enabled starts true and Key 0; nothing is registered until Loaded or a property write.
    TGlobalHotKey();
    // Releases the combination and gives the hidden window back its own procedure.
    ~TGlobalHotKey();
    TGlobalHotKey(const TGlobalHotKey&) = delete;
    TGlobalHotKey& operator=(const TGlobalHotKey&) = delete;

    // Called once the owner has set the stored properties: registers when enabled.
    void Loaded();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    TShortCut Key() const { return FKey; }
    void SetKey(TShortCut Value);

    const THotKeyEvent& OnHotKey() const { return FOnHotKey; }
    void SetOnHotKey(THotKeyEvent Handler) { FOnHotKey = std::move(Handler); }

    // Whether the system currently holds the combination for this component.
    bool Registered() const { return FRegistered; }

  private:
    void RegisterKey();
    void UnregisterKey();
    void WndProc(platform::TMessage& Message);

    bool FEnabled = true;
    TShortCut FKey = 0;
    THotKeyEvent FOnHotKey;
    bool FRegistered = false;
    std::unique_ptr<platform::HiddenWindow> FWindow;
    platform::TWndMethod FOldWndProc;
};

// The MOD_* word for a shortcut's Shift, Ctrl and Alt.
platform::UINT HotKeyModifiers(TShiftState Shift);
