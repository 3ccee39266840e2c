#pragma once
// The program on a private X server of its own (no window manager there), for tests that
// choose the server's screen or take the server away under the program.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_server.h"
#include "tests/support/result.h"

namespace e2e {

// Starts the program on server, with extraEnv added to its DISPLAY, and waits until its
// window shows there with the program's title; that window's id in window.
inline x11test::Result StartOnServer(x11test::PrivateServer& server,
                                     const std::vector<std::string>& extraEnv,
                                     std::unique_ptr<x11test::ChildProcess>& program,
                                     std::string& window) {
    std::vector<std::string> env{"DISPLAY=" + server.Display()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::string error;
    program = x11test::ChildProcess::Start({TAPWRIGHT_PATH}, error, env);
    if (!program)
        return x11test::Result::Failure(error);
    return server.Xdotool(
        {"search", "--sync", "--onlyvisible", "--pid", std::to_string(program->pid()), "--name",
         "^Tapwright v2\\.2 by Norvane$"},
        &window);
}

}  // namespace e2e
