#pragma once
// Ends the application's event loop when another program destroys the main window's X window
// (for example `xdotool windowclose`). The window manager's close (Alt+F4, its close button)
// asks the program to close its window; destroying the window asks nothing, and Qt would keep
// running with no window left to show or close. Closing the window ends the program, so its
// destruction does too.
//
// Create one on the main thread after the window has been shown (it needs the native window);
// it watches while it lives.

#include <QAbstractNativeEventFilter>
#include <cstdint>

class QWidget;

class TWindowDestroyedWatch : public QAbstractNativeEventFilter {
  public:
    explicit TWindowDestroyedWatch(const QWidget& window);
    ~TWindowDestroyedWatch() override;
    TWindowDestroyedWatch(const TWindowDestroyedWatch&) = delete;
    TWindowDestroyedWatch& operator=(const TWindowDestroyedWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::uint32_t window_;  // the X window id
};
