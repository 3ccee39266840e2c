#include "app/window_destroyed_watch.h"

// Window systems whose windows another program cannot destroy behind the program's back need
// no watch: closing the window there always goes through the program.

TWindowDestroyedWatch::TWindowDestroyedWatch(const QWidget&) : window_(0) {}

TWindowDestroyedWatch::~TWindowDestroyedWatch() = default;

bool TWindowDestroyedWatch::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    return false;
}
