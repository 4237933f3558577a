/*
 * Keeps the table of tasks: each task has a control block in a record of a resource table and a
 * pointer to it in an id-indexed array, both guarded by one task lock. QEL_TaskInit must run first
 * to create the locks, the array and the table. TSK_TaskCreate then fills a record, registers it
 * under its id, starts the OS thread with the block as argument, runs the create hooks and sends
 * the start event the thread waits for. A task is ended only from its own thread through
 * QEL_TaskExit, and qelTaskSelfRelease, run on that thread, calls the delete hooks and gives back
 * the id, record, event lock and semaphore. Lookups by id, name, thread id or handle scan the id
 * array under the task lock, while a thread-local pointer lets a task reach its own block without
 * a search.
 */
#include "platform/sched/qel_task.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/osal_stub.h"
#include "platform/core/osal_user.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/sched/os_task.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_sched_util.h"

namespace {

// File name passed with every error report made from this file.
constexpr const char *kFile = "qel_task.c";
constexpr uint32_t kMemHandle = 0;  // "qel.sys"
constexpr uint8_t kSysPtNo = 0;
// One byte of the name buffer is kept for the terminator, so names are copied and compared at
// QEL_TASK_NAME_LEN - 1 characters.
constexpr size_t kNameChars = QEL_TASK_NAME_LEN - 1;

// Node of a doubly linked hook list, allocated from the system partition by HookAdd and freed by
// HookRemove.
struct HookItem {
    HookItem *pstNext;
    HookItem *pstPrev;
    QEL_TaskHookFunc pfnHook;
};

// Head and tail are both null when the list is empty; items are appended at the tail, so hooks run
// in the order they were registered.
struct HookList {
    HookItem *pstHead = nullptr;
    HookItem *pstTail = nullptr;
};

// The module's single state; bInit becomes true only after every step of QEL_TaskInit has
// succeeded.
struct TaskState {
    bool bInit = false;
    OSAL_LOCK uvTaskLock = 0;
    OSAL_LOCK uvHookLock = 0;
    // Handle of the resource table that holds the control blocks; the index QEL_RescbAlloc returns
    // is used as the task id.
    uint32_t uiTableId = 0;
    TaskCb **ppstIds = nullptr;  // by task id; slot 0 is never used
    // Length of ppstIds: QEL_TASK_PCB_INITNUM + 1 after init, raised by each qelTaskRcbAppend.
    uint32_t uiIdSlots = 0;
    // It stays allocated until the following growth frees it, so at most one replaced array is
    // held at a time.
    TaskCb **ppstOldIds = nullptr;  // the array the last growth replaced
    // Counts tasks whose thread was created: raised only after OSAL_TaskCreate succeeds and
    // lowered in qelTaskSelfRelease, so it can be below the number of filled id slots while a
    // creation is in progress.
    uint32_t uiTaskNum = 0;
    HookList stCreateHooks;
    HookList stDeleteHooks;
    QEL_TaskHookFunc pfnCreateSet = nullptr;  // registered through QEL_TaskCreateHookSet
    QEL_TaskHookFunc pfnDeleteSet = nullptr;  // registered through QEL_TaskDeleteHookSet
};

TaskState g_stTask;
// Written and read only by the StartFlag functions; being atomic, it needs no lock.
std::atomic<uint8_t> g_ucStarted{0};
// The start, lock and unlock hooks are read without the task lock, hence atomic; they are stored
// through qelHookSet.
std::atomic<QEL_TaskStartHook> g_pfnStartHook{nullptr};
std::atomic<QEL_TaskLockHook> g_pfnLockHook{nullptr};
std::atomic<QEL_TaskLockHook> g_pfnUnlockHook{nullptr};

// The calling thread's task, set by the thread entry: a task finds itself without a search.
thread_local TaskCb *t_pstSelf = nullptr;

// The acquire load pairs with the release stores in TSK_TaskCreate (1) and qelTaskSelfRelease (0):
// a reader that sees 1 also sees the handle, priority and stack size written before it.
uint32_t CreatedGet(const TaskCb *pstTaskCb) {
    return __atomic_load_n(&pstTaskCb->uiCreated, __ATOMIC_ACQUIRE);
}

// Copies at most 31 characters and always terminates.
void NameCopy(char *pscDest, const char *pscName) {
    // strnlen bounds the scan, so an unterminated source is read at most 31 bytes; for a
    // 40-character name, 31 characters are copied and byte 31 becomes the terminator. The
    // destination must hold QEL_TASK_NAME_LEN bytes.
    size_t uvLen = strnlen(pscName, kNameChars);
    std::memcpy(pscDest, pscName, uvLen);
    pscDest[uvLen] = '\0';
}

// The control block of an id that is in use; id 0 is not resolved here. Task lock held.
TaskCb *IdSlot(uint32_t uiTaskId) {
    // Ids beyond the current array return null rather than reading out of range; after a growth
    // the new ids are indexable at once.
    if (uiTaskId == 0 || uiTaskId >= g_stTask.uiIdSlots || g_stTask.ppstIds == nullptr) {
        return nullptr;
    }
    return g_stTask.ppstIds[uiTaskId];
}

// The first live task, in id order, that the predicate accepts. Task lock held.
template <typename Pred>
TaskCb *FindTask(Pred fnMatch) {
    // Starts at 1 because slot 0 is never filled; the scan is linear in uiIdSlots and returns the
    // lowest matching id.
    for (uint32_t i = 1; i < g_stTask.uiIdSlots; ++i) {
        TaskCb *pstTaskCb = g_stTask.ppstIds[i];
        if (pstTaskCb != nullptr && fnMatch(*pstTaskCb)) {
            return pstTaskCb;
        }
    }
    return nullptr;
}

// Calls fnVisit(id, control block, how many came before) for the live tasks in id order, at most
// uiMax of them; returns how many it visited. Task lock held.
template <typename Fn>
uint32_t TasksVisit(uint32_t uiMax, Fn fnVisit) {
    uint32_t uiVisited = 0;
    // The third argument is the dense output position: with live ids 2, 5 and 9 and uiMax 2, the
    // calls are (2, _, 0) and (5, _, 1) and the result is 2.
    for (uint32_t i = 1; i < g_stTask.uiIdSlots && uiVisited < uiMax; ++i) {
        if (g_stTask.ppstIds[i] != nullptr) {
            fnVisit(i, g_stTask.ppstIds[i], uiVisited++);
        }
    }
    return uiVisited;
}

// A live task whose first 31 characters of name equal the name's. Task lock held.
TaskCb *ByName(const char *pscName) {
    // Only 31 characters are compared, so a 40-character name matches a task whose stored name
    // holds its first 31 characters, and TSK_TaskCreate refuses it as repeated.
    return FindTask([pscName](const TaskCb &stTaskCb) {
        return std::strncmp(stTaskCb.acName, pscName, kNameChars) == 0;
    });
}

// uiOsThreadId stays QEL_TASK_ID_INVALID until the task's own thread records its id in
// tskAllTaskEntry, so a task whose thread has not reached that point is not found here.
TaskCb *ByThreadId(uint32_t uiOsThreadId) {
    return FindTask(
        [uiOsThreadId](const TaskCb &stTaskCb) { return stTaskCb.uiOsThreadId == uiOsThreadId; });
}

// uvOsHandle stays OSAL_TASK_HANDLE_NONE from TaskCbFill until TSK_TaskCreate stores the real
// handle; callers screen out NONE before searching.
TaskCb *ByHandle(OSAL_TASK_HANDLE uvHandle) {
    return FindTask([uvHandle](const TaskCb &stTaskCb) { return stTaskCb.uvOsHandle == uvHandle; });
}

// Lookups report a missing task as QEL_TASK_ID_INVALID rather than as a null pointer.
uint32_t IdOf(const TaskCb *pstTaskCb) {
    return pstTaskCb != nullptr ? pstTaskCb->uiTaskId : QEL_TASK_ID_INVALID;
}

// The control block of an id, 0 meaning the calling task. Task lock held.
TaskCb *Resolve(uint32_t uiTaskId) {
    // On a thread that is no task t_pstSelf is null, so the caller sees the same failure as for an
    // unused id.
    if (uiTaskId == QEL_TASK_ID_SELF) {
        return t_pstSelf;
    }
    return IdSlot(uiTaskId);
}

// Resolve for the public functions: a missing task is reported in the caller's name. Task lock
// held.
TaskCb *ResolveReported(uint32_t uiTaskId, const char *pscFunc) {
    TaskCb *pstTaskCb = Resolve(uiTaskId);
    if (pstTaskCb == nullptr) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_TASK, QEL_EINVAL,
                      "Invalid taskId(%u), get TaskCb fail.", uiTaskId);
    }
    return pstTaskCb;
}

