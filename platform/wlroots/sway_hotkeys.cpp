#include "platform/wlroots/sway_hotkeys.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/wlroots/config_bindings.h"

namespace platform::wlroots {
namespace {

using namespace std::chrono_literals;

void Report(const std::string& what) {
    std::fprintf(stderr, "tapwright: %s\n", what.c_str());
    std::fflush(stderr);
}

// 64 random bits in hex: the pid alone is the same number in two pid namespaces.
std::string RandomInstanceId() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        // No entropy to be had: the pid and the clock still tell most instances apart.
        bits =
            static_cast<std::uint64_t>(getpid()) * 0x9e3779b97f4a7c15ull ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Takes the name of combo on the sway of socketPath among the processes of this machine: an
// abstract socket, which only one process can bind and which goes with the process however it
// ends. -1 when another process has it.
int ClaimKey(const std::string& socketPath, const std::string& combo) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(socketPath)));
    const std::string name =
        std::string("tapwright-sway-key/") + hash + "/" + NormalizedCombo(combo);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A mode's name as one word of sway's command line.
std::string QuotedMode(const std::string& mode) {
    std::string quoted = "\"";
    for (const char c : mode) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string NopCommandFor(const std::string& token) {
    return "nop " + token;
}

SwayHotkeys::SwayHotkeys(std::string path, SwayIpc commands, SwayIpc events)
    : path_(std::move(path)),
      instance_(RandomInstanceId()),
      commands_(std::move(commands)),
      events_(std::move(events)) {}

SwayHotkeys::~SwayHotkeys() {
    for (auto& [key, held] : held_)
        ReleaseClaim(held.claim);
    for (auto& [combo, claim] : toUnbind_)
        ReleaseClaim(claim);
}

std::optional<SwayHotkeys> SwayHotkeys::Connect(const std::string& socketPath, std::string& error) {
    std::optional<SwayIpc> commands = SwayIpc::Connect(socketPath, error);
    if (!commands)
        return std::nullopt;
    std::optional<SwayIpc> events = SwayIpc::Connect(socketPath, error);
    if (!events)
        return std::nullopt;
    if (!events->SubscribeToEvents()) {
        error = "sway refused the subscription to its events";
        return std::nullopt;
    }
    return SwayHotkeys(socketPath, std::move(*commands), std::move(*events));
}

// Only letters, digits and '-': nothing that sway's command parser would take apart.
std::string SwayHotkeys::TokenFor(int key) const {
    return "tapwright-" + instance_ + "-" + std::to_string(key);
}

void SwayHotkeys::ReleaseClaim(int& claim) {
    if (claim >= 0)
        close(claim);
    claim = -1;
}

SwayIpc* SwayHotkeys::Commands() {
    if (commands_.Broken()) {
        std::string error;
        std::optional<SwayIpc> fresh = SwayIpc::Connect(path_, error);
        if (!fresh)
            return nullptr;
        commands_ = std::move(*fresh);
    }
    return &commands_;
}

std::optional<JsonValue> SwayHotkeys::Ask(std::uint32_t type) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        SwayIpc* ipc = Commands();
        if (!ipc)
            return std::nullopt;
        std::optional<JsonValue> reply = ipc->Request(type, "", 2s);
        if (reply || !ipc->Dropped())
            return reply;
    }
    return std::nullopt;
}

bool SwayHotkeys::Run(const std::string& command, std::string& error) {
    error = "sway cannot be reached";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SwayIpc* ipc = Commands();
        if (!ipc)
            return false;
        if (ipc->Command(command, error))
            return true;
        if (!ipc->Broken() || !ipc->Dropped())
            return false;  // sway refused it, or did not answer in time
    }
    return false;
}

bool SwayHotkeys::Resubscribe() {
    std::string error;
    std::optional<SwayIpc> fresh = SwayIpc::Connect(path_, error);
    if (!fresh || !fresh->SubscribeToEvents())
        return false;
    events_.Adopt(std::move(*fresh));
    return true;
}

