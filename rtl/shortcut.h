#pragma once
// Shortcut values: a key code in the bits below 0x2000 with Shift, Ctrl and Alt flag bits.

#include <cstdint>

using TShortCut = std::uint16_t;

constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// A set of the modifier keys a shortcut carries.
enum TShiftFlag : unsigned { ssShift = 1U << 0, ssAlt = 1U << 1, ssCtrl = 1U << 2 };
using TShiftState = unsigned;

// Splits a shortcut into its key code (the flag bits cleared) and its modifier set.
void ShortCutToKey(TShortCut shortCut, std::uint16_t& key, TShiftState& shift);

// The inverse: the key code with the flag bits of the modifiers in shift.
TShortCut ShortCut(std::uint16_t key, TShiftState shift);
