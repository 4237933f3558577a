// Tasks: named threads with a priority from 0 to 255, four argument words, a small numeric id
// (TaskID, 1 up; 0 names the calling task, -1 none) and a 32-bit event set. Every new thread waits
// for its start event until its creator has registered it, then runs its entry; the task's record
// is released when the entry returns.
#ifndef NORVANE_PLATFORM_SCHED_QEL_TASK_H
#define NORVANE_PLATFORM_SCHED_QEL_TASK_H

#include <cstddef>
#include <cstdint>

#include "platform/core/osal_lock.h"
#include "platform/core/osal_task.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_sched_util.h"

// Configuration.
constexpr uint32_t QEL_TASK_PCB_INITNUM = 100;             // records of the table's first page
constexpr uint32_t QEL_TASK_PCB_NEWPGNUM = 50;             // records per growth step
constexpr uint32_t QEL_TASK_PCB_NEWPGNUM_MAX = 4096;       // the largest growth step allowed
constexpr uint32_t QEL_TASK_DEFAULT_STACK_SIZE = 0x20000;  // 128 KiB, for a stack size of 0
constexpr uint32_t QEL_TASK_MAX_PRIO = 256;                // priorities must be below this
// The table's first page and its 31 growth pages: 100 + 31 * 50 = 1650 tasks at the most.
constexpr uint32_t QEL_TASK_MAX_NUM = QEL_TASK_PCB_INITNUM + 31 * QEL_TASK_PCB_NEWPGNUM;

constexpr uint32_t QEL_TASK_NAME_LEN = 32;  // 31 characters and the terminator
constexpr uint32_t QEL_TASK_ARG_NUM = 4;
constexpr uint32_t QEL_TASK_ID_SELF = 0;
constexpr uint32_t QEL_TASK_ID_INVALID = 0xFFFFFFFFu;

// Module codes.
constexpr uint32_t QEL_TASK_ENAME_REPEATED = 0x20011019;  // a live task has that name

// Creation flags.
enum : uint32_t {
    QEL_TASK_FLAG_NOLOCK = 0x01,       // no OS task lock around a four-character entry; 0 ms yield
    QEL_TASK_FLAG_KEEP = 0x02,         // keeps QEL_TaskCreate from adding QEL_TASK_FLAG_NOLOCK
    QEL_TASK_FLAG_NOSTARTWAIT = 0x10,  // a four-character task would not wait for start-up
    QEL_TASK_FLAG_KEEP2 = 0x20,        // as QEL_TASK_FLAG_KEEP
    QEL_TASK_FLAG_HIDDEN = 0x40,       // hidden by the four-character mode query
};

// The start event every new task waits for.
constexpr uint32_t QEL_TASK_EVENT_START = 0x100;

// Wait mode of a task that nobody waits on (see task events).
constexpr uint32_t QEL_EVENT_MODE_NOWAIT = 1;

typedef void (*QEL_TaskEntryFunc)(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2,
                                  uintptr_t uvArg3);
// The thread entry of a task; it receives the task's control block.
typedef void (*QEL_TaskThreadEntry)(void *pvTaskCb);
// Called in every task, with its four argument words, just before its entry.
typedef void (*QEL_TaskStartHook)(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2,
                                  uintptr_t uvArg3);
// Create and delete hooks, called with the task's id.
typedef void (*QEL_TaskHookFunc)(uint32_t uiTaskId);
// Replacements of the task-table lock and unlock calls.
typedef uint32_t (*QEL_TaskLockHook)(void);
// Callbacks of the task walks.
typedef void (*QEL_TaskWalkFunc)(uint32_t uiTaskId);
struct TaskCb;
typedef void (*QEL_TaskCbWalkFunc)(const TaskCb *pstTaskCb, uintptr_t uvUser);

