#include "platform/wlroots/config_bindings.h"

#include <limits.h>
#include <unistd.h>
#include <wordexp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::wlroots {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// signed char gives for bytes above 127.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits at white space; quotes count only where a word starts. `set $a "x y"` gives three words,
// the last being x y without its quotes. A pair of quotes with nothing between gives an empty
// word, so callers can meet one.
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
            // Steps over the closing quote. When it is missing, i ends one past the end, which the
            // loop conditions allow for.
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
    // "Control+Shift+A" and "shift+ctrl+a" both end as {a, ctrl, shift}, which is why order and
    // case do not matter in a comparison.
    std::set<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = combo.find('+', start);
        // After the last '+', plus is npos and the length is larger than what is left, so substr
        // takes the rest.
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

// The line with every $variable replaced, the longest names first (as sway does); nothing
// once it grows beyond kMaxLineLength (variables made of variables double at each line).
std::optional<std::string> Substitute(
    std::string line, const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
        std::size_t at = 0;
        while ((at = line.find(name, at)) != std::string::npos) {
            if (line.size() - name.size() + value.size() > kMaxLineLength)
                return std::nullopt;
            line.replace(at, name.size(), value);
            at += value.size();
        }
    }
    return line;
}

// The combination a bindsym's words name after its flags; empty when there is none.
std::string ComboOf(const std::vector<std::string>& words, std::size_t first) {
    // Callers pass 1 to skip the word bindsym, or 0 inside a bindsym block, where that word is
    // absent. The rfind from position 0 is a test for the prefix.
    for (std::size_t i = first; i < words.size(); ++i) {
        if (words[i].rfind("--", 0) != 0)
            return words[i];
    }
    return {};
}

// The text of a file no larger than kMaxConfigFileSize; nothing otherwise, with tooLarge
// set when the file is there but larger.
std::optional<std::string> ReadSmallFile(const std::string& path, bool* tooLarge = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxConfigFileSize) {
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
    }
    return text;
}

// "/a/b" gives "/a", "/config" gives "/", and a bare "config" gives an empty string, which
// ExpandInclude takes as an unknown folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A word of the shell that stands for text as it is.
std::string ShellQuoted(const std::string& text) {
    // Inside single quotes the shell treats only the single quote as special, so each one closes
    // the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whether an include pattern names its files relative to the including file's folder.
bool IsRelative(const std::string& pattern) {
    return !pattern.empty() && pattern[0] != '/' && pattern[0] != '~' && pattern[0] != '$';
}

// The files an include pattern names, as sway expands it: as words of the shell from the
// including file's folder (known: the caller sees to it for a relative pattern), with no
// command run.
std::vector<std::string> ExpandInclude(const std::string& pattern, const std::string& folder) {
    std::string word = pattern;
    if (IsRelative(pattern))
        word = ShellQuoted(folder) + "/" + pattern;
    wordexp_t expanded{};
    if (wordexp(word.c_str(), &expanded, WRDE_NOCMD) != 0)
        return {};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < expanded.we_wordc; ++i) {
        std::string path = expanded.we_wordv[i];
        if (path.empty())
            continue;
        if (path[0] != '/') {
            if (folder.empty())
                continue;
            path = folder + "/" + path;
        }
        paths.push_back(std::move(path));
    }
    wordfree(&expanded);
    return paths;
}

// realpath allocates its result with malloc when given no buffer, hence std::free as the deleter.
// It fails for a path that does not exist, and it resolves links and "..", so a file reached by
// two names has one spelling in seen_.
std::optional<std::string> RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

// Reads a configuration and the files it includes, with the variables of all of them.
class Scanner {
  public:
    explicit Scanner(std::string_view combo) : wanted_(Parts(combo)) {}

    void SeeFile(const std::string& realPath) { seen_.insert(realPath); }

    // Why reading stopped short of the whole configuration; empty while it has not.
    const std::string& Unread() const { return unread_; }

    // Whether config binds the key, in the parts that could be read (see Unread).
    bool Binds(std::string_view config, const std::string& folder, int depth) {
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
                std::optional<std::string> substituted = Substitute(value, variables_);
                if (!substituted) {
                    TooLong();
                    continue;
                }
                variables_.emplace_back(rawWords[1], std::move(*substituted));
                std::sort(variables_.begin(), variables_.end(), [](const auto& a, const auto& b) {
                    return a.first.size() > b.first.size();
                });
                continue;
            }
            const std::optional<std::string> line = Substitute(std::string(raw), variables_);
            if (!line) {
                TooLong();
                continue;
            }
            const std::vector<std::string> words = Words(*line);
            if (words.empty() || words[0][0] == '#')
                continue;
            if (words[0] == "}") {
                if (!blocks.empty())
                    blocks.pop_back();
                continue;
            }
            const bool opens = words.back() == "{";
            const bool inMode =
                std::find(blocks.begin(), blocks.end(), Block::Mode) != blocks.end();
            const std::string command = Lower(words[0]);

