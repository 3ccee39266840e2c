#include "run/delay_list.h"

#include "rtl/convert.h"

namespace {

constexpr std::int32_t kPauseForAnUnreadableLine = 100;

// Calls take(line) for each line in order until it returns false.
template <class Take>
void ForEachLine(std::string_view text, Take take) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            take(text.substr(start));
            return;
        }
        if (!take(text.substr(start, end - start)))
            return;
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
}

}  // namespace

std::vector<std::string_view> DelayListLines(std::string_view text) {
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

std::vector<std::int32_t> PausesFromDelayList(std::string_view text) {
    std::vector<std::int32_t> pauses;
    ForEachLine(text, [&](std::string_view line) {
        pauses.push_back(StrToIntDef(line, kPauseForAnUnreadableLine));
        return pauses.size() < kMaxRandomPauses;
    });
    return pauses;
}