// The thread handle of a task for an OS operation made after the task lock is let go of, and
// whether it is the calling task; false when there is no such task (reported in the caller's name).
bool ThreadOf(uint32_t uiTaskId, const char *pscFunc, OSAL_TASK_HANDLE *puvHandle, bool *pbSelf) {
    QelTaskLockHold stLock;
    const TaskCb *pstTaskCb = ResolveReported(uiTaskId, pscFunc);
    if (pstTaskCb == nullptr) {
        return false;
    }
    *puvHandle = pstTaskCb->uvOsHandle;
    *pbSelf = pstTaskCb == t_pstSelf;
    return true;
}

// Both callers already hold the task lock, so the order is always task lock, then hook lock;
// create hooks run on the creating thread and delete hooks on the exiting task's thread.
void HooksCall(const HookList &stList, uint32_t uiTaskId) {
    QelLockHold stHookLock(&g_stTask.uvHookLock);
    for (HookItem *pstItem = stList.pstHead; pstItem != nullptr; pstItem = pstItem->pstNext) {
        pstItem->pfnHook(uiTaskId);
    }
}

// The same function may be added more than once, and each entry is then called; the result is 0,
// QEL_EINVAL for a null hook or QEL_ENOMEM.
uint32_t HookAdd(HookList &stList, QEL_TaskHookFunc pfnHook) {
    if (pfnHook == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "The Param pfnHook is null.");
        return QEL_EINVAL;
    }
    auto *pstItem = static_cast<HookItem *>(QEL_MemAlloc(kMemHandle, kSysPtNo, sizeof(HookItem)));
    if (pstItem == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_ENOMEM,
                   "QEL_MemAlloc(%ld) for Hookitem fail.", static_cast<long>(sizeof(HookItem)));
        return QEL_ENOMEM;
    }
    pstItem->pfnHook = pfnHook;
    pstItem->pstNext = nullptr;
    // The hook lock covers only the linking, so the allocation above is never made under it.
    QelLockHold stHookLock(&g_stTask.uvHookLock);
    pstItem->pstPrev = stList.pstTail;
    if (stList.pstTail != nullptr) {
        stList.pstTail->pstNext = pstItem;
    } else {
        stList.pstHead = pstItem;
    }
    stList.pstTail = pstItem;
    return 0;
}

// Removes the first registration of the hook: 0, 1 for an empty list, 2 when not registered.
uint32_t HookRemove(HookList &stList, QEL_TaskHookFunc pfnHook) {
    // The item is unlinked under the hook lock and freed after it is dropped; HooksCall walks the
    // list under that same lock, so it cannot be on the item when it is freed.
    HookItem *pstItem = nullptr;
    {
        QelLockHold stHookLock(&g_stTask.uvHookLock);
        if (stList.pstHead == nullptr) {
            return 1;
        }
        // The search starts at the head, so with duplicates the earliest registration is removed
        // and later ones stay.
        for (pstItem = stList.pstHead; pstItem != nullptr; pstItem = pstItem->pstNext) {
            if (pstItem->pfnHook == pfnHook) {
                break;
            }
        }
        if (pstItem == nullptr) {
            return 2;
        }
        if (pstItem->pstPrev != nullptr) {
            pstItem->pstPrev->pstNext = pstItem->pstNext;
        } else {
            stList.pstHead = pstItem->pstNext;
        }
        if (pstItem->pstNext != nullptr) {
            pstItem->pstNext->pstPrev = pstItem->pstPrev;
        } else {
            stList.pstTail = pstItem->pstPrev;
        }
    }
    (void)QEL_MemFree(kMemHandle, pstItem);
    return 0;
}

// Unregistration for the public functions, which report in their own names.
uint32_t HookUnreg(HookList &stList, QEL_TaskHookFunc pfnHook, const char *pscFunc,
                   const char *pscEmptyText) {
    // Both failure codes become QEL_EINVAL, each with its own report; pscEmptyText lets the two
    // public callers keep their own wording.
    const uint32_t uiRet = HookRemove(stList, pfnHook);
    if (uiRet == 1) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_TASK, QEL_EINVAL, "%s", pscEmptyText);
    } else if (uiRet == 2) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_TASK, QEL_EINVAL, "The hook(0x%p) is not registered.",
                      reinterpret_cast<void *>(pfnHook));
    }
    return uiRet == 0 ? 0u : uint32_t{QEL_EINVAL};
}

