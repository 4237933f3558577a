/*
 * Maps the runtime's task calls onto the host's thread functions. Priorities pass through the band
 * table in both directions, and creation validates and logs before asking the host. Two questions
 * only the task table can answer, the caller's handle and releasing its record, go through
 * function pointers. These start at do-nothing defaults and are replaced by osalTaskTableSeamSet.
 * The pointers are atomic with release stores and acquire loads, so any thread may call through
 * them while the task module installs its own.
 */
#include "platform/core/osal_task.h"

#include <atomic>

#include "host/host_thread.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_u64.h"

namespace {

constexpr uint32_t kPrioLimit = 256;
constexpr uint32_t kBandWidth = 32;
constexpr uint16_t kNoNumber = 0xFFFF;
// The file name recorded in this file's log lines; kNoNumber fills the two numeric id fields of
// each log call.
constexpr const char *kFile = "osal_task.c";

// Host level of each band of 32 priorities; the last band reaches to 255.
constexpr int32_t kBandLevel[] = {
    HOST_THREAD_LEVEL_IDLE,          HOST_THREAD_LEVEL_LOWEST,       HOST_THREAD_LEVEL_BELOW_NORMAL,
    HOST_THREAD_LEVEL_NORMAL,        HOST_THREAD_LEVEL_ABOVE_NORMAL, HOST_THREAD_LEVEL_HIGHEST,
    HOST_THREAD_LEVEL_TIME_CRITICAL,
};
// Seven levels. Bands 0 to 5 each get their own level, and band 6 and every band past it share the
// last level, so priorities 192 to 255 all run at one level.
constexpr uint32_t kBandCount = sizeof(kBandLevel) / sizeof(kBandLevel[0]);

// Default answer before the task table exists: no thread is a task.
OSAL_TASK_HANDLE NoTaskSelf(void) {
    return OSAL_TASK_HANDLE_NONE;
}
void NoTaskRelease(void) {}

std::atomic<OSAL_TASK_HANDLE (*)(void)> g_pfnSelfHandleGet{NoTaskSelf};
std::atomic<void (*)(void)> g_pfnSelfRelease{NoTaskRelease};

}  // namespace

// Example: priority 100 is band 3 and the normal level. Priority 255 is band 7, which is clamped
// to band 6, the last level.
int32_t qelPrioToOsPrio(uint32_t uiPriority) {
    uint32_t uiBand = uiPriority / kBandWidth;
    return kBandLevel[uiBand < kBandCount ? uiBand : kBandCount - 1];
}

// The first band whose level matches wins, so a level gives back the lowest priority of its band,
// e.g. band 5 gives 160. A level missing from the table gives QEL_ERROR.
uint32_t qelOsPrioToPrio(int32_t iOsPriority) {
    for (uint32_t uiBand = 0; uiBand < kBandCount; ++uiBand) {
        if (kBandLevel[uiBand] == iOsPriority) {
            return uiBand * kBandWidth;
        }
    }
    return QEL_ERROR;
}

