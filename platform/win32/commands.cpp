// Windows has no session bus: the start and stop commands are not offered to other
// processes, and the program starts as it always does.

#include "platform/platform.h"

namespace platform {

void OfferCommands() {}

void SetCommandHandler(CommandHandler) {}

void SetCommandsTakenHandler(CommandsTakenHandler) {}

CommandResult SendCommand(const std::string&) {
    return {CommandOutcome::Unsupported, {}};
}

}  // namespace platform
