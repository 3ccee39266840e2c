/*
 * Frames a type and payload as one message, and cuts fed bytes back into messages; one feed may
 * complete several, so Next has more to give until it stops returning Message.
 */
#include "platform/wlroots/ipc_wire.h"

#include <algorithm>
#include <cstring>

namespace platform::wlroots {
namespace {

constexpr std::string_view kMagic = "i3-ipc";
// 6 bytes of magic and two 4-byte numbers, 14 in all.
constexpr std::size_t kHeaderSize = kMagic.size() + 2 * sizeof(std::uint32_t);

}  // namespace

std::string EncodeIpcMessage(std::uint32_t type, std::string_view payload) {
    std::string message(kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&type), sizeof type);
    message.append(payload);
    return message;
}

IpcReader::Status IpcReader::Next(IpcMessage& out) {
    if (broken_)
        return Status::Broken;
    if (buffer_.size() < kHeaderSize) {
        // A wrong start is known as soon as it has come.
        const std::size_t start = std::min(buffer_.size(), kMagic.size());
        // An empty buffer compares equal and waits; "i3-x" fails at its fourth byte.
        if (buffer_.compare(0, start, kMagic.substr(0, start)) != 0)
            broken_ = true;
        return broken_ ? Status::Broken : Status::NeedMore;
    }
    if (buffer_.compare(0, kMagic.size(), kMagic) != 0) {
        broken_ = true;
        return Status::Broken;
    }
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    // Copied because offset 6 is not aligned for a 32-bit read.
    std::memcpy(&length, buffer_.data() + kMagic.size(), sizeof length);
    std::memcpy(&type, buffer_.data() + kMagic.size() + sizeof length, sizeof type);
    if (length > kIpcMaxPayload) {
        broken_ = true;
        oversized_ = true;
        return Status::Broken;
    }
    // Cannot wrap, as 14 bytes are present. A length of 5 needs 19; until then nothing is consumed
    // and the header is parsed again.
    if (buffer_.size() - kHeaderSize < length)
        return Status::NeedMore;
    out.type = type;
    out.payload.assign(buffer_, kHeaderSize, length);
    // Later bytes stay as the next message's start.
    buffer_.erase(0, kHeaderSize + length);
    return Status::Message;
}

}  // namespace platform::wlroots
