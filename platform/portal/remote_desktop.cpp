#include "platform/portal/remote_desktop.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/portal/monotonic_clock.h"
#include "platform/portal/request_options.h"

namespace platform::portal {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// Answers without the user come at once; a consent dialog waits for the user.
constexpr auto kQuickAnswer = 10s;
constexpr auto kUserAnswer = 5min;
// A desktop may take a button slowly now and then (a busy compositor, a dialog opening);
// one that has not taken it after this long has stalled, and the session is given up.
constexpr std::uint64_t kButtonStallUsec = 5'000'000;

// An unanswered request brings the error text of the failed call along; an answered one was turned
// down, so only the step is named.
std::string Refusal(const PortalOutcome& outcome, const char* step) {
    if (!outcome.answered)
        return std::string("the desktop's remote-control service failed (") + step + ": " +
               outcome.error + ")";
    return std::string("the desktop refused remote control of the mouse (") + step + ")";
}

}  // namespace

RemoteDesktop::RemoteDesktop(std::unique_ptr<PortalBus> bus, std::uint32_t devices, Started done,
                             std::optional<session::KeptToken> kept)
    : bus_(std::move(bus)), devices_(devices), kept_(std::move(kept)), done_(std::move(done)) {}

std::unique_ptr<RemoteDesktop> RemoteDesktop::Begin(std::unique_ptr<PortalBus> bus,
                                                    std::uint32_t devices, Started done,
                                                    std::optional<session::KeptToken> kept) {
    const bool keeps = kept.has_value();
    std::unique_ptr<RemoteDesktop> desktop(
        new RemoteDesktop(std::move(bus), devices, std::move(done), std::move(kept)));
    // The portal's sessions and requests die with it.
    desktop->bus_->OnOwnerChanged = [d = desktop.get()](const std::string& before,
                                                        const std::string&) {
        if (!before.empty())
            d->MarkLost();
    };
    std::lock_guard lock(desktop->mutex_);
    if (keeps) {
        desktop->AskVersion();
    } else {
        desktop->CreateSession();
    }
    return desktop;
}

std::unique_ptr<RemoteDesktop> RemoteDesktop::Start(std::uint32_t devices, std::string& error) {
    std::unique_ptr<PortalBus> bus = PortalBus::Open({}, {}, error);
    if (!bus)
        return nullptr;
    PortalBus* b = bus.get();
    bool finished = false;
    std::unique_ptr<RemoteDesktop> desktop = Begin(
        std::move(bus), devices,
        [&](const std::string& outcome, bool) {
            finished = true;
            error = outcome;
        },
        std::nullopt);
    const bool ran = b->RunUntil(
        [&] {
            // The outcome is handed on only when the lock is let go, as on the program's loop.
            if (desktop->TryProcess() == Processed::Lost)
                return true;
            return finished;
        },
        kUserAnswer + kQuickAnswer);
    if (!ran || !finished || !error.empty()) {
        if (error.empty())
            error = "the desktop's remote-control service did not answer";
        return nullptr;
    }
    return desktop;
}

RemoteDesktop::~RemoteDesktop() {
    std::lock_guard lock(mutex_);
    step_.reset();
    CloseSession();
    // The bus goes with the members right after this, so the Close just queued is written out
    // first.
    bus_->Flush();
}

void RemoteDesktop::Cancel() {
    std::lock_guard lock(mutex_);
    // Clearing both also drops an outcome that was recorded but not yet handed on by TryProcess.
    done_ = nullptr;
    doneDue_ = false;
    if (step_) {
        step_->Cancel();
        step_.reset();
    }
    CloseSession();
    lost_.store(true);
    bus_->Flush();
}

// Needs the lock held. The path is cleared last because both calls use it, and the empty path
// makes a second close do nothing, as when the destructor follows Cancel.
void RemoteDesktop::CloseSession() {
    if (session_.empty())
        return;
    bus_->Unsubscribe(session_);
    bus_->Call(session_, kSession, "Close", nullptr, kQuickAnswer, nullptr);
    session_.clear();
}

// Needs the lock held, so it must not run done_ itself; it leaves the words and doneDue_ for
// TryProcess. A session already made is closed, since no caller will get to use it.
void RemoteDesktop::Fail(const std::string& error, bool declined) {
    step_.reset();
    CloseSession();
    lost_.store(true);
    doneError_ = error;
    doneDeclined_ = declined;
    doneDue_ = true;
}

// Response 1 is the user's Cancel in the desktop's dialog: a choice, said as such; any other
// code is the desktop's own refusal.
void RemoteDesktop::Refused(const PortalOutcome& outcome, const char* step) {
    if (outcome.answered && outcome.code == 1) {
        Fail("Not started: Tapwright was not allowed to click", true);
        return;
    }
    Fail(Refusal(outcome, step));
}

