// Two runtime tasks measured in batches: a driving task runs one batch of round trips with a
// serving task per start signal and signals when it is done, so that one benchmark iteration is
// one batch.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/sched/os_sema.h"
#include "platform/sched/qel_task.h"

// What the benchmark thread and the two tasks share; a task's context derives from it.
struct TaskBatches {
    OsSema *pstStart = nullptr;  // the driver waits here for each batch (and for the quit)
    OsSema *pstDone = nullptr;   // signalled at the end of each batch
    std::atomic<bool> bQuit{false};
    std::atomic<uint32_t> uiServe{QEL_TASK_ID_INVALID};
    std::atomic<uint32_t> uiDrive{QEL_TASK_ID_INVALID};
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
