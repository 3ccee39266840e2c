/*
 * Writes the options array that ends a portal request, either left open for more entries or
 * closed.
 */
#include "platform/portal/request_options.h"

namespace platform::portal {

int OpenRequestOptions(sd_bus_message* m, const std::string& token, const char* sessionToken,
                       std::uint32_t types) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    // Each append runs only while r is not negative, so the first errno is the one returned and
    // nothing is written after a failure.
    if (r >= 0)
        r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
    if (r >= 0 && sessionToken)
        r = sd_bus_message_append(m, "{sv}", "session_handle_token", "s", sessionToken);
    if (r >= 0 && types)
        r = sd_bus_message_append(m, "{sv}", "types", "u", types);
    return r;
}

int AppendRequestOptions(sd_bus_message* m, const std::string& token, const char* sessionToken,
                         std::uint32_t types) {
    int r = OpenRequestOptions(m, token, sessionToken, types);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace platform::portal
