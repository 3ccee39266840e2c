/*
 * Keeps one hot key registered through a hidden window whose procedure is replaced, so that
 * WM_HOTKEY reaches the handler and each message then goes on to the old procedure. FRegistered
 * records whether the system took the combination, and repeated calls to register or release it do
 * nothing.
 */
#include "hotkey/globalHotKey.h"

TGlobalHotKey::TGlobalHotKey()
    : FWindow(std::make_unique<platform::HiddenWindow>(platform::GetDesktopWindow())) {
    FOldWndProc = FWindow->WindowProc;
    FWindow->WindowProc = [this](platform::TMessage& Message) { WndProc(Message); };
}

TGlobalHotKey::~TGlobalHotKey() {
    UnregisterKey();
    FWindow->WindowProc = FOldWndProc;
}

void TGlobalHotKey::Loaded() {
    if (FEnabled)
        RegisterKey();
}

void TGlobalHotKey::SetEnabled(bool Value) {
    FEnabled = Value;
    if (Value) {
        RegisterKey();
    } else {
        UnregisterKey();
    }
}

void TGlobalHotKey::SetKey(TShortCut Value) {
    if (Value == FKey)
        return;
    FKey = Value;
    // The old combination goes first: RegisterKey returns at once while FRegistered is set.
    UnregisterKey();
    if (FEnabled)
        RegisterKey();
}

platform::UINT HotKeyModifiers(TShiftState Shift) {
    platform::UINT modifiers = 0;
    if (Shift & ssShift)
        modifiers |= platform::MOD_SHIFT;
    if (Shift & ssAlt)
        modifiers |= platform::MOD_ALT;
    if (Shift & ssCtrl)
        modifiers |= platform::MOD_CONTROL;
    return modifiers;
}

void TGlobalHotKey::RegisterKey() {
    if (FRegistered)
        return;
    std::uint16_t key = 0;
    TShiftState shift = 0;
    ShortCutToKey(FKey, key, shift);
    // Only the low byte is passed as the key: 0x1234 becomes 0x34. After a failure FRegistered
    // stays false, so a later call tries again.
    FRegistered =
        platform::RegisterHotKey(FWindow->Handle(), 0, HotKeyModifiers(shift), key & 0xFFU);
}

void TGlobalHotKey::UnregisterKey() {
    if (!FRegistered)
        return;
    platform::UnregisterHotKey(FWindow->Handle(), 0);
    FRegistered = false;
}

void TGlobalHotKey::WndProc(platform::TMessage& Message) {
    if (Message.Msg == platform::WM_HOTKEY && FOnHotKey)
        FOnHotKey(this);
    if (FOldWndProc)
        FOldWndProc(Message);
}
