// Hotkeys through sway's IPC against a stand-in for sway on a socket of the test's own: what
// the program asks of sway, which key presses it takes for its own, and what is left once
// the IPC has gone.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wlroots/ipc_wire.h"
#include "platform/wlroots/sway_hotkeys.h"

namespace platform::wlroots {
namespace {

using namespace std::chrono_literals;

// Answers as sway does: its version, the configuration given, its mode, success to every
// command (which it records) and to the subscription; sends events on the subscribed
// connection on request. Its listening socket may wait before it takes connections.
class FakeSway {
  public:
    explicit FakeSway(std::string configuration, int backlog = 4,
                      std::chrono::milliseconds acceptAfter = {})
        : configuration_(std::move(configuration)), acceptAfter_(acceptAfter) {
        char folder[] = "/tmp/sway-ipc-test-XXXXXX";
        folder_ = mkdtemp(folder);
        path_ = folder_ + "/ipc.sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, backlog), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeSway() {
        stop_ = true;
        thread_.join();
        for (const int fd : clients_)
            close(fd);
        if (listener_ >= 0)
            close(listener_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }

    void SetConfiguration(std::string configuration) {
        std::lock_guard lock(mutex_);
        configuration_ = std::move(configuration);
    }
    void SetMode(const std::string& mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
    }
    // What the socket answers to the version request: sway's own by default.
    void SetVersionReply(std::string reply) {
        std::lock_guard lock(mutex_);
        versionReply_ = std::move(reply);
    }
    // A binding event with this command follows each subscription's reply at once, in the
    // same write, as sway may send an event right after it.
    void SendBindingAfterSubscribing(std::string command) {
        std::lock_guard lock(mutex_);
        afterSubscribe_ = std::move(command);
    }
    // The next reply to get_config comes this late.
    void DelayNextConfiguration(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        configurationDelay_ = delay;
    }
    // The mode changes, and says so as sway does.
    void ChangeMode(const std::string& mode) {
        SetMode(mode);
        SendEvent(kIpcEventMode, R"({"change": ")" + mode + R"(", "pango_markup": false})");
    }
    // sway loaded its configuration again: the bindings made at run time are gone.
    void Reload(std::string configuration) {
        SetConfiguration(std::move(configuration));
        SetMode("default");
        SendEvent(kIpcEventWorkspace, R"({"change": "reload", "old": null, "current": null})");
    }
    void SendEvent(std::uint32_t type, const std::string& payload) {
        std::lock_guard lock(mutex_);
        const std::string event = EncodeIpcMessage(type, payload);
        for (const int fd : subscribed_)
            (void)!send(fd, event.data(), event.size(), MSG_NOSIGNAL);
    }
    // Bytes written to every subscribed connection, as many as it takes now.
    std::size_t Flood(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        std::string events;
        const std::string one = EncodeIpcMessage(
            kIpcEventBinding, R"({"change": "run", "binding": {"command": "exec other"}})");
        while (events.size() < bytes)
            events += one;
        std::size_t written = 0;
        for (const int fd : subscribed_) {
            const ssize_t n = send(fd, events.data(), events.size(), MSG_DONTWAIT);
            written = n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return written;
    }
    // sway ends: its connections and its socket go.
    void End() {
        HangUp();
        std::lock_guard lock(mutex_);
        close(listener_);
        listener_ = -1;
        unlink(path_.c_str());
    }

    const std::string& Path() const { return path_; }

    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

    // A binding event with this command, to every subscribed connection.
    void SendBinding(const std::string& command, const std::string& symbol = "F2") {
        std::lock_guard lock(mutex_);
        const std::string event = EncodeIpcMessage(
            kIpcEventBinding, R"({"change": "run", "binding": {"command": ")" + command +
                                  R"(", "symbol": ")" + symbol + R"("}})");
        for (const int fd : subscribed_)
            (void)!send(fd, event.data(), event.size(), MSG_NOSIGNAL);
    }

    // Ends every connection, as sway does when it ends.
    void HangUp() {
        std::lock_guard lock(mutex_);
        for (const int fd : clients_)
            shutdown(fd, SHUT_RDWR);
    }

