// The build without libei: no EIS, so the portal's D-Bus calls carry every click.

#include <unistd.h>

#include "platform/portal/eis_input.h"

namespace platform::portal {

// Empty but complete, as the destructor of impl_ below needs a full type.
struct EisInput::Impl {};

bool EisInput::Supported() {
    // Makes EisLink::Begin return before it asks the desktop for a socket.
    return false;
}

std::unique_ptr<EisInput> EisInput::Connect(int fd, std::string& error) {
    // The descriptor is consumed on failure too, because EisLink::Process gives up its claim right
    // after the call.
    if (fd >= 0)
        close(fd);
    error = "built without libei";
    return nullptr;
}

EisInput::EisInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EisInput::~EisInput() = default;
EisInput::State EisInput::Process() {
    return State::Lost;
}
EisInput::State EisInput::Current() const {
    return State::Lost;
}
std::string EisInput::Why() const {
    return "built without libei";
}
bool EisInput::Stalled() const {
    return false;
}
int EisInput::Fd() const {
    return -1;
}
bool EisInput::PointerButton(int, bool) {
    return false;
}
bool EisInput::Drain(std::chrono::milliseconds) {
    // Nothing is ever queued here, so there is nothing to wait for.
    return true;
}

}  // namespace platform::portal