std::optional<std::string> SwayHotkeys::Mode() {
    const std::optional<JsonValue> state = Ask(kIpcGetBindingState);
    std::optional<std::string> name = state ? state->GetString("name") : std::nullopt;
    if (name)
        mode_ = *name;
    return name;
}

ConfigReading SwayHotkeys::ReadConfiguration(const std::string& combo) {
    const std::optional<JsonValue> config = Ask(kIpcGetConfig);
    const std::optional<std::string> text = config ? config->GetString("config") : std::nullopt;
    if (!text) {
        ConfigReading unknown;
        // A reply over the cap is the configuration's text: sway sends nothing else as long.
        unknown.unread = commands_.Oversized()
                             ? "its configuration is over the " +
                                   std::to_string(kIpcMaxPayload >> 20) + " MiB this program reads"
                             : "it did not give its configuration";
        return unknown;
    }
    return ConfigBindsKey(*text, combo, FindConfigPath(commands_.PeerPid(), *text));
}

bool SwayHotkeys::BindInSway(int key, Held& held) {
    std::string error;
    if (!Run("bindsym --no-repeat " + held.combo + " " + NopCommandFor(TokenFor(key)), error)) {
        Report("sway did not bind " + held.combo + ": " + error);
        return false;
    }
    held.inSway = true;
    return true;
}

bool SwayHotkeys::Bind(int key, const std::string& combo) {
    if (held_.count(key) || combo.empty())
        return false;
    if (events_.Broken() && !Resubscribe())
        return false;
    for (const auto& [other, held] : held_) {
        if (NormalizedCombo(held.combo) == NormalizedCombo(combo))
            return false;
    }
    const ConfigReading config = ReadConfiguration(combo);
    unread_ = config.bound ? "" : config.unread;
    if (config.LeavesKeyToSway()) {
        // The user's own binding, or maybe one in what could not be read: left to them.
        if (!unread_.empty())
            Report(combo + " left to sway: " + unread_);
        return false;
    }
    // Another instance's, or still this one's while it waits to be unbound in another mode.
    auto waiting = toUnbind_.begin();
    while (waiting != toUnbind_.end() && NormalizedCombo(waiting->first) != NormalizedCombo(combo))
        ++waiting;
    int claim = -1;
    if (waiting != toUnbind_.end()) {
        claim = waiting->second;
        toUnbind_.erase(waiting);
    } else {
        claim = ClaimKey(path_, combo);
        if (claim < 0)
            return false;  // another instance of the program holds it
    }
    Held held{combo, false, claim, false};
    const std::optional<std::string> mode = Mode();
    if (!mode) {
        ReleaseClaim(held.claim);
        return false;
    }
    // In another mode a binding would go into that mode: it waits for the default mode.
    if (*mode == "default" && !BindInSway(key, held)) {
        ReleaseClaim(held.claim);
        return false;
    }
    held_.emplace(key, std::move(held));
    return true;
}

bool SwayHotkeys::Unbind(int key) {
    const auto it = held_.find(key);
    if (it == held_.end())
        return false;
    Held held = std::move(it->second);
    held_.erase(it);
    if (!held.inSway) {
        ReleaseClaim(held.claim);
        return true;
    }
    const std::optional<std::string> mode = Mode();
    if (mode && *mode != "default") {
        // unbindsym would delete the binding of that mode, maybe the user's own.
        toUnbind_.emplace(held.combo, held.claim);
        return true;
    }
    std::string error;
    if (!Run("unbindsym " + held.combo, error))
        Report("sway did not unbind " + held.combo + ": " + error);
    ReleaseClaim(held.claim);
    return true;
}