// Growth of the task table: the id array grows with it, before the new records exist.
int32_t qelTaskRcbAppend(uint32_t uiAppendNum) {
    // Example: 65 slots and an append of 16 give 81 slots, so ids up to 80 can be indexed. On
    // allocation failure QEL_ENOMEM is returned and the current array is left unchanged.
    const uint32_t uiNewSlots = g_stTask.uiIdSlots + uiAppendNum;
    const size_t uvBytes = static_cast<size_t>(uiNewSlots) * sizeof(TaskCb *);
    auto **ppstNew = static_cast<TaskCb **>(QEL_MemAlloc(kMemHandle, kSysPtNo, uvBytes));
    if (ppstNew == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_ENOMEM,
                   "MemAlloc(%u) for Append (%lu) Task CB fail.", static_cast<uint32_t>(uvBytes),
                   static_cast<unsigned long>(uiAppendNum));
        return static_cast<int32_t>(QEL_ENOMEM);
    }
    // The whole new array is zeroed before the old slots are copied in, so the added slots read as
    // unused.
    std::memset(ppstNew, 0, uvBytes);
    std::memcpy(ppstNew, g_stTask.ppstIds, g_stTask.uiIdSlots * sizeof(TaskCb *));
    // Frees the array replaced by the previous growth; the one replaced now stays allocated until
    // the next growth.
    if (g_stTask.ppstOldIds != nullptr) {
        (void)QEL_MemFree(kMemHandle, g_stTask.ppstOldIds);
    }
    g_stTask.ppstOldIds = g_stTask.ppstIds;
    g_stTask.ppstIds = ppstNew;
    g_stTask.uiIdSlots = uiNewSlots;
    return 0;
}

// Builds a new control block in a record of the task table. Task lock held.
TaskCb *TaskCbFill(void *pvData, uint32_t uiTaskId, const char *pscName, QEL_TaskEntryFunc pfnEntry,
                   uint32_t uiFlags, const uintptr_t *puvArgs, OsSema *pstSem) {
    // Placement new value-initialises every field, so the fields not set below start at zero,
    // among them uiCreated, uiPriority and uvEventLock, whose zero CreationUndo and
    // qelTaskSelfRelease test for.
    TaskCb *pstTaskCb = new (pvData) TaskCb{};
    pstTaskCb->pfnEntry = pfnEntry;
    pstTaskCb->uiTaskId = uiTaskId;
    pstTaskCb->uiFlags = uiFlags;
    // -1 is also the value QEL_TaskRestart puts back after its attempt.
    pstTaskCb->iRestartState = -1;
    pstTaskCb->uiUsrId = QEL_TASK_ID_INVALID;
    pstTaskCb->uiWaitMode = QEL_EVENT_MODE_NOWAIT;
    pstTaskCb->pstEventSem = pstSem;
    pstTaskCb->uiOsThreadId = QEL_TASK_ID_INVALID;
    pstTaskCb->uvOsHandle = OSAL_TASK_HANDLE_NONE;
    // The two run-time markers of the statistics start unset.
    pstTaskCb->auiStat[4] = 0xFFFFFFFFu;
    pstTaskCb->auiStat[5] = 0xFFFFFFFFu;
    NameCopy(pstTaskCb->acName, pscName);
    // The arguments are copied into the block, so the caller's array need not outlive the call; it
    // must hold QEL_TASK_ARG_NUM values.
    for (uint32_t i = 0; i < QEL_TASK_ARG_NUM; ++i) {
        pstTaskCb->auvArgs[i] = puvArgs[i];
    }
    return pstTaskCb;
}

// Undoes an allocated, unregistered task: its id, record, event lock and semaphore.
void CreationUndo(TaskCb *pstTaskCb, uint32_t uiTaskId, OsSema *pstSem) {
    {
        // Takes the task lock itself, so the caller must not hold it; the event lock is deleted
        // only if it was created.
        QelTaskLockHold stLock;
        g_stTask.ppstIds[uiTaskId] = nullptr;
        (void)QEL_RescbFree(g_stTask.uiTableId, uiTaskId);
    }
    if (pstTaskCb->uvEventLock != 0) {
        (void)OSAL_LockDelete(&pstTaskCb->uvEventLock);
    }
    (void)QEL_SemaDelete(pstSem);
}

}  // namespace

void qelTaskLock(void) {
    (void)OSAL_LockLock(&g_stTask.uvTaskLock);
}

void qelTaskUnlock(void) {
    (void)OSAL_LockUnlock(&g_stTask.uvTaskLock, 0);
}

// Needs no lock because only the calling thread writes its own t_pstSelf; null on a thread that is
// no task or after its release.
TaskCb *qelTaskSelfCb(void) {
    return t_pstSelf;
}

uint32_t QEL_TaskInit(uint32_t) {
    // All configuration checks come before anything is allocated, so a bad configuration fails
    // every call in the same way and leaves no state behind.
    if (QEL_TASK_PCB_INITNUM == 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The config QEL_TASK_PCB_INITNUM is zero.");
        return QEL_EINVAL;
    }
    if (QEL_TASK_PCB_NEWPGNUM > QEL_TASK_PCB_NEWPGNUM_MAX) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The config QEL_TASK_PCB_NEWPGNUM is larger than 4096.");
        return QEL_EINVAL;
    }
    if (QEL_TASK_DEFAULT_STACK_SIZE == 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The config QEL_TASK_DEFAULT_STACK_SIZE is zero.");
        return QEL_EINVAL;
    }
    // Keeps QEL_TASK_PCB_INITNUM * sizeof(TaskCb) within 32 bits, which also bounds the pointer
    // array sized below.
    if (QEL_TASK_PCB_INITNUM >= 0xFFFFFFFFu / sizeof(TaskCb)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The config QEL_TASK_PCB_INITNUM(%u) is too large!", QEL_TASK_PCB_INITNUM);
        return QEL_EINVAL;
    }
    if (g_stTask.bInit) {
        return 0;  // the table exists; a second start-up keeps its tasks
    }
    if (OS_TaskInit() != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "OS_TaskInit fail.");
        return QEL_EINVAL;
    }
    // One extra slot because ids start at 1: QEL_TASK_PCB_INITNUM 64 gives 65 slots, indices 0 to
    // 64.
    const uint32_t uiSlots = QEL_TASK_PCB_INITNUM + 1;
    const size_t uvBytes = uiSlots * sizeof(TaskCb *);
    auto **ppstIds = static_cast<TaskCb **>(QEL_MemAlloc(kMemHandle, kSysPtNo, uvBytes));
    if (ppstIds == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_ENOMEM, "MemAlloc(%u) for Task CB fail.",
                   static_cast<uint32_t>(uvBytes));
        return QEL_ENOMEM;
    }
    std::memset(ppstIds, 0, uvBytes);
    // Each failure undoes the earlier steps in reverse: if the hook lock cannot be made the task
    // lock is deleted, and either failure frees the array.
    uint32_t uiRet = OSAL_LockCreate(&g_stTask.uvTaskLock);
    if (uiRet == 0) {
        uiRet = OSAL_LockCreate(&g_stTask.uvHookLock);
        if (uiRet != 0) {
            (void)OSAL_LockDelete(&g_stTask.uvTaskLock);
        }
    }
    if (uiRet != 0) {
        (void)QEL_MemFree(kMemHandle, ppstIds);
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, uiRet, "OSAL_LockCreate fail.");
        return uiRet;
    }
    // The array and its size are published before the table is created, so qelTaskRcbAppend, which
    // the table is given here, finds them set if it is called.
    g_stTask.ppstIds = ppstIds;
    g_stTask.uiIdSlots = uiSlots;
    uiRet = QEL_RescbTableCreate(sizeof(TaskCb), QEL_TASK_PCB_INITNUM, QEL_TASK_PCB_NEWPGNUM,
                                 qelTaskRcbAppend, &g_stTask.uiTableId);
    if (uiRet != 0) {
        g_stTask.ppstIds = nullptr;
        g_stTask.uiIdSlots = 0;
        (void)QEL_MemFree(kMemHandle, ppstIds);
        (void)OSAL_LockDelete(&g_stTask.uvHookLock);
        (void)OSAL_LockDelete(&g_stTask.uvTaskLock);
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, uiRet,
                   "Rcb Table Create(%u,%u,%u, 0,0x%p) fail.",
                   static_cast<uint32_t>(sizeof(TaskCb)), QEL_TASK_PCB_INITNUM,
                   QEL_TASK_PCB_NEWPGNUM, reinterpret_cast<void *>(qelTaskRcbAppend));
        return uiRet;
    }
    // Set last, so TSK_TaskCreate refuses every call until the locks, array and table all exist;
    // the seam is installed only after that success.
    g_stTask.bInit = true;
    osTaskTableSeamInstall();
    return 0;
}

