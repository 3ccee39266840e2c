/*
 * Packs a key code and a modifier set into one 16-bit value and unpacks it again, both through the
 * kModifiers table.
 */
#include "rtl/shortcut.h"

namespace {

// Each flag bit of a shortcut and the modifier it stands for.
struct Modifier {
    TShortCut flag;
    TShiftState shift;
};
constexpr Modifier kModifiers[] = {{scShift, ssShift}, {scCtrl, ssCtrl}, {scAlt, ssAlt}};
constexpr unsigned kFlags = scShift | scCtrl | scAlt;

}  // namespace

void ShortCutToKey(TShortCut shortCut, std::uint16_t& key, TShiftState& shift) {
    key = static_cast<std::uint16_t>(shortCut & ~kFlags);
    shift = 0;
    for (const Modifier& m : kModifiers) {
        if (shortCut & m.flag)
            shift |= m.shift;
    }
}

TShortCut ShortCut(std::uint16_t key, TShiftState shift) {
    // Key bits from 0x2000 up are dropped so they cannot pass for modifiers. Key 0x41 with ssShift
    // and ssCtrl gives 0x6041.
    unsigned value = key & ~kFlags;
    for (const Modifier& m : kModifiers) {
        if (shift & m.shift)
            value |= m.flag;
    }
    return static_cast<TShortCut>(value);
}
