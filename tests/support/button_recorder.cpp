/*
 * Collects raw XInput button events, and key presses on request, on a background thread and hands
 * copies of them to callers. Start opens a connection of its own, selects the events on the root
 * window and only then launches Read, which alternates between draining xcb's queue and sleeping
 * in poll. The event list and the error text are shared with callers under one mutex, and a
 * condition variable announces each new event or failure. The destructor stops the thread through
 * a pipe, because poll can wait for a descriptor but not for a condition variable.
 */
#include "tests/support/button_recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>

namespace x11test {
namespace {

struct FreeDeleter {
    // xcb allocates its replies, errors and events with malloc, so they must go back through free,
    // not delete.
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Announces XInput 2.2 (raw events reach the root window even while another client grabs the
// pointer only from 2.1 on) and selects raw presses and releases of the master devices.
Result SelectRawButtons(XConnection& connection, bool alsoKeyPresses, std::uint8_t& opcode) {
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return Result::Failure("the X server has no XInput extension");
    // The server assigns this number at run time; Read needs it to tell XInput's generic events
    // from those of other extensions.
    opcode = extension->major_opcode;
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version)
        return Result::Failure("the X server did not answer the XInput version query");
    // The server may answer with a lower version than the 2.2 asked for: 2.0 fails on the minor
    // number, while a 3.0 would pass whatever its minor number.
    if (version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
        return Result::Failure("the X server's XInput is older than 2.2");

    // The request reads the mask words directly behind the head, so both sit in one struct. The 1
    // in the head counts the 32-bit words that follow.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
               (alsoKeyPresses ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS} : 0U)};
    // Waits for the server's verdict on the request; a null error means that none was reported.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_input_xi_select_events_checked(c, connection.root(), 1, &mask.head)));
    if (error)
        return Result::Failure("the X server refused to report raw button events");
    return connection.Sync();
}

}  // namespace

std::unique_ptr<ButtonRecorder> ButtonRecorder::Start(std::string& error, bool alsoKeyPresses) {
    std::unique_ptr<XConnection> connection = XConnection::Open(error);
    if (!connection)
        return nullptr;
    std::uint8_t opcode = 0;
    if (Result selected = SelectRawButtons(*connection, alsoKeyPresses, opcode); !selected) {
        error = selected.error();
        return nullptr;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        error = "cannot create the recorder's wake-up pipe";
        return nullptr;
    }
    // From here on the recorder owns both pipe ends, and its destructor closes them.
    std::unique_ptr<ButtonRecorder> recorder(
        new ButtonRecorder(std::move(connection), opcode, wake[0], wake[1]));
    // Started only after the constructor has finished, so Read finds every member initialised. The
    // plain pointer stays valid because the destructor joins the thread before any member goes
    // away.
    recorder->reader_ = std::thread([r = recorder.get()] { r->Read(); });
    return recorder;
}

ButtonRecorder::ButtonRecorder(std::unique_ptr<XConnection> connection, std::uint8_t xinputOpcode,
                               int wakeRead, int wakeWrite)
    : connection_(std::move(connection)),
      xinputOpcode_(xinputOpcode),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {}

// The order matters: wake the thread, join it, then close the pipe. Closing first could leave Read
// polling a descriptor number that has been reused.
ButtonRecorder::~ButtonRecorder() {
    const char stop = 1;
    // A write interrupted by a signal is repeated, since without the byte the join could wait
    // forever.
    while (write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    if (reader_.joinable())
        reader_.join();
    close(wakeRead_);
    close(wakeWrite_);
}

// Sets the error under the lock and wakes the waiters, so that WaitFor returns at once instead of
// sitting out its timeout.
void ButtonRecorder::Fail(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
    changed_.notify_all();
}

void ButtonRecorder::Read() {
    xcb_connection_t* c = connection_->get();
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        // Events can already sit in xcb's queue, so the queue is read before every wait.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            // Taken before the lock, so that time spent waiting for the mutex does not count
            // towards the event's time.
            const std::int64_t readAt = MonotonicNs();
            Reply<xcb_generic_event_t> event(raw);
            // The top bit marks events sent by another client with SendEvent; it is masked off to
            // leave the plain type.
            if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
                continue;
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(raw);
            // Event type numbers are unique only within one extension, so this test has to precede
            // those on event_type.
            if (generic->extension != xinputOpcode_)
                continue;
            if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_input_raw_key_press_event_t*>(raw);
                std::lock_guard lock(mutex_);
                events_.push_back({readAt, key->time, key->detail, true, key->sourceid, true});
                changed_.notify_all();
                continue;
            }
            const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
            if (!press && generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)
                continue;
            // Raw presses and releases share one layout, so the press type serves for both.
            const auto* button = reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw);
            std::lock_guard lock(mutex_);
            events_.push_back({readAt, button->time, button->detail, press, button->sourceid});
            changed_.notify_all();
        }
        // A null from xcb_poll_for_event means either an empty queue or a broken connection, and
        // this tells them apart. Events drained before the break stay recorded.
        if (xcb_connection_has_error(c)) {
            Fail("the connection to the X server broke");
            return;
        }
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            Fail("waiting for X events failed");
            return;
        }
        if (fds[1].revents)
            return;
    }
}

// The count is the total since the start or the last Clear, not the number of new events. An error
// also ends the wait, so the size is compared again: with 2 events, a count of 3 and a failure,
// the result is false.
bool ButtonRecorder::WaitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count || !error_.empty(); });
    return events_.size() >= count;
}

std::vector<ButtonEvent> ButtonRecorder::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t ButtonRecorder::Count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

// Leaves error_ alone, so a reader that has stopped still shows its reason afterwards.
void ButtonRecorder::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::string ButtonRecorder::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace x11test