            if (!blocks.empty() && blocks.back() == Block::Bindsym) {
                // Inside "bindsym {": each line is a combination and its command.
                if (!inMode && Parts(ComboOf(words, 0)) == wanted_)
                    return true;
                continue;
            }
            if (opens) {
                blocks.push_back(command == "mode"      ? Block::Mode
                                 : command == "bindsym" ? Block::Bindsym
                                                        : Block::Other);
                continue;
            }
            if (command == "bindsym" && !inMode && Parts(ComboOf(words, 1)) == wanted_)
                return true;
            if (command == "include" && blocks.empty() && words.size() >= 2) {
                std::string pattern = words[1];
                for (std::size_t i = 2; i < words.size(); ++i)
                    pattern += " " + words[i];
                if (Include(pattern, folder, depth))
                    return true;
            }
        }
        return false;
    }

  private:
    // A part that is not read: the first reason is kept, and the rest is read on.
    bool Stop(std::string why) {
        if (unread_.empty())
            unread_ = std::move(why);
        return false;
    }
    bool TooLong() {
        return Stop("its configuration has a line over " + std::to_string(kMaxLineLength >> 10) +
                    " KiB");
    }

    bool Include(const std::string& pattern, const std::string& folder, int depth) {
        if (depth >= kMaxIncludeDepth)
            return Stop("its configuration nests includes over " +
                        std::to_string(kMaxIncludeDepth) + " deep");
        if (IsRelative(pattern) && folder.empty())
            return Stop("the file of its configuration is not found");
        for (const std::string& path : ExpandInclude(pattern, folder)) {
            const std::optional<std::string> real = RealPath(path);
            if (!real || seen_.count(*real))
                continue;  // missing, or included before: sway reads a file once
            if (files_ >= kMaxIncludedFiles)
                return Stop("its configuration includes over " + std::to_string(kMaxIncludedFiles) +
                            " files");
            seen_.insert(*real);
            ++files_;
            bool tooLarge = false;
            const std::optional<std::string> text = ReadSmallFile(*real, &tooLarge);
            if (tooLarge)
                return Stop("its configuration includes a file over " +
                            std::to_string(kMaxConfigFileSize >> 20) + " MiB");
            if (text && Binds(*text, FolderOf(*real), depth + 1))
                return true;
        }
        return false;
    }

    std::set<std::string> wanted_;
    std::vector<std::pair<std::string, std::string>> variables_;
    std::set<std::string> seen_;
    int files_ = 0;
    std::string unread_;
};

}  // namespace

ConfigReading ConfigBindsKey(std::string_view config, std::string_view combo,
                             const std::string& mainPath) {
    Scanner scanner(combo);
    std::string folder;
    if (!mainPath.empty()) {
        const std::optional<std::string> real = RealPath(mainPath);
        folder = FolderOf(real.value_or(mainPath));
        if (real)
            scanner.SeeFile(*real);
    }
    ConfigReading reading;
    reading.bound = scanner.Binds(config, folder, 0);
    reading.unread = scanner.Unread();
    return reading;
}

// The path is returned as it was listed, with links unresolved. A text larger than
// kMaxConfigFileSize matches no file, because ReadSmallFile gives nothing for one that large.
std::string FindConfigPath(int swayPid, std::string_view text) {
    std::vector<std::string> candidates;
    if (swayPid > 0) {
        // The arguments sway was started with, as the kernel keeps them.
        const std::optional<std::string> arguments =
            ReadSmallFile("/proc/" + std::to_string(swayPid) + "/cmdline");
        std::vector<std::string> argv;
        if (arguments) {
            std::size_t at = 0;
            while (at < arguments->size()) {
                // Each argument ends in a null byte, so "sway\0-c\0/x\0" gives three entries; min
                // turns a missing last null into the end of the text.
                const std::size_t end = std::min(arguments->find('\0', at), arguments->size());
                argv.push_back(arguments->substr(at, end - at));
                at = end + 1;
            }
        }
        for (std::size_t i = 1; i < argv.size(); ++i) {
            if ((argv[i] == "-c" || argv[i] == "--config") && i + 1 < argv.size())
                candidates.push_back(argv[i + 1]);
            else if (argv[i].rfind("--config=", 0) == 0)
                candidates.push_back(argv[i].substr(9));
        }
    }
    // sway's own order of places when it is given none.
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string homeDir = home && *home == '/' ? home : "";
    // An absolute XDG_CONFIG_HOME wins, then .config under an absolute HOME; with neither, the
    // places under it are left out.
    const std::string xdgHome = configHome && *configHome == '/' ? configHome
                                : homeDir.empty()                ? ""
                                                                 : homeDir + "/.config";
    if (!homeDir.empty())
        candidates.push_back(homeDir + "/.sway/config");
    if (!xdgHome.empty())
        candidates.push_back(xdgHome + "/sway/config");
    if (!homeDir.empty())
        candidates.push_back(homeDir + "/.i3/config");
    if (!xdgHome.empty())
        candidates.push_back(xdgHome + "/i3/config");
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string configDirs = dirs && *dirs ? dirs : "/etc/xdg";
    std::size_t at = 0;
    while (at <= configDirs.size()) {
        const std::size_t end = std::min(configDirs.find(':', at), configDirs.size());
        const std::string dir = configDirs.substr(at, end - at);
        if (!dir.empty() && dir[0] == '/') {
            candidates.push_back(dir + "/sway/config");
            candidates.push_back(dir + "/i3/config");
        }
        at = end + 1;
    }
    candidates.push_back(std::string("/etc/sway") + "/config");
    candidates.push_back("/etc/i3/config");
    // The order of the list decides between files with equal content; one that is missing or too
    // large is passed over.
    for (const std::string& path : candidates) {
        if (path.empty() || path[0] != '/')
            continue;  // relative to sway's own folder, which is not known here
        const std::optional<std::string> content = ReadSmallFile(path);
        if (content && *content == text)
            return path;
    }
    return {};
}

// The set is sorted, so "Shift+Control+A" gives "a+ctrl+shift": the key is not necessarily last.
std::string NormalizedCombo(std::string_view combo) {
    std::string out;
    for (const std::string& part : Parts(combo))
        out += (out.empty() ? "" : "+") + part;
    return out;
}

}  // namespace platform::wlroots
