/*
 * Binds one key by a chain of portal requests: CreateSession, then ListShortcuts, then
 * BindShortcuts where the listing does not settle it. Each answer's handler starts the next step
 * or ends the chain in Finish, which reports to done_. step_ holds the request under way, and its
 * presence decides whether Release can close the session at once or must leave that to the next
 * answer. Every handler therefore asks Releasing before it goes on. Once bound, IsActivation
 * matches the portal's signals against the session and the id.
 */
#include "platform/portal/global_shortcut.h"

#include <cctype>
#include <cstring>

#include "platform/portal/request_options.h"
#include "platform/portal/triggers.h"

namespace platform::portal {
namespace {

using namespace std::chrono_literals;

// Binding may show the desktop's shortcut confirmation.
constexpr auto kBindAnswer = 2min;
// For creating, listing and closing, none of which is given time for a dialog.
constexpr auto kQuickAnswer = 10s;

// One (sa{sv}) of a shortcut with its description and preferred trigger.
int AppendShortcut(sd_bus_message* m, const std::string& id, const std::string& description,
                   const std::string& trigger) {
    // sd-bus calls return a negative number on failure. Here and in the builders below, r carries
    // the first failure past the remaining calls to the caller.
    int r = sd_bus_message_open_container(m, 'r', "sa{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", id.c_str());
    if (r >= 0)
        r = sd_bus_message_append(m, "a{sv}", 2, "description", "s", description.c_str(),
                                  "preferred_trigger", "s", trigger.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// The a(sa{sv}) of one shortcut, and after it those of the companions.
int AppendShortcuts(sd_bus_message* m, const std::string& id, const std::string& description,
                    const std::string& trigger,
                    const std::vector<GlobalShortcut::Companion>& companions = {}) {
    int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
    if (r >= 0)
        r = AppendShortcut(m, id, description, trigger);
    for (const GlobalShortcut::Companion& c : companions) {
        if (r >= 0)
            r = AppendShortcut(m, GlobalShortcut::ShortcutId(c.trigger), c.description, c.trigger);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// A trigger as the desktops write it, reduced for comparing: lower case, letters and digits
// only, "esc" for Escape.
std::string Reduced(const std::string& trigger) {
    // "CTRL+SHIFT+a" and "Control+Shift+A" both come out as "ctrlshifta": the first directly, the
    // second by way of "controlshifta".
    std::string reduced;
    for (const char c : trigger) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            reduced += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* word : {"escape", "control"}) {
        const std::string shortForm = std::strcmp(word, "escape") == 0 ? "esc" : "ctrl";
        // Each replacement shortens the string, so searching again from the start comes to an end.
        for (std::size_t at = reduced.find(word); at != std::string::npos;
             at = reduced.find(word)) {
            reduced.replace(at, std::strlen(word), shortForm);
        }
    }
    return reduced;
}

// Whether a failed call failed because the portal lacks the interface.
bool Unoffered(const std::string& error) {
    // Looks for D-Bus error names inside the text, so it depends on the bus code leaving the name
    // in the error it passes on.
    return error.find("UnknownMethod") != std::string::npos ||
           error.find("UnknownInterface") != std::string::npos ||
           error.find("UnknownObject") != std::string::npos ||
           error.find("ServiceUnknown") != std::string::npos;
}

}  // namespace

std::string GlobalShortcut::ShortcutId(const std::string& trigger) {
    return "tapwright_" + TokenNameFor(trigger);
}

// id_ is made from the member trigger_, as the parameter has already been moved from. That relies
// on trigger_ being declared before id_, since members are initialised in order of declaration.
GlobalShortcut::GlobalShortcut(PortalBus& bus, std::string trigger, std::string description,
                               Bound done, std::vector<Companion> companions)
    : bus_(bus),
      trigger_(std::move(trigger)),
      description_(std::move(description)),
      id_(ShortcutId(trigger_)),
      companions_(std::move(companions)),
      done_(std::move(done)) {}

std::unique_ptr<GlobalShortcut> GlobalShortcut::Begin(PortalBus& bus, const std::string& trigger,
                                                      const std::string& description, Bound done,
                                                      std::vector<Companion> companions) {
    // The steps' handlers capture this, so the object is kept on the heap at a fixed address. The
    // private constructor rules out make_unique.
    std::unique_ptr<GlobalShortcut> shortcut(
        new GlobalShortcut(bus, trigger, description, std::move(done), std::move(companions)));
    shortcut->CreateSession();
    return shortcut;
}

GlobalShortcut::~GlobalShortcut() {
    // A bind withdrawn before the desktop acts on it binds nothing later.
    if (step_ && !forgotten_)
        step_->Cancel();
    step_.reset();
    // After Release has sent its close, closeSent_ prevents a second one for the same session.
    if (forgotten_ || session_.empty() || closeSent_)
        return;
    bus_.Call(session_, "org.freedesktop.portal.Session", "Close", nullptr, kQuickAnswer, nullptr);
}

void GlobalShortcut::Release() {
    // With a step under way only the flag is set: that step's handler reaches Releasing, which
    // closes the session and runs done_ as Refused. With none, done_ is dropped unrun and the
    // session closes now.
    releasing_ = true;
    if (!step_) {
        done_ = nullptr;
        CloseSession();
    }
}

bool GlobalShortcut::Reclaim(Bound done) {
    // released_ exists from the moment CloseSession runs, before any reply, so a non-null pointer
    // already means it is too late. Otherwise clearing releasing_ lets the pending step's handler
    // carry on as usual.
    if (released_)
        return false;
    releasing_ = false;
    done_ = std::move(done);
    return true;
}

bool GlobalShortcut::Releasing() {
    if (!releasing_)
        return false;
    step_.reset();
    // Closing comes before Finish so that done, when it runs, already finds the session closing.
    // On true the handlers return without starting another step.
    CloseSession();
    Finish(BindOutcome::Refused, {});
    return true;
}

void GlobalShortcut::CloseSession() {
    if (released_)
        return;
    // Three states: null while no close has begun, false once one is sent, true when it is
    // answered or there was nothing to close. The reply handler holds the flag and not this, and
    // it ignores the error, so a failed close counts as answered too.
    released_ = std::make_shared<bool>(false);
    if (forgotten_ || session_.empty()) {
        *released_ = true;
        return;
    }
    closeSent_ = true;
    bus_.Call(session_, "org.freedesktop.portal.Session", "Close", nullptr, kQuickAnswer,
              [released = released_](sd_bus_message*, const std::string&) { *released = true; });
}

void GlobalShortcut::Finish(BindOutcome outcome, const std::string& notice) {
    step_.reset();
    // Set before done runs, so Holds already gives the right result inside it.
    bound_ = outcome == BindOutcome::Bound && !releasing_;
    // Moved to a local first, so that done runs at most once and may set a new done_ through
    // Reclaim. No member is touched after the call.
    Bound done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(outcome, notice);
}

void GlobalShortcut::CreateSession() {
    // The message builder captures these copies by value and so does not depend on this object's
    // members.
    const std::string sessionToken = id_;
    const std::string id = id_;
    const std::string description = description_;
    const std::string trigger = trigger_;
    // Plasma 5.27 takes the shortcuts from CreateSession's options and ignores BindShortcuts;
    // newer portals drop the option.
    step_ = bus_.Request(
        kGlobalShortcuts, "CreateSession",
        [=](sd_bus_message* m, const std::string& token) {
            int r = OpenRequestOptions(m, token, sessionToken.c_str());
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0)
                r = sd_bus_message_append(m, "s", "shortcuts");
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
            // Only this key goes into the session's options; the companions travel with
            // BindShortcuts alone.
            if (r >= 0)
                r = AppendShortcuts(m, id, description, trigger);
            // The closes go from the inside out: the variant, the "shortcuts" entry, then the
            // options array that OpenRequestOptions left open.
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            return r;
        },
        kQuickAnswer,
        [this](PortalOutcome& created) {
            std::string session;
            if (created.answered && created.code == 0)
                ReadStringResult(created.results.get(), "session_handle", session);
            // Stored before Releasing is asked, because CloseSession needs the handle. The other
            // way round, a key released during this step would leave its new session open in the
            // portal.
            if (!session.empty())
                session_ = session;
            if (Releasing())
                return;
            // An answer with code 0 but no session handle is a refusal too, as the later steps
            // have no session to name.
            if (!created.answered || created.code != 0 || session.empty()) {
                // A desktop without the portal at all is said once, by the limitations.
                if (!created.answered && Unoffered(created.error)) {
                    Finish(BindOutcome::Unavailable, {});
                } else {
                    Finish(BindOutcome::Refused, "The desktop refused the shortcut " + trigger_);
                }
                return;
            }
            ListShortcuts();
        });
}

void GlobalShortcut::ListShortcuts() {
    const std::string session = session_;
    step_ = bus_.Request(
        kGlobalShortcuts, "ListShortcuts",
        [session](sd_bus_message* m, const std::string& token) {
            const int r = sd_bus_message_append(m, "o", session.c_str());
            return r < 0 ? r : AppendRequestOptions(m, token);
        },
        kQuickAnswer,
        [this](PortalOutcome& listed) {
            if (Releasing())
                return;
            std::string given;
            // A listing that failed or went unanswered does not end the bind: it counts as not
            // listed, and BindsAfterListing decides from there.
            const bool lists =
                listed.answered && listed.code == 0 && Lists(listed.results.get(), given);
            if (!BindsAfterListing(lists, bus_.Registered())) {
                Finish(BindOutcome::Bound, NoticeFor(given));
                return;
            }
            BindShortcuts();
        });
}

void GlobalShortcut::BindShortcuts() {
    const std::string session = session_;
    const std::string id = id_;
    const std::string description = description_;
    const std::string trigger = trigger_;
    const std::vector<Companion> companions = companions_;
    step_ = bus_.Request(
        kGlobalShortcuts, "BindShortcuts",
        [=](sd_bus_message* m, const std::string& token) {
            int r = sd_bus_message_append(m, "o", session.c_str());
            if (r >= 0)
                r = AppendShortcuts(m, id, description, trigger, companions);
            if (r >= 0)
                r = sd_bus_message_append(m, "s", "");
            if (r >= 0)
                r = AppendRequestOptions(m, token);
            return r;
        },
        kBindAnswer,
        [this](PortalOutcome& bound) {
            // A key given up while the dialog was open may have been bound all the same; closing
            // the session here hands it back.
            if (Releasing())
                return;
            // What counts is the list: some desktops answer 2 although they bound the keys.
            std::string given;
            if (bound.answered && Lists(bound.results.get(), given)) {
                Finish(BindOutcome::Bound, NoticeFor(given));
                return;
            }
            // 1 is the user's Cancel in the desktop's dialog.
            if (bound.answered && bound.code == 1) {
                Finish(BindOutcome::Declined, "The shortcut " + trigger_ + " was not added");
                return;
            }
            // Reached without an answer, with any code other than 1, and also with code 0 when the
            // returned list lacks this key.
            Finish(BindOutcome::Refused, "The desktop refused the shortcut " + trigger_);
        });
}

std::string GlobalShortcut::NoticeFor(const std::string& given) const {
    // An empty text means the desktop named no trigger, which is no reason for a notice. For
    // trigger_ "F2", a given "f2" stays silent, while "F3" yields "The desktop put the shortcut F2
    // on F3".
    if (given.empty() || Reduced(given) == Reduced(trigger_))
        return {};
    return "The desktop put the shortcut " + trigger_ + " on " + given;
}

bool GlobalShortcut::Lists(sd_bus_message* m, std::string& trigger) const {
    // Reading moves the message's position forward, so a result can be searched once. A read error
    // gives false even if the key was already found.
    if (!m || sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
        return false;
    bool listed = false;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0)
            return false;
        if (std::strcmp(name, "shortcuts") != 0 ||
            sd_bus_message_enter_container(m, 'v', "a(sa{sv})") < 0) {
            // Passes over the value of another entry, or of a "shortcuts" entry whose type is not
            // the expected one, so that the next entry can be read.
            if (sd_bus_message_skip(m, "v") < 0)
                return false;
            sd_bus_message_exit_container(m);
            continue;
        }
        if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") < 0)
            return false;
        while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
            const char* id = nullptr;
            if (sd_bus_message_read(m, "s", &id) < 0)
                return false;
            if (id && id_ == id) {
                listed = true;
                std::string given;
                // trigger is changed only when the desktop gives a description; otherwise the
                // caller's value stays, and the key still counts as listed.
                if (ReadStringResult(m, "trigger_description", given))
                    trigger = given;
            } else if (sd_bus_message_skip(m, "a{sv}") < 0) {
                return false;
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);  // the array
        sd_bus_message_exit_container(m);  // the variant
        sd_bus_message_exit_container(m);  // the entry
    }
    return listed;
}

bool GlobalShortcut::IsActivation(sd_bus_message* activated) const {
    const char* session = nullptr;
    const char* id = nullptr;
    // The rewind lets the same signal be tested against several keys in turn, each reading it from
    // the start.
    if (session_.empty() || sd_bus_message_rewind(activated, 1) < 0 ||
        sd_bus_message_read(activated, "os", &session, &id) < 0 || !session || !id)
        return false;
    // Both must match: the session alone would also accept a companion's shortcut bound in it, and
    // the id alone would accept this key's shortcut when another key's session carries it as a
    // companion.
    return session_ == session && id_ == id;
}

}  // namespace platform::portal
