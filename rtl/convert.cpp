/*
 * Converts between text and 32-bit integers. TryStrToInt does all the parsing: it strips spaces
 * and a sign, then hands the rest to the hexadecimal or the decimal parser, each of which returns
 * an unsigned magnitude or nothing. StrToInt and StrToIntDef differ only in how they answer a
 * failure, by an exception or a fallback.
 */
#include "rtl/convert.h"

#include <charconv>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the hexadecimal prefix at the start of text, or 0 when there is none.
std::size_t HexPrefixLength(std::string_view text) {
    if (text.empty())
        return 0;
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X')
        return 1;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return 2;
    return 0;
}

std::optional<std::uint32_t> ParseHexPattern(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        // Leading zeros are not counted, so "$0000000001" is 1, while a ninth significant digit is
        // refused before the shift could push bits out of value.
        if (significant > 0 || d != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// Magnitude of a decimal number, or nothing when a character is not a digit or the value
// exceeds what a negated 32-bit integer can hold (2^31).
std::optional<std::uint32_t> ParseDecimalMagnitude(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps value small enough that the next multiplication by 10
        // cannot overflow 64 bits, however long the text is.
        if (value > 0x80000000ULL)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(pos);

    bool negative = false;
    // Reading text[0] is valid because a non-space character was found. After a lone sign the text
    // is empty, which ParseDecimalMagnitude rejects.
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }

    if (const std::size_t prefix = HexPrefixLength(text); prefix > 0) {
        const auto pattern = ParseHexPattern(text.substr(prefix));
        if (!pattern)
            return std::nullopt;
        // Negation works on the 32-bit pattern, so "-$80000000" stays -2147483648.
        const std::uint32_t bits = negative ? 0U - *pattern : *pattern;
        return static_cast<std::int32_t>(bits);
    }

    const auto magnitude = ParseDecimalMagnitude(text);
    if (!magnitude)
        return std::nullopt;
    // 2^31 passes the magnitude parser for the sake of "-2147483648"; without a minus it is out of
    // range.
    if (!negative && *magnitude > 0x7FFFFFFFU)
        return std::nullopt;
    // Unsigned subtraction wraps, so 5 becomes 0xFFFFFFFB, which is -5, and 2^31 stays 0x80000000
    // without signed overflow.
    const std::uint32_t bits = negative ? 0U - *magnitude : *magnitude;
    return static_cast<std::int32_t>(bits);
}

std::int32_t StrToInt(std::string_view text) {
    if (const auto value = TryStrToInt(text))
        return *value;
    std::string message = "'";
    // Quotes at most 64 bytes, so a very long input cannot bloat the message.
    message.append(text.substr(0, 64));
    if (text.size() > 64)
        message.append("...");
    message.append("' is not a valid integer value");
    throw EConvertError(message);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    return TryStrToInt(text).value_or(fallback);
}

std::string IntToStr(std::int32_t value) {
    // The longest result, "-2147483648", has 11 characters, so to_chars cannot run out of room.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
