/*
 * Keeps a run's life in one pointer, MyThread: StartClickRun sets it, EndClickRun clears it, and
 * stopping leaves it set.
 */
#include "run/run_control.h"

#include "run/my_thread.h"
#include "run/run_state.h"

bool ClickRunActive() {
    return MyThread != nullptr;
}

bool ClickRunStopping() {
    return MyThread && MyThread->Terminated();
}

void StartClickRun() {
    MyThread = TThread::Create<TMyThread>(false);
}

void StopClickRun() {
    if (MyThread)
        MyThread->Terminate();
}

void EndClickRun() {
    MyThread = nullptr;
}
