#pragma once
// Handles of sd-bus objects that drop their reference when they go. A connection's handle
// closes it too, the way its owner wants: with sd_bus_close_unref what is still queued is
// dropped, with sd_bus_flush_close_unref it is written out first. Shared by the Linux
// services on the session bus (the start and stop commands, the desktop portals).

#include <systemd/sd-bus.h>

#include <memory>

namespace platform::sdbus {

template <sd_bus* (*Close)(sd_bus*)>
struct BusCloser {
    void operator()(sd_bus* bus) const { Close(bus); }
};
template <sd_bus* (*Close)(sd_bus*)>
using BusHandle = std::unique_ptr<sd_bus, BusCloser<Close>>;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotHandle = std::unique_ptr<sd_bus_slot, SlotUnref>;

}  // namespace platform::sdbus