// One task's control block. The identity fields are guarded by the task lock, the event fields by
// the block's own event lock.
struct TaskCb {
    char acName[QEL_TASK_NAME_LEN];
    uintptr_t auvArgs[QEL_TASK_ARG_NUM];
    QEL_TaskEntryFunc pfnEntry;
    uint32_t uiCreated;  // 1 once the thread exists and the task is registered (atomic access)
    uint32_t uiHookMark;
    uint32_t uiFlags;
    uint32_t uiPriority;
    uint32_t uiStackSize;
    uintptr_t uvStackAddr;
    uint32_t uiUsrId;
    uint32_t uiTaskId;
    uint32_t uiOsThreadId;  // the host's thread id, -1 until the thread starts
    OSAL_TASK_HANDLE uvOsHandle;
    OsSema *pstEventSem;  // "TskEvntSem"
    OSAL_LOCK uvEventLock;
    uint32_t uiPendEvents;  // sent and not yet received
    uint32_t uiWantEvents;  // what a blocked receive still waits for
    uint32_t uiRecvEvents;  // already handed to a blocked receive
    uint32_t uiWaitMode;    // QEL_EVENT_MODE_NOWAIT when nobody waits
    uint32_t auiStartCpuTick[2];
    uint32_t auiStat[9];
    int32_t iRestartState;
    int32_t iEventWaiters;
    int32_t iSemaRefs;
    uint32_t auiReserved[3];
    // Wake-ups decided under the event lock whose semaphore release has not finished yet (the
    // release happens after the lock is let go). Atomic access.
    uint32_t uiWakeInFlight;
};

// Waits until no wake-up of the task's event receive is still being delivered (see
// uiWakeInFlight); the event lock must not be held.
void tskEventWakeDrain(TaskCb *pstTaskCb);

// Module start-up. 0; 22 for bad configuration; 12; a lock's or the table's code.
uint32_t QEL_TaskInit(uint32_t uiUnused);

// Creation. pscName: up to 31 characters count (longer names are cut), unique among live tasks.
// auvArgs: four argument words. A stack size of 0 gives QEL_TASK_DEFAULT_STACK_SIZE. 0 and the id;
// 22; QEL_TASK_ENAME_REPEATED; 12; the OS layer's code. A failed creation leaves nothing behind.
uint32_t TSK_TaskCreate(const char *pscName, uint32_t *puiTaskId,
                        QEL_TaskThreadEntry pfnThreadEntry, QEL_TaskEntryFunc pfnEntry,
                        uint32_t uiPriority, uint32_t uiStackSize, uint32_t uiFlags,
                        const uintptr_t *puvArgs);
// TSK_TaskCreate with the module's own thread entry; adds QEL_TASK_FLAG_NOLOCK unless
// QEL_TASK_FLAG_KEEP or QEL_TASK_FLAG_KEEP2 is given.
uint32_t QEL_TaskCreate(const char *pscName, uint32_t *puiTaskId, QEL_TaskEntryFunc pfnEntry,
                        uint32_t uiPriority, uint32_t uiStackSize, uint32_t uiFlags,
                        const uintptr_t *puvArgs);
// The module's thread entry: waits for the start event, runs the start hook and the entry, then
// releases the task.
void tskAllTaskEntry(void *pvTaskCb);

// Deletes the calling task (id 0 or its own id): its record is released and its id becomes free;
// the thread ends when its entry returns. Another task cannot be deleted (22): stopping a thread
// from outside could leave the runtime's locks held for ever.
uint32_t QEL_TaskDelete(uint32_t uiTaskId);
// Releases the calling task's record; ignored when the caller is no task.
void QEL_TaskExit(uint32_t uiUnused);
uint32_t QEL_TaskJoin(uint32_t uiTaskId);
uint32_t QEL_TaskRestart(uint32_t uiTaskId, const uintptr_t *puvArgs);
uint32_t QEL_TaskSuspend(uint32_t uiTaskId);
uint32_t QEL_TaskResume(uint32_t uiTaskId);
uint32_t QEL_TaskPrioSet(uint32_t uiTaskId, uint32_t uiPriority, uint32_t *puiPrevPrio);
uint32_t QEL_TaskNameSet(const char *pscName);
uint32_t QEL_TaskDelay(uint32_t uiMilliSecs);

// The runtime's started flag, set by the platform start-up once every module started.
void QEL_TaskStartFlagSet(void);
void QEL_TaskStartFlagClear(void);
uint32_t QEL_TaskStartFlagGet(void);