uint32_t TSK_TaskCreate(const char *pscName, uint32_t *puiTaskId,
                        QEL_TaskThreadEntry pfnThreadEntry, QEL_TaskEntryFunc pfnEntry,
                        uint32_t uiPriority, uint32_t uiStackSize, uint32_t uiFlags,
                        const uintptr_t *puvArgs) {
    if (pfnEntry == nullptr || puiTaskId == nullptr || pscName == nullptr || puvArgs == nullptr ||
        pfnThreadEntry == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "Inval Param pfnEntryFunc(0x%p), pTaskID(0x%p), pscName(0x%p), auvArgs(0x%p).",
                   reinterpret_cast<void *>(pfnEntry), static_cast<void *>(puiTaskId),
                   static_cast<const void *>(pscName), static_cast<const void *>(puvArgs));
        return QEL_EINVAL;
    }
    if (uiPriority >= QEL_TASK_MAX_PRIO) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "Inval Param uiPriority(%u).",
                   uiPriority);
        return QEL_EINVAL;
    }
    if (!g_stTask.bInit) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "TaskName(%s), the task module is not initialised.", pscName);
        return QEL_EINVAL;
    }
    // Zero selects the default size; the value is then passed by address to OSAL_TaskCreate, and
    // what it holds afterwards is stored in uiStackSize.
    if (uiStackSize == 0) {
        uiStackSize = QEL_TASK_DEFAULT_STACK_SIZE;
    }
    if (OS_TaskStackSizeCheck(uiStackSize) != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The TaskName(%s) ctreate failed, uvStackSize(%lu) is too big.", pscName,
                   static_cast<unsigned long>(uiStackSize));
        return QEL_EINVAL;
    }

    OsSema *pstSem = nullptr;
    // The semaphore is made before the task lock is taken and is deleted on every failure path
    // below.
    uint32_t uiRet = QEL_SemaCreate("TskEvntSem", 0, 0, &pstSem);
    if (uiRet != 0) {
        return uiRet;
    }

    TaskCb *pstTaskCb = nullptr;
    uint32_t uiTaskId = QEL_TASK_ID_INVALID;
    {
        QelTaskLockHold stLock;
        // The name check and the record allocation share one lock hold, so two creators with the
        // same name cannot both pass the check.
        if (ByName(pscName) != nullptr) {
            uiRet = QEL_TASK_ENAME_REPEATED;
        } else {
            void *pvData = nullptr;
            uiTaskId = QEL_RescbAlloc(g_stTask.uiTableId, &pvData);
            if (uiTaskId == QEL_RESCB_INVALID_INDEX || pvData == nullptr) {
                uiRet = QEL_ENOMEM;
            } else {
                pstTaskCb =
                    TaskCbFill(pvData, uiTaskId, pscName, pfnEntry, uiFlags, puvArgs, pstSem);
                uiRet = OSAL_LockCreate(&pstTaskCb->uvEventLock);
                if (uiRet == 0) {
                    // The block enters the id array only once its event lock exists; if the lock
                    // cannot be made the record is freed and the id never becomes visible.
                    g_stTask.ppstIds[uiTaskId] = pstTaskCb;
                } else {
                    (void)QEL_RescbFree(g_stTask.uiTableId, uiTaskId);
                }
            }
        }
    }
    if (uiRet != 0) {
        (void)QEL_SemaDelete(pstSem);
        // The failures are told apart by code: a repeated name, QEL_ENOMEM with the allocation
        // message, and any other code with the general create message.
        if (uiRet == QEL_TASK_ENAME_REPEATED) {
            QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_TASK_ENAME_REPEATED,
                       "The TaskName(%s) is repeated.", pscName);
            return uiRet;
        }
        *puiTaskId = QEL_TASK_ID_INVALID;
        if (uiRet == QEL_ENOMEM) {
            QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_ENOMEM,
                       "TaskName(%s), QEL_RescbAlloc fail.", pscName);
        } else {
            QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                       "TaskName(%s), uiStackSize(%lu), TaskCreate fail.", pscName,
                       static_cast<unsigned long>(uiStackSize));
        }
        return uiRet;
    }

    OSAL_TASK_HANDLE uvHandle = OSAL_TASK_HANDLE_NONE;
    // The control block is the thread argument, and the name passed is the copy in the block,
    // already cut to 31 characters.
    uiRet = OSAL_TaskCreate(pstTaskCb->acName, pfnThreadEntry, uiPriority, 0, &uiStackSize,
                            pstTaskCb, &uvHandle);
    if (uiRet != 0) {
        // The thread does not exist, so nothing else can hold the record.
        CreationUndo(pstTaskCb, uiTaskId, pstSem);
        *puiTaskId = QEL_TASK_ID_INVALID;
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "TaskName(%s), uiStackSize(%lu), TaskCreate fail.", pscName,
                   static_cast<unsigned long>(uiStackSize));
        return uiRet;
    }

    // The hold lasts to the end of the function, so storing the handle, the create hooks, setting
    // the id output and the start event all happen under the task lock.
    QelTaskLockHold stLock;
    pstTaskCb->uvOsHandle = uvHandle;
    pstTaskCb->uiPriority = uiPriority;
    pstTaskCb->uiStackSize = uiStackSize;
    // The release store comes after the handle, priority and stack size, so a CreatedGet that
    // reads 1 sees them.
    __atomic_store_n(&pstTaskCb->uiCreated, 1u, __ATOMIC_RELEASE);
    ++g_stTask.uiTaskNum;
    HooksCall(g_stTask.stCreateHooks, uiTaskId);
    *puiTaskId = uiTaskId;
    // Released only now: the task must not run before it is registered.
    (void)tskEventSend(pstTaskCb, QEL_TASK_EVENT_START);
    return 0;
}