  private:
    void Serve() {
        std::vector<IpcReader> readers;
        const auto acceptFrom = std::chrono::steady_clock::now() + acceptAfter_;
        while (!stop_) {
            std::vector<pollfd> fds{{-1, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                if (std::chrono::steady_clock::now() >= acceptFrom)
                    fds[0].fd = listener_;
                for (const int fd : clients_)
                    fds.push_back({fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].fd >= 0 && (fds[0].revents & POLLIN)) {
                std::lock_guard lock(mutex_);
                clients_.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
                readers.emplace_back();
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                readers[i - 1].Feed(buffer, static_cast<std::size_t>(n));
                IpcMessage m;
                while (readers[i - 1].Next(m) == IpcReader::Status::Message)
                    Answer(fds[i].fd, m);
            }
        }
    }

    void Answer(int fd, const IpcMessage& m) {
        std::string reply;
        std::lock_guard lock(mutex_);
        switch (m.type) {
            case kIpcGetVersion:
                reply = versionReply_;
                break;
            case kIpcGetBindingState:
                reply = R"({"name": ")" + mode_ + R"("})";
                break;
            case kIpcGetConfig: {
                if (configurationDelay_.count() > 0) {
                    std::this_thread::sleep_for(configurationDelay_);
                    configurationDelay_ = {};
                }
                std::string escaped;
                for (const char c : configuration_)
                    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
                reply = R"({"config": ")" + escaped + R"("})";
                break;
            }
            case kIpcSubscribe:
                subscribed_.push_back(fd);
                reply = R"({"success": true})";
                if (!afterSubscribe_.empty()) {
                    const std::string both =
                        EncodeIpcMessage(m.type, reply) +
                        EncodeIpcMessage(kIpcEventBinding,
                                         R"({"change": "run", "binding": {"command": ")" +
                                             afterSubscribe_ + R"(", "symbol": "F2"}})");
                    (void)!send(fd, both.data(), both.size(), MSG_NOSIGNAL);
                    return;
                }
                break;
            case kIpcRunCommand:
                commands_.push_back(m.payload);
                reply = R"([{"success": true}])";
                break;
            default:
                reply = R"({"success": false})";
        }
        const std::string message = EncodeIpcMessage(m.type, reply);
        (void)!send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }

    std::string configuration_;
    std::string versionReply_ = R"({"human_readable": "1.7", "major": 1, "minor": 7, "patch": 0})";
    std::string afterSubscribe_;
    std::chrono::milliseconds acceptAfter_;
    std::string mode_ = "default";
    std::chrono::milliseconds configurationDelay_{};
    std::string folder_;
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<int> subscribed_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

// Reads events until one of the keys came or a while has passed.
std::vector<int> PressedWithin(SwayHotkeys& hotkeys) {
    for (int i = 0; i < 200; ++i) {
        pollfd p{hotkeys.Descriptor(), POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            std::vector<int> keys = hotkeys.Pressed();
            if (!keys.empty())
                return keys;
        }
    }
    return {};
}

std::string TokenOf(const SwayHotkeys& hotkeys, int key) {
    return "tapwright-" + hotkeys.InstanceToken() + "-" + std::to_string(key);
}

std::optional<SwayHotkeys> Connected(FakeSway& sway) {
    std::string error;
    std::optional<SwayHotkeys> hotkeys = SwayHotkeys::Connect(sway.Path(), error);
    EXPECT_TRUE(hotkeys) << error;
    return hotkeys;
}

// Reads events until the stand-in's commands end with want or a while has passed.
void ReadUntilCommands(SwayHotkeys& hotkeys, FakeSway& sway, const std::vector<std::string>& want) {
    for (int i = 0; i < 200 && sway.Commands() != want; ++i) {
        pollfd p{hotkeys.Descriptor(), POLLIN, 0};
        if (poll(&p, 1, 10) > 0)
            (void)hotkeys.Pressed();
    }
    EXPECT_EQ(sway.Commands(), want);
}

TEST(SwayHotkeysTest, BindsFreeKeysOnlyAndTakesOnlyItsOwnPresses) {
    FakeSway sway("set $mod Mod4\nbindsym Escape exec swaylock\nbindsym $mod+F2 exec foo\n");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);

