/*
 * Reads a window's process, title and place from the X server, and follows its title changes on a
 * separate thread. The free functions share small helpers that each make one blocking request and
 * turn a lost reply into an empty value, so a window that vanishes midway counts as one without
 * data. The recorder selects property events on its own connection, notes the title at that moment
 * and then starts a reader that asks again after each change. Reader and waiting callers share the
 * title list and the stop flag under one mutex, and a condition variable wakes the waiters.
 */
#include "tests/e2e/x_window.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {
namespace {

xcb_atom_t Atom(XConnection& x, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x.get(), xcb_intern_atom(x.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The property's bytes; empty when the window lacks it.
std::string Property(XConnection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The length counts 32-bit units, so at most 16 KiB is read. A property of another type than
    // the one asked for comes back with no bytes, the same as a missing one.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, property, type, 0, 4096), nullptr);
    if (!reply)
        return {};
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

pid_t WindowPid(XConnection& x, xcb_window_t window) {
    const std::string value = Property(x, window, Atom(x, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // One 32-bit cardinal is exactly 4 bytes; anything else gives -1, which matches no real
    // process id.
    if (value.size() != 4)
        return -1;
    std::uint32_t pid = 0;
    std::memcpy(&pid, value.data(), 4);
    return static_cast<pid_t>(pid);
}

bool Viewable(XConnection& x, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        x.get(), xcb_get_window_attributes(x.get(), window), nullptr);
    if (!reply)
        return false;
    const bool viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

std::vector<xcb_window_t> Children(XConnection& x, xcb_window_t window) {
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr);
    if (!reply)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(reply);
    std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(reply));
    std::free(reply);
    return list;
}

}  // namespace

// Goes breadth first through three levels below the root, so a match nearer the root wins over one
// inside it. The title must be equal in full, and a window that exists but is not yet viewable is
// passed over.
xcb_window_t FindWindow(XConnection& x, pid_t pid, const std::string& title) {
    std::vector<xcb_window_t> level = Children(x, x.root());
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t w : level) {
            if ((pid == 0 || WindowPid(x, w) == pid) && WindowTitle(x, w) == title &&
                Viewable(x, w))
                return w;
            for (xcb_window_t c : Children(x, w))
                next.push_back(c);
        }
        level = std::move(next);
    }
    return XCB_NONE;
}

std::string WindowTitle(XConnection& x, xcb_window_t window) {
    std::string title = Property(x, window, Atom(x, "_NET_WM_NAME"), Atom(x, "UTF8_STRING"));
    if (title.empty())
        title = Property(x, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    return title;
}

Result WindowPlace(XConnection& x, xcb_window_t window, Place& place) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr);
    // Geometry gives a position relative to the parent, which may be a frame. Translating the
    // window's own 0, 0 to the root gives the screen position: a client at 0, 30 in a borderless
    // frame at 100, 50 is at 100, 80.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        x.get(), xcb_translate_coordinates(x.get(), window, x.root(), 0, 0), nullptr);
    Result result = Result::Ok();
    if (geometry && origin) {
        place = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    } else {
        result = Result::Failure("cannot read the window's geometry");
    }
    std::free(geometry);
    std::free(origin);
    return result;
}

std::unique_ptr<TitleRecorder> TitleRecorder::Start(xcb_window_t window, std::string& error) {
    std::unique_ptr<XConnection> x = XConnection::Open(error);
    if (!x)
        return nullptr;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Event masks are kept per client, so this leaves the program's own selection alone. Selecting
    // before the first title is read means that a change in between still raises an event.
    xcb_change_window_attributes(x->get(), window, XCB_CW_EVENT_MASK, &mask);
    if (Result synced = x->Sync(); !synced) {
        error = synced.error();
        return nullptr;
    }
    return std::unique_ptr<TitleRecorder>(new TitleRecorder(std::move(x), window));
}

TitleRecorder::TitleRecorder(std::unique_ptr<XConnection> x, xcb_window_t window)
    : x_(std::move(x)), window_(window) {
    // Noted before the thread exists, so the starting title comes first in the list and the
    // connection is used by one thread at a time.
    Note(WindowTitle(*x_, window_));
    reader_ = std::thread([this] { Read(); });
}

TitleRecorder::~TitleRecorder() {
    {
        // The lock must be released before the join, because the reader takes the same mutex to
        // see the flag.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    reader_.join();
}

void TitleRecorder::Note(const std::string& title) {
    std::lock_guard lock(mutex_);
    // Only neighbours are compared: 3, 3, 2, 3 is kept as 3, 2, 3. This also absorbs the second
    // event when a program sets both title properties.
    if (titles_.empty() || titles_.back() != title) {
        titles_.push_back(title);
        changed_.notify_all();
    }
}

void TitleRecorder::Read() {
    const xcb_atom_t netName = Atom(*x_, "_NET_WM_NAME");
    const int fd = xcb_get_file_descriptor(x_->get());
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        bool changed = false;
        // Empties the queue first, so a burst of changes costs one title request.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                changed = changed || notify->atom == netName || notify->atom == XCB_ATOM_WM_NAME;
            }
            std::free(event);
        }
        if (changed)
            Note(WindowTitle(*x_, window_));
        if (xcb_connection_has_error(x_->get()))
            return;
        // The 20 ms limit lets the stop flag be seen without traffic, and picks up events that xcb
        // queued while waiting for a title reply, for which the descriptor would not wake the
        // poll.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
}

std::vector<std::string> TitleRecorder::Titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
}

bool TitleRecorder::WaitFor(const std::string& title, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a title already current returns at once; one
    // that has been replaced does not count.
    return changed_.wait_for(lock, timeout,
                             [&] { return !titles_.empty() && titles_.back() == title; });
}

bool TitleRecorder::WaitForPrefix(const std::string& prefix,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Searches the whole history, so a title already replaced still counts. The prefix 3 accepts
    // both "3" and "3 [3]".
    return changed_.wait_for(lock, timeout, [&] {
        for (const std::string& t : titles_) {
            if (t.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    });
}

bool TitleRecorder::WaitForProgress(int clicks, int total,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const std::string& t : titles_) {
            int n = 0;
            int of = 0;
            char end = 0;
            // With clicks 50 and total 100, "57 [100]" yields 57, 100 and the bracket and passes;
            // a countdown title such as "3" converts only one value and is rejected.
            if (std::sscanf(t.c_str(), "%d [%d%c", &n, &of, &end) == 3 && end == ']' &&
                of == total && n >= clicks)
                return true;
        }
        return false;
    });
}

}  // namespace e2e
