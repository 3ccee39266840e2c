#pragma once
// The framing of sway's IPC (sway-ipc(7)): the magic "i3-ipc", the payload's length and the
// message type, both 32-bit in the host's byte order, then the payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::wlroots {

inline constexpr std::uint32_t kIpcRunCommand = 0;
inline constexpr std::uint32_t kIpcSubscribe = 2;
inline constexpr std::uint32_t kIpcGetVersion = 7;
inline constexpr std::uint32_t kIpcGetConfig = 9;
inline constexpr std::uint32_t kIpcGetBindingState = 12;
// Events have the high bit set: a workspace change (also sent once sway has reloaded its
// configuration) is event 0, a change of the binding mode event 2, a binding that ran event 5.
inline constexpr std::uint32_t kIpcEventWorkspace = 0x80000000;
inline constexpr std::uint32_t kIpcEventMode = 0x80000002;
inline constexpr std::uint32_t kIpcEventBinding = 0x80000005;

// Larger than any reply or event sway sends for what this program asks (the largest is the
// configuration's text); a length beyond it is taken for a broken stream rather than waited
// for, so that no message grows into a parse of its size many times over.
inline constexpr std::uint32_t kIpcMaxPayload = 1u << 20;

std::string EncodeIpcMessage(std::uint32_t type, std::string_view payload);

struct IpcMessage {
    std::uint32_t type = 0;
    std::string payload;
};

// Cuts the bytes read from the socket, in pieces of any size, into whole messages.
class IpcReader {
  public:
    enum class Status { NeedMore, Message, Broken };

    void Feed(const char* data, std::size_t size) { buffer_.append(data, size); }
    // The next whole message in out; Broken (for good) when the stream is not sway's framing
    // or a message is longer than kIpcMaxPayload.
    Status Next(IpcMessage& out);
    // Whether it broke at a message longer than kIpcMaxPayload.
    bool Oversized() const { return oversized_; }

  private:
    std::string buffer_;
    bool broken_ = false;
    bool oversized_ = false;
};

}  // namespace platform::wlroots