    EXPECT_FALSE(hotkeys->Bind(1, "Escape")) << "the configuration's key";
    EXPECT_TRUE(hotkeys->Bind(2, "F2"));
    EXPECT_FALSE(hotkeys->Bind(2, "F3")) << "a key number in use";
    EXPECT_FALSE(hotkeys->Bind(3, "f2")) << "a key held under another number";
    const std::string token = TokenOf(*hotkeys, 2);
    EXPECT_EQ(sway.Commands(), std::vector<std::string>{"bindsym --no-repeat F2 nop " + token});

    sway.SendBinding("exec foo", "F3");
    sway.SendBinding("nop " + TokenOf(*hotkeys, 1), "Escape");  // not a key of ours now
    sway.SendBinding("nop " + token);
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{2});

    EXPECT_TRUE(hotkeys->Unbind(2));
    EXPECT_FALSE(hotkeys->Unbind(2));
    EXPECT_EQ(sway.Commands().back(), "unbindsym F2");
    sway.SendBinding("nop " + token);  // came after the release
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{});
}

// Two instances on one sway: the second is refused the key the first holds (sway would let it
// replace the first's binding without a word), and takes none of the first's presses.
TEST(SwayHotkeysTest, AKeyAnotherInstanceHoldsIsRefused) {
    FakeSway sway("");
    std::optional<SwayHotkeys> first = Connected(sway);
    std::optional<SwayHotkeys> second = Connected(sway);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->InstanceToken(), second->InstanceToken());

    ASSERT_TRUE(first->Bind(1, "F2"));
    EXPECT_FALSE(second->Bind(1, "F2"));
    EXPECT_FALSE(second->Bind(2, "f2")) << "the same key, spelt otherwise";
    EXPECT_TRUE(second->Bind(3, "Escape"));
    sway.SendBinding("nop " + TokenOf(*first, 1));
    EXPECT_EQ(PressedWithin(*second), std::vector<int>{});
    EXPECT_EQ(PressedWithin(*first), std::vector<int>{1});

    ASSERT_TRUE(first->Unbind(1));
    EXPECT_TRUE(second->Bind(1, "F2")) << "free again";
}

// Another program binds the key after the program did (sway lets it replace the binding): the
// program sees that program's binding run for its key and leaves the key to it, never
// deleting that binding with its own unbindsym.
TEST(SwayHotkeysTest, AKeyAnotherProgramTookIsLeftToIt) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    ASSERT_TRUE(hotkeys->Bind(2, "Escape"));
    sway.SendBinding("exec other-program");  // its symbol is F2
    sway.SendBinding("nop " + TokenOf(*hotkeys, 1));
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{}) << "not the program's key now";
    const std::size_t commands = sway.Commands().size();
    EXPECT_TRUE(hotkeys->Unbind(1));
    EXPECT_EQ(sway.Commands().size(), commands) << "no unbindsym of the other's binding";
    EXPECT_TRUE(hotkeys->Unbind(2));
    EXPECT_EQ(sway.Commands().back(), "unbindsym Escape");
}

// sway drops the bindings made at run time when it reloads its configuration: they are made
// again, except for a key the configuration binds now, which stays the user's.
TEST(SwayHotkeysTest, AReloadBindsTheHeldKeysAgain) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    ASSERT_TRUE(hotkeys->Bind(2, "Escape"));
    const std::string f2 = "bindsym --no-repeat F2 nop " + TokenOf(*hotkeys, 1);
    const std::string escape = "bindsym --no-repeat Escape nop " + TokenOf(*hotkeys, 2);

    sway.Reload("bindsym Escape exec swaylock\n");
    ReadUntilCommands(*hotkeys, sway, {f2, escape, f2});
    sway.SendBinding("nop " + TokenOf(*hotkeys, 1));
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{1});

    EXPECT_TRUE(hotkeys->Unbind(2)) << "still held";
    EXPECT_EQ(sway.Commands().back(), f2) << "no unbindsym of the user's Escape";
    EXPECT_TRUE(hotkeys->Unbind(1));
    EXPECT_EQ(sway.Commands().back(), "unbindsym F2");
}

