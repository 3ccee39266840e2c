#include "platform/wlroots/sway_hotkeys.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/wlroots/config_bindings.h"

namespace platform::wlroots {
namespace {

using namespace std::chrono_literals;

void Report(const std::string& what) {
    std::fprintf(stderr, "tapwright: %s\n", what.c_str());
    std::fflush(stderr);
}

}  // namespace

std::string NopCommandFor(const std::string& token) {
    return "nop " + token;
}

std::optional<SwayHotkeys> SwayHotkeys::Connect(const std::string& socketPath, std::string& error) {
    std::optional<SwayIpc> commands = SwayIpc::Connect(socketPath, error);
    if (!commands)
        return std::nullopt;
    std::optional<SwayIpc> events = SwayIpc::Connect(socketPath, error);
    if (!events)
        return std::nullopt;
    if (!events->SubscribeToBindings()) {
        error = "sway refused the subscription to binding events";
        return std::nullopt;
    }
    return SwayHotkeys(std::move(*commands), std::move(*events));
}

// Only letters, digits and '-': nothing that sway's command parser would take apart.
std::string SwayHotkeys::TokenFor(int key) const {
    return "tapwright-" + std::to_string(getpid()) + "-" + std::to_string(key);
}

bool SwayHotkeys::Bind(int key, const std::string& combo) {
    if (bound_.count(key) || combo.empty())
        return false;
    const std::optional<JsonValue> config = commands_.Request(kIpcGetConfig, "", 2s);
    const std::optional<std::string> text = config ? config->GetString("config") : std::nullopt;
    if (!text) {
        Report("sway did not give its configuration");
        return false;
    }
    if (ConfigBindsKey(*text, combo))
        return false;  // the user's own binding: left to them
    std::string error;
    if (!commands_.Command("bindsym --no-repeat " + combo + " " + NopCommandFor(TokenFor(key)),
                           error)) {
        Report("sway did not bind " + combo + ": " + error);
        return false;
    }
    bound_.emplace(key, combo);
    return true;
}

bool SwayHotkeys::Unbind(int key) {
    const auto it = bound_.find(key);
    if (it == bound_.end())
        return false;
    std::string error;
    if (!commands_.Command("unbindsym " + it->second, error))
        Report("sway did not unbind " + it->second + ": " + error);
    bound_.erase(it);
    return true;
}

void SwayHotkeys::UnbindAll() {
    while (!bound_.empty())
        Unbind(bound_.begin()->first);
}

std::vector<int> SwayHotkeys::Pressed() {
    std::vector<std::string> commands;
    if (!events_.ReadBindingCommands(commands)) {
        if (!bound_.empty())
            Report("lost sway's IPC: F2 and Escape no longer work");
        bound_.clear();
    }
    std::vector<int> keys;
    for (const std::string& command : commands) {
        for (const auto& [key, combo] : bound_) {
            if (command == NopCommandFor(TokenFor(key)))
                keys.push_back(key);
        }
    }
    return keys;
}

}  // namespace platform::wlroots
