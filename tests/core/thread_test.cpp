/*
 * Exercises the worker thread class: handing steps to the main thread, stopping, failing and
 * freeing. The test body acts as the main thread, so where a worker calls Synchronize the test
 * pumps CheckSynchronize through PumpUntil, or the worker stays blocked. Worker and test report to
 * each other through file-level globals and members of the thread object. The globals outlive a
 * test, so a test that relies on one resets it before creating its thread. Objects not freed by
 * themselves are deleted after WaitFor.
 */
#include "rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/thread_testing.h"

namespace {

using namespace std::chrono_literals;

// Serves queued steps on this (the main) thread until done() holds or a generous limit passes.
template <class Done>
bool PumpUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        CheckSynchronize(10);
    }
    return true;
}

std::vector<std::string> gSteps;
std::atomic<int> gReturnedFromSynchronize{0};
bool gStepsOnMainThread = true;
bool gWorkerWaitedForEachStep = true;

// alreadyReturned is how many Synchronize calls must have returned before this step runs. While B
// runs, A's call has been counted and B's has not, so the counter must read 1. Both flags are
// ANDed, so one bad step keeps them false.
void RecordStep(const char* name, int alreadyReturned) {
    gSteps.emplace_back(name);
    gStepsOnMainThread = gStepsOnMainThread && IsMainThread();
    // The worker is blocked in Synchronize while its step runs.
    gWorkerWaitedForEachStep =
        gWorkerWaitedForEachStep && gReturnedFromSynchronize.load() == alreadyReturned;
}
void StepA() {
    RecordStep("A", 0);
}
void StepB() {
    RecordStep("B", 1);
}
void StepC() {
    RecordStep("C", 2);
}

class SynchronizingThread : public TThread {
  protected:
    void Execute() override {
        for (TThreadMethod step : {StepA, StepB, StepC}) {
            Synchronize(step);
            // Counted only after Synchronize returns; counting before the call would make step A
            // see 1 instead of 0.
            ++gReturnedFromSynchronize;
        }
    }
};

