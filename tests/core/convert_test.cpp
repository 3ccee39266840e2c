/*
 * Checks the conversions between text and 32-bit integers in both directions. One table of texts
 * drives the three reading functions together, so they cannot drift apart on what counts as an
 * integer. The remaining tests cover an embedded NUL, the error text, and writing numbers out and
 * reading them back.
 */
#include "rtl/convert.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Hexadecimal rows expect a 32-bit pattern with the sign applied afterwards: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1, while -$80000000 wraps round to INT32_MIN.
struct ConversionCase {
    const char* text;
    std::optional<std::int32_t> expected;  // nothing: not an integer
};

// One row per rule; refused texts sit next to the accepted form they are a near miss of.
const ConversionCase kCases[] = {
    {"0", 0},
    {"100", 100},
    {"007", 7},
    {"+5", 5},
    {"-5", -5},
    {"-0", 0},
    {"   42", 42},
    {"\t42", std::nullopt},
    {"42 ", std::nullopt},
    {"42\t", std::nullopt},
    {"4 2", std::nullopt},
    {"- 5", std::nullopt},
    {"+-5", std::nullopt},
    {"--5", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"1.5", std::nullopt},
    {"1,000", std::nullopt},
    {"abc", std::nullopt},
    {"12a", std::nullopt},
    {"2147483647", 2147483647},
    {"2147483648", std::nullopt},
    {"-2147483648", INT32_MIN},
    {"-2147483649", std::nullopt},
    {"0000000000002147483647", 2147483647},
    {"99999999999999999999", std::nullopt},
    // hexadecimal: every prefix, either case of digits
    {"$10", 16},
    {"x10", 16},
    {"X10", 16},
    {"0x10", 16},
    {"0X10", 16},
    {"$ff", 255},
    {"$Ff", 255},
    {"-$10", -16},
    {"+$10", 16},
    {"  $A", 10},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"x", std::nullopt},
    {"$g", std::nullopt},
    {"$ 1", std::nullopt},
    {"$1 ", std::nullopt},
    {"$-1", std::nullopt},
    {"00x10", std::nullopt},
    // 32-bit patterns: eight significant digits fit, nine do not; leading zeros are free
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", 2147483647},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"-$FFFFFFFF", 1},
    {"$100000000", std::nullopt},
    {"$000000001", 1},
    {"$0000000000FFFFFFFF", -1},
    {"$0", 0},
};

TEST(TextToInteger, FollowsTheConversionRule) {
    for (const ConversionCase& c : kCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(TryStrToInt(c.text), c.expected);
        // No row expects -77, so getting it back can only mean that the default was used.
        EXPECT_EQ(StrToIntDef(c.text, -77), c.expected.value_or(-77));
        if (c.expected) {
            EXPECT_EQ(StrToInt(c.text), *c.expected);
        } else {
            EXPECT_THROW(StrToInt(c.text), EConvertError);
        }
    }
}

// The length 4 keeps the NUL and the 3 behind it in the string. The literal is in two pieces
// because "\03" would be read as a single octal escape. The text must be refused, not read as 12.
TEST(TextToInteger, StopsAtAnEmbeddedNul) {
    const std::string text(
        "12\0"
        "3",
        4);
    EXPECT_FALSE(TryStrToInt(text));
}

TEST(TextToInteger, ErrorNamesTheText) {
    try {
        StrToInt("abc");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(IntegerToText, IsPlainDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(7), "7");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
    // INT32_MIN has no positive counterpart in 32 bits, so code that negates first and then writes
    // digits would fail here.
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

TEST(IntegerToText, RoundTripsThroughTheConversion) {
    for (std::int32_t v : {INT32_MIN, -100000, -1, 0, 1, 99, 123456789, INT32_MAX}) {
        EXPECT_EQ(StrToInt(IntToStr(v)), v);
    }
}

}  // namespace
