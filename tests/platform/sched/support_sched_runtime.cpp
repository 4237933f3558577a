/*
 * Brings the scheduling runtime up in three stages, each guarded by its own once flag and each
 * calling the stage below it first, so a test can call whichever one it needs in any order. Every
 * start-up result goes through Step, which ends the program on any nonzero code. The task helpers
 * pass a task body to the new task as a heap-held std::function in argument 0, and the fixture
 * records the live task and semaphore counts at the start of a test so that TearDown can wait for
 * them to return.
 */
#include "platform/sched/support_sched_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "common/wait_for.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/q_sm.h"
#include "platform/sched/q_task.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_reltmrknl.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"
#include "platform/sched/yrx_timer.h"

namespace {

// A nonzero code means the step failed. The name and code go to stderr before the abort, because
// every later step and every test depends on the earlier steps.
void Step(const char *pscName, uint32_t uiRet) {
    if (uiRet != 0) {
        std::fprintf(stderr, "runtime start-up step %s failed: 0x%x\n", pscName, uiRet);
        std::abort();
    }
}

// The hook registered in SchedClockUp; it returns this fixed value instead of a measured one.
uint32_t NominalBase(void) {
    return 10000000;
}

// Runs inside the new task, where uvBody is the pointer made by SchedTaskSpawn. The body is
// deleted only after it returns, so the std::function stays alive for the whole run.
void SpawnedEntry(uintptr_t uvBody, uintptr_t, uintptr_t, uintptr_t) {
    auto *pfnBody = reinterpret_cast<std::function<void()> *>(uvBody);
    (*pfnBody)();
    delete pfnBody;
}

}  // namespace

void SchedRuntimeUp() {
    static std::once_flag s_once;
    // The steps run once, in this order. A caller on another thread that arrives during the first
    // run blocks until that run finishes.
    std::call_once(s_once, [] {
        Step("qelHandleInit", qelHandleInit());
        Step("qelMemPtInit", qelMemPtInit());
        Step("qelRescbinit", qelRescbinit());
        Step("QEL_TaskInit", QEL_TaskInit(0));
        Step("TSK_TaskInit", TSK_TaskInit());
        Step("Sema4Init", Sema4Init());
        Step("YRX_V1TaskLockInit", YRX_V1TaskLockInit());
    });
}

void SchedClockUp() {
    SchedRuntimeUp();
    static std::once_flag s_once;
    // The base hook is registered before QEL_CpuTickInit runs.
    std::call_once(s_once, [] {
        Step("qelTickRateInit", qelTickRateInit());
        Step("QEL_CpuTickBaseHookReg", QEL_CpuTickBaseHookReg(NominalBase));
        Step("QEL_CpuTickInit", QEL_CpuTickInit());
    });
}

void SchedTimersUp() {
    SchedClockUp();
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        Step("qelTimerTasksStart", qelTimerTasksStart());
        Step("QEL_TickInit", QEL_TickInit());
        Step("qelTickDispatchReg", qelTickDispatchReg());
        Step("qelQueueInit", qelQueueInit());
        Step("qelRelTmKnlInit", qelRelTmKnlInit());
        // The cast lets this step's result pass through Step like the others.
        Step("YRX_QueueNameInit", static_cast<uint32_t>(YRX_QueueNameInit()));
        Step("YRX_TimerInit", YRX_TimerInit());
    });
}

bool SchedWaitFor(const std::function<bool()> &fnCond, std::chrono::milliseconds msLimit) {
    return WaitFor(fnCond, msLimit);
}

bool SchedTaskGone(uint32_t uiTaskId, std::chrono::milliseconds msLimit) {
    // A result of 0 from tskTaskIdValid means the id no longer belongs to a task.
    return SchedWaitFor([uiTaskId] { return tskTaskIdValid(uiTaskId) == 0; }, msLimit);
}

uint32_t SchedTaskSpawn(const char *pscName, std::function<void()> fnBody, uint32_t *puiTaskId,
                        uint32_t uiPriority) {
    // The body moves to the heap so it outlives this call. Its address travels as task argument 0,
    // and the other three arguments are 0.
    auto *pfnBody = new std::function<void()>(std::move(fnBody));
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(pfnBody), 0, 0, 0};
    uint32_t uiTaskId = QEL_TASK_ID_INVALID;
    uint32_t uiRet = QEL_TaskCreate(pscName, &uiTaskId, SpawnedEntry, uiPriority, 0, 0, auvArgs);
    // If the create fails, SpawnedEntry never runs and the body is freed here. On success
    // SpawnedEntry frees it.
    if (uiRet != 0) {
        delete pfnBody;
    }
    // The id is stored whether or not the create succeeded.
    if (puiTaskId != nullptr) {
        *puiTaskId = uiTaskId;
    }
    return uiRet;
}

void SchedTaskTest::SetUp() {
    SchedRuntimeUp();
    // Taken after the runtime is up, so tasks and semaphores that already exist belong to the
    // baseline.
    m_uiTasksBefore = QEL_TaskNumGet();
    m_uiSemsBefore = qelSemaLiveNumGet();
}

void SchedTaskTest::TearDown() {
    // Polls instead of comparing once, because tasks started by the test may still be ending when
    // the test body returns.
    EXPECT_TRUE(SchedWaitFor([this] { return QEL_TaskNumGet() == m_uiTasksBefore; }));
    EXPECT_TRUE(SchedWaitFor([this] { return qelSemaLiveNumGet() == m_uiSemsBefore; }));
}
