#include "platform/sched/qel_platform.h"

#include <atomic>
#include <mutex>

#include "host/host_socket.h"
#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/q_sm.h"
#include "platform/sched/q_task.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_reltmrknl.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"
#include "platform/sched/yrx_timer.h"
#include "servicelink/ddm_log.h"

namespace {

std::atomic<QEL_PlatformStepHook> g_pfnStepHook{nullptr};
OSAL_LOCK g_uvGlobalLock = 0;

uint32_t TaskInitStep() {
    return QEL_TaskInit(0);
}

uint32_t QueueNameInitStep() {
    return static_cast<uint32_t>(YRX_QueueNameInit());
}

// The steps in the order they must run.
constexpr uint32_t (*kSteps[QEL_PLATFORM_STEP_NUM])(void) = {
    qelTickRateInit,     // 1  tick rate: 100 ticks per second
    QEL_GlobalLockInit,  // 2  the global lock
    qelHandleInit,       // 3  named handles
    qelMemPtInit,        // 4  partitions and "SYSPT"
    QEL_CpuTickInit,     // 5  CPU-tick base
    qelRescbinit,        // 6  control-block tables
    qelReservedInit,     // 7  nothing
    TaskInitStep,        // 8  task table
    YRX_MemHookInit,     // 9  QEL_Malloc's partition and hooks
    qelTimerTasksStart,  // 10 "VCLK" and "TICK" start here
    TSK_TaskInit,        // 11 four-character tasks
    QEL_TickInit,        // 12 tick hooks
    Sema4Init,           // 13 numbered semaphores
    qelTickDispatchReg,  // 14 the dispatcher as a tick hook
    qelQueueInit,        // 15 queues
    qelRelTmKnlInit,     // 16 relative-timer wheel
    QueueNameInitStep,   // 17 four-character queue names
    YRX_V1TaskLockInit,  // 18 four-character task lock
    YRX_TimerInit,       // 19 timers
    QEL_SocketInit,      // 20 sockets
    DdmLogInit,          // 21 the program's log writer
};

uint32_t RunSteps() {
    uint32_t uiSum = 0;
    uint32_t uiFirstFailure = 0;
    for (uint32_t i = 0; i < QEL_PLATFORM_STEP_NUM; ++i) {
        uint32_t uiRet = kSteps[i]();
        QEL_PlatformStepHook pfnHook = g_pfnStepHook.load();
        if (pfnHook != nullptr) {
            uiRet = pfnHook(i + 1, uiRet);
        }
        uiSum += uiRet;  // wraps, as 32-bit status words do
        if (uiRet != 0 && uiFirstFailure == 0) {
            uiFirstFailure = uiRet;
        }
    }
    // Failures can cancel out in the sum (-1 and 1, for example); the started flag and the result
    // go by whether any step failed, not by the sum alone.
    if (uiFirstFailure == 0) {
        QEL_TaskStartFlagSet();
        return 0;
    }
    return uiSum != 0 ? uiSum : uiFirstFailure;
}

}  // namespace

void qelPlatformStepHookSet(QEL_PlatformStepHook pfnHook) {
    g_pfnStepHook.store(pfnHook);
}

uint32_t QEL_PlatformStart(void) {
    static std::once_flag s_once;
    static uint32_t s_uiResult = 0;
    std::call_once(s_once, [] { s_uiResult = RunSteps(); });
    return s_uiResult;
}

uint32_t QEL_SocketInit(void) {
    return HostSocketStartup() == 0 ? 0u : QEL_ERROR;
}

uint32_t QEL_GlobalLockInit(void) {
    if (g_uvGlobalLock != 0) {
        return 0;
    }
    return OSAL_LockCreate(&g_uvGlobalLock);
}

uint32_t QEL_GlobalLock(void) {
    if (g_uvGlobalLock == 0) {
        return QEL_EINVAL;
    }
    return OSAL_LockLock(&g_uvGlobalLock);
}

uint32_t QEL_GlobalUnlock(void) {
    if (g_uvGlobalLock == 0) {
        return QEL_EINVAL;
    }
    (void)OSAL_LockUnlock(&g_uvGlobalLock, 0);
    return 0;
}