// sway binds and unbinds in the mode it is in: in another mode the program waits for the
// default mode, and as it ends it goes there for its unbinding only.
TEST(SwayHotkeysTest, BindingAndUnbindingWaitForTheDefaultMode) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    const std::string f2 = "bindsym --no-repeat F2 nop " + TokenOf(*hotkeys, 1);

    sway.ChangeMode("resize");
    ReadUntilCommands(*hotkeys, sway, {f2});
    EXPECT_TRUE(hotkeys->Unbind(1));
    EXPECT_TRUE(hotkeys->Bind(2, "Escape"));
    EXPECT_EQ(sway.Commands(), std::vector<std::string>{f2}) << "nothing in resize mode";

    sway.ChangeMode("default");
    ReadUntilCommands(
        *hotkeys, sway,
        {f2, "unbindsym F2", "bindsym --no-repeat Escape nop " + TokenOf(*hotkeys, 2)});

    sway.ChangeMode("my mode");
    ReadUntilCommands(*hotkeys, sway, sway.Commands());
    hotkeys->UnbindAll();
    EXPECT_EQ(sway.Commands().back(), R"(mode default; unbindsym Escape; mode "my mode")");
}

TEST(SwayHotkeysTest, AConnectionThatFailsIsMadeAgainWithTheKeysKept) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    const std::string f2 = "bindsym --no-repeat F2 nop " + TokenOf(*hotkeys, 1);
    const int descriptor = hotkeys->Descriptor();
    // The main loop's set of descriptors (the commands' one covers the backend's), made
    // before the connection breaks.
    const int loop = epoll_create1(EPOLL_CLOEXEC);
    ASSERT_GE(loop, 0);
    epoll_event watched{};
    watched.events = EPOLLIN;
    ASSERT_EQ(epoll_ctl(loop, EPOLL_CTL_ADD, descriptor, &watched), 0);

    // Both connections break, sway stays: the events come again under the same descriptor,
    // the keys are bound again (a reload may have gone unseen) and can be given back.
    sway.HangUp();
    ReadUntilCommands(*hotkeys, sway, {f2, f2});
    EXPECT_EQ(hotkeys->Descriptor(), descriptor);
    sway.SendBinding("nop " + TokenOf(*hotkeys, 1));
    // The loop's set wakes for the fresh connection's events.
    epoll_event ready{};
    EXPECT_EQ(epoll_wait(loop, &ready, 1, 2000), 1) << "the loop's set no longer watches sway";
    close(loop);
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{1});

    // An answer that comes too late fails its request; the next one connects again.
    sway.DelayNextConfiguration(2500ms);
    EXPECT_FALSE(hotkeys->Bind(2, "Escape"));
    EXPECT_TRUE(hotkeys->Bind(2, "Escape"));
    EXPECT_TRUE(hotkeys->Unbind(1));
    EXPECT_EQ(sway.Commands().back(), "unbindsym F2");
}

// A signal that interrupts the wait for an answer is no failure of the connection.
TEST(SwayHotkeysTest, ASignalDuringARequestLeavesItAlone) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);  // no SA_RESTART: the wait ends with EINTR
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
    sway.DelayNextConfiguration(300ms);
    itimerval timer{};
    timer.it_value.tv_usec = 50000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const bool bound = hotkeys->Bind(1, "F2");
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_TRUE(bound);
    EXPECT_EQ(sway.Commands().size(), 1u);
}

TEST(SwayHotkeysTest, ASwayThatEndsLeavesAQuietDescriptorAndNoKeys) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    const int descriptor = hotkeys->Descriptor();

    sway.End();
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{});
    // The main loop may still watch the number: it must not stay readable (a busy loop).
    EXPECT_EQ(hotkeys->Descriptor(), descriptor);
    pollfd p{descriptor, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 50), 0);
    EXPECT_FALSE(hotkeys->Bind(2, "Escape"));
    EXPECT_FALSE(hotkeys->Unbind(1)) << "sway took its bindings with it";
}