uint32_t QEL_TaskCreate(const char *pscName, uint32_t *puiTaskId, QEL_TaskEntryFunc pfnEntry,
                        uint32_t uiPriority, uint32_t uiStackSize, uint32_t uiFlags,
                        const uintptr_t *puvArgs) {
    // Flags without either KEEP bit gain QEL_TASK_FLAG_NOLOCK: flags 0 become
    // QEL_TASK_FLAG_NOLOCK, while flags with a KEEP bit pass unchanged. The thread entry is always
    // tskAllTaskEntry.
    if ((uiFlags & (QEL_TASK_FLAG_KEEP | QEL_TASK_FLAG_KEEP2)) == 0) {
        uiFlags |= QEL_TASK_FLAG_NOLOCK;
    }
    return TSK_TaskCreate(pscName, puiTaskId, tskAllTaskEntry, pfnEntry, uiPriority, uiStackSize,
                          uiFlags, puvArgs);
}

// Runs on the new thread in a fixed order: cancel type, the three prepare steps, the self pointer,
// thread id and stack address under the lock, a wait for the start event, then the alternate
// stack, the start hook, impersonation, the entry function and exit.
void tskAllTaskEntry(void *pvTaskCb) {
    auto *pstTaskCb = static_cast<TaskCb *>(pvTaskCb);
    if (pstTaskCb == nullptr || pstTaskCb->pfnEntry == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The Param pTaskCb's pfnEntry is NULL.");
        return;
    }
    if (OSAL_TaskCancelTypeSet() != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "Set task cancel type failed.");
        return;
    }
    (void)OS_TaskEntryPrepare1(pstTaskCb);
    (void)OS_TaskEntryPrepare2(pstTaskCb);
    (void)OS_TaskEntryPrepare3(pstTaskCb);
    // Set before anything else can look the task up by thread id, so QEL_TASK_ID_SELF resolves on
    // this thread from here on.
    t_pstSelf = pstTaskCb;
    {
        QelTaskLockHold stLock;
        pstTaskCb->uiOsThreadId = OSAL_TaskThreadIdGet();
        pstTaskCb->uvStackAddr = OS_TaskStackAddrGet();
    }

    uint32_t uiGot = 0;
    (void)tskEventReceive(pstTaskCb, QEL_TASK_EVENT_START, 0, 0, &uiGot);

    // If the alternate stack cannot be set, neither the start hook nor the entry function runs and
    // the task goes straight to QEL_TaskExit.
    if (OS_SigAltStack() != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_ENOMEM,
                   "Task entry call OS_SigAltStack fail");
    } else {
        const uintptr_t *puvArgs = pstTaskCb->auvArgs;
        // The start hook gets the same four arguments as the entry function and runs before
        // OSAL_UserImpersonate.
        QEL_TaskStartHook pfnHook = g_pfnStartHook.load(std::memory_order_acquire);
        if (pfnHook != nullptr) {
            pfnHook(puvArgs[0], puvArgs[1], puvArgs[2], puvArgs[3]);
        }
        OSAL_UserImpersonate();
        pstTaskCb->pfnEntry(puvArgs[0], puvArgs[1], puvArgs[2], puvArgs[3]);
    }
    // Returning from the entry function ends the task the same way as an explicit QEL_TaskExit.
    QEL_TaskExit(0);
}

// The exit code is ignored; the task ends through OS_TaskDeleteSelf on its own thread.
void QEL_TaskExit(uint32_t) {
    OS_TaskDeleteSelf(0, OSAL_TASK_HANDLE_NONE);
}

// Releases only the calling thread's own task and does nothing on a thread that has none, so a
// second call on the same thread returns early.
void qelTaskSelfRelease(void) {
    TaskCb *pstTaskCb = t_pstSelf;
    if (pstTaskCb == nullptr) {
        return;
    }
    OsSema *pstSem = nullptr;
    OSAL_LOCK uvEventLock = 0;
    {
        QelTaskLockHold stLock;
        const uint32_t uiTaskId = pstTaskCb->uiTaskId;
        // Delete hooks run before anything is torn down, while the id is still registered.
        HooksCall(g_stTask.stDeleteHooks, uiTaskId);
        // A sender takes the event lock before it lets go of the task lock: once the event lock
        // is ours, no send is under way and none can start.
        (void)OSAL_LockLock(&pstTaskCb->uvEventLock);
        (void)OSAL_LockUnlock(&pstTaskCb->uvEventLock, 0);
        // A send that woke this task may still be finishing its release of the semaphore.
        tskEventWakeDrain(pstTaskCb);
        // The semaphore and event lock are detached from the block under the task lock and deleted
        // only after it is released.
        pstSem = pstTaskCb->pstEventSem;
        uvEventLock = pstTaskCb->uvEventLock;
        pstTaskCb->pstEventSem = nullptr;
        pstTaskCb->uvEventLock = 0;
        pstTaskCb->uiPendEvents = 0;
        pstTaskCb->uiWantEvents = 0;
        pstTaskCb->uiRecvEvents = 0;
        pstTaskCb->uiWaitMode = QEL_EVENT_MODE_NOWAIT;
        pstTaskCb->uvOsHandle = OSAL_TASK_HANDLE_NONE;
        // uiCreated drops to 0 before the id slot is cleared and the record is freed, all within
        // the same lock hold.
        __atomic_store_n(&pstTaskCb->uiCreated, 0u, __ATOMIC_RELEASE);
        g_stTask.ppstIds[uiTaskId] = nullptr;
        (void)QEL_RescbFree(g_stTask.uiTableId, uiTaskId);
        --g_stTask.uiTaskNum;
    }
    // Cleared so later calls on this thread see no task, such as QEL_TaskCurrentIdGet returning
    // QEL_TASK_ID_INVALID.
    t_pstSelf = nullptr;
    if (uvEventLock != 0) {
        (void)OSAL_LockDelete(&uvEventLock);
    }
    (void)QEL_SemaDelete(pstSem);
}

