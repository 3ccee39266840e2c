// The start and stop commands of other processes, as the Linux sessions offer them: on the
// session bus, whatever the kind of session. A command is a press of its key: start is F2
// and stop is Escape, handed to whichever hidden window holds the key now, through the same
// delivery as the desktop's own presses.

#include "platform/linux/offered_commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/commands/command_service.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/hidden_windows.h"
#include "platform/platform.h"

namespace platform {
namespace {

std::unique_ptr<commands::CommandService>& Service() {
    static auto* service = new std::unique_ptr<commands::CommandService>;  // to the end
    return *service;
}

bool gOffered = false;

void Deliver(commands::Command command) {
    const UINT vk = command == commands::Command::Start ? VK_F2 : VK_ESCAPE;
    if (const std::optional<session::HeldKey> key = session::FindHeldKey(0, vk))
        session::DeliverHotKey(key->window, key->id, key->modifiers, key->vk);
}

}  // namespace

void OfferCommands() {
    if (gOffered)
        return;
    gOffered = true;
    // The backend's descriptor is made first: the commands' one covers it.
    const int backendFd = EventFileDescriptor();
    std::string error;
    Service() = commands::CommandService::Offer(TAPWRIGHT_APP_ID, Deliver, backendFd, error);
    if (!Service())
        std::fprintf(stderr, "tapwright: --start and --stop cannot reach this program: %s\n",
                     error.c_str());
}

CommandResult SendCommand(const std::string& command) {
    const std::optional<commands::Command> named = commands::CommandNamed(command);
    if (!named)
        return {CommandOutcome::Failed, "no such command: " + command};
    const commands::SendResult sent = commands::Send(TAPWRIGHT_APP_ID, *named);
    switch (sent.outcome) {
        case commands::SendResult::Outcome::Delivered:
            return {CommandOutcome::Delivered, {}};
        case commands::SendResult::Outcome::NoProgram:
            return {CommandOutcome::NoProgram, sent.text};
        case commands::SendResult::Outcome::Failed:
            break;
    }
    return {CommandOutcome::Failed, sent.text};
}

namespace session {

int OfferedCommandsFd() {
    return Service() ? Service()->Fd() : -1;
}

void DispatchOfferedCommands() {
    if (Service())
        Service()->Process();
}

}  // namespace session
}  // namespace platform
