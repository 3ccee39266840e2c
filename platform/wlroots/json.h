#pragma once
// A small JSON reader for what sway's IPC sends: replies to commands, the configuration text
// and binding events. Only what a well-formed document holds is accepted; anything else
// (trailing text, bad escapes, nesting deeper than a sane reply needs) is no document.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wlroots {

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<JsonValue> items;
    // A named struct, not a std::pair: a pair of a type still being defined is refused by
    // clang with libstdc++.
    std::vector<JsonMember> members;

    // The member named key of an object; null when this is no object or has no such member.
    const JsonValue* Get(std::string_view key) const;
    // The member's string, or nothing when it is missing or not a string.
    std::optional<std::string> GetString(std::string_view key) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace platform::wlroots
