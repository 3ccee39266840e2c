#include "rtl/thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>

#include "rtl/thread_testing.h"

namespace {

const std::thread::id kMainThreadId = std::this_thread::get_id();

std::atomic<int> gFailNextStart{0};
std::atomic<std::size_t> gRunning{0};

struct SyncRequest {
    TThreadMethod method;
    std::atomic<bool> done{false};  // set under the queue's lock, read without it too
    std::exception_ptr error;
};

// Watching a flag without sleeping only pays while the other thread runs on another core.
const bool kSeveralCores = std::thread::hardware_concurrency() > 1;
// The longest either side of a hand-off watches (or, for the main thread, the longest gap
// between steps that it watches for).
constexpr std::chrono::nanoseconds kLongestWatch = std::chrono::microseconds(100);

// Reads flag without sleeping from start until it is set (true) or length has passed (false).
bool WatchFlag(const std::atomic<bool>& flag, std::chrono::steady_clock::time_point start,
               std::chrono::nanoseconds length) {
    while (!flag.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() - start >= length)
            return false;
    }
    return true;
}

// How long a worker watches for its step to be served before it sleeps. A step of the window
// takes the main thread a few tens of microseconds once it is awake; a worker that watches that
// long is spared a wake-up of its own (as long again on a virtual machine), which at an interval
// of 0, with a step at every click, is a good part of each click. So a worker watches only when
// its steps come back to back (sooner after the last one than the shortest wait of a run, 10 ms),
// never between clicks that wait anyway. On a busy machine the main thread may wait for a core
// meanwhile, and the watch would take one from it: so the watch lasts twice as long as the last
// step took to be served, while that is short, and halves after each step that took longer than
// the longest watch. With a single core it would only keep the main thread off it.
class StepWatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kBackToBack = std::chrono::milliseconds(5);

    // Watches from start until done is set or the watch runs out; true when done was seen.
    bool Watch(Clock::time_point start, const std::atomic<bool>& done) const {
        const Clock::time_point last{Clock::duration(lastServed_.load(std::memory_order_relaxed))};
        if (!kSeveralCores || start - last > kBackToBack)
            return false;
        return WatchFlag(done, start,
                         std::chrono::nanoseconds(length_.load(std::memory_order_relaxed)));
    }

    // The step that started at start has been served now.
    void Served(Clock::time_point start, Clock::time_point now) {
        const Clock::duration took = now - start;
        const std::chrono::nanoseconds length(length_.load(std::memory_order_relaxed));
        const std::chrono::nanoseconds next =
            took <= kLongestWatch ? std::min<std::chrono::nanoseconds>(2 * took, kLongestWatch)
                                  : length / 2;
        length_.store(next.count(), std::memory_order_relaxed);
        lastServed_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }

  private:
    std::atomic<std::chrono::nanoseconds::rep> length_{kLongestWatch.count()};
    std::atomic<Clock::duration::rep> lastServed_{0};
};

StepWatch gStepWatch;

// The main thread's side of the same hand-off: once it has served a step, the worker clicks
// and queues its next step a few microseconds later, at an interval of 0. Going back to the
// event loop meanwhile means sleeping in it and being woken again, which takes longer than
// that on a virtual machine; so, while steps come back to back, the main thread watches for
// the next one for twice the last gap between serving a step and the next being queued.
class NextStepWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Under the queue's lock, with the step pushed.
    void Queued(Clock::time_point now) {
        const Clock::duration::rep served = lastServed_.load(std::memory_order_relaxed);
        const std::chrono::nanoseconds gap =
            served == 0
                ? std::chrono::nanoseconds::max()
                : std::chrono::nanoseconds(now - Clock::time_point(Clock::duration(served)));
        gap_.store(gap.count(), std::memory_order_relaxed);
        queued_.store(true, std::memory_order_release);
    }

    // Under the queue's lock, with the queue taken whole.
    void Taken() { queued_.store(false, std::memory_order_relaxed); }

    void Served(Clock::time_point now) {
        lastServed_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }

    bool Watch() const {
        const std::chrono::nanoseconds gap(gap_.load(std::memory_order_relaxed));
        if (!kSeveralCores || gap > kLongestWatch || gap.count() < 0)
            return false;
        return WatchFlag(queued_, Clock::now(), 2 * gap);
    }

  private:
    std::atomic<Clock::duration::rep> lastServed_{0};  // 0 until a step has been served
    std::atomic<std::chrono::nanoseconds::rep> gap_{std::chrono::nanoseconds::max().count()};
    std::atomic<bool> queued_{false};
};

