// What the wlroots services read from sway: the IPC's framing, its JSON, and the bindings of
// the configuration that the program must leave to the user.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wlroots/config_bindings.h"
#include "platform/wlroots/ipc_wire.h"
#include "platform/wlroots/json.h"
#include "platform/wlroots/sway_ipc.h"

namespace platform::wlroots {
namespace {

TEST(ConfigBindsKeyTest, FindsTheKeyOfTheDefaultModeOnly) {
    struct Case {
        const char* name;
        const char* config;
        const char* combo;
        bool bound;
    };
    const Case cases[] = {
        {"plain", "bindsym F2 exec foo\n", "F2", true},
        {"flags before the key", "bindsym --no-repeat --to-code F2 exec foo", "F2", true},
        {"indented, case of the name", "  BindSym f2 exec foo", "F2", true},
        {"another key", "bindsym F20 exec foo\nbindsym F1 exec bar", "F2", false},
        {"with a modifier", "bindsym Mod4+F2 exec foo", "F2", false},
        {"modifiers in any order and spelling", "bindsym Shift+Control+a exec foo", "CTRL+SHIFT+a",
         true},
        {"Mod1 is Alt", "bindsym Mod1+Escape exec foo", "ALT+Escape", true},
        {"through a variable", "set $start F2\nbindsym $start exec foo", "F2", true},
        {"longest variable first", "set $k F1\nset $kk F2\nbindsym $kk exec foo", "F2", true},
        {"a comment", "# bindsym F2 exec foo", "F2", false},
        {"in a mode", "mode \"resize\" {\n  bindsym Escape mode default\n}\n", "Escape", false},
        {"after a mode", "mode resize {\n bindsym F1 nop\n}\nbindsym Escape exec foo", "Escape",
         true},
        {"in a bindsym block", "bindsym {\n  F1 exec a\n  F2 exec b\n}\n", "F2", true},
        {"a bindsym block in a mode", "mode x {\n bindsym {\n  F2 exec b\n }\n}\n", "F2", false},
        {"bindcode is not bindsym", "bindcode 68 exec foo", "F2", false},
        {"empty", "", "F2", false},
    };
    for (const Case& c : cases) {
        const ConfigReading reading = ConfigBindsKey(c.config, c.combo);
        EXPECT_EQ(reading.bound, c.bound) << c.name;
        EXPECT_EQ(reading.unread, "") << c.name;
    }
}

// A configuration spread over files, as users keep it: the main file includes the others.
class ConfigIncludeTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string folder =
            (std::filesystem::temp_directory_path() / "sway-config-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root_ = folder;
        // sway's default places under the test's folder: ~/.config/sway/config first.
        for (auto& [name, value] : saved_) {
            if (const char* now = std::getenv(name))
                value = now;
        }
        setenv("HOME", (root_ / "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        std::filesystem::remove_all(root_);
    }
    // Writes text to the file at path under the test's folder; its full path.
    std::string Write(const std::string& path, const std::string& text) {
        const std::filesystem::path full = root_ / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full) << text;
        return full.string();
    }
    std::string Root() const { return root_.string(); }

  private:
    std::filesystem::path root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_{
        {"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}};
};

TEST_F(ConfigIncludeTest, FollowsIncludeLinesAsSwayDoes) {
    Write("sway/config.d/10-start.conf", "bindsym F2 exec start\n");
    Write("sway/config.d/20-other.conf", "bindsym F3 exec other\n");
    Write("sway/keys/nested.conf", "include ../deeper/escape.conf\n");
    Write("sway/deeper/escape.conf", "bindsym Escape exec lock\n");
    Write("home/.config/sway/home.conf", "bindsym F4 exec home\n");
    Write("sway/vars.conf", "set $key F5\n");
    Write("sway/loop.conf", "include loop.conf\ninclude config\nbindsym F6 exec loop\n");
    Write("sway/in-mode.conf", "mode resize {\n bindsym F7 mode default\n}\n");
    struct Case {
        const char* name;
        std::string config;
        const char* combo;
        bool bound;
    };
    const Case cases[] = {
        {"a glob, relative to the main file", "include config.d/*.conf", "F2", true},
        {"every file of the glob", "include config.d/*", "F3", true},
        {"an absolute path", "include " + Root() + "/sway/config.d/10-start.conf", "F2", true},
        {"~", "include ~/.config/sway/home.conf", "F4", true},
        {"an environment variable", "include $HOME/.config/sway/home.conf", "F4", true},
        {"a config variable", "set $dir config.d\ninclude $dir/10-start.conf", "F2", true},
        {"relative to the including file", "include keys/nested.conf", "Escape", true},
        {"a variable set in an included file", "include vars.conf\nbindsym $key exec x", "F5",
         true},
        {"a file that includes itself, read once", "include loop.conf", "F6", true},
        {"a mode in an included file", "include in-mode.conf", "F7", false},
        {"a file that is not there", "include nothing/*.conf", "F2", false},
        {"a comment", "# include config.d/*.conf", "F2", false},
        {"no command is run", "include $(echo config.d)/10-start.conf", "F2", false},
    };
    const std::string main = Write("sway/config", "");
    for (const Case& c : cases) {
        const ConfigReading reading = ConfigBindsKey(c.config, c.combo, main);
        EXPECT_EQ(reading.bound, c.bound) << c.name;
        // Read in full: also the file that includes itself, which the depth limit would cut.
        EXPECT_EQ(reading.unread, "") << c.name;
    }
    // Where the main file is not known, what names its place itself is followed, and a
    // relative include cannot be read.
    EXPECT_TRUE(ConfigBindsKey("include ~/.config/sway/home.conf", "F4").bound);
    const ConfigReading relative = ConfigBindsKey("include config.d/*.conf", "F2");
    EXPECT_FALSE(relative.bound);
    EXPECT_EQ(relative.unread, "the file of its configuration is not found");
}

TEST_F(ConfigIncludeTest, IncludesAreFollowedOnlySoDeep) {
    // A chain of includes longer than any configuration needs: the key at its end is not
    // looked for, and the walk ends.
    const int length = kMaxIncludeDepth + 4;
    for (int i = 0; i < length; ++i)
        Write("chain/" + std::to_string(i), "include " + std::to_string(i + 1) + "\n");
    Write("chain/" + std::to_string(length), "bindsym F2 exec deep\n");
    Write("chain/1", "include 2\nbindsym F3 exec shallow\n");
    const std::string main = Root() + "/chain/0";
    EXPECT_TRUE(ConfigBindsKey("include 1", "F3", main).bound);
    const ConfigReading deep = ConfigBindsKey("include 1", "F2", main);
    EXPECT_FALSE(deep.bound);
    EXPECT_EQ(deep.unread, "its configuration nests includes over 16 deep");
}

// Beyond its bounds the configuration is not read in full, and says what was not read; just
// within them it is. The key sits where only a reading in full would find it.
TEST_F(ConfigIncludeTest, WhatLiesBeyondTheBoundsIsNamed) {
    const auto many = [&](const std::string& folder, int count) {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.conf", i);
            Write(folder + "/" + name, i == count - 1 ? "bindsym F2 exec last\n" : "# more\n");
        }
        return "include " + folder + "/*.conf";
    };
    const std::string line(1000, '#');
    std::string large;
    while (large.size() + line.size() + 1 <= kMaxConfigFileSize)
        large += line + "\n";
    const std::string tail = "bindsym F2 exec large\n";
    const std::string fits =
        large + std::string(kMaxConfigFileSize - tail.size() - large.size() - 1, '#') + "\n" + tail;
    ASSERT_EQ(fits.size(), kMaxConfigFileSize);
    Write("fits.conf", fits);
    Write("full.conf", "#" + fits);  // over the size by one byte before the binding
    std::string doubling = "set $v0 F\n";
    for (int i = 1; i <= 20; ++i)
        doubling += "set $v" + std::to_string(i) + " $v" + std::to_string(i - 1) + "$v" +
                    std::to_string(i - 1) + "\n";
    struct Case {
        const char* name;
        std::string config;
        bool bound;
        std::string unread;
    };
    const std::vector<Case> cases = {
        {"256 files", many("fits", kMaxIncludedFiles), true, ""},
        {"257 files", many("many", kMaxIncludedFiles + 1), false,
         "its configuration includes over 256 files"},
        {"a file of 1 MiB", "include fits.conf", true, ""},
        {"a file over 1 MiB", "include full.conf", false,
         "its configuration includes a file over 1 MiB"},
        {"variables that double", doubling + "bindsym F2 exec x\n", true,
         "its configuration has a line over 64 KiB"},
        {"a binding after what is not read", "include full.conf\nbindsym F2 exec x", true,
         "its configuration includes a file over 1 MiB"},
    };
    const std::string main = Write("config", "");
    for (const Case& c : cases) {
        const ConfigReading reading = ConfigBindsKey(c.config, "F2", main);
        EXPECT_EQ(reading.bound, c.bound) << c.name;
        EXPECT_EQ(reading.unread, c.unread) << c.name;
        EXPECT_TRUE(reading.LeavesKeyToSway()) << c.name;
    }
}

TEST_F(ConfigIncludeTest, FindsTheFileSwayWasGiven) {
    const std::string text = "bindsym F2 exec a\n";
    const std::string given = Write("given/sway.conf", text);
    // This process stands in for sway: its arguments name no configuration, so the default
    // places count, the first that holds the text.
    Write("home/.config/sway/config", "other\n");
    EXPECT_EQ(FindConfigPath(getpid(), text), "");
    const std::string home = Write("home/.config/sway/config", text);
    EXPECT_EQ(FindConfigPath(getpid(), text), home);
    EXPECT_EQ(FindConfigPath(0, "bindsym F9 exec nowhere\n"), "");

    // A process given the file with -c, as sway is: that file, before the default places. The
    // shell is started by its path, never through a launcher found on PATH that would run the
    // real program as a new process and end before it is read; it stays in its loop itself.
    const char* argv[] = {"sh", "-c", "while :; do sleep 1; done", "-c", given.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // Its arguments are the shell's once the kernel has set them up for it.
    const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(cmdline);
        const std::string arguments((std::istreambuf_iterator<char>(in)), {});
        if (arguments.find(given) != std::string::npos)
            break;
        usleep(10000);
    }
    EXPECT_EQ(FindConfigPath(child, text), given);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(IpcReaderTest, CutsAStreamInPiecesOfAnySizeIntoItsMessages) {
    const std::string stream = EncodeIpcMessage(kIpcRunCommand, R"([{"success":true}])") +
                               EncodeIpcMessage(kIpcEventBinding, "") +
                               EncodeIpcMessage(kIpcGetConfig, R"({"config":"x"})");
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        IpcReader reader;
        std::vector<IpcMessage> messages;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            IpcMessage m;
            while (reader.Next(m) == IpcReader::Status::Message)
                messages.push_back(m);
        }
        ASSERT_EQ(messages.size(), 3u) << "pieces of " << piece;
        EXPECT_EQ(messages[0].type, kIpcRunCommand);
        EXPECT_EQ(messages[0].payload, R"([{"success":true}])");
        EXPECT_EQ(messages[1].type, kIpcEventBinding);
        EXPECT_EQ(messages[1].payload, "");
        EXPECT_EQ(messages[2].payload, R"({"config":"x"})");
    }
}

TEST(IpcReaderTest, AStreamThatIsNotSwaysIsBrokenForGood) {
    IpcReader wrongMagic;
    wrongMagic.Feed("i4", 2);
    IpcMessage m;
    EXPECT_EQ(wrongMagic.Next(m), IpcReader::Status::Broken);
    const std::string good = EncodeIpcMessage(kIpcRunCommand, "[]");
    wrongMagic.Feed(good.data(), good.size());
    EXPECT_EQ(wrongMagic.Next(m), IpcReader::Status::Broken) << "stays broken";

    // A length beyond any reply is not waited for.
    std::string huge = EncodeIpcMessage(kIpcRunCommand, "");
    const std::uint32_t length = kIpcMaxPayload + 1;
    huge.replace(6, sizeof length, reinterpret_cast<const char*>(&length), sizeof length);
    IpcReader tooLong;
    tooLong.Feed(huge.data(), huge.size());
    EXPECT_EQ(tooLong.Next(m), IpcReader::Status::Broken);

    // A message of 16 MiB would be parsed into many times its size: refused at its header.
    for (const auto& [size, broken] :
         std::vector<std::pair<std::uint32_t, bool>>{{1u << 20, false}, {16u << 20, true}}) {
        std::string header = EncodeIpcMessage(kIpcGetConfig, "");
        header.replace(6, sizeof size, reinterpret_cast<const char*>(&size), sizeof size);
        IpcReader reader;
        reader.Feed(header.data(), header.size());
        EXPECT_EQ(reader.Next(m), broken ? IpcReader::Status::Broken : IpcReader::Status::NeedMore)
            << size;
    }
}

TEST(JsonTest, ReadsSwaysRepliesAndEvents) {
    const std::optional<JsonValue> reply = ParseJson(
        R"([ { "success": false, "parse_error": false, "error": "Could not find \"F4\"" } ])");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->kind, JsonValue::Kind::Array);
    ASSERT_EQ(reply->items.size(), 1u);
    EXPECT_FALSE(reply->items[0].Get("success")->boolean);
    EXPECT_EQ(reply->items[0].GetString("error"), "Could not find \"F4\"");

