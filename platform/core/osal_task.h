// The OS layer's threads: creation, priorities, sleeping and the calling thread's identity.
//
// Priorities: the runtime's priority runs from 0 to 255 (higher is more urgent) and maps onto the
// host's seven thread levels in bands of 32 (qelPrioToOsPrio); a thread's priority reads back as
// the lowest priority of its band (qelOsPrioToPrio). A level is applied to the host only as far
// as an unprivileged process may, and a refusal never fails creation or a priority change.
//
// Threads are never suspended, resumed or terminated from outside: those calls return -1, because
// the stopped thread could hold one of the runtime's locks. A thread ends by returning from its
// entry.
#ifndef NORVANE_PLATFORM_CORE_OSAL_TASK_H
#define NORVANE_PLATFORM_CORE_OSAL_TASK_H

#include <cstdint>

// A thread handle as the task table keeps it. OSAL_TASK_HANDLE_NONE (-1) means no thread.
typedef uintptr_t OSAL_TASK_HANDLE;
constexpr OSAL_TASK_HANDLE OSAL_TASK_HANDLE_NONE = ~static_cast<OSAL_TASK_HANDLE>(0);

// The entry of a new thread; the thread ends when it returns.
typedef void (*OSAL_TaskEntryFunc)(void *pvArg);

// The host's thread levels by priority band: 0-31 idle, 32-63 lowest, 64-95 below normal, 96-127
// normal, 128-159 above normal, 160-191 highest, 192-255 time critical.
int32_t qelPrioToOsPrio(uint32_t uiPriority);
// The lowest priority of a level's band (0, 32, 64, 96, 128, 160, 192); -1 for any other level.
uint32_t qelOsPrioToPrio(int32_t iOsPriority);

// Creates a thread that runs pfnEntry(pvArg) at once, with a stack of at least *puiStackSize
// bytes (never less than 256 KiB), at the priority's level. 0 and the handle; 22
// for a priority of 256 or more, a null stack-size pointer, entry or handle pointer; or the
// system's error code when the thread cannot be made. uiUnused is not read.
uint32_t OSAL_TaskCreate(const char *pscName, OSAL_TaskEntryFunc pfnEntry, uint32_t uiPriority,
                         uint32_t uiUnused, const uint32_t *puiStackSize, void *pvArg,
                         OSAL_TASK_HANDLE *puvHandle);
// Forced termination is refused: always -1.
uint32_t OSAL_TaskDelete(OSAL_TASK_HANDLE uvHandle);
// Releases the calling task's record in the task table; the thread then ends by returning from
// its entry (the handle is passed on to OSAL_TaskDelete, which refuses it).
void OS_TaskDeleteSelf(uint32_t uiUnused, OSAL_TASK_HANDLE uvHandle);
// The handle of the calling thread's task, or OSAL_TASK_HANDLE_NONE when the caller is no task.
// Asks the task table (see OsalTaskTableSeam), which takes the task-table lock.
OSAL_TASK_HANDLE OSAL_TaskSelf(void);
// The host's id of the calling thread.
uint32_t OSAL_TaskThreadIdGet(void);
// Sleep the calling thread; 0. A sleep of 0 gives up the processor once.
uint32_t OSAL_TaskDelay(uint32_t uiMilliSecs);
uint32_t OS_TaskSleep(uint32_t uiMilliSecs);
uint32_t OS_TaskSleep1s(void);
// 22 for a priority of 256 or more; -1 when the thread has ended; otherwise 0.
uint32_t OS_TaskPrioSet(OSAL_TASK_HANDLE uvHandle, uint32_t uiPriority);
// The lowest priority of the thread's band: 0, 22 for a null out-pointer, -1 when the thread has
// ended.
uint32_t OS_TaskPrioGet(OSAL_TASK_HANDLE uvHandle, uint32_t *puiPriority);
// Always -1 (see above).
uint32_t OS_TaskSuspend(OSAL_TASK_HANDLE uvHandle);
uint32_t OS_TaskResume(OSAL_TASK_HANDLE uvHandle);
// An address inside the calling thread's stack, near the caller's frame.
uintptr_t OS_TaskStackAddrGet(void);

// The seam between the OS layer and the task table. The OS layer answers two questions that
// only the task table knows: which task the calling thread is, and how to release the calling
// task's record. Until the task module installs its own functions here (once, when its table
// exists) no thread is a task: the defaults answer OSAL_TASK_HANDLE_NONE and release nothing.
// A null seam, or a null function in it, restores the default for that function.
struct OsalTaskTableSeam {
    // The handle of the calling thread's task, OSAL_TASK_HANDLE_NONE when it is none.
    OSAL_TASK_HANDLE (*pfnSelfHandleGet)(void);
    // Releases the calling task's record (task exit); does nothing when the caller is no task.
    void (*pfnSelfRelease)(void);
};
void osalTaskTableSeamSet(const OsalTaskTableSeam *pstSeam);

#endif
