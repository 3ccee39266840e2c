// What the wlroots services read from sway: the IPC's framing, its JSON, and the bindings of
// the configuration that the program must leave to the user.

#include <gtest/gtest.h>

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
        EXPECT_EQ(ConfigBindsKey(c.config, c.combo), c.bound) << c.name;
    }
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
