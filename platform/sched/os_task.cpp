/*
 * Connects the OS layer's calling-task queries to the task table through a seam of two callbacks,
 * and gives a single report-and-fail answer for unsupported calls.
 */
#include "platform/sched/os_task.h"

#include "platform/core/osal_task.h"
#include "platform/core/qel_errno.h"
#include "platform/sched/qel_task.h"

void osTaskTableSeamInstall(void) {
    const OsalTaskTableSeam stSeam = {qelTaskSelfHandleGet, qelTaskSelfRelease};
    osalTaskTableSeamSet(&stSeam);
}

uint32_t OS_TaskNotSupported(void) {
    g_pfnQelPrintHook(QEL_LEVEL_ERROR, 0xFFFF, 0xFFFF, "os_task.c", static_cast<uint16_t>(__LINE__),
                      "[KELTA-os_task]:Function is not supported in Win32.\n");
    return QEL_ERROR;
}
