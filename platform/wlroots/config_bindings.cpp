#include "platform/wlroots/config_bindings.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::wlroots {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"' || line[i] == '\'') {
            const char quote = line[i++];
            while (i < line.size() && line[i] != quote)
                word += line[i++];
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// A combination as a set of its parts, with each modifier under one name.
std::set<std::string> Parts(std::string_view combo) {
    std::set<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = combo.find('+', start);
        std::string part = Lower(combo.substr(start, plus - start));
        if (part == "control")
            part = "ctrl";
        else if (part == "mod1")
            part = "alt";
        if (!part.empty())
            parts.insert(std::move(part));
        if (plus == std::string_view::npos)
            return parts;
        start = plus + 1;
    }
}

// The line with every $variable replaced, the longest names first (as sway does).
std::string Substitute(std::string line,
                       const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
        std::size_t at = 0;
        while ((at = line.find(name, at)) != std::string::npos) {
            line.replace(at, name.size(), value);
            at += value.size();
        }
    }
    return line;
}

// The combination a bindsym's words name after its flags; empty when there is none.
std::string ComboOf(const std::vector<std::string>& words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
        if (words[i].rfind("--", 0) != 0)
            return words[i];
    }
    return {};
}

}  // namespace

bool ConfigBindsKey(std::string_view config, std::string_view combo) {
    const std::set<std::string> wanted = Parts(combo);
    std::vector<std::pair<std::string, std::string>> variables;
    // What each open block is: a mode, a block of bindsym lines, or anything else.
    enum class Block { Mode, Bindsym, Other };
    std::vector<Block> blocks;

    std::size_t start = 0;
    while (start <= config.size()) {
        std::size_t end = config.find('\n', start);
        if (end == std::string_view::npos)
            end = config.size();
        std::string_view raw = config.substr(start, end - start);
        start = end + 1;

        // A variable's name is taken as written; its value may use the variables before it.
        const std::vector<std::string> rawWords = Words(raw);
        if (rawWords.size() >= 3 && Lower(rawWords[0]) == "set" && rawWords[1].size() > 1 &&
            rawWords[1][0] == '$') {
            std::string value = rawWords[2];
            for (std::size_t i = 3; i < rawWords.size(); ++i)
                value += " " + rawWords[i];
            variables.emplace_back(rawWords[1], Substitute(value, variables));
            std::sort(variables.begin(), variables.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            continue;
        }
        const std::vector<std::string> words = Words(Substitute(std::string(raw), variables));
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0] == "}") {
            if (!blocks.empty())
                blocks.pop_back();
            continue;
        }
        const bool opens = words.back() == "{";
        const bool inMode = std::find(blocks.begin(), blocks.end(), Block::Mode) != blocks.end();
        const std::string command = Lower(words[0]);

        if (!blocks.empty() && blocks.back() == Block::Bindsym) {
            // Inside "bindsym {": each line is a combination and its command.
            if (!inMode && Parts(ComboOf(words, 0)) == wanted)
                return true;
            continue;
        }
        if (opens) {
            blocks.push_back(command == "mode"      ? Block::Mode
                             : command == "bindsym" ? Block::Bindsym
                                                    : Block::Other);
            continue;
        }
        if (command == "bindsym" && !inMode && Parts(ComboOf(words, 1)) == wanted)
            return true;
    }
    return false;
}

}  // namespace platform::wlroots