uint32_t OSAL_TaskCreate(const char *pscName, OSAL_TaskEntryFunc pfnEntry, uint32_t uiPriority,
                         uint32_t, const uint32_t *puiStackSize, void *pvArg,
                         OSAL_TASK_HANDLE *puvHandle) {
    // Both the error number and the return value are 22, and nothing is logged for these three
    // checks.
    if (uiPriority >= kPrioLimit || pfnEntry == nullptr || puvHandle == nullptr) {
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    // A null stack-size pointer is refused on its own so that it can be logged; the stack size is
    // read only after this.
    if (puiStackSize == nullptr) {
        QEL_ErrnoSet(QEL_EINVAL);
        g_pfnQelPrintHook(QEL_LEVEL_ERROR, kNoNumber, kNoNumber, kFile,
                          static_cast<uint16_t>(__LINE__),
                          "Create task error,puiStackSize is null.\n");
        return QEL_EINVAL;
    }
    // The level is applied by the new thread itself, as far as the host allows; a refusal leaves
    // it running at its inherited priority, so creation succeeds with the handle either way.
    HostThreadHandle uvThread = HOST_THREAD_NONE;
    int32_t iRc = HostThreadCreate(pscName, pfnEntry, pvArg, *puiStackSize,
                                   qelPrioToOsPrio(uiPriority), &uvThread);
    if (iRc != 0) {
        // The host's code is turned into the runtime's code, which is both stored as the error
        // number and returned.
        uint32_t uiCode = QEL_OsErrnoTrans(static_cast<uint32_t>(iRc));
        QEL_ErrnoSet(uiCode);
        g_pfnQelPrintHook(QEL_LEVEL_ERROR, kNoNumber, kNoNumber, kFile,
                          static_cast<uint16_t>(__LINE__),
                          "Create task error,call CreateThread Failed, code:%d\n", iRc);
        return uiCode;
    }
    *puvHandle = uvThread;
    return 0;
}

uint32_t OSAL_TaskDelete(OSAL_TASK_HANDLE uvHandle) {
    return static_cast<uint32_t>(HostThreadTerminate(uvHandle));
}

void OS_TaskDeleteSelf(uint32_t, OSAL_TASK_HANDLE uvHandle) {
    // The calling task's record is released first, then the handle is handed to OSAL_TaskDelete.
    g_pfnSelfRelease.load(std::memory_order_acquire)();
    (void)OSAL_TaskDelete(uvHandle);
}

OSAL_TASK_HANDLE OSAL_TaskSelf(void) {
    // The acquire load pairs with osalTaskTableSeamSet's release store, so a newly installed
    // function is seen together with whatever its installer set up before.
    return g_pfnSelfHandleGet.load(std::memory_order_acquire)();
}

uint32_t OSAL_TaskThreadIdGet(void) {
    return HostThreadSysIdGet();
}

uint32_t OSAL_TaskDelay(uint32_t uiMilliSecs) {
    // The sleep's result is not checked; the call always reports 0.
    HostThreadSleepMs(uiMilliSecs);
    return 0;
}

uint32_t OS_TaskSleep(uint32_t uiMilliSecs) {
    return OSAL_TaskDelay(uiMilliSecs);
}

uint32_t OS_TaskSleep1s(void) {
    return OSAL_TaskDelay(1000);
}

uint32_t OS_TaskPrioSet(OSAL_TASK_HANDLE uvHandle, uint32_t uiPriority) {
    if (uiPriority >= kPrioLimit) {
        return QEL_EINVAL;
    }
    // Any host failure, such as an ended thread, becomes QEL_ERROR.
    return HostThreadLevelSet(uvHandle, qelPrioToOsPrio(uiPriority)) == 0 ? 0u : QEL_ERROR;
}

uint32_t OS_TaskPrioGet(OSAL_TASK_HANDLE uvHandle, uint32_t *puiPriority) {
    if (puiPriority == nullptr) {
        return QEL_EINVAL;
    }
    int32_t iLevel = 0;
    if (HostThreadLevelGet(uvHandle, &iLevel) != 0) {
        return QEL_ERROR;
    }
    // Only the band survives the round trip: a thread set to priority 100 reads back 96. A host
    // level outside the table gives QEL_ERROR with nothing written.
    uint32_t uiPriority = qelOsPrioToPrio(iLevel);
    if (uiPriority == QEL_ERROR) {
        return QEL_ERROR;
    }
    *puiPriority = uiPriority;
    return 0;
}

uint32_t OS_TaskSuspend(OSAL_TASK_HANDLE uvHandle) {
    return static_cast<uint32_t>(HostThreadSuspend(uvHandle));
}

uint32_t OS_TaskResume(OSAL_TASK_HANDLE uvHandle) {
    return static_cast<uint32_t>(HostThreadResume(uvHandle));
}

// noinline gives this function a frame of its own on the calling thread's stack, so the frame
// address lies inside that thread's stack.
__attribute__((noinline)) uintptr_t OS_TaskStackAddrGet(void) {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

void osalTaskTableSeamSet(const OsalTaskTableSeam *pstSeam) {
    // Each pointer falls back to its default on its own, so a seam may replace one function and
    // keep the other default.
    g_pfnSelfHandleGet.store(pstSeam != nullptr && pstSeam->pfnSelfHandleGet != nullptr
                                 ? pstSeam->pfnSelfHandleGet
                                 : NoTaskSelf,
                             std::memory_order_release);
    g_pfnSelfRelease.store(pstSeam != nullptr && pstSeam->pfnSelfRelease != nullptr
                               ? pstSeam->pfnSelfRelease
                               : NoTaskRelease,
                           std::memory_order_release);
}