uint32_t QEL_TaskStartHookSet(QEL_TaskStartHook pfnHook);
uint32_t QEL_TaskStartHookReg(QEL_TaskStartHook pfnHook);
uint32_t QEL_TaskCreateHookReg(QEL_TaskHookFunc pfnHook);
uint32_t QEL_TaskDeleteHookReg(QEL_TaskHookFunc pfnHook);
uint32_t QEL_TaskCreateHookUnreg(QEL_TaskHookFunc pfnHook);
uint32_t QEL_TaskDeleteHookUnreg(QEL_TaskHookFunc pfnHook);
// Keep one hook of each kind registered through these: the previous one is replaced. The create
// setter ignores null and returns the previous hook; the delete setter returns 0.
QEL_TaskHookFunc QEL_TaskCreateHookSet(QEL_TaskHookFunc pfnHook);
uint32_t QEL_TaskDeleteHookSet(QEL_TaskHookFunc pfnHook);
uint32_t QEL_TaskLockHookReg(QEL_TaskLockHook pfnHook);
uint32_t QEL_TaskUnlockHookReg(QEL_TaskLockHook pfnHook);
// The task-lock calls of old code: the registered hooks, else the OS layer's (which lock nothing).
uint32_t QEL_TaskLock(void);
uint32_t QEL_TaskUnlock(void);

// Not supported: print a notice on the standard output and return 0.
uint32_t QEL_SetTaskMode(uint32_t uiTaskId, uint32_t uiMode);
uint32_t QEL_TaskRunDelay(uint32_t uiTaskId, uint32_t uiMilliSecs);

// Queries.
TaskCb *TSK_TaskCbGet(uint32_t uiTaskId);
uint32_t QEL_TaskCurrentIdGet(void);
uint32_t QEL_TaskCurrentIdLookup(void);
uint32_t QEL_TaskIdGet(const char *pscName);
uint32_t QEL_TaskIdByThreadIdGet(uint32_t uiOsThreadId);
uint32_t QEL_TaskIdByHandleGet(OSAL_TASK_HANDLE uvHandle);
uint32_t qelTaskIdByHandleGetNoLock(OSAL_TASK_HANDLE uvHandle);
OSAL_TASK_HANDLE QEL_TaskHandleByThreadIdGet(uint32_t uiOsThreadId);
OSAL_TASK_HANDLE QEL_TaskOsalIdGet(uint32_t uiTaskId);
OSAL_TASK_HANDLE QEL_TaskSysIdGet(uint32_t uiTaskId);
uint32_t qelTaskOsalHandleGet(uint32_t uiTaskId);
uint32_t QEL_TaskUsrIdGet(uint32_t uiTaskId);
uintptr_t QEL_TaskStackAddrGet(uint32_t uiTaskId);
uint32_t QEL_TaskIsCreated(uint32_t uiTaskId);
uint32_t qelTaskNotCreatedByHandle(OSAL_TASK_HANDLE uvHandle);
uint32_t QEL_TaskIdListGet(uint32_t *puiTaskCount, uint32_t *puiTaskIdList);
uint32_t QEL_TaskHandleListGet(OSAL_TASK_HANDLE *puvHandleList, uint32_t uiCapacity);
uint32_t QEL_TaskNumGet(void);
uint32_t QEL_TaskWalk(QEL_TaskWalkFunc pfnWalk);
uint32_t tskTaskIdValid(uint32_t uiTaskId);
// A copy of the live control blocks in a new array of the system partition (free it with
// QEL_MemFree); 0, 22 or 12.
uint32_t qelTaskCbSnapshotGet(TaskCb **ppstTaskCbs, uint32_t *puiNum);
// Calls pfnWalk for every entry of a fresh snapshot, then frees it.
uint32_t qelTaskCbSnapshotWalk(QEL_TaskCbWalkFunc pfnWalk, uintptr_t uvUser);

// The task lock (recursive), for the modules that keep per-task records in step with the table.
void qelTaskLock(void);
void qelTaskUnlock(void);
// Holds the task lock for the rest of a scope.
using QelTaskLockHold = QelScopedHold<qelTaskLock, qelTaskUnlock>;
// The calling thread's own control block, or null when the caller is no task.
TaskCb *qelTaskSelfCb(void);
// What the OS layer asks of the task table: the calling task's thread handle
// (OSAL_TASK_HANDLE_NONE when the caller is no task), and the release of the calling task's record
// (nothing when the caller is no task).
OSAL_TASK_HANDLE qelTaskSelfHandleGet(void);
void qelTaskSelfRelease(void);

#endif
