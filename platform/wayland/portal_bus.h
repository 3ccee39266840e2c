#pragma once
// A connection to the session bus for talking to the desktop portal
// (org.freedesktop.portal.Desktop), with the portal's request pattern: a method answers at
// once with a request object, and the outcome comes later as that request's Response signal.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::wayland {

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotDeleter {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// An sd_bus_error that frees itself.
class BusError {
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    // The error's name and message, or the text of the negative errno r.
    std::string Text(int r) const;

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// How a portal request ended: Response code 0 is success, 1 the user cancelled, 2 other.
struct PortalOutcome {
    bool answered = false;  // false: the call failed or no Response came in time (see error)
    std::uint32_t code = 2;
    MessagePtr results;  // the Response, read up to its a{sv} of results
    std::string error;
};

class PortalBus {
  public:
    // A new connection of its own to the session bus; null, with the reason in error, when
    // there is no session bus.
    static std::unique_ptr<PortalBus> Open(std::string& error);
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    sd_bus* get() const { return bus_.get(); }

    // A handle_token for the next request or session: prefix and a number new on this bus.
    std::string NewToken(const std::string& prefix);

    // Calls interface.method on the portal with the arguments that append writes (everything
    // up to and including the options a{sv}; append receives the handle_token to put into
    // the options) and waits up to patience for the request's Response.
    PortalOutcome Request(const char* interface, const char* method,
                          const std::function<int(sd_bus_message*, const std::string&)>& append,
                          std::chrono::milliseconds patience);

    // Whether the portal offers interface (its version property can be read).
    bool HasInterface(const char* interface);

  private:
    explicit PortalBus(BusPtr bus) : bus_(std::move(bus)) {}
    std::string RequestPath(const std::string& token) const;

    BusPtr bus_;
    unsigned serial_ = 0;
};

// Finds key in the a{sv} that m is positioned at and reads its string or object-path value;
// false when it is not there. m is read to the end of the array.
bool ReadStringResult(sd_bus_message* m, const char* key, std::string& value);
// The same for a uint32 value.
bool ReadUintResult(sd_bus_message* m, const char* key, std::uint32_t& value);

}  // namespace platform::wayland
