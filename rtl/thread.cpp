#include "rtl/thread.h"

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
    bool done = false;
    std::exception_ptr error;
};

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
        wake = queue.wake;
    }
    queue.changed.notify_all();
    if (wake)
        wake();
    {
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return request.done; });
    }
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
            request->done = true;  // the request lives on the waiting thread's stack: last touch
        }
        queue.changed.notify_all();
    }
    return true;
}

void SetWakeMainThread(void (*wake)()) {
    SyncQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    queue.wake = wake;
}
