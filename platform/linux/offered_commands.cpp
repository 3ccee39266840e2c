// The start and stop commands of other processes, as the Linux sessions offer them: on the
// session bus, whatever the kind of session. A command goes to the handler that the window
// registered, whatever keys the program holds, and the caller gets its answer: taken, or
// refused with the reason.

#include "platform/linux/offered_commands.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/commands/command_service.h"
#include "platform/platform.h"

namespace platform {
namespace {

std::unique_ptr<commands::CommandService>& Service() {
    static auto* service = new std::unique_ptr<commands::CommandService>;  // to the end
    return *service;
}

CommandHandler& Handler() {
    static auto* handler = new CommandHandler;  // to the end
    return *handler;
}

CommandsTakenHandler& TakenHandler() {
    static auto* handler = new CommandsTakenHandler;  // to the end
    return *handler;
}

bool gOffered = false;

void Deliver(commands::Command command, const std::shared_ptr<commands::Reply>& reply) {
    // A copy: the handler may replace itself.
    const CommandHandler handler = Handler();
    if (!handler) {
        reply->Refuse("Tapwright is not ready for commands yet");
        return;
    }
    handler(command == commands::Command::Start ? OfferedCommand::Start : OfferedCommand::Stop,
            [reply](const std::string& refusal) {
                if (refusal.empty())
                    reply->Take();
                else
                    reply->Refuse(refusal);
            });
}

void Taken() {
    if (const CommandsTakenHandler handler = TakenHandler())
        handler();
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
    if (!Service()) {
        std::fprintf(stderr, "tapwright: --start and --stop cannot reach this program: %s\n",
                     error.c_str());
        return;
    }
    Service()->SetAcquiredHandler(Taken);
}

void SetCommandHandler(CommandHandler handler) {
    Handler() = std::move(handler);
}

void SetCommandsTakenHandler(CommandsTakenHandler handler) {
    TakenHandler() = std::move(handler);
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
        case commands::SendResult::Outcome::Refused:
            return {CommandOutcome::Refused, sent.text};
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