    const std::optional<JsonValue> config =
        ParseJson(R"({"config": "bindsym F2 exec foo\n\t# caf\u00e9 \ud83d\ude00\/"})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->GetString("config"),
              "bindsym F2 exec foo\n\t# caf\xc3\xa9 \xf0\x9f\x98\x80/");

    EXPECT_EQ(BindingCommandOf(R"({"change": "run", "binding": {"command": "nop tapwright-7-1",
        "event_state_mask": [], "input_code": 0, "symbol": "F2", "input_type": "keyboard"}})"),
              "nop tapwright-7-1");
    EXPECT_EQ(BindingComboOf(R"({"change": "run", "binding": {"command": "x", "symbol": "F2",
        "event_state_mask": ["Ctrl", "Mod1"]}})"),
              "Ctrl+Mod1+F2");
    EXPECT_EQ(BindingComboOf(R"({"change": "run", "binding": {"command": "x", "symbol": null}})"),
              "");
    EXPECT_EQ(BindingCommandOf(R"({"change": "other", "binding": {"command": "x"}})"),
              std::nullopt);
    EXPECT_EQ(BindingCommandOf(R"({"change": "run", "binding": {"command": 3}})"), std::nullopt);
}

TEST(JsonTest, RefusesWhatIsNotOneWholeDocument) {
    const char* bad[] = {
        "",    "[1,]",   R"({"a" 1})", R"(["\x"])", R"(["\ud800"])", "[1] [2]",
        "tru", R"(["a)", "{\"a\":}",   "[01x]",     "\"a\nb\"",
    };
    for (const char* text : bad)
        EXPECT_FALSE(ParseJson(text)) << text;
    // Nesting far beyond any reply is refused rather than followed down the stack.
    EXPECT_FALSE(ParseJson(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_TRUE(ParseJson(std::string(20, '[') + std::string(20, ']')));
}

}  // namespace
}  // namespace platform::wlroots
