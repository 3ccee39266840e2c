#pragma once
// What the end-to-end tests read of the program's windows through their own X connection:
// finding a program's window, its title, its place on the screen, and every change of its
// title as it happens.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/result.h"
#include "tests/support/x_connection.h"

namespace e2e {

using x11test::Result;
using x11test::XConnection;

// A viewable window of the process pid (of any process for pid 0) whose title is title,
// searched among the root's children and their children (a window manager puts clients into
// frames). XCB_NONE when there is none yet.
xcb_window_t FindWindow(XConnection& x, pid_t pid, const std::string& title);

// The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
std::string WindowTitle(XConnection& x, xcb_window_t window);

// The window's top-left corner on the root window and its size.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Result WindowPlace(XConnection& x, xcb_window_t window, Place& place);

// Records each new title of a window from the moment it is created, on a connection and a
// thread of its own. Titles that follow each other faster than the server can be asked may
// be missed in between; the last one is always seen.
class TitleRecorder {
  public:
    static std::unique_ptr<TitleRecorder> Start(xcb_window_t window, std::string& error);
    ~TitleRecorder();
    TitleRecorder(const TitleRecorder&) = delete;
    TitleRecorder& operator=(const TitleRecorder&) = delete;

    // The titles so far; a title is recorded again only after another one came between.
    std::vector<std::string> Titles() const;

    // Waits until the current title is title; false when timeout passed first.
    bool WaitFor(const std::string& title, std::chrono::milliseconds timeout) const;
    // Waits until some title so far begins with prefix; false when timeout passed first.
    bool WaitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout) const;
    // Waits until some title so far shows a run's progress "N [total]" with N at least
    // clicks; false when timeout passed first. A title followed at once by the next may be
    // missed, so a wait for one count of a fast run would wait past it for good.
    bool WaitForProgress(int clicks, int total, std::chrono::milliseconds timeout) const;

  private:
    TitleRecorder(std::unique_ptr<XConnection> x, xcb_window_t window);
    void Read();
    void Note(const std::string& title);

    std::unique_ptr<XConnection> x_;
    xcb_window_t window_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> titles_;
    bool stop_ = false;
    std::thread reader_;
};

}  // namespace e2e
