#pragma once
// A thread object in the style of the class library the program was designed on: a subclass
// overrides Execute, polls Terminated, hands steps to the main thread with Synchronize, and
// may free itself when Execute returns.

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

// Raised when the system refuses to create a thread; what() reads
// "Thread creation error: <the system's reason>".
class EThread : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A parameterless step for the main thread.
using TThreadMethod = void (*)();

class TThread {
  public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // Asks a running thread to stop and waits for it (never for a FreeOnTerminate thread,
    // which deletes itself).
    virtual ~TThread();

    // Creates a T; unless createSuspended, its Execute starts at once on a new thread, possibly
    // before this returns. Throws EThread (and frees the object) when no thread can be had.
    template <class T, class... Args>
    static T* Create(bool createSuspended, Args&&... args) {
        std::unique_ptr<T> thread(new T(std::forward<Args>(args)...));
        if (!createSuspended)
            thread->Start();
        return thread.release();
    }

    // Starts a thread created suspended. Throws EThread when no thread can be had.
    void Start();

    // Sets the terminate flag; nothing clears it. Safe from any thread.
    void Terminate() noexcept { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }

    // Waits until Execute has returned. Not for FreeOnTerminate threads.
    void WaitFor();

    // What escaped Execute, if anything; kept, never shown.
    std::exception_ptr FatalException() const { return FFatalException; }

    // When set, the object is deleted on its own thread as soon as Execute has returned.
    bool FreeOnTerminate = false;

    // How many threads started by TThread have not yet finished: counted from Start until
    // the last statement of the thread, after a FreeOnTerminate object has deleted itself.
    static std::size_t RunningCount();

    // Runs method on the main thread and returns when it has finished there. Called on the
    // main thread itself, it runs the method directly. An exception thrown by the method is
    // raised again in the caller.
    static void Synchronize(TThreadMethod method);

  protected:
    TThread() = default;
    virtual void Execute() = 0;

  private:
    static void ThreadProc(TThread* self);

    std::atomic<bool> FTerminated{false};
    std::mutex FStartGate;  // held by Start until FHandle is assigned
    std::thread FHandle;
    std::exception_ptr FFatalException;
};

// Main-thread side of Synchronize. Runs every queued step in the order queued and returns
// whether any ran; when none is queued it first waits up to timeoutMs for one.
bool CheckSynchronize(int timeoutMs = 0);

// Main-thread side too: after CheckSynchronize has served steps, watches for the worker's next
// one without sleeping while the worker's steps come back to back (its last step was queued
// within 100 microseconds of the one before it being served), for twice that gap; true when
// a step was queued meanwhile. Never watches with a single core.
bool WatchForNextStep();

// Installs the call that wakes the main thread's event loop after a step has been queued, so
// that steps also run inside nested modal loops. It is called on the queuing thread and must
// only post a wake-up. Null removes it.
void SetWakeMainThread(void (*wake)());

// Whether the caller is the main thread (the thread that started the process).
bool IsMainThread();
