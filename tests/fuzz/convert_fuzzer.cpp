// Text-to-integer conversion against a deliberately plain model of the rule, written from
// the rule's wording rather than from the parser: any disagreement is a fault in one of them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/convert.h"

namespace {

bool AllOf(std::string_view s, const char* alphabet) {
    // Empty is refused, which makes "", "-" and "0x" non-integers in the model.
    return !s.empty() && s.find_first_not_of(alphabet) == std::string_view::npos;
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
    // The last digit stays, so "000" becomes "0", and the length limits below count significant
    // digits only.
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    return digits;
}

std::optional<std::int32_t> Model(std::string_view text) {
    // Only leading spaces are dropped; a trailing space or a tab stays and fails the digit check.
    while (!text.empty() && text[0] == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::string_view hex;
    bool isHex = false;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            hex = text.substr(prefix.size());
            isHex = true;
            break;
        }
    }
    if (isHex) {
        if (!AllOf(hex, "0123456789abcdefABCDEF"))
            return std::nullopt;
        // Copied into a string because strtoll needs a terminating null, which a view does not
        // promise.
        const std::string digits(WithoutLeadingZeros(hex));
        if (digits.size() > 8)
            return std::nullopt;
        const long long pattern = std::strtoll(digits.c_str(), nullptr, 16);  // < 2^32
        // The sign applies before the wrap: "$FFFFFFFF" is 4294967295 and becomes -1, while
        // "-$FFFFFFFF" is -4294967295 and becomes 1. The remainder of a negative value is negative
        // in C++, hence the added 2^32 and the second remainder.
        const long long value = negative ? -pattern : pattern;
        // Taken as a 32-bit pattern: wrap into the signed range.
        const long long wrapped = ((value % 4294967296LL) + 4294967296LL) % 4294967296LL;
        return static_cast<std::int32_t>(wrapped >= 2147483648LL ? wrapped - 4294967296LL
                                                                 : wrapped);
    }
    if (!AllOf(text, "0123456789"))
        return std::nullopt;
    const std::string digits(WithoutLeadingZeros(text));
    // Ten digits fit a long long easily, so the exact limit is left to the range check, which
    // takes -2147483648 but not 2147483648.
    if (digits.size() > 10)
        return std::nullopt;
    const long long magnitude = std::strtoll(digits.c_str(), nullptr, 10);
    const long long value = negative ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = Model(text);
    // Comparing the optionals covers both the verdict and the value.
    if (TryStrToInt(text) != expected)
        std::abort();
    if (StrToIntDef(text, 12345) != expected.value_or(12345))
        std::abort();
    bool threw = false;
    try {
        // With no expected value, any returned number compares unequal, so accepting a bad text
        // aborts here.
        if (StrToInt(text) != expected)
            std::abort();
    } catch (const EConvertError&) {
        threw = true;
    }
    // Aborts when a text the model accepts has thrown, or one it refuses has not.
    if (threw == expected.has_value())
        std::abort();
    // Each accepted value must also survive the way to text and back.
    if (expected && StrToInt(IntToStr(*expected)) != *expected)
        std::abort();
    return 0;
}
