#pragma once
// CapsLock and NumLock for tests: read from the server's keyboard state, switched by pressing
// the key with xdotool, and put back afterwards.

#include "tests/support/result.h"
#include "tests/support/x_connection.h"

namespace x11test {

enum class LockKey { CapsLock, NumLock };

// Whether the lock is on, from the modifier state the server reports.
Result ReadLock(XConnection& connection, LockKey key, bool& on);

// Presses the lock key with xdotool when it is not already in the wanted state, and waits
// (up to 10 s) until the server reports the new state.
Result SetLock(XConnection& connection, LockKey key, bool on);

// Remembers CapsLock and NumLock and sets both back when destroyed.
class LockStateKeeper {
  public:
    explicit LockStateKeeper(XConnection& connection);
    ~LockStateKeeper();
    LockStateKeeper(const LockStateKeeper&) = delete;
    LockStateKeeper& operator=(const LockStateKeeper&) = delete;

    // Failure when the states could not be read at construction.
    const Result& Status() const { return status_; }

  private:
    XConnection& connection_;
    bool capsLock_ = false;
    bool numLock_ = false;
    Result status_ = Result::Ok();
};

}  // namespace x11test
