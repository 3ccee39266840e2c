// Hotkeys through sway's IPC against a stand-in for sway on a socket of the test's own: what
// the program asks of sway, which key presses it takes for its own, and what is left once
// the IPC has gone.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wlroots/ipc_wire.h"
#include "platform/wlroots/sway_hotkeys.h"

namespace platform::wlroots {
namespace {

// Answers as sway does: its version, the configuration given, success to every command (which
// it records) and to the subscription; sends events on the subscribed connection on request.
class FakeSway {
  public:
    explicit FakeSway(std::string configuration) : configuration_(std::move(configuration)) {
        char folder[] = "/tmp/sway-ipc-test-XXXXXX";
        folder_ = mkdtemp(folder);
        path_ = folder_ + "/ipc.sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeSway() {
        stop_ = true;
        thread_.join();
        for (const int fd : clients_)
            close(fd);
        close(listener_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }

    const std::string& Path() const { return path_; }

    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

    // A binding event with this command, to every subscribed connection.
    void SendBinding(const std::string& command) {
        std::lock_guard lock(mutex_);
        const std::string event =
            EncodeIpcMessage(kIpcEventBinding, R"({"change": "run", "binding": {"command": ")" +
                                                   command + R"(", "symbol": "F2"}})");
        for (const int fd : subscribed_)
            (void)!write(fd, event.data(), event.size());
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
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const int fd : clients_)
                    fds.push_back({fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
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
                reply = R"({"human_readable": "1.7", "major": 1, "minor": 7, "patch": 0})";
                break;
            case kIpcGetConfig: {
                std::string escaped;
                for (const char c : configuration_)
                    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
                reply = R"({"config": ")" + escaped + R"("})";
                break;
            }
            case kIpcSubscribe:
                subscribed_.push_back(fd);
                reply = R"({"success": true})";
                break;
            case kIpcRunCommand:
                commands_.push_back(m.payload);
                reply = R"([{"success": true}])";
                break;
            default:
                reply = R"({"success": false})";
        }
        const std::string message = EncodeIpcMessage(m.type, reply);
        (void)!write(fd, message.data(), message.size());
    }

    std::string configuration_;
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

const std::string kToken = "tapwright-" + std::to_string(getpid());

TEST(SwayHotkeysTest, BindsFreeKeysOnlyAndTakesOnlyItsOwnPresses) {
    FakeSway sway("set $mod Mod4\nbindsym Escape exec swaylock\nbindsym $mod+F2 exec foo\n");
    std::string error;
    std::optional<SwayHotkeys> hotkeys = SwayHotkeys::Connect(sway.Path(), error);
    ASSERT_TRUE(hotkeys) << error;

    EXPECT_FALSE(hotkeys->Bind(1, "Escape")) << "the configuration's key";
    EXPECT_TRUE(hotkeys->Bind(2, "F2"));
    EXPECT_FALSE(hotkeys->Bind(2, "F3")) << "a key number in use";
    EXPECT_EQ(sway.Commands(),
              std::vector<std::string>{"bindsym --no-repeat F2 nop " + kToken + "-2"});

    sway.SendBinding("exec foo");
    sway.SendBinding("nop " + kToken + "-1");  // not a key of ours now
    sway.SendBinding("nop " + kToken + "-2");
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{2});

    EXPECT_TRUE(hotkeys->Unbind(2));
    EXPECT_FALSE(hotkeys->Unbind(2));
    EXPECT_EQ(sway.Commands().back(), "unbindsym F2");
    sway.SendBinding("nop " + kToken + "-2");  // came after the release
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{});
}

TEST(SwayHotkeysTest, AnIpcThatGoesLeavesAQuietDescriptorAndNoKeys) {
    FakeSway sway("");
    std::string error;
    std::optional<SwayHotkeys> hotkeys = SwayHotkeys::Connect(sway.Path(), error);
    ASSERT_TRUE(hotkeys) << error;
    ASSERT_TRUE(hotkeys->Bind(1, "F2"));
    const int descriptor = hotkeys->Descriptor();

    sway.HangUp();
    EXPECT_EQ(PressedWithin(*hotkeys), std::vector<int>{});
    // The main loop may still watch the number: it must not stay readable (a busy loop).
    EXPECT_EQ(hotkeys->Descriptor(), descriptor);
    pollfd p{descriptor, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 50), 0);
    EXPECT_FALSE(hotkeys->Bind(2, "Escape"));
    EXPECT_FALSE(hotkeys->Unbind(1)) << "sway took its bindings with it";
}

TEST(SwayHotkeysTest, ASocketThatIsNotSwaysIsRefused) {
    for (const std::string path : {"", "relative/ipc.sock", "/nonexistent/ipc.sock"}) {
        std::string error;
        EXPECT_FALSE(SwayHotkeys::Connect(path, error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

}  // namespace
}  // namespace platform::wlroots
