/*
 * Checks how the delay list's text becomes pauses, and that the line count agrees with them. Each
 * case is read three ways: as pauses, as UTF-8 lines and as UTF-16 lines. The cap of a hundred
 * entries has its own test, since there the two counts differ on purpose.
 */
#include "run/delay_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ListCase {
    const char* name;
    std::string text;
    std::vector<std::int32_t> pauses;
};

// Blanks matter by side: in "10 \n 20" the first line is refused and counts as 100, while the
// leading blank of the second is accepted and gives 20.
TEST(DelayList, ReadsEachLineAsItStands) {
    const ListCase cases[] = {
        {"seven default lines",
         "100\n200\n400\n500\n760\n2500\n16000",
         {100, 200, 400, 500, 760, 2500, 16000}},
        {"final line break adds no line", "10\n20\n", {10, 20}},
        {"empty text has no lines", "", {}},
        {"a lone line break is one empty line", "\n", {100}},
        {"blank lines inside count as 100", "10\n\n30", {10, 100, 30}},
        {"letters count as 100", "10\nabc\n30", {10, 100, 30}},
        {"a trailing blank is not trimmed", "10 \n 20", {100, 20}},
        {"a trailing tab is not trimmed", "10\t\n20", {100, 20}},
        {"CR LF line ends", "10\r\n20\r\n", {10, 20}},
        {"lone CR line ends", "10\r20", {10, 20}},
        {"hexadecimal and negative lines convert", "$10\n-5", {16, -5}},
        {"out of range counts as 100", "2147483648\n1", {100, 1}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PausesFromDelayList(c.text), c.pauses);
        EXPECT_EQ(DelayListLines(c.text).size(), c.pauses.size());
        // The window's list holds its text as UTF-16: the same lines there.
        const std::u16string wide(c.text.begin(), c.text.end());
        // Widening char by char works because the cases are plain ASCII.
        EXPECT_EQ(DelayListLines(wide).size(), c.pauses.size());
    }
}

TEST(DelayList, UsesOnlyTheFirstHundredLines) {
    std::string text;
    for (int i = 1; i <= 150; ++i)
        text += std::to_string(i) + "\n";
    // Each line holds its own number, so 1 in front and 100 at the back show that the first
    // hundred were kept in order.
    const std::vector<std::int32_t> pauses = PausesFromDelayList(text);
    ASSERT_EQ(pauses.size(), kMaxRandomPauses);
    EXPECT_EQ(pauses.front(), 1);
    EXPECT_EQ(pauses.back(), 100);
    EXPECT_EQ(DelayListLines(text).size(), 150u) << "counting lines is not capped";
}

}  // namespace
