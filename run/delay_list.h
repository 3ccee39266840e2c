#pragma once
// Reading the random delay list: its text as the window holds it, into pause lengths.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The most entries a run draws its pauses from; later lines of the list are not used.
constexpr std::size_t kMaxRandomPauses = 100;

// The lines of a list's text: what the window counts in the list, and what the pauses are
// read from. A line ends at LF, CR LF or a lone CR; an empty last line after a final line
// break is not a line. For the text as UTF-8, or as the window's list holds it (UTF-16).
std::vector<std::string_view> DelayListLines(std::string_view text);
std::vector<std::u16string_view> DelayListLines(std::u16string_view text);

// The pause lengths of the first kMaxRandomPauses lines, in their order, each line converted
// as it stands (no trimming) with 100 for a line that is not an integer.
std::vector<std::int32_t> PausesFromDelayList(std::string_view text);