TEST(ThreadSynchronize, RunsStepsOnTheMainThreadInOrderWhileTheWorkerWaits) {
    gSteps.clear();
    gReturnedFromSynchronize = 0;
    gStepsOnMainThread = true;
    gWorkerWaitedForEachStep = true;
    auto* thread = TThread::Create<SynchronizingThread>(false);
    ASSERT_TRUE(PumpUntil([] { return gReturnedFromSynchronize == 3; }));
    // The count reaches 3 while Execute may still be returning, so the thread must be joined
    // before it is deleted.
    thread->WaitFor();
    delete thread;
    EXPECT_EQ(gSteps, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(gStepsOnMainThread);
    EXPECT_TRUE(gWorkerWaitedForEachStep);
}

std::atomic<int> gWakeCalls{0};
void CountWake() {
    ++gWakeCalls;
}

TEST(ThreadSynchronize, WakesTheMainLoopForEveryQueuedStep) {
    gSteps.clear();
    gReturnedFromSynchronize = 0;
    gWakeCalls = 0;
    SetWakeMainThread(CountWake);
    auto* thread = TThread::Create<SynchronizingThread>(false);
    ASSERT_TRUE(PumpUntil([] { return gReturnedFromSynchronize == 3; }));
    thread->WaitFor();
    delete thread;
    // The hook is global; left in place, it would go on counting wakes in later tests.
    SetWakeMainThread(nullptr);
    EXPECT_EQ(gWakeCalls, 3);
}

TEST(ThreadSynchronize, OnTheMainThreadRunsTheStepDirectly) {
    gSteps.clear();
    TThread::Synchronize(StepA);
    EXPECT_EQ(gSteps, std::vector<std::string>{"A"});
    // False shows that the direct call left nothing in the queue.
    EXPECT_FALSE(CheckSynchronize(0));
}

void ThrowingStep() {
    throw std::runtime_error("from the step");
}

class ThreadCatchingStepError : public TThread {
  public:
    std::string caught;  // read after WaitFor
    std::atomic<bool> finished{false};

  protected:
    void Execute() override {
        try {
            Synchronize(ThrowingStep);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        // Set whether or not the step's exception arrived, so a missing one shows up as an empty
        // text rather than a timeout.
        finished = true;
    }
};

TEST(ThreadSynchronize, RaisesAStepsExceptionInTheWorker) {
    auto* thread = TThread::Create<ThreadCatchingStepError>(false);
    ASSERT_TRUE(PumpUntil([&] { return thread->finished.load(); }));
    thread->WaitFor();
    EXPECT_EQ(thread->caught, "from the step");
    // Execute caught the exception itself, so none escaped to be kept.
    EXPECT_FALSE(thread->FatalException());
    delete thread;
}

// Lives outside the object because it is read after the object has been destroyed.
std::atomic<bool> gSelfFreeingDestroyed{false};

class SelfFreeingThread : public TThread {
  public:
    ~SelfFreeingThread() override { gSelfFreeingDestroyed = true; }

  protected:
    void Execute() override { FreeOnTerminate = true; }
};

TEST(ThreadLifetime, FreeOnTerminateDeletesTheObjectWhenExecuteReturns) {
    gSelfFreeingDestroyed = false;
    TThread::Create<SelfFreeingThread>(false);
    EXPECT_TRUE(PumpUntil([] { return gSelfFreeingDestroyed.load(); }));
    // The flag is set in the derived destructor, before the base part is destroyed, so the
    // thread's own end is awaited separately.
    EXPECT_TRUE(PumpUntil([] { return TThread::RunningCount() == 0; }));
}

class FailingThread : public TThread {
  protected:
    void Execute() override { throw std::logic_error("escaped"); }
};

TEST(ThreadLifetime, AnExceptionEscapingExecuteIsKeptAndEndsTheThread) {
    auto* thread = TThread::Create<FailingThread>(false);
    thread->WaitFor();
    // Must be fatal: rethrowing a null exception pointer is undefined. The pointer is also read
    // before the object is deleted.
    ASSERT_TRUE(thread->FatalException());
    EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::logic_error);
    delete thread;
}

class WaitingForTerminate : public TThread {
  protected:
    void Execute() override {
        // Stopping is cooperative: without this check the loop would not end and WaitFor would
        // block.
        while (!Terminated())
            std::this_thread::sleep_for(1ms);
    }
};

TEST(ThreadLifetime, TerminateIsSeenByTheWorker) {
    auto* thread = TThread::Create<WaitingForTerminate>(false);
    EXPECT_FALSE(thread->Terminated());
    thread->Terminate();
    thread->WaitFor();
    EXPECT_TRUE(thread->Terminated());
    delete thread;
}

std::atomic<int> gRefusedDestroyed{0};
std::atomic<int> gRefusedExecuted{0};

class RefusedThread : public TThread {
  public:
    ~RefusedThread() override { ++gRefusedDestroyed; }

  protected:
    void Execute() override { ++gRefusedExecuted; }
};

TEST(ThreadLifetime, ARefusedThreadRaisesEThreadWithTheSystemsReasonAndFreesTheObject) {
    gRefusedDestroyed = 0;
    gRefusedExecuted = 0;
    FailNextThreadStartForTesting(std::errc::resource_unavailable_try_again);
    try {
        // Create throws instead of returning, so the test has no pointer to delete; the destructor
        // count of 1 below shows the object was freed exactly once.
        TThread::Create<RefusedThread>(false);
        FAIL() << "no exception";
    } catch (const EThread& e) {
        const std::string reason =
            std::make_error_code(std::errc::resource_unavailable_try_again).message();
        EXPECT_EQ(std::string(e.what()), "Thread creation error: " + reason);
    }
    EXPECT_EQ(gRefusedDestroyed, 1);
    EXPECT_EQ(gRefusedExecuted, 0);
    // The fault was one-shot: the next thread starts.
    auto* thread = TThread::Create<RefusedThread>(false);
    thread->WaitFor();
    delete thread;
    // Counts both threads: 0 from the refused one plus 1 from this one.
    EXPECT_EQ(gRefusedExecuted, 1);
}

}  // namespace
