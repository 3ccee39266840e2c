#pragma once
// Ends the program on SIGTERM, SIGINT and SIGHUP as closing its window ends it: a desktop's
// log-out, a terminal's Ctrl+C or its closing would otherwise end the process at once and
// leave what the program holds in the desktop (sway keeps its key bindings) behind it. The
// handler only writes a byte to a pipe (async-signal-safe); the event loop reads it and runs
// what the program gives, which closes the window, and the program ends as it always does.
//
// Create one on the main thread once the application object exists and before the window
// takes anything from the desktop; it handles the signals while it lives.

#include <functional>
#include <memory>

class TEndSignals {
  public:
    // end runs on the main thread, from the event loop, when one of the signals has come.
    explicit TEndSignals(std::function<void()> end);
    ~TEndSignals();
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
