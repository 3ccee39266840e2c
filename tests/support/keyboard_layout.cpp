/*
 * Reads and sets the XKB layout by running setxkbmap as a separate program. The query turns the
 * tool's "key: value" lines into a KeyboardLayout, and the setter turns such a struct back into
 * command-line options. The keeper joins the two: it queries when constructed and sets the same
 * values again when destroyed.
 */
#include "tests/support/keyboard_layout.h"

#include <sstream>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/process.h"

namespace x11test {

Result QueryKeyboardLayout(KeyboardLayout& layout) {
    std::string error;
    std::unique_ptr<ChildProcess> query = ChildProcess::Start({"setxkbmap", "-query"}, error);
    if (!query)
        return Result::Failure(error);
    const std::string output = query->ReadRest(ChildProcess::Stream::Out, std::chrono::seconds(10));
    int status = -1;
    if (!query->Wait(std::chrono::seconds(10), status) || status != 0)
        return Result::Failure("setxkbmap -query failed");
    // Cleared only after the program has succeeded, so a failed run leaves the caller's struct as
    // it was, and a key missing from the output ends up empty.
    layout = {};
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        // In "layout:     us" the colon is at 6 and the value starts at 12. A value of nothing but
        // spaces gives npos, which substr would answer with an exception, hence the test below.
        const std::size_t start = line.find_first_not_of(' ', colon + 1);
        const std::string value = start == std::string::npos ? "" : line.substr(start);
        if (key == "rules")
            layout.rules = value;
        else if (key == "model")
            layout.model = value;
        else if (key == "layout")
            layout.layout = value;
        else if (key == "variant")
            layout.variant = value;
        else if (key == "options")
            layout.options = value;
    }
    if (layout.layout.empty())
        return Result::Failure("setxkbmap -query reported no layout");
    return Result::Ok();
}

Result SetKeyboardLayout(const KeyboardLayout& layout) {
    std::vector<std::string> args{"setxkbmap"};
    if (!layout.rules.empty())
        args.insert(args.end(), {"-rules", layout.rules});
    if (!layout.model.empty())
        args.insert(args.end(), {"-model", layout.model});
    // Unlike rules and model, the variant is passed even when empty, so that having none is stated
    // outright.
    args.insert(args.end(), {"-layout", layout.layout, "-variant", layout.variant});
    // An empty -option first clears the options, then each one is added back.
    args.insert(args.end(), {"-option", ""});
    std::istringstream options(layout.options);
    std::string option;
    // "a:b,c:d" adds two -option pairs; an empty list adds none and leaves only the clearing one.
    while (std::getline(options, option, ','))
        args.insert(args.end(), {"-option", option});
    return RunProgram(args);
}

KeyboardLayoutKeeper::KeyboardLayoutKeeper() {
    status_ = QueryKeyboardLayout(original_);
}

KeyboardLayoutKeeper::~KeyboardLayoutKeeper() {
    // After a failed query original_ may be empty or partial, so nothing is set.
    if (status_)
        (void)SetKeyboardLayout(original_);
}

}  // namespace x11test
