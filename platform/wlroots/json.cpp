/*
 * Turns JSON text into a tree of JsonValue by recursive descent and looks up members in it.
 * ParseJson runs one Parser over the text: Value picks a method by the next character, and Object
 * and Array call Value again for what they hold, one level deeper. All of them share one position
 * that moves only forward, and a false from any of them ends the parse with no document. Get and
 * GetString then read the finished tree.
 */
#include "platform/wlroots/json.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace platform::wlroots {
namespace {

// Deeper than any reply of sway's; a bound that keeps a hostile document off the stack.
constexpr int kMaxDepth = 64;

// A method that returns false may leave its output half filled; Document discards it. pos_ never
// passes the end of text_, which the substr in Literal and the subtraction in Hex4 depend on.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> Document() {
        JsonValue value;
        if (!Value(value, 0))
            return std::nullopt;
        SkipSpace();
        // Only white space may follow the value, so `{} x` is refused.
        if (pos_ != text_.size())
            return std::nullopt;
        return value;
    }

  private:
    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool Literal(std::string_view word) {
        // substr stops at the end of the text, so a word cut short compares unequal and is
        // refused.
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    // Expects a fresh JsonValue: the null and false cases leave fields at their defaults. The
    // outermost value has depth 0, so one inside 64 containers is accepted and one inside 65 is
    // refused.
    bool Value(JsonValue& out, int depth) {
        if (depth > kMaxDepth)
            return false;
        SkipSpace();
        if (pos_ >= text_.size())
            return false;
        switch (text_[pos_]) {
            case '{':
                return Object(out, depth);
            case '[':
                return Array(out, depth);
            case '"':
                out.kind = JsonValue::Kind::String;
                return String(out.string);
            case 't':
                out.kind = JsonValue::Kind::Bool;
                out.boolean = true;
                return Literal("true");
            case 'f':
                out.kind = JsonValue::Kind::Bool;
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                return Number(out);
        }
    }

    bool Object(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Object;
        ++pos_;
        SkipSpace();
        // The empty object is settled before the loop, which demands a key on each pass; that is
        // why {"a":1,} is refused.
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            std::string key;
            if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key))
                return false;
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return false;
            ++pos_;
            JsonValue value;
            if (!Value(value, depth + 1))
                return false;
            // Members keep the document's order, and a repeated key is kept as well; Get finds the
            // first.
            out.members.push_back({std::move(key), std::move(value)});
            SkipSpace();
            if (pos_ >= text_.size())
                return false;
            if (text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',')
                return false;
            ++pos_;
        }
    }

    bool Array(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Array;
        ++pos_;
        SkipSpace();
        // As in Object, the empty case comes first, so the loop can demand a value after each
        // comma and [1,] is refused.
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            JsonValue value;
            if (!Value(value, depth + 1))
                return false;
            out.items.push_back(std::move(value));
            SkipSpace();
            if (pos_ >= text_.size())
                return false;
            if (text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',')
                return false;
            ++pos_;
        }
    }

    // Gathers every character a number could hold, then requires from_chars to use them all: for
    // 1-2 it stops at the minus sign, so the value is refused. A leading plus and a number out of
    // double's range, such as 1e999, fail too. from_chars does not depend on the locale.
    bool Number(JsonValue& out) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (text_[pos_] == '-' || text_[pos_] == '+' || text_[pos_] == '.' ||
                text_[pos_] == 'e' || text_[pos_] == 'E' ||
                (text_[pos_] >= '0' && text_[pos_] <= '9')))
            ++pos_;
        if (start == pos_)
            return false;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        const auto [end, error] = std::from_chars(first, last, out.number);
        out.kind = JsonValue::Kind::Number;
        return error == std::errc() && end == last;
    }

    // Reads exactly four digits, shifting in four bits for each: 00e9 gives 0xE9. Both cases of
    // the letters are taken.
    bool Hex4(std::uint32_t& code) {
        if (text_.size() - pos_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Writes one to four bytes, with six bits of the code in each byte after the first: 0xE9 gives
    // 0xC3 0xA9. The caller has already ruled out lone surrogates.
    static void AppendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Appends to out, which the callers pass empty. Bytes above 127 are copied as they stand,
    // without a check that they form UTF-8.
    bool String(std::string& out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            // JSON requires control characters to be escaped. Without the cast, bytes above 127
            // would be negative where char is signed and be refused here.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                return false;
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!Hex4(code))
                        return false;
                    if (code >= 0xD800 && code < 0xDC00) {  // a pair of surrogates
                        std::uint32_t low = 0;
                        if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000)
                            return false;
                        // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        return false;
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Searches in document order. The pointer leads into this value's own members, so it holds only
// while they are neither changed nor destroyed.
const JsonValue* JsonValue::Get(std::string_view key) const {
    if (kind != Kind::Object)
        return nullptr;
    for (const auto& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

std::optional<std::string> JsonValue::GetString(std::string_view key) const {
    const JsonValue* value = Get(key);
    if (!value || value->kind != Kind::String)
        return std::nullopt;
    return value->string;
}

// The tree holds its own copies of all strings, so it may outlive text.
std::optional<JsonValue> ParseJson(std::string_view text) {
    return Parser(text).Document();
}

}  // namespace platform::wlroots