// Only a portal of version 2 or later takes persist_mode and restore_token; one that does not
// say is taken for version 1.
void RemoteDesktop::AskVersion() {
    bus_->Call(
        kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        [](sd_bus_message* m, const std::string&) {
            return sd_bus_message_append(m, "ss", kInterface, "version");
        },
        kQuickAnswer,
        [this](sd_bus_message* reply, const std::string&) {
            if (!done_)
                return;  // withdrawn meanwhile
            std::uint32_t version = 0;
            if (reply && sd_bus_message_read(reply, "v", "u", &version) >= 0)
                version_ = version;
            if (version_ >= 2)
                restoreToken_ = kept_->Load();
            CreateSession();
        });
}

void RemoteDesktop::CreateSession() {
    const std::string sessionToken = bus_->NewToken("tapwright_input");
    step_ = bus_->Request(
        kInterface, "CreateSession",
        [sessionToken](sd_bus_message* m, const std::string& token) {
            return AppendRequestOptions(m, token, sessionToken.c_str());
        },
        kQuickAnswer,
        [this](PortalOutcome& created) {
            std::string session;
            if (!created.answered || created.code != 0 ||
                !ReadStringResult(created.results.get(), "session_handle", session)) {
                Refused(created, "CreateSession");
                return;
            }
            // Stored before the watch is set up, so that Fail can close the session if the watch
            // cannot be had.
            session_ = session;
            // A session the desktop ends (its user withdrew the permission) is lost; one whose
            // end could not be heard is not used.
            const auto unwatched = [this](const std::string& error) {
                // The watch can fail after the start was reported. No outcome is left to hand on
                // then, so the session is only marked lost.
                if (started_.load()) {
                    MarkLost();
                } else {
                    Fail("the desktop's remote-control session cannot be watched (" + error + ")");
                }
            };
            if (!bus_->Subscribe(
                    session_, kSession, "Closed", [this](sd_bus_message*) { MarkLost(); },
                    unwatched)) {
                unwatched("no watch on the session bus");
                return;
            }
            SelectDevices();
        });
}

// Persist mode 2: the permission lasts until the user takes it back.
void RemoteDesktop::SelectDevices() {
    const std::string session = session_;
    const std::uint32_t devices = devices_;
    const bool persist = version_ >= 2;
    const std::string restore = restoreToken_;
    step_ = bus_->Request(
        kInterface, "SelectDevices",
        [session, devices, persist, restore](sd_bus_message* m, const std::string& token) {
            int r = sd_bus_message_append(m, "o", session.c_str());
            if (r >= 0)
                r = OpenRequestOptions(m, token, nullptr, devices);
            if (r >= 0 && persist)
                r = sd_bus_message_append(m, "{sv}", "persist_mode", "u", 2U);
            if (r >= 0 && !restore.empty())
                r = sd_bus_message_append(m, "{sv}", "restore_token", "s", restore.c_str());
            return r < 0 ? r : sd_bus_message_close_container(m);
        },
        kQuickAnswer,
        [this](PortalOutcome& selected) {
            if ((!selected.answered || selected.code != 0) && !restoreToken_.empty() &&
                !lost_.load()) {
                // A token the desktop will not take is no reason to fail: the selection is
                // made again without it, once, and the desktop asks as at a first start.
                restoreToken_.clear();
                KeepToken({});
                SelectDevices();
                return;
            }
            if (!selected.answered || selected.code != 0) {
                Refused(selected, "SelectDevices");
                return;
            }
            StartSession();
        });
}

// The token of a start replaces the one passed (each is good for one start); a start that
// brings none leaves nothing kept, and the next asks as at a first start.
void RemoteDesktop::KeepToken(const std::string& token) {
    if (!kept_ || version_ < 2)
        return;
    std::string error;
    const bool kept = session::IsToken(token) ? kept_->Save(token, error) : kept_->Remove(error);
    if (!kept)
        std::fprintf(stderr,
                     "tapwright: the desktop's permission is not kept for the next "
                     "launch (%s)\n",
                     error.c_str());
}

void RemoteDesktop::StartSession() {
    const std::string session = session_;
    step_ = bus_->Request(
        kInterface, "Start",
        [session](sd_bus_message* m, const std::string& token) {
            const int r = sd_bus_message_append(m, "os", session.c_str(), "");
            return r < 0 ? r : AppendRequestOptions(m, token);
        },
        kUserAnswer,
        [this](PortalOutcome& started) {
            if (!started.answered || started.code != 0) {
                Refused(started, "Start");
                return;
            }
            sd_bus_message* results = started.results.get();
            std::string restore;
            if (kept_ && version_ >= 2) {
                if (!ReadStringResult(results, "restore_token", restore))
                    restore.clear();
                KeepToken(restore);
                if (results && (sd_bus_message_rewind(results, 1) < 0 ||
                                sd_bus_message_skip(results, "u") < 0))
                    results = nullptr;
            }
            std::uint32_t granted = 0;
            if (ReadUintResult(results, "devices", granted) && (granted & devices_) != devices_) {
                Fail("the desktop did not grant control of the mouse");
                return;
            }
            if (lost_.load()) {
                Fail("the desktop's remote-control service went away");
                return;
            }
            step_.reset();
            started_.store(true);
            doneDue_ = true;
        });
}