// Read under the lock because TSK_TaskCreate stores the handle under that lock, possibly after
// this thread is already running.
OSAL_TASK_HANDLE qelTaskSelfHandleGet(void) {
    TaskCb *pstTaskCb = t_pstSelf;
    if (pstTaskCb == nullptr) {
        return OSAL_TASK_HANDLE_NONE;
    }
    QelTaskLockHold stLock;
    return pstTaskCb->uvOsHandle;
}

// Only the caller's own id or QEL_TASK_ID_SELF is accepted; another task's id is reported and
// refused. The exit happens after the lock is released.
uint32_t QEL_TaskDelete(uint32_t uiTaskId) {
    bool bSelf = false;
    {
        QelTaskLockHold stLock;
        TaskCb *pstTaskCb = ResolveReported(uiTaskId, __func__);
        if (pstTaskCb == nullptr) {
            return QEL_EINVAL;
        }
        bSelf = pstTaskCb == t_pstSelf;
        if (!bSelf) {
            QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                       "TaskId(%u), TaskName(%s), only a task may delete itself.", uiTaskId,
                       pstTaskCb->acName);
            return QEL_EINVAL;
        }
    }
    QEL_TaskExit(0);
    return 0;
}

uint32_t QEL_TaskJoin(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = ResolveReported(uiTaskId, __func__);
    if (pstTaskCb == nullptr) {
        return QEL_EINVAL;
    }
    if (pstTaskCb == t_pstSelf) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "TaskId(%u) is current task id.",
                   uiTaskId);
        return QEL_EINVAL;
    }
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "Call phtead_join() fail.");
    return QEL_EINVAL;
}

uint32_t QEL_TaskRestart(uint32_t uiTaskId, const uintptr_t *puvArgs) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = Resolve(uiTaskId);
    if (pstTaskCb != nullptr && pstTaskCb == t_pstSelf) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "TaskId(%u) is current task id.",
                   uiTaskId);
        return QEL_EINVAL;
    }
    if (pstTaskCb == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "TaskId(%u), MK_TASKID_TO_PCB fail.", uiTaskId);
        return QEL_EINVAL;
    }
    // The current arguments are saved, so new ones are in place only during the OS_TaskRestart
    // call; afterwards the arguments and iRestartState are put back and QEL_EINVAL is returned in
    // every case.
    uintptr_t auvOld[QEL_TASK_ARG_NUM];
    std::memcpy(auvOld, pstTaskCb->auvArgs, sizeof(auvOld));
    if (puvArgs != nullptr) {
        std::memcpy(pstTaskCb->auvArgs, puvArgs, sizeof(auvOld));
    }
    pstTaskCb->iRestartState = 1;
    // The host cannot restart a running thread; the old arguments and state come back.
    (void)OS_TaskRestart(pstTaskCb->uvOsHandle);
    std::memcpy(pstTaskCb->auvArgs, auvOld, sizeof(auvOld));
    pstTaskCb->iRestartState = -1;
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "TaskId(%u), TaskRestart fail.",
               uiTaskId);
    return QEL_EINVAL;
}

// QEL_TASK_ID_SELF is accepted; the suspend uses the handle copied under the lock and runs after
// it is released.
uint32_t QEL_TaskSuspend(uint32_t uiTaskId) {
    OSAL_TASK_HANDLE uvHandle = OSAL_TASK_HANDLE_NONE;
    bool bSelf = false;
    if (!ThreadOf(uiTaskId, __func__, &uvHandle, &bSelf)) {
        return QEL_EINVAL;
    }
    return OS_TaskSuspend(uvHandle);
}

uint32_t QEL_TaskResume(uint32_t uiTaskId) {
    OSAL_TASK_HANDLE uvHandle = OSAL_TASK_HANDLE_NONE;
    bool bSelf = false;
    if (!ThreadOf(uiTaskId, __func__, &uvHandle, &bSelf)) {
        return QEL_EINVAL;
    }
    return bSelf ? 0 : OS_TaskResume(uvHandle);  // a running task is not suspended
}

// The arguments are checked before the lock is taken. The stored priority changes only once the OS
// call succeeds: moving from 5 to 7 writes 5 to *puiPrevPrio and stores 7, while an OS failure
// writes QEL_TASK_ID_INVALID there instead.
uint32_t QEL_TaskPrioSet(uint32_t uiTaskId, uint32_t uiPriority, uint32_t *puiPrevPrio) {
    if (puiPrevPrio == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "The Param puiPrevTaskPrio is null.");
        return QEL_EINVAL;
    }
    if (uiPriority >= QEL_TASK_MAX_PRIO) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "TaskId(%u), the Param uiTaskPrio(%u) is larger than QEL_TASK_MAX_PRIO.",
                   uiTaskId, uiPriority);
        return QEL_EINVAL;
    }
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = ResolveReported(uiTaskId, __func__);
    if (pstTaskCb == nullptr) {
        return QEL_EINVAL;
    }
    if (OS_TaskPrioSet(pstTaskCb->uvOsHandle, uiPriority) != 0) {
        *puiPrevPrio = QEL_TASK_ID_INVALID;
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "TaskId(%u), set task priority fail.", uiTaskId);
        return QEL_EINVAL;
    }
    *puiPrevPrio = pstTaskCb->uiPriority;
    pstTaskCb->uiPriority = uiPriority;
    return 0;
}

// Renames only the calling task; unlike TSK_TaskCreate, no check against other names is made, so
// two tasks can share a name and ByName then returns the lower id.
uint32_t QEL_TaskNameSet(const char *pscName) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = t_pstSelf;
    if (pstTaskCb == nullptr || pscName == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "get TaskCb fail.");
        return QEL_EINVAL;
    }
    NameCopy(pstTaskCb->acName, pscName);
    return 0;
}

// The OSAL result is dropped; the function always returns 0.
uint32_t QEL_TaskDelay(uint32_t uiMilliSecs) {
    (void)OSAL_TaskDelay(uiMilliSecs);
    return 0;
}

void QEL_TaskStartFlagSet(void) {
    g_ucStarted.store(1, std::memory_order_release);
}

void QEL_TaskStartFlagClear(void) {
    g_ucStarted.store(0, std::memory_order_release);
}

uint32_t QEL_TaskStartFlagGet(void) {
    return g_ucStarted.load(std::memory_order_acquire);
}

uint32_t QEL_TaskStartHookSet(QEL_TaskStartHook pfnHook) {
    return qelHookSet(g_pfnStartHook, pfnHook);
}

uint32_t QEL_TaskStartHookReg(QEL_TaskStartHook pfnHook) {
    return QEL_TaskStartHookSet(pfnHook);
}

uint32_t QEL_TaskCreateHookReg(QEL_TaskHookFunc pfnHook) {
    return HookAdd(g_stTask.stCreateHooks, pfnHook);
}

uint32_t QEL_TaskDeleteHookReg(QEL_TaskHookFunc pfnHook) {
    return HookAdd(g_stTask.stDeleteHooks, pfnHook);
}

