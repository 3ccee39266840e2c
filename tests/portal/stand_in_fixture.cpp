/*
 * Builds a private desktop around the program under test: a message bus in a temporary folder,
 * then portal processes and the program, which are handed that bus's address through their
 * environment. SetUp must succeed before StartPortal or StartTapwright, since both use the address
 * it reads. Tests steer the portal through CallControl and observe it by polling Log, both over
 * the fixture's own connection to the same bus. Titles are the other observation channel, and
 * exist only once StartTapwright has run.
 */
#include "tests/portal/stand_in_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/e2e/window_places.h"

namespace portal_test {

using namespace std::chrono_literals;

void StandInTest::SetUp() {
    e2e::ProgramTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so it has to be checked here.
    // Returning now leaves the folder name empty and the bus null, which TearDown allows for.
    if (IsSkipped())
        return;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tapwright-portal-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real folder name only after this
    // call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The bus's socket is the folder's "bus", where a session's runtime folder keeps it.
    const std::string config = folder_ + "/bus.conf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the daemon reads it. A limit of 0 is written out; a negative one leaves the
    // element out.
    std::ofstream(config) << "<busconfig><type>session</type>"
                          << "<listen>unix:path=" << folder_ << "/bus</listen>"
                          << "<policy context=\"default\"><allow send_destination=\"*\"/>"
                          << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                          << (matchRuleLimit_ >= 0
                                  ? "<limit name=\"max_match_rules_per_connection\">" +
                                        std::to_string(matchRuleLimit_) + "</limit>"
                                  : std::string())
                          << "</busconfig>";
    std::string error;
    daemon_ = x11test::ChildProcess::Start(
        {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config}, error);
    ASSERT_TRUE(daemon_) << error;
    // The address also serves as the sign that the daemon is up, so the connection below needs no
    // retry.
    ASSERT_TRUE(daemon_->ReadLine(x11test::ChildProcess::Stream::Out, address_, 10s));
    ASSERT_GE(sd_bus_new(&bus_), 0);
    ASSERT_GE(sd_bus_set_address(bus_, address_.c_str()), 0);
    // Makes sd_bus_start send the Hello call that a bus daemon demands before it passes any other
    // message. It has to be set before the start.
    ASSERT_GE(sd_bus_set_bus_client(bus_, 1), 0);
    ASSERT_GE(sd_bus_start(bus_), 0);
}

void StandInTest::TearDown() {
    // Goes first because the recorder watches the window of the program that the base class is
    // about to end. The portals and the bus connection then go before the daemon they talk
    // through, and the folder with its socket last.
    titles_.reset();
    e2e::ProgramTest::TearDown();
    portals_.clear();
    if (bus_)
        sd_bus_flush_close_unref(bus_);
    daemon_.reset();
    std::error_code ignored;
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, ignored);
}

void StandInTest::StartPortal(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", STAND_IN_PORTAL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Where the tests have an EIS server, the stand-in hands it out when a test says so.
    if (const std::string eis = EIS_SERVER_PATH; !eis.empty())
        argv.insert(argv.end(), {"--eis-server", eis});
    std::string error;
    auto portal =
        x11test::ChildProcess::Start(argv, error, {"DBUS_SESSION_BUS_ADDRESS=" + address_});
    ASSERT_TRUE(portal) << error;
    std::string line;
    ASSERT_TRUE(portal->ReadLine(x11test::ChildProcess::Stream::Out, line, kPatience));
    ASSERT_EQ(line, "ready");
    // Kept only after "ready"; on an earlier failure the local pointer kills the process. Portals
    // already in the list keep running, so a second call puts another beside them.
    portals_.push_back(std::move(portal));
}

void StandInTest::StartTapwright(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + address_,
                                 "WAYLAND_DISPLAY=tapwright-stand-in", "XDG_SESSION_TYPE=wayland"};
    // The desktop is the stand-in, whatever desktop runs the tests, unless a test says.
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [](const std::string& e) { return e.rfind("XDG_CURRENT_DESKTOP=", 0) == 0; }))
        env.emplace_back("XDG_CURRENT_DESKTOP=stand-in");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    ASSERT_TRUE(StartProgram(env).ok());
    std::string error;
    // Needs the window, so the program must have started first.
    titles_ = e2e::TitleRecorder::Start(Window(), error);
    ASSERT_TRUE(titles_) << error;
}