void SwayHotkeys::UnbindAll() {
    std::vector<std::string> combos;
    for (auto& [key, held] : held_) {
        if (held.inSway)
            combos.push_back(held.combo);
        ReleaseClaim(held.claim);
    }
    held_.clear();
    for (auto& [combo, claim] : toUnbind_) {
        combos.push_back(combo);
        ReleaseClaim(claim);
    }
    toUnbind_.clear();
    if (combos.empty())
        return;
    const std::optional<std::string> mode = Mode();
    // The program is ending and cannot wait for the default mode: it goes there for the
    // unbinding only, and back, in one command line.
    const bool away = mode && *mode != "default";
    std::string line = away ? "mode default" : "";
    for (const std::string& combo : combos)
        line += (line.empty() ? "" : "; ") + std::string("unbindsym ") + combo;
    if (away)
        line += "; mode " + QuotedMode(*mode);
    std::string error;
    if (!Run(line, error))
        Report("sway did not unbind the program's keys: " + error);
}

void SwayHotkeys::CatchUp() {
    if (mode_ != "default")
        return;
    for (auto& [combo, claim] : toUnbind_) {
        std::string error;
        if (!Run("unbindsym " + combo, error))
            Report("sway did not unbind " + combo + ": " + error);
        ReleaseClaim(claim);
    }
    toUnbind_.clear();
    for (auto& [key, held] : held_) {
        if (!held.inSway && !held.leftToConfiguration)
            BindInSway(key, held);
    }
}

void SwayHotkeys::BindAllAgain() {
    // A reload drops every binding made at run time, also those still to be unbound.
    for (auto& [combo, claim] : toUnbind_)
        ReleaseClaim(claim);
    toUnbind_.clear();
    // Only the keys the configuration leaves free are bound again; the others stay held, so
    // that the caller can still give them back, and come to nothing.
    std::vector<int> free;
    for (auto& [key, held] : held_) {
        held.inSway = false;
        const ConfigReading config = ReadConfiguration(held.combo);
        held.leftToConfiguration = config.LeavesKeyToSway();
        if (config.bound)
            Report(held.combo + " is bound by sway's configuration now: left to it");
        else if (held.leftToConfiguration)
            Report(held.combo + " left to sway after its reload: " + config.unread);
        else
            free.push_back(key);
    }
    if (!Mode() || mode_ != "default")
        return;  // bound when sway is back in the default mode
    for (const int key : free)
        BindInSway(key, held_.at(key));
}

std::vector<int> SwayHotkeys::Pressed() {
    std::vector<IpcMessage> events;
    if (!events_.ReadEvents(events)) {
        // The connection failed; sway may still be there, with the program's bindings.
        if (Resubscribe()) {
            BindAllAgain();              // a reload meanwhile went unseen
            events_.ReadEvents(events);  // what came with the subscription's reply
        } else {
            if (!held_.empty())
                Report("lost sway's IPC: F2 and Escape no longer work");
            for (auto& [key, held] : held_)
                ReleaseClaim(held.claim);
            held_.clear();
            for (auto& [combo, claim] : toUnbind_)
                ReleaseClaim(claim);
            toUnbind_.clear();
        }
    }
    std::vector<int> keys;
    for (const IpcMessage& event : events) {
        if (event.type == kIpcEventWorkspace && IsReloadEvent(event.payload)) {
            BindAllAgain();
            continue;
        }
        if (event.type == kIpcEventMode) {
            if (std::optional<std::string> mode = ModeOf(event.payload)) {
                mode_ = *mode;
                CatchUp();
            }
            continue;
        }
        if (event.type != kIpcEventBinding)
            continue;
        const std::optional<std::string> command = BindingCommandOf(event.payload);
        if (!command)
            continue;
        const std::string combo = NormalizedCombo(BindingComboOf(event.payload));
        for (auto& [key, held] : held_) {
            if (!held.inSway)
                continue;
            if (*command == NopCommandFor(TokenFor(key))) {
                keys.push_back(key);
            } else if (mode_ == "default" && NormalizedCombo(held.combo) == combo) {
                // Another binding of the key ran in the default mode: sway replaced the
                // program's with it. It is that program's now, and unbinding it would delete
                // theirs.
                held.inSway = false;
                held.leftToConfiguration = true;
                Report(held.combo + " was bound again by another program: left to it");
            }
        }
    }
    return keys;
}

}  // namespace platform::wlroots
