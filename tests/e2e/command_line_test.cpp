// The program's command line: --help prints the usage with every option of the manual page,
// --version the version, and an unknown option or an argument more says so with the usage on
// standard error and ends with 2; none of them opens a window (each ends on its own, which
// the window would not).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using x11test::ChildProcess;

struct Ended {
    int status = -1;
    std::string out;
    std::string err;
};

Ended RunProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TAPWRIGHT_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, error, {});
    Ended ended;
    if (!child) {
        ended.err = error;
        return ended;
    }
    if (!child->Wait(20s, ended.status))
        ended.err = "did not end: ";
    ended.out = child->ReadRest(ChildProcess::Stream::Out, 1s);
    ended.err += child->ReadRest(ChildProcess::Stream::Err, 1s);
    return ended;
}

// The options the manual page lists under OPTIONS, as "--name".
std::vector<std::string> ManualOptions() {
    std::ifstream in(TAPWRIGHT_MANUAL_PAGE);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const std::size_t options = page.find(".SH OPTIONS");
    const std::size_t next = page.find(".SH", options + 1);
    const std::string section = page.substr(options, next - options);
    std::vector<std::string> names;
    const std::regex item(R"(\.TP\n\.B \\-\\-([a-z-]+))");
    for (std::sregex_iterator it(section.begin(), section.end(), item), end; it != end; ++it)
        names.push_back("--" + (*it)[1].str());
    return names;
}

TEST(CommandLineTest, HelpListsTheOptionsOfTheManualPage) {
    const std::vector<std::string> options = ManualOptions();
    ASSERT_EQ(options, (std::vector<std::string>{"--start", "--stop", "--help", "--version"}));
    const Ended help = RunProgram({"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: tapwright ", 0), 0u) << help.out;
    for (const std::string& option : options)
        EXPECT_NE(help.out.find("\n  " + option + " "), std::string::npos) << option;
    EXPECT_EQ(help.err, "");

    const Ended version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "Tapwright " TAPWRIGHT_VERSION "\n");
}

TEST(CommandLineTest, AnUnknownOptionOrAStrayArgumentIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "tapwright: unknown option '--bogus'\n"},
        {{"-h"}, "tapwright: unknown option '-h'\n"},
        {{"file.txt"}, "tapwright: unexpected argument 'file.txt'\n"},
        {{"--start", "extra"}, "tapwright: unexpected argument 'extra'\n"},
        {{"--help", "--version"}, "tapwright: unexpected argument '--version'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Ended ended = RunProgram(c.arguments);
        EXPECT_EQ(ended.status, 2) << ended.err;
        EXPECT_EQ(ended.err, std::string(c.says) +
                                 "Usage: tapwright [--start | --stop | --help | --version]\n");
        EXPECT_EQ(ended.out, "");
    }
}

}  // namespace
}  // namespace e2e
