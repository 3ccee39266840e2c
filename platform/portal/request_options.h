#pragma once
// The options (a{sv}) of a portal request: every request names its handle_token there, so
// that its Response can be waited for before the call returns; a session-making request
// names the session's token too.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace platform::portal {

// Opens the options' a{sv} on m and writes handle_token, then session_handle_token when
// sessionToken is given and types when not zero. The caller may add entries of its own and
// closes the container. Returns a negative errno on failure.
int OpenRequestOptions(sd_bus_message* m, const std::string& token,
                       const char* sessionToken = nullptr, std::uint32_t types = 0);

// The whole a{sv} as OpenRequestOptions writes it, closed.
int AppendRequestOptions(sd_bus_message* m, const std::string& token,
                         const char* sessionToken = nullptr, std::uint32_t types = 0);

}  // namespace platform::portal