// Returns whether the call itself succeeded, while result carries the boolean in the reply. The
// signature picks which of a, b and u are sent; the others are ignored. A signature with no branch
// here sends nothing and returns false.
bool StandInTest::CallControl(const char* method, const char* signature, const std::string& a,
                              const std::string& b, unsigned u, bool& result) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = -1;
    const std::string sig = signature;
    // sd_bus_call_method is variadic, so each type string needs its own call with exactly matching
    // arguments.
    if (sig == "ss") {
        r = sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/standin",
                               "org.tapwright.StandIn", method, &error, &reply, "ss", a.c_str(),
                               b.c_str());
    } else if (sig == "s") {
        r = sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/standin",
                               "org.tapwright.StandIn", method, &error, &reply, "s", a.c_str());
    } else if (sig.empty()) {
        r = sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/standin",
                               "org.tapwright.StandIn", method, &error, &reply, "");
    } else if (sig == "u") {
        r = sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/standin",
                               "org.tapwright.StandIn", method, &error, &reply, "u", u);
    }
    result = false;
    if (r >= 0 && reply) {
        // sd-bus stores a "b" through an int pointer; a C++ bool would be too small for it.
        int b2 = 0;
        if (sd_bus_message_read(reply, "b", &b2) >= 0)
            result = b2 != 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

// A failed assertion leaves only this helper, and the calling test carries on.
void StandInTest::Set(const std::string& behaviour, const std::string& value) {
    bool ignored = false;
    ASSERT_TRUE(CallControl("SetBehaviour", "ss", behaviour, value, 0, ignored));
}

void StandInTest::ForgetTokens() {
    bool ignored = false;
    ASSERT_TRUE(CallControl("ForgetTokens", "", "", "", 0, ignored));
}

// A failed call gives an empty list, just like an empty log, so the waiting loops simply try
// again.
std::vector<std::string> StandInTest::Log() {
    std::vector<std::string> lines;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/standin",
                           "org.tapwright.StandIn", "Log", &error, &reply, "") >= 0) {
        char** strv = nullptr;
        // The array and its strings belong to the caller, hence a free for each string and one for
        // the array.
        if (sd_bus_message_read_strv(reply, &strv) >= 0 && strv) {
            for (char** s = strv; *s; ++s) {
                lines.emplace_back(*s);
                free(*s);
            }
            free(strv);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return lines;
}

// rfind from position 0 can match only at the start: with "button ", a line "button 1" adds 1 and
// "a button 1" adds 0.
std::size_t StandInTest::Count(const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : Log())
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// Counts the whole log, not just lines added since the call, so a repeat of an earlier call needs
// a higher count.
bool StandInTest::WaitForLog(const std::string& prefix, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Count(prefix) >= count)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool StandInTest::AnswerStart(unsigned code) {
    bool answered = false;
    // The call must stand left of &&, because it fills in answered. True therefore means both that
    // the call went through and that the portal replied true.
    return CallControl("AnswerStart", "u", {}, {}, code, answered) && answered;
}

bool StandInTest::AnswerBinds() {
    bool answered = false;
    return CallControl("AnswerBinds", "", {}, {}, 0, answered) && answered;
}

bool StandInTest::AnswerDialogFor(const std::string& shortcut) {
    bool answered = false;
    return CallControl("AnswerDialogFor", "s", shortcut, {}, 0, answered) && answered;
}

bool StandInTest::CancelBinds() {
    bool answered = false;
    return CallControl("CancelBinds", "", {}, {}, 0, answered) && answered;
}

bool StandInTest::WaitForNewTitle(const std::string& prefix, std::size_t since,
                                  std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<std::string> titles = titles_->Titles();
        // With since 3, titles 0 to 2 are passed over; while no more than 3 exist, the loop body
        // does not run.
        for (std::size_t i = since; i < titles.size(); ++i) {
            if (titles[i].rfind(prefix, 0) == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool StandInTest::Press(const std::string& key) {
    bool hit = false;
    return CallControl("Press", "s", key, {}, 0, hit) && hit;
}

void StandInTest::PressF2AgainAllowed() {
    Set("start", "allow");
    // An earlier bind's line still counts, so 2 waits for the second one.
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", 2));
    std::this_thread::sleep_for(200ms);  // the answer on its way back
    ASSERT_TRUE(Press("F2"));
}

bool StandInTest::WaitForButtons(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        // Checked before the deadline, so the log is read once more after the last sleep.
        if (Count("button ") >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

bool StandInTest::CloseSessions(const std::string& kind) {
    bool hit = false;
    return CallControl("CloseSessions", "s", kind, {}, 0, hit) && hit;
}

bool StandInTest::EisOrder(const std::string& order) {
    bool served = false;
    return CallControl("Eis", "s", order, {}, 0, served) && served;
}

Result StandInTest::Settings(const std::string& clicks, const std::string& interval) {
    // If the first field fails, its error is returned and the interval is not typed.
    if (Result r = TypeInto(e2e::places::kClicksField, clicks); !r)
        return r;
    return TypeInto(e2e::places::kIntervalField, interval);
}

}  // namespace portal_test
