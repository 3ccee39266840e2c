#include "rtl/shortcut.h"

void ShortCutToKey(TShortCut shortCut, std::uint16_t& key, TShiftState& shift) {
    key = static_cast<std::uint16_t>(shortCut & ~(scShift | scCtrl | scAlt));
    shift = 0;
    if (shortCut & scShift)
        shift |= ssShift;
    if (shortCut & scCtrl)
        shift |= ssCtrl;
    if (shortCut & scAlt)
        shift |= ssAlt;
}

TShortCut ShortCut(std::uint16_t key, TShiftState shift) {
    unsigned value = key & ~static_cast<unsigned>(scShift | scCtrl | scAlt);
    if (shift & ssShift)
        value |= scShift;
    if (shift & ssCtrl)
        value |= scCtrl;
    if (shift & ssAlt)
        value |= scAlt;
    return static_cast<TShortCut>(value);
}
