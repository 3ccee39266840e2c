/*
 * Runs the witness program as a child and turns its output lines into events and states a test can
 * wait for. A reader thread takes each line, files it under the mutex and signals the condition
 * variable; the waiting methods sleep on that, and the getters copy under the same mutex. Nothing
 * but Clear removes events, and states are kept for good, so a wait also succeeds for what came
 * before it.
 */
#include "tests/desktops/witness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace wayland_test {

using namespace std::chrono_literals;

std::unique_ptr<Witness> Witness::Start(std::string& error, WitnessWaits waits) {
    std::unique_ptr<x11test::ChildProcess> process =
        x11test::ChildProcess::Start({WITNESS_PATH}, error);
    if (!process)
        return nullptr;
    std::unique_ptr<Witness> witness(new Witness(std::move(process)));
    // The order matters: "pointer" is last, so leaving it out can end the loop. Each state gets
    // its own 60 s, up to 180 s in all. On failure, destroying the witness stops the thread and
    // the child.
    for (const char* state : {"ready", "focus", "pointer"}) {
        if (!waits.focus && std::strcmp(state, "focus") == 0)
            continue;
        if (!waits.pointer && std::strcmp(state, "pointer") == 0)
            break;
        if (!witness->WaitForState(state, 60s)) {
            error = std::string("the witness never reported ") + state;
            return nullptr;
        }
    }
    return witness;
}

// reader_ is the last member declared, so the mutex, the lists and stop_ exist before the thread
// uses them.
Witness::Witness(std::unique_ptr<x11test::ChildProcess> process)
    : process_(std::move(process)), reader_([this] { Read(); }) {}

Witness::~Witness() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // The lock must be released by now, since Read needs it to see stop_. The join comes before
    // the reset because Read still uses process_.
    reader_.join();
    process_.reset();
}

void Witness::Read() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        std::string line;
        // Waits without the lock, so tests can read meanwhile; the short timeout lets stop_ be
        // noticed.
        if (!process_->ReadLine(x11test::ChildProcess::Stream::Out, line, 50ms))
            continue;
        char kind[16] = {};
        char state[16] = {};
        char name[64] = {};
        int code = 0;
        std::lock_guard lock(mutex_);
        // "button 272 pressed" fills 3 fields and "key 60 pressed F2" fills 4. "pointer at 5,6"
        // stops after 1, as "at" is no number, and is kept whole as a state.
        if (std::sscanf(line.c_str(), "%15s %d %15s %63s", kind, &code, state, name) >= 3) {
            events_.push_back(
                {std::strcmp(kind, "button") == 0, code, std::strcmp(state, "pressed") == 0, name});
        } else {
            states_.push_back(line);
        }
        changed_.notify_all();
    }
}

bool Witness::WaitForState(const std::string& line, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::find(states_.begin(), states_.end(), line) != states_.end();
    });
}

std::vector<InputEvent> Witness::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<InputEvent> Witness::Buttons() const {
    std::vector<InputEvent> buttons = Events();
    std::erase_if(buttons, [](const InputEvent& e) { return !e.button; });
    return buttons;
}

std::vector<InputEvent> Witness::Keys() const {
    std::vector<InputEvent> keys = Events();
    std::erase_if(keys, [](const InputEvent& e) { return e.button; });
    return keys;
}

// Leaves states_ alone, so WaitForFocus still succeeds on an earlier "focus".
void Witness::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::string Witness::Summary() const {
    std::lock_guard lock(mutex_);
    std::string text = "the witness's lines:";
    for (const std::string& line : states_)
        text += " [" + line + "]";
    text += "; " + std::to_string(CountLocked(true)) + " button events; keys:";
    for (const InputEvent& e : events_) {
        if (!e.button)
            text += " " + e.name + (e.pressed ? " pressed" : " released");
    }
    return text;
}

// The caller must hold mutex_. It is not recursive, so Events() cannot be used in its place there.
std::size_t Witness::CountLocked(bool buttons) const {
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const InputEvent& e) { return e.button == buttons; }));
}

bool Witness::WaitForButtons(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return CountLocked(true) >= n; });
}

// Presses and releases both count: one full keystroke is n = 2.
bool Witness::WaitForKeys(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return CountLocked(false) >= n; });
}

void ExpectClicks(const std::vector<InputEvent>& events, std::size_t clicks, int code) {
    // Stops here on a wrong count, but returns only from this function. For 3 clicks it wants 6
    // events, with presses at 0, 2 and 4.
    ASSERT_EQ(events.size(), 2 * clicks);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, code) << "event " << i;
        EXPECT_EQ(events[i].pressed, i % 2 == 0) << "event " << i;
    }
}

}  // namespace wayland_test
