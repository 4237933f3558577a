/*
 * Gives the fixed answers of OS-layer calls that have nothing to do on this host. None of them
 * keeps state, and only OS_TaskSelfTcbGet writes through an argument.
 */
#include "platform/core/osal_stub.h"

#include "platform/core/qel_errno.h"

uint32_t OSAL_TaskCancelTypeSet(void) {
    return 0;
}
uint32_t OSAL_TaskLock(void) {
    return 0;
}
uint32_t OSAL_TaskUnlock(void) {
    return 0;
}
void OSAL_TaskReschedule(void) {}
uint32_t OSAL_TaskHookEnabled(void) {
    return 0;
}
uint32_t OSAL_MemAttrGet(void) {
    return 0;
}
uint32_t OS_SigAltStack(void) {
    return 0;
}
uint32_t OS_TaskInit(void) {
    return 0;
}
void OS_TaskCreateNotify(uint32_t) {}
uint32_t OS_TaskStartNotify(uint32_t) {
    return 0;
}
uint32_t OS_TaskEntryPrepare1(void *) {
    return 0;
}
uint32_t OS_TaskEntryPrepare2(void *) {
    return 0;
}
uint32_t OS_TaskEntryPrepare3(void *) {
    return 0;
}
uint32_t OS_TaskStackSizeCheck(uintptr_t) {
    return 0;
}
uint32_t OS_TaskQuery(uint32_t) {
    return 0;
}
uint32_t OS_TaskCurIdGet(void) {
    return QEL_ERROR;
}

// The out-pointer is cleared whenever one is given, so a caller that reads it after the -1 finds
// null rather than an old value.
uint32_t OS_TaskSelfTcbGet(void **ppvTaskCb) {
    if (ppvTaskCb != nullptr) {
        *ppvTaskCb = nullptr;
    }
    return QEL_ERROR;
}

uint32_t OS_TaskJoin(uintptr_t) {
    return QEL_ERROR;
}
uint32_t OS_TaskRestart(uintptr_t) {
    return QEL_ERROR;
}
uint32_t OS_TaskSelfSysIdGet(void) {
    return 0;
}
uint32_t OS_TaskSelfIdGet(void) {
    return 0;
}
// Counting upward means that, of two readings, the later one is the larger unless the counter
// wraps.
uint32_t QEL_CpuTickDirectionGet(void) {
    return 1;
}
