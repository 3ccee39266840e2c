#pragma once
// The click worker: counts down, then clicks, waits and pauses as the run state says.

#include <cstdint>

#include "rtl/thread.h"

class TMyThread final : public TThread {
  protected:
    void Execute() override;

  private:
    friend class TThread;  // TThread::Create constructs it
    TMyThread() = default;

    // The countdown and the clicks with their waits and pauses, up to the end of the run or
    // the stop; everything but the last step, UnlockControls.
    void CountdownAndClicks();
    // Waits ms cut down to whole 10 ms slices, checking the terminate flag after each.
    // Returns false when a stop was noticed.
    bool WaitSlices(std::int32_t ms);
    void ShowStopAt(std::int64_t click);
};
