// What the real program does to the system beyond its window, seen by strace through a
// start-up, a short run, a refused start with its error box, and the close: it opens no file
// for writing, creates, renames and removes nothing, starts no other program, listens on
// nothing, and its only sockets are Unix-domain connections to the X server of its display.
// It runs without a session bus, as under CI or a bare X session.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/child_process.h"
#include "tests/support/click_target.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using x11test::ChildProcess;
using x11test::RunXdotool;

// The system calls that could change files, reach other processes or start programs.
constexpr const char* kTraced =
    "trace=open,openat,openat2,creat,truncate,mkdir,mkdirat,mknod,mknodat,rename,renameat,"
    "renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,socket,connect,bind,execve,"
    "execveat";

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tapwright-footprint-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct TracedCall {
    std::string process;  // the trace file's name: trace.<thread id>
    std::string line;
};

// Every line that strace -ff wrote into folder, by thread.
std::vector<TracedCall> ReadTrace(const fs::path& folder) {
    std::vector<TracedCall> calls;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            calls.push_back({entry.path().filename().string(), line});
    }
    return calls;
}

// The id of the traced process that ran program (its trace file holds the execve).
pid_t TracedProgram(const fs::path& folder, const std::string& program) {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        std::ifstream in(entry.path());
        std::string first;
        if (std::getline(in, first) && first.rfind("execve(\"" + program + "\"", 0) == 0)
            return static_cast<pid_t>(std::atoi(entry.path().extension().string().c_str() + 1));
    }
    return -1;
}

// What is wrong with one traced call; empty when nothing is.
std::string Complaint(const std::string& line, const std::string& program,
                      const std::vector<std::string>& xSockets) {
    static const std::regex call(R"(^([a-z0-9_]+)\((.*)\)\s+=\s+(-?\d+|\?)(.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, call))
        return {};  // signals, exits
    const std::string name = m[1];
    const std::string args = m[2];
    const bool succeeded = m[3] != "-1";

    if (name == "execve" || name == "execveat")
        return args.rfind("\"" + program + "\"", 0) == 0 ? std::string() : "starts a program";
    if (name == "open" || name == "openat" || name == "openat2" || name == "creat") {
        // Attempts count as well as successes: the program has nothing to write.
        for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"}) {
            if (name == "creat" || args.find(flag) != std::string::npos)
                return "opens a file for writing";
        }
        return {};
    }
    if (name == "socket")
        return args.rfind("AF_UNIX", 0) == 0 ? std::string() : "opens a socket other than AF_UNIX";
    if (name == "connect") {
        for (const std::string& path : xSockets) {
            if (args.find("sa_family=AF_UNIX, sun_path=" + path + "}") != std::string::npos)
                return {};
        }
        return "connects elsewhere than to the X server";
    }
    if (name == "bind")
        return "binds a socket";
    // Creating, renaming and removing: only what really happened. The toolkit asks for its
    // runtime folder, which a session already has (EEXIST).
    return succeeded ? "changes the file system" : std::string();
}

class FootprintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs an X server: DISPLAY is not set";
        display_ = display;
        std::string error;
        x_ = XConnection::Open(error);
        ASSERT_TRUE(x_) << error;
    }

    // The Unix sockets of the X server named by DISPLAY (":N" or ":N.S").
    std::vector<std::string> XSockets() const {
        std::smatch m;
        static const std::regex local(R"(^:(\d+)(\.\d+)?$)");
        if (!std::regex_match(display_, m, local))
            return {};
        const std::string path = "/tmp/.X11-unix/X" + m[1].str();
        return {"\"" + path + "\"", "@\"" + path + "\""};
    }

    // Clicks the window at a place of it.
    Result ClickIn(xcb_window_t window, Point point) {
        return RunXdotool({"mousemove", "--window", std::to_string(window), std::to_string(point.x),
                           std::to_string(point.y), "click", "1"});
    }

    Result TypeIn(xcb_window_t window, Point point, const std::string& text) {
        if (Result r = ClickIn(window, point); !r)
            return r;
        if (Result r = RunXdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}); !r)
            return r;
        return RunXdotool({"type", "--delay", "20", text});
    }

    std::string display_;
    std::unique_ptr<XConnection> x_;
};

