/*
 * Runs an Xvfb as a child process and aims helper programs at it through DISPLAY. Start has to
 * succeed first, since it stores the process that Kill signals and the display name that the
 * xdotool calls pass on. Failures come back as a Result, mostly with what the child wrote on
 * standard error.
 */
#include "tests/support/private_server.h"

#include <signal.h>

#include <chrono>

namespace x11test {

namespace {

using namespace std::chrono_literals;
using Stream = ChildProcess::Stream;

// Limits each wait by itself, not a whole call: Start may spend 20 s on the display number and
// another 20 s on setxkbmap.
constexpr std::chrono::milliseconds kPatience = 20s;

}  // namespace

Result PrivateServer::Start(const std::vector<std::string>& screenArgs) {
    // -noreset: without it the server goes back to its first keymap whenever its last client
    // leaves, as setxkbmap below does.
    std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), screenArgs.begin(), screenArgs.end());
    std::string error;
    server_ = ChildProcess::Start(argv, error);
    if (!server_)
        return Result::Failure(error);
    // With "-displayfd 1" Xvfb picks a free display and writes its number on standard output once
    // it is ready, so this read also waits for the server to come up.
    std::string number;
    if (!server_->ReadLine(Stream::Out, number, kPatience) || number.empty())
        return Result::Failure("Xvfb did not report its display: " +
                               server_->ReadRest(Stream::Err, 1s));
    display_ = ":" + number;
    // The function keys as plain two-level keys, as scripts/env/with-x.sh makes them, so that
    // xdotool presses F2 without Alt on xkeyboard-config 2.4x as well (see there).
    std::unique_ptr<ChildProcess> keys = ChildProcess::Start(
        {"setxkbmap", "-option", "srvrkeys:none"}, error, {"DISPLAY=" + display_});
    if (!keys)
        return Result::Failure(error);
    int status = -1;
    if (!keys->Wait(kPatience, status) || status != 0)
        return Result::Failure("setxkbmap failed: " + keys->ReadRest(Stream::Err, 1s));
    return Result::Ok();
}

Result PrivateServer::Kill() {
    if (!server_)
        return Result::Failure("no server was started");
    if (Result signalled = server_->Signal(SIGKILL); !signalled)
        return signalled;
    int status = 0;
    // The status is not looked at, since a killed process has no successful exit to check.
    if (!server_->Wait(kPatience, status))
        return Result::Failure("Xvfb did not end");
    return Result::Ok();
}

Result PrivateServer::Xdotool(const std::vector<std::string>& args, std::string* firstLine) {
    std::string output;
    if (Result r = XdotoolOutput(args, output); !r)
        return r;
    // Empty output is an error only for a caller that wants a line; "12\n34\n" gives "12", and
    // output without a newline is taken whole.
    if (firstLine) {
        if (output.empty())
            return Result::Failure("xdotool " + args.front() + " gave no answer");
        *firstLine = output.substr(0, output.find('\n'));
    }
    return Result::Ok();
}

Result PrivateServer::XdotoolOutput(const std::vector<std::string>& args, std::string& output) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    std::unique_ptr<ChildProcess> tool = ChildProcess::Start(argv, error, {"DISPLAY=" + display_});
    if (!tool)
        return Result::Failure(error);
    // Output is drained before the wait, so a tool that writes a lot is not stuck on a full pipe.
    output = tool->ReadRest(Stream::Out, kPatience);
    int status = -1;
    if (!tool->Wait(kPatience, status) || status != 0)
        return Result::Failure("xdotool " + args.front() +
                               " failed: " + tool->ReadRest(Stream::Err, 1s));
    return Result::Ok();
}

}  // namespace x11test
