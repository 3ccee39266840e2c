/*
 * Splits the list text into lines in one place, ForEachLine, so counting the lines and converting
 * them cannot disagree about where a line ends. The results of DelayListLines are views into the
 * caller's text and hold only while that text does.
 */
#include "run/delay_list.h"

#include "rtl/convert.h"

namespace {

constexpr std::int32_t kPauseForAnUnreadableLine = 100;

// Calls take(line) for each line in order until it returns false.
template <class Char, class Take>
void ForEachLine(std::basic_string_view<Char> text, Take take) {
    // The final Char() ends the set for find_first_of; it does not make NUL a line break.
    constexpr Char kLineBreaks[] = {Char('\r'), Char('\n'), Char()};
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(kLineBreaks, start);
        if (end == std::basic_string_view<Char>::npos) {
            take(text.substr(start));
            return;
        }
        if (!take(text.substr(start, end - start)))
            return;
        // In "10\r\n20" the break is at 2 and the next line starts at 4; a step of 1 would add an
        // empty line.
        const bool crlf =
            text[end] == Char('\r') && end + 1 < text.size() && text[end + 1] == Char('\n');
        start = end + (crlf ? 2 : 1);
    }
}

template <class Char>
std::vector<std::basic_string_view<Char>> AllLines(std::basic_string_view<Char> text) {
    std::vector<std::basic_string_view<Char>> lines;
    ForEachLine(text, [&](std::basic_string_view<Char> line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

}  // namespace

std::vector<std::string_view> DelayListLines(std::string_view text) {
    return AllLines(text);
}

std::vector<std::u16string_view> DelayListLines(std::u16string_view text) {
    return AllLines(text);
}

std::vector<std::int32_t> PausesFromDelayList(std::string_view text) {
    std::vector<std::int32_t> pauses;
    ForEachLine(text, [&](std::string_view line) {
        pauses.push_back(StrToIntDef(line, kPauseForAnUnreadableLine));
        // False after the hundredth entry ends the walk.
        return pauses.size() < kMaxRandomPauses;
    });
    return pauses;
}