// At the session's start sway may not take connections yet while its backlog is full.
TEST(SwayHotkeysTest, ABusySocketIsTriedAgain) {
    FakeSway sway("", 0, 500ms);
    std::vector<int> waiting;  // connections that fill the backlog
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        sway.Path().copy(address.sun_path, sizeof address.sun_path - 1);
        const bool in = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        waiting.push_back(fd);
        if (!in)
            break;
    }
    std::string error;
    EXPECT_TRUE(SwayHotkeys::Connect(sway.Path(), error)) << error;
    for (const int fd : waiting)
        close(fd);
}

// A flood of events is read a bounded piece per turn of the main loop.
TEST(SwayHotkeysTest, AFloodOfEventsIsReadInPieces) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    const std::size_t written = sway.Flood(SwayIpc::kReadBudget * 3);
    ASSERT_GT(written, SwayIpc::kReadBudget * 2) << "the socket took too little to show it";
    pollfd p{hotkeys->Descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(hotkeys->Pressed(), std::vector<int>{});
    EXPECT_EQ(poll(&p, 1, 0), 1) << "the rest waits for the next turn";
    for (int i = 0; i < 100 && poll(&p, 1, 0) == 1; ++i)
        (void)hotkeys->Pressed();
    EXPECT_EQ(poll(&p, 1, 0), 0) << "and is read then";
    sway.SendBinding("nop " + TokenOf(*hotkeys, 1));
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{1});
}

TEST(SwayHotkeysTest, ASocketThatIsNotSwaysIsRefused) {
    for (const std::string path : {"", "relative/ipc.sock", "/nonexistent/ipc.sock"}) {
        std::string error;
        EXPECT_FALSE(SwayHotkeys::Connect(path, error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    // A socket that takes the connection and answers in sway's framing, but not as sway.
    for (const std::string reply : {R"({"success": false})", "[]", "not json"}) {
        FakeSway other("");
        other.SetVersionReply(reply);
        std::string error;
        EXPECT_FALSE(SwayHotkeys::Connect(other.Path(), error)) << reply;
        EXPECT_EQ(error, "the socket does not answer as sway's IPC") << reply;
    }
}

// Where sway's configuration cannot be read in full, the key is left to sway with the reason;
// once it can be, the key is bound.
TEST(SwayHotkeysTest, AConfigurationNotReadInFullLeavesTheKeyToSway) {
    // Its reply is over the cap: the configuration's text alone is larger than 1 MiB.
    FakeSway sway(std::string(kIpcMaxPayload, '#') + "\nbindsym F3 exec x\n");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    EXPECT_FALSE(hotkeys->Bind(1, "F2"));
    EXPECT_EQ(hotkeys->LeftToSwayBecause(),
              "its configuration is over the 1 MiB this program reads");
    EXPECT_EQ(sway.Commands(), std::vector<std::string>{}) << "nothing bound";

    // Relative includes, and no file of sway's that holds the text.
    sway.SetConfiguration("include keys/*.conf\n");
    EXPECT_FALSE(hotkeys->Bind(1, "F2"));
    EXPECT_EQ(hotkeys->LeftToSwayBecause(), "the file of its configuration is not found");

    sway.SetConfiguration("bindsym F3 exec x\n");
    EXPECT_TRUE(hotkeys->Bind(1, "F2"));
    EXPECT_EQ(hotkeys->LeftToSwayBecause(), "");
    // The program unbinds only what it bound.
    hotkeys->UnbindAll();
    EXPECT_EQ(sway.Commands(),
              (std::vector<std::string>{"bindsym --no-repeat F2 nop " + TokenOf(*hotkeys, 1),
                                        "unbindsym F2"}));
}

// An event that sway sends right after the subscription's reply on a connection made again
// is taken, not dropped with the reply.
TEST(SwayHotkeysTest, AnEventWithTheSubscriptionsReplyIsKept) {
    FakeSway sway("");
    std::optional<SwayHotkeys> hotkeys = Connected(sway);
    ASSERT_TRUE(hotkeys);
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    sway.SendBindingAfterSubscribing("nop " + TokenOf(*hotkeys, 1));
    sway.HangUp();
    std::vector<int> pressed;
    for (int i = 0; i < 200 && pressed.empty(); ++i) {
        pressed = hotkeys->Pressed();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(pressed, std::vector<int>{1});
}

}  // namespace
}  // namespace platform::wlroots