TEST_F(FootprintTest, WritesNothingAndTalksOnlyToTheXServer) {
    const std::vector<std::string> xSockets = XSockets();
    ASSERT_FALSE(xSockets.empty()) << "DISPLAY " << display_ << " is not a local display";
    ScratchFolder trace;
    ScratchFolder runtime;  // the session's runtime folder, which a desktop provides
    ASSERT_FALSE(trace.path().empty() || runtime.path().empty());

    std::string error;
    std::unique_ptr<ChildProcess> strace = ChildProcess::Start(
        {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + runtime.path().string(),
         "strace", "-ff", "-qq", "-o", (trace.path() / "trace").string(), "-e", kTraced,
         TAPWRIGHT_PATH},
        error);
    ASSERT_TRUE(strace) << error;

    pid_t pid = -1;
    xcb_window_t window = XCB_NONE;
    const auto deadline = Clock::now() + kPatience;
    while (window == XCB_NONE && Clock::now() < deadline) {
        if (pid < 0)
            pid = TracedProgram(trace.path(), TAPWRIGHT_PATH);
        if (pid > 0)
            window = FindWindow(*x_, pid, kProgramTitle);
        int status = 0;
        ASSERT_FALSE(strace->Wait(50ms, status)) << "ended at start with status " << status << ": "
                                                 << strace->ReadRest(ChildProcess::Stream::Err, 1s);
    }
    ASSERT_NE(window, XCB_NONE) << "the window did not show under strace";
    std::unique_ptr<TitleRecorder> titles = TitleRecorder::Start(window, error);
    ASSERT_TRUE(titles) << error;

    // A short run, its clicks on a click target beside the window.
    ASSERT_TRUE(TypeIn(window, places::kClicksField, "3").ok());
    ASSERT_TRUE(TypeIn(window, places::kIntervalField, "100").ok());
    ASSERT_TRUE(RunXdotool({"mousemove", "1100", "850"}).ok());
    std::unique_ptr<x11test::ClickTarget> target = x11test::ClickTarget::Create(*x_, error);
    ASSERT_TRUE(target) << error;
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(titles->WaitForPrefix("3 [3]", kPatience));
    ASSERT_TRUE(titles->WaitFor(kProgramTitle, kPatience));

    // A refused start shows the error box; Enter closes it.
    ASSERT_TRUE(TypeIn(window, places::kClicksField, "abc").ok());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    xcb_window_t box = XCB_NONE;
    const auto boxDeadline = Clock::now() + kPatience;
    while (box == XCB_NONE && Clock::now() < boxDeadline) {
        box = FindWindow(*x_, pid, "Error");
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(box, XCB_NONE) << "no error box";
    ASSERT_TRUE(RunXdotool({"windowactivate", "--sync", std::to_string(box)}).ok());
    ASSERT_TRUE(RunXdotool({"key", "Return"}).ok());

    ASSERT_TRUE(ClickIn(window, {426, 15}).ok());  // the caption's close button
    int status = -1;
    ASSERT_TRUE(strace->Wait(kPatience, status)) << "the program did not end";
    EXPECT_EQ(status, 0) << strace->ReadRest(ChildProcess::Stream::Err, 1s);

    const std::vector<TracedCall> calls = ReadTrace(trace.path());
    std::size_t xConnections = 0;
    for (const TracedCall& call : calls) {
        const std::string complaint = Complaint(call.line, TAPWRIGHT_PATH, xSockets);
        EXPECT_EQ(complaint, "") << call.process << ": " << call.line;
        if (call.line.rfind("connect(", 0) == 0 && complaint.empty())
            ++xConnections;
    }
    // The toolkit's, the hotkeys' and the clicks' connections: the trace saw the run.
    EXPECT_GE(xConnections, 3u);
}

}  // namespace
}  // namespace e2e
