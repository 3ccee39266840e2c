// Sleeping for the click worker, whose waits come as chains of short slices (ten 10 ms slices
// for a 100 ms interval) with a little work between them: showing the progress and clicking.
//
// At Windows' default timer resolution (15.6 ms) every 10 ms slice would last 15.6 ms; a
// high-resolution waitable timer wakes within about a millisecond of the time asked for.
// Where the system has no such timer (Windows before 10 version 1803), the timer resolution is
// raised to 1 ms for the length of the wait and given back after it.
//
// Each slice ends where the thread's chain of slices says (see slice_chain.h).

#include "platform/win32/win32_api.h"

#include "platform/slice_chain.h"

#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {
namespace {

// Owns a kernel object handle.
class KernelHandle {
  public:
    explicit KernelHandle(HANDLE handle) : handle_(handle) {}
    ~KernelHandle() {
        if (handle_)
            CloseHandle(handle_);
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HANDLE handle_;
};

// Holds the system timer at 1 ms resolution while it lives.
class FineTimerResolution {
  public:
    FineTimerResolution() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineTimerResolution() {
        if (raised_)
            timeEndPeriod(1);
    }
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

  private:
    bool raised_;
};

// Set once the system has refused the high-resolution flag: it will not accept it later.
std::atomic<bool> gNoHighResolutionTimer{false};

// Waits `ticks` units of 100 ns on a high-resolution timer. Returns false, without having
// waited, when no such timer could be had.
bool WaitOnHighResolutionTimer(std::int64_t ticks) {
    if (gNoHighResolutionTimer.load(std::memory_order_relaxed))
        return false;
    KernelHandle timer(CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_MODIFY_STATE | SYNCHRONIZE));
    if (!timer) {
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            gNoHighResolutionTimer.store(true, std::memory_order_relaxed);
        return false;
    }
    LARGE_INTEGER due;
    due.QuadPart = -ticks;  // negative: relative to now
    if (!SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE))
        return false;
    return WaitForSingleObject(timer.get(), INFINITE) == WAIT_OBJECT_0;
}

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;  // 100 ns

std::int64_t NowTicks() {
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

thread_local SliceChain tChain;

}  // namespace

void Sleep(DWORD ms) {
    if (ms == 0) {
        ::Sleep(0);  // gives up the rest of the time slice, as the system call does
        return;
    }
    constexpr std::int64_t kTicksPerMs = 10'000;
    const std::int64_t now = NowTicks();
    const std::int64_t deadline = tChain.Next(now, static_cast<std::int64_t>(ms) * kTicksPerMs,
                                              SliceChain::kCatchUpMs * kTicksPerMs);
    const std::int64_t remaining = deadline - now;
    if (remaining <= 0)
        return;  // nothing left to wait for
    if (WaitOnHighResolutionTimer(remaining))
        return;
    FineTimerResolution fine;
    ::Sleep(static_cast<DWORD>((remaining + 9'999) / 10'000));  // whole milliseconds, rounded up
}

}  // namespace platform
