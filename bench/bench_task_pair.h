// Two runtime tasks measured in batches: a driving task runs one batch of round trips with a
// serving task per start signal and signals when it is done, so that one benchmark iteration is
// one batch.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/sched/os_sema.h"
#include "platform/sched/qel_task.h"

// The CPU of the runs that keep both sides of a pair on one CPU: the last one this process may use.
inline int BenchOneCpu() {
    cpu_set_t stSet;
    CPU_ZERO(&stSet);
    if (sched_getaffinity(0, sizeof(stSet), &stSet) == 0) {
        for (int iCpu = CPU_SETSIZE - 1; iCpu >= 0; --iCpu) {
            if (CPU_ISSET(iCpu, &stSet)) {
                return iCpu;
            }
        }
    }
    return 0;
}

// Keeps the calling thread on that CPU from now on; a negative CPU leaves it free. With both sides
// of a pair on one CPU, every hand-over is a switch on that CPU: no other CPU's idle wake-up hides
// what the hand-over itself costs.
inline void BenchPinSelf(int iCpu) {
    if (iCpu < 0) {
        return;
    }
    cpu_set_t stSet;
    CPU_ZERO(&stSet);
    CPU_SET(iCpu, &stSet);
    (void)pthread_setaffinity_np(pthread_self(), sizeof(stSet), &stSet);
}

// What the benchmark thread and the two tasks share; a task's context derives from it. Each task
// calls BenchPinSelf(iCpu) first.
struct TaskBatches {
    OsSema *pstStart = nullptr;  // the driver waits here for each batch (and for the quit)
    OsSema *pstDone = nullptr;   // signalled at the end of each batch
    std::atomic<bool> bQuit{false};
    std::atomic<uint32_t> uiServe{QEL_TASK_ID_INVALID};
    std::atomic<uint32_t> uiDrive{QEL_TASK_ID_INVALID};
    int iCpu = -1;  // the CPU of both tasks, or -1 for none
};

constexpr uint32_t BENCH_TASK_PRIORITY = 96;  // normal

inline void WaitGone(uint32_t uiTaskId) {
    while (tskTaskIdValid(uiTaskId) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Makes the start and done semaphores, starts the serving task and then the driving task (both
// get pstCtx as their first argument, and the server's ID is known before the driver starts),
// runs one batch per benchmark iteration, then sets the quit flag for the driver (which must end
// the server) and waits until both tasks are gone. False, with the benchmark skipped, when a
// semaphore or task could not be made.
template <typename Ctx>
bool RunTaskBatches(benchmark::State &state, Ctx *pstCtx, const char *pscServe,
                    QEL_TaskEntryFunc pfnServe, const char *pscDrive, QEL_TaskEntryFunc pfnDrive) {
    TaskBatches &stBatches = *pstCtx;
    if (QEL_SemaCreate("start", 0, 0, &stBatches.pstStart) != 0 ||
        QEL_SemaCreate("done", 0, 0, &stBatches.pstDone) != 0) {
        state.SkipWithError("semaphore creation failed");
        return false;
    }
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(pstCtx), 0, 0, 0};
    uint32_t uiServe = 0;
    uint32_t uiDrive = 0;
    if (QEL_TaskCreate(pscServe, &uiServe, pfnServe, BENCH_TASK_PRIORITY, 0, 0, auvArgs) != 0) {
        state.SkipWithError("task creation failed");
        return false;
    }
    stBatches.uiServe.store(uiServe, std::memory_order_release);
    if (QEL_TaskCreate(pscDrive, &uiDrive, pfnDrive, BENCH_TASK_PRIORITY, 0, 0, auvArgs) != 0) {
        state.SkipWithError("task creation failed");
        return false;
    }
    stBatches.uiDrive.store(uiDrive, std::memory_order_release);
    for (auto _ : state) {
        (void)QEL_SemaV(stBatches.pstStart);
        (void)QEL_SemaP(stBatches.pstDone, QEL_SEMA_WAIT_FOREVER);
    }
    stBatches.bQuit.store(true, std::memory_order_release);
    (void)QEL_SemaV(stBatches.pstStart);
    WaitGone(uiDrive);
    WaitGone(uiServe);
    (void)QEL_SemaDelete(stBatches.pstStart);
    (void)QEL_SemaDelete(stBatches.pstDone);
    return true;
}