uint32_t QEL_TaskCreateHookUnreg(QEL_TaskHookFunc pfnHook) {
    return HookUnreg(g_stTask.stCreateHooks, pfnHook, __func__, "The Hooklist is empty");
}

uint32_t QEL_TaskDeleteHookUnreg(QEL_TaskHookFunc pfnHook) {
    return HookUnreg(g_stTask.stDeleteHooks, pfnHook, __func__, "The Hooklist is empty.");
}

// Keeps at most one set hook in the create list beside the registered ones; null only reads the
// current one. Setting A and then B removes A, adds B and returns A; if adding B fails no set hook
// remains, but A is still returned.
QEL_TaskHookFunc QEL_TaskCreateHookSet(QEL_TaskHookFunc pfnHook) {
    QEL_TaskHookFunc pfnPrev = g_stTask.pfnCreateSet;
    if (pfnHook == nullptr) {
        return pfnPrev;
    }
    if (pfnPrev != nullptr) {
        (void)HookRemove(g_stTask.stCreateHooks, pfnPrev);
    }
    g_stTask.pfnCreateSet = HookAdd(g_stTask.stCreateHooks, pfnHook) == 0 ? pfnHook : nullptr;
    return pfnPrev;
}

// Null just removes the current set hook; 0 is returned even when adding the new hook fails.
uint32_t QEL_TaskDeleteHookSet(QEL_TaskHookFunc pfnHook) {
    if (g_stTask.pfnDeleteSet != nullptr) {
        (void)HookRemove(g_stTask.stDeleteHooks, g_stTask.pfnDeleteSet);
        g_stTask.pfnDeleteSet = nullptr;
    }
    if (pfnHook != nullptr && HookAdd(g_stTask.stDeleteHooks, pfnHook) == 0) {
        g_stTask.pfnDeleteSet = pfnHook;
    }
    return 0;
}

uint32_t QEL_TaskLockHookReg(QEL_TaskLockHook pfnHook) {
    return qelHookSet(g_pfnLockHook, pfnHook);
}

uint32_t QEL_TaskUnlockHookReg(QEL_TaskLockHook pfnHook) {
    return qelHookSet(g_pfnUnlockHook, pfnHook);
}

// A registered hook replaces the OSAL lock entirely; lock and unlock hooks are chosen separately,
// so with only a lock hook registered, QEL_TaskUnlock still uses OSAL_TaskUnlock.
uint32_t QEL_TaskLock(void) {
    QEL_TaskLockHook pfnHook = g_pfnLockHook.load(std::memory_order_acquire);
    return pfnHook != nullptr ? pfnHook() : OSAL_TaskLock();
}

uint32_t QEL_TaskUnlock(void) {
    QEL_TaskLockHook pfnHook = g_pfnUnlockHook.load(std::memory_order_acquire);
    return pfnHook != nullptr ? pfnHook() : OSAL_TaskUnlock();
}

uint32_t QEL_SetTaskMode(uint32_t, uint32_t) {
    std::printf("\r\nSorry, VUZA don't support. %s %d !\r\n", __func__, __LINE__);
    return 0;
}

uint32_t QEL_TaskRunDelay(uint32_t, uint32_t) {
    std::printf("\r\nSorry, VUZA don't support. %s %d !\r\n", __func__, __LINE__);
    return 0;
}

// QEL_TASK_ID_INVALID and QEL_TASK_ID_SELF are answered without the lock; other ids are looked up
// under it, and the pointer is returned after it is released.
TaskCb *TSK_TaskCbGet(uint32_t uiTaskId) {
    if (uiTaskId == QEL_TASK_ID_INVALID) {
        return nullptr;
    }
    if (uiTaskId == QEL_TASK_ID_SELF) {
        return t_pstSelf;
    }
    QelTaskLockHold stLock;
    return IdSlot(uiTaskId);
}

uint32_t QEL_TaskCurrentIdGet(void) {
    // Every task's thread sets its own record before it is registered under its thread id and
    // clears it when the record is released, so a thread without one is no task: no search.
    return IdOf(t_pstSelf);
}

// Searches by OS handle, which the block holds only once TSK_TaskCreate has stored it, so before
// that it returns QEL_TASK_ID_INVALID even on a task's own thread.
uint32_t QEL_TaskCurrentIdLookup(void) {
    OSAL_TASK_HANDLE uvHandle = OSAL_TaskSelf();
    if (uvHandle == OSAL_TASK_HANDLE_NONE) {
        return QEL_TASK_ID_INVALID;
    }
    return QEL_TaskIdByHandleGet(uvHandle);
}

uint32_t QEL_TaskIdGet(const char *pscName) {
    if (pscName == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL, "The Param pscName is null.");
        return QEL_TASK_ID_INVALID;
    }
    QelTaskLockHold stLock;
    return IdOf(ByName(pscName));
}

uint32_t QEL_TaskIdByThreadIdGet(uint32_t uiOsThreadId) {
    QelTaskLockHold stLock;
    return IdOf(ByThreadId(uiOsThreadId));
}

uint32_t QEL_TaskIdByHandleGet(OSAL_TASK_HANDLE uvHandle) {
    QelTaskLockHold stLock;
    return qelTaskIdByHandleGetNoLock(uvHandle);
}

// The caller must already hold the task lock.
uint32_t qelTaskIdByHandleGetNoLock(OSAL_TASK_HANDLE uvHandle) {
    if (uvHandle == OSAL_TASK_HANDLE_NONE) {
        return QEL_TASK_ID_INVALID;
    }
    return IdOf(ByHandle(uvHandle));
}

OSAL_TASK_HANDLE QEL_TaskHandleByThreadIdGet(uint32_t uiOsThreadId) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = ByThreadId(uiOsThreadId);
    return pstTaskCb != nullptr ? pstTaskCb->uvOsHandle : OSAL_TASK_HANDLE_NONE;
}

// QEL_TASK_ID_SELF returns OSAL_TaskSelf without a table lookup, so it yields a handle on threads
// that are no task as well.
OSAL_TASK_HANDLE QEL_TaskOsalIdGet(uint32_t uiTaskId) {
    if (uiTaskId == QEL_TASK_ID_SELF) {
        return OSAL_TaskSelf();
    }
    QelTaskLockHold stLock;
    const TaskCb *pstTaskCb = ResolveReported(uiTaskId, __func__);
    return pstTaskCb != nullptr ? pstTaskCb->uvOsHandle : OSAL_TASK_HANDLE_NONE;
}

OSAL_TASK_HANDLE QEL_TaskSysIdGet(uint32_t uiTaskId) {
    return QEL_TaskOsalIdGet(uiTaskId);
}