NextStepWatch gNextStepWatch;

struct SyncQueue {
    std::mutex mutex;
    std::condition_variable changed;  // a request was queued, or one was served
    std::deque<SyncRequest*> pending;
    void (*wake)() = nullptr;
};

// Never destroyed: a worker may still be queuing while the process is ending.
SyncQueue& Queue() {
    static auto* queue = new SyncQueue;
    return *queue;
}

}  // namespace

void FailNextThreadStartForTesting(std::errc code) {
    gFailNextStart = static_cast<int>(code);
}

bool IsMainThread() {
    return std::this_thread::get_id() == kMainThreadId;
}

TThread::~TThread() {
    if (FHandle.joinable() && FHandle.get_id() != std::this_thread::get_id()) {
        Terminate();
        FHandle.join();
    }
}

std::size_t TThread::RunningCount() {
    return gRunning.load();
}

void TThread::Start() {
    std::lock_guard gate(FStartGate);
    ++gRunning;
    try {
        if (const int code = gFailNextStart.exchange(0)) {
            throw std::system_error(std::make_error_code(static_cast<std::errc>(code)));
        }
        FHandle = std::thread(&TThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        --gRunning;
        throw EThread("Thread creation error: " + e.code().message());
    }
}

void TThread::WaitFor() {
    if (FHandle.joinable() && FHandle.get_id() != std::this_thread::get_id())
        FHandle.join();
}

void TThread::ThreadProc(TThread* self) {
    // Wait until Start has stored the handle: a thread that frees itself detaches it.
    { std::lock_guard gate(self->FStartGate); }
    try {
        self->Execute();
    } catch (...) {
        self->FFatalException = std::current_exception();
    }
    if (self->FreeOnTerminate) {
        self->FHandle.detach();
        delete self;
    }
    --gRunning;
}

void TThread::Synchronize(TThreadMethod method) {
    if (IsMainThread()) {
        method();
        return;
    }
    SyncQueue& queue = Queue();
    SyncRequest request{method, false, nullptr};
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(queue.mutex);
        queue.pending.push_back(&request);
        gNextStepWatch.Queued(StepWatch::Clock::now());
        wake = queue.wake;
    }
    queue.changed.notify_all();
    if (wake)
        wake();
    const auto queued = StepWatch::Clock::now();
    if (!gStepWatch.Watch(queued, request.done)) {
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return request.done.load(std::memory_order_acquire); });
    }
    gStepWatch.Served(queued, StepWatch::Clock::now());
    if (request.error)
        std::rethrow_exception(request.error);
}

bool CheckSynchronize(int timeoutMs) {
    SyncQueue& queue = Queue();
    std::deque<SyncRequest*> batch;
    {
        std::unique_lock lock(queue.mutex);
        if (queue.pending.empty() && timeoutMs > 0) {
            queue.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return !queue.pending.empty(); });
        }
        batch.swap(queue.pending);
        gNextStepWatch.Taken();
    }
    if (batch.empty())
        return false;
    for (SyncRequest* request : batch) {
        std::exception_ptr error;
        try {
            request->method();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(queue.mutex);
            request->error = std::move(error);  // the waiting thread alone owns it now
            // The request lives on the waiting thread's stack, which may return as soon as it
            // sees this: the last touch.
            request->done.store(true, std::memory_order_release);
        }
        queue.changed.notify_all();
    }
    gNextStepWatch.Served(NextStepWatch::Clock::now());
    return true;
}

bool WatchForNextStep() {
    return gNextStepWatch.Watch();
}

void SetWakeMainThread(void (*wake)()) {
    SyncQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    queue.wake = wake;
}
