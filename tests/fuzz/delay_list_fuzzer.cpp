// Reading the delay list, any text of any size: no crash, at most 100 entries, and each entry
// is its line converted, or 100 for a line that is not an integer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "rtl/convert.h"
#include "run/delay_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::int32_t> pauses = PausesFromDelayList(text);
    const std::vector<std::string_view> lines = DelayListLines(text);
    if (pauses.size() > kMaxRandomPauses)
        std::abort();
    if (pauses.size() != std::min(lines.size(), kMaxRandomPauses))
        std::abort();
    std::size_t covered = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Lines are pieces of the text, in order, without their line breaks.
        if (line.find_first_of("\r\n") != std::string_view::npos)
            std::abort();
        if (line.data() < text.data() + covered)
            std::abort();
        covered = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        if (i < pauses.size() && pauses[i] != StrToIntDef(line, 100))
            std::abort();
    }
    return 0;
}