// Returns the recorded OS thread id, or QEL_TASK_ID_INVALID when there is no such task or its
// thread has not recorded it yet.
uint32_t qelTaskOsalHandleGet(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    const TaskCb *pstTaskCb = ResolveReported(uiTaskId, __func__);
    return pstTaskCb != nullptr ? pstTaskCb->uiOsThreadId : QEL_TASK_ID_INVALID;
}

// An unknown id gives 0, while a found task whose user id was never set gives QEL_TASK_ID_INVALID
// from TaskCbFill.
uint32_t QEL_TaskUsrIdGet(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    const TaskCb *pstTaskCb = ResolveReported(uiTaskId, __func__);
    return pstTaskCb != nullptr ? pstTaskCb->uiUsrId : 0;
}

// An unknown id gives all ones and, unlike most lookups here, is not reported.
uintptr_t QEL_TaskStackAddrGet(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = Resolve(uiTaskId);
    return pstTaskCb != nullptr ? pstTaskCb->uvStackAddr : ~static_cast<uintptr_t>(0);
}

// 0 for an unknown id; otherwise the acquire-read marker, 1 only after TSK_TaskCreate has finished
// storing the thread's details.
uint32_t QEL_TaskIsCreated(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = Resolve(uiTaskId);
    return pstTaskCb != nullptr ? CreatedGet(pstTaskCb) : 0;
}

// The inverse of QEL_TaskIsCreated for a handle: 1 when no task has the handle or it is not yet
// created, 0 once it is.
uint32_t qelTaskNotCreatedByHandle(OSAL_TASK_HANDLE uvHandle) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = uvHandle != OSAL_TASK_HANDLE_NONE ? ByHandle(uvHandle) : nullptr;
    return pstTaskCb != nullptr ? 1 - CreatedGet(pstTaskCb) : 1;
}

// *puiTaskCount is the capacity on entry and the count on return; with tasks 3, 4 and 7 and a
// capacity of 2, ids 3 and 4 are written and the count becomes 2.
uint32_t QEL_TaskIdListGet(uint32_t *puiTaskCount, uint32_t *puiTaskIdList) {
    if (puiTaskCount == nullptr || puiTaskIdList == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "Inval Param puiTaskCount(0x%p), aTaskIdList(0x%p).",
                   static_cast<void *>(puiTaskCount), static_cast<void *>(puiTaskIdList));
        return QEL_EINVAL;
    }
    if (*puiTaskCount == 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_TASK, QEL_EINVAL,
                   "Inval Param puiTaskCount(0x%p), aTaskIdList(0x%p), *puiTaskCount(%u).",
                   static_cast<void *>(puiTaskCount), static_cast<void *>(puiTaskIdList),
                   *puiTaskCount);
        return QEL_EINVAL;
    }
    QelTaskLockHold stLock;
    *puiTaskCount = TasksVisit(std::min(*puiTaskCount, g_stTask.uiTaskNum),
                               [puiTaskIdList](uint32_t uiTaskId, const TaskCb *, uint32_t uiAt) {
                                   puiTaskIdList[uiAt] = uiTaskId;
                               });
    return 0;
}

// Returns the number of handles written, 0 for a null list.
uint32_t QEL_TaskHandleListGet(OSAL_TASK_HANDLE *puvHandleList, uint32_t uiCapacity) {
    if (puvHandleList == nullptr) {
        return 0;
    }
    QelTaskLockHold stLock;
    return TasksVisit(uiCapacity,
                      [puvHandleList](uint32_t, const TaskCb *pstTaskCb, uint32_t uiAt) {
                          puvHandleList[uiAt] = pstTaskCb->uvOsHandle;
                      });
}

uint32_t QEL_TaskNumGet(void) {
    QelTaskLockHold stLock;
    return g_stTask.uiTaskNum;
}

// The walk function is called with the task lock held.
uint32_t QEL_TaskWalk(QEL_TaskWalkFunc pfnWalk) {
    if (pfnWalk == nullptr) {
        return QEL_EINVAL;
    }
    QelTaskLockHold stLock;
    (void)TasksVisit(UINT32_MAX,
                     [pfnWalk](uint32_t uiTaskId, const TaskCb *, uint32_t) { pfnWalk(uiTaskId); });
    return 0;
}

// QEL_TASK_ID_SELF counts as valid without checking that the caller is a task.
uint32_t tskTaskIdValid(uint32_t uiTaskId) {
    if (uiTaskId == QEL_TASK_ID_INVALID) {
        return 0;
    }
    if (uiTaskId == QEL_TASK_ID_SELF) {
        return 1;
    }
    QelTaskLockHold stLock;
    return IdSlot(uiTaskId) != nullptr ? 1 : 0;
}

// The copy holds at most uiTaskNum blocks in id order in memory the caller owns and frees with
// QEL_MemFree; with no tasks it returns 0, a null pointer and a count of 0. The blocks are copied
// byte for byte, so pointers inside them still refer to the live objects.
uint32_t qelTaskCbSnapshotGet(TaskCb **ppstTaskCbs, uint32_t *puiNum) {
    if (ppstTaskCbs == nullptr || puiNum == nullptr) {
        return QEL_EINVAL;
    }
    *ppstTaskCbs = nullptr;
    *puiNum = 0;
    QelTaskLockHold stLock;
    const uint32_t uiUsed = g_stTask.uiTaskNum;
    if (uiUsed == 0) {
        return 0;
    }
    auto *pstCopy = static_cast<TaskCb *>(
        QEL_MemAlloc(kMemHandle, kSysPtNo, static_cast<size_t>(uiUsed) * sizeof(TaskCb)));
    if (pstCopy == nullptr) {
        return QEL_ENOMEM;
    }
    *puiNum = TasksVisit(uiUsed, [pstCopy](uint32_t, const TaskCb *pstTaskCb, uint32_t uiAt) {
        std::memcpy(static_cast<void *>(&pstCopy[uiAt]), pstTaskCb, sizeof(TaskCb));
    });
    *ppstTaskCbs = pstCopy;
    return 0;
}

// The walk function runs on the copies after the task lock has been released, and the copy is
// freed once the walk ends.
uint32_t qelTaskCbSnapshotWalk(QEL_TaskCbWalkFunc pfnWalk, uintptr_t uvUser) {
    if (pfnWalk == nullptr) {
        return QEL_EINVAL;
    }
    TaskCb *pstCopy = nullptr;
    uint32_t uiNum = 0;
    uint32_t uiRet = qelTaskCbSnapshotGet(&pstCopy, &uiNum);
    if (uiRet != 0) {
        return uiRet;
    }
    for (uint32_t i = 0; i < uiNum; ++i) {
        pfnWalk(&pstCopy[i], uvUser);
    }
    if (pstCopy != nullptr) {
        (void)QEL_MemFree(kMemHandle, pstCopy);
    }
    return 0;
}
