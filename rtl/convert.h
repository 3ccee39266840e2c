#pragma once
// Text and integer conversions with the rules the program's number fields follow.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised by the strict conversion when a text is not an integer.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text is an integer when it is: leading spaces (only ' '), at most one sign, then either
// decimal digits within the 32-bit signed range, or "$", "x", "X", "0x" or "0X" followed by
// one to eight significant hexadecimal digits taken as a 32-bit pattern ("$FFFFFFFF" is -1)
// and negated after a minus. Nothing may follow the number.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// Strict form: throws EConvertError naming the text when it is not an integer.
std::int32_t StrToInt(std::string_view text);

// Lenient form: returns fallback when the text is not an integer.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// Plain decimal, minus sign for negatives, no padding, plus sign or separators.
std::string IntToStr(std::int32_t value);