RemoteDesktop::Processed RemoteDesktop::TryProcess() {
    // Only tried, since a button call can hold the lock for seconds and the loop must not stand
    // still for it.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return Processed::Busy;
    const bool alive = bus_->Process();
    if (!alive) {
        lost_.store(true);
        // With the connection broken no step will be answered, so an unfinished start ends here.
        // An outcome already due keeps its own words.
        if (!started_.load() && done_ && !doneDue_) {
            step_.reset();
            doneError_ = "lost the session bus";
            doneDue_ = true;
        }
    }
    Started done;
    std::string error;
    bool declined = false;
    if (doneDue_) {
        // Taken out under the lock, so it runs once. It is called after the unlock because done
        // may use methods that take mutex_, such as Cancel, which would deadlock; only locals are
        // read after it.
        doneDue_ = false;
        done = std::move(done_);
        done_ = nullptr;
        error = doneError_;
        declined = doneDeclined_;
    }
    lock.unlock();
    if (done)
        done(error, declined);
    return alive ? Processed::Done : Processed::Lost;
}

bool RemoteDesktop::TryWatch(int& events, std::uint64_t& deadline) const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    events = bus_->Events();
    // A deadline of 0 has already passed, so the loop comes back at once to hand on the outcome
    // instead of sleeping on it.
    deadline = doneDue_ ? 0 : bus_->NextDeadline();
    return true;
}

bool RemoteDesktop::Notify(const char* method, int code, bool pressed) {
    // Stamped before the lock is taken, so the loop can tell that a call has begun while it still
    // waits its turn.
    lastButton_.store(NowUsec(), std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // If 272 was pressed and the session then lost, its release still passes the check below,
    // while a new press or a release of 273 is turned away.
    const bool releaseOwed = !pressed && held_.count(code) != 0;
    if (!started_.load() || (lost_.load() && !releaseOwed) || session_.empty())
        return false;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus_->get(), &raw, kPortalService, kPortalPath,
                                           kInterface, method);
    const MessagePtr call(raw);
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "oa{sv}iu", session_.c_str(), 0,
                                  static_cast<std::int32_t>(code), pressed ? 1U : 0U);
    BusError error;
    sd_bus_message* reply = nullptr;
    if (r >= 0) {
        // From here the portal may carry it out, whatever the answer: a press is owed its
        // release.
        if (pressed) {
            held_.insert(code);
        } else {
            held_.erase(code);
        }
        // Blocks for up to 5 s with mutex_ held; TryProcess answers Busy meanwhile.
        r = sd_bus_call(bus_->get(), call.get(), kButtonStallUsec, error.get(), &reply);
    }
    sd_bus_message_unref(reply);
    lastButton_.store(NowUsec(), std::memory_order_relaxed);
    if (r == -ETIMEDOUT) {
        // The portal may still carry out this call, and a release sent now could reach the
        // desktop before it: a button left down. Closing the session releases whatever it
        // holds, in the portal's own order, so nothing more is sent on it.
        if (!lost_.exchange(true))
            std::fprintf(stderr, "tapwright: the desktop took no injected input for %llu s\n",
                         static_cast<unsigned long long>(kButtonStallUsec / 1'000'000U));
        stalled_.store(true);
        // Closing empties session_, so later calls stop at the first check, owed releases
        // included.
        held_.clear();
        CloseSession();
        bus_->Flush();
        return false;
    }
    if (r < 0) {
        // The exchange lets only the first call that finds the loss print. Unlike after a timeout
        // the session stays open, so held codes can still be released.
        if (!lost_.exchange(true))
            std::fprintf(stderr, "tapwright: the desktop stopped taking injected input (%s)\n",
                         error.Text(r).c_str());
        return false;
    }
    // An owed release sent after the loss gives false even when the portal took it.
    return !lost_.load();
}

bool RemoteDesktop::PointerButton(int code, bool pressed) {
    return Notify("NotifyPointerButton", code, pressed);
}

bool RemoteDesktop::KeyboardKeycode(int code, bool pressed) {
    return Notify("NotifyKeyboardKeycode", code, pressed);
}

}  // namespace platform::portal
