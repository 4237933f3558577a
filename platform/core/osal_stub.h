// Entries of the OS layer that need no work on this host but that the task, partition, tick and
// system-time modules call; each gives the fixed answer those callers expect.
#ifndef NORVANE_PLATFORM_CORE_OSAL_STUB_H
#define NORVANE_PLATFORM_CORE_OSAL_STUB_H

#include <cstdint>

// 0. A non-zero result would stop a task's entry.
uint32_t OSAL_TaskCancelTypeSet(void);
// 0: the task-table lock hooks' defaults, which lock nothing.
uint32_t OSAL_TaskLock(void);
uint32_t OSAL_TaskUnlock(void);
void OSAL_TaskReschedule(void);
uint32_t OSAL_TaskHookEnabled(void);
// 0: the memory attributes stored with a new partition.
uint32_t OSAL_MemAttrGet(void);
// 0. A non-zero result would stop a task's entry.
uint32_t OS_SigAltStack(void);
// 0. A non-zero result would fail the task module's initialisation.
uint32_t OS_TaskInit(void);
void OS_TaskCreateNotify(uint32_t uiTaskId);
uint32_t OS_TaskStartNotify(uint32_t uiTaskId);
// 0: preparations at a thread's start.
uint32_t OS_TaskEntryPrepare1(void *pvTaskCb);
uint32_t OS_TaskEntryPrepare2(void *pvTaskCb);
uint32_t OS_TaskEntryPrepare3(void *pvTaskCb);
// 0: every stack size is acceptable (the thread layer enlarges small ones).
uint32_t OS_TaskStackSizeCheck(uintptr_t uvStackSize);
uint32_t OS_TaskQuery(uint32_t uiTaskId);
// -1: the host keeps no task id of its own.
uint32_t OS_TaskCurIdGet(void);
// -1 with *ppvTaskCb set to null (when given).
uint32_t OS_TaskSelfTcbGet(void **ppvTaskCb);
// -1: joining and restarting a task are not supported.
uint32_t OS_TaskJoin(uintptr_t uvHandle);
uint32_t OS_TaskRestart(uintptr_t uvHandle);
// 0: no separate system-level id.
uint32_t OS_TaskSelfSysIdGet(void);
uint32_t OS_TaskSelfIdGet(void);
// 1: the CPU-tick counter counts upward.
uint32_t QEL_CpuTickDirectionGet(void);

#endif
