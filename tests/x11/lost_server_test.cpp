// Losing the X server ends the program with a message and a non-zero status, whatever the
// backend was doing: never a crash by signal, never a hang. Each case runs the probe program
// against a private X server of its own and stops that server under it.

#include <signal.h>

#include <cstdlib>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/private_server.h"
#include "tests/support/with_display.h"
#include "tests/x11/x11_fixture.h"

namespace x11test {
namespace {

using Stream = ChildProcess::Stream;

struct LostCase {
    const char* mode;
};

void PrintTo(const LostCase& c, std::ostream* out) {
    *out << c.mode;
}

class LostServer : public WithDisplay, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostServer, EndsWithAMessageAndFailureStatus) {
    PrivateServer server;
    Result started = server.Start();
    if (!started)
        GTEST_SKIP() << "cannot start a private X server: " << started.error();
    std::string error;
    std::unique_ptr<ChildProcess> probe = ChildProcess::Start(
        {LOST_SERVER_PROBE_PATH, GetParam().mode}, error, {"DISPLAY=" + server.Display()});
    ASSERT_TRUE(probe) << error;
    std::string ready;
    ASSERT_TRUE(probe->ReadLine(Stream::Out, ready, kPatience)) << probe->ReadRest(Stream::Err, 1s);
    ASSERT_EQ(ready, "ready");

    ASSERT_TRUE(server.Kill());
    int status = -1;
    ASSERT_TRUE(probe->Wait(kPatience, status)) << "the probe hangs without its server";
    const std::string message = probe->ReadRest(Stream::Err, kPatience);
    EXPECT_EQ(status, 1) << "1 is EXIT_FAILURE; 3 means nothing noticed, 128+ a signal";
    EXPECT_NE(message.find("lost the connection to the X server"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Modes, LostServer,
                         ::testing::Values(LostCase{"hotkeys"}, LostCase{"inject"},
                                           LostCase{"register"}),
                         [](const auto& p) { return std::string(p.param.mode); });

using MissingServer = WithDisplay;

TEST_F(MissingServer, EndsWithAMessageAndFailureStatus) {
    std::string error;
    // Display numbers this high are never served here.
    std::unique_ptr<ChildProcess> probe =
        ChildProcess::Start({LOST_SERVER_PROBE_PATH, "open"}, error, {"DISPLAY=:64999"});
    ASSERT_TRUE(probe) << error;
    int status = -1;
    ASSERT_TRUE(probe->Wait(kPatience, status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(probe->ReadRest(Stream::Err, kPatience).find("cannot open the X display"),
              std::string::npos);
    EXPECT_EQ(probe->ReadRest(Stream::Out, kPatience), "") << "it never got ready";
}

}  // namespace
}  // namespace x11test
