/*
 * Keeps a second table of per-task records, indexed by task id, next to the task table, and offers
 * an older call set on top of the task module. TSK_TaskInit builds the records and registers
 * create and delete hooks that keep each record's link to its task's control block in step; a
 * lookup counts a record as live only while that link is set. Creation goes through
 * QEL_CreateTaskEx, which creates the task with tskAllAdaptTaskEntry as its entry, then stores the
 * long name and calls the optional create hook. Records and control blocks are read under the task
 * lock, and a separate lock serialises the listings and the name test.
 */
#include "platform/sched/q_task.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/core/osal_lock.h"
#include "platform/core/osal_stub.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_mempt.h"
#include "platform/sched/os_task.h"
#include "platform/sched/qel_sched_util.h"

namespace {

constexpr const char *kFile = "q_task.c";
constexpr uint32_t kMemHandle = 0;  // "qel.sys"
constexpr uint8_t kSysPtNo = 0;
// Separator line that opens and closes both listings.
constexpr const char *kStars =
    "\r\n******************************************************************************";

V1TaskCb *g_pstV1Table = nullptr;  // QEL_TASK_PCB_INITNUM + 1 records; guarded by the task lock
// Highest usable id. It is 0 before TSK_TaskInit, so loops over ids do nothing then.
uint32_t g_uiV1Max = 0;
OSAL_LOCK g_uvV1Lock = 0;  // serialises the listings and the name test
// Optional hook, called after each successful QEL_CreateTaskEx with the name and the new id.
std::atomic<QEL_CreateTaskExHook> g_pfnCreateExHook{nullptr};

// Zeroes the record, then sets the non-zero defaults: the reserved words to all ones and the two
// settings to their configured values. pstTaskCb stays null, so the record counts as not live.
void RecordDefaults(V1TaskCb *pstRec) {
    std::memset(pstRec, 0, sizeof(*pstRec));
    pstRec->auiReserved1[0] = 0xFFFFFFFFu;
    pstRec->auiReserved1[2] = 0xFFFFFFFFu;
    pstRec->uiSettingA = QEL_V1TASK_SETTING_A;
    pstRec->uiSettingB = QEL_V1TASK_SETTING_B;
    for (uint32_t &uiWord : pstRec->auiReserved4) {
        uiWord = 0xFFFFFFFFu;
    }
}

// The record of an id (0 = the calling task) whose task is live. Task lock held.
V1TaskCb *Record(uint32_t uiTaskId) {
    // Id 0 is resolved to the caller's own id; a caller without a control block gets null.
    if (uiTaskId == QEL_TASK_ID_SELF) {
        TaskCb *pstSelf = qelTaskSelfCb();
        if (pstSelf == nullptr) {
            return nullptr;
        }
        uiTaskId = pstSelf->uiTaskId;
    }
    // The link to the control block, set by the create hook, is what marks a record live.
    if (g_pstV1Table == nullptr || uiTaskId > g_uiV1Max ||
        g_pstV1Table[uiTaskId].pstTaskCb == nullptr) {
        return nullptr;
    }
    return &g_pstV1Table[uiTaskId];
}

// A task variable of a live task's record, or null for a bad index or id. Task lock held.
uintptr_t *VarSlot(uint32_t uiTaskId, uint8_t ucIndex) {
    // The index is checked before the record lookup; Record checks the id.
    V1TaskCb *pstRec = ucIndex < QEL_V1TASK_VAR_NUM ? Record(uiTaskId) : nullptr;
    return pstRec != nullptr ? &pstRec->auvTaskVar[ucIndex] : nullptr;
}

// A word of a live task's record, or QEL_ERROR when there is none.
uint32_t RecordWord(uint32_t uiTaskId, uint32_t V1TaskCb::*puiWord) {
    QelTaskLockHold stLock;
    const V1TaskCb *pstRec = Record(uiTaskId);
    return pstRec != nullptr ? pstRec->*puiWord : QEL_ERROR;
}

// Keeps a record's link to the task table in step as a task comes (its control block) or goes
// (null); the hooks report in their own names.
void RecordLinkSet(uint32_t uiTaskId, bool bCreated, const char *pscFunc) {
    // The task lock keeps the link change atomic for readers that go through Record.
    QelTaskLockHold stLock;
    if (g_pstV1Table == nullptr) {
        return;
    }
    // Ids beyond the table are reported under the hook's name and get no record.
    if (uiTaskId > g_uiV1Max) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_Q_TASK, QEL_EINVAL,
                      "Sync add task to V1 adapt package error,taskId(%u) overflow.\n", uiTaskId);
        return;
    }
    // On create the link is read back from the task table, so it is null if the id has no control
    // block.
    g_pstV1Table[uiTaskId].pstTaskCb = bCreated ? TSK_TaskCbGet(uiTaskId) : nullptr;
}

// The four-character name padded with zeros, as the task module knows it.
void ShortName(const char *pscName, char (&acName)[QEL_TASK_NAME_LEN]) {
    std::memset(acName, 0, sizeof(acName));
    // Takes at most QEL_V1TASK_NAME_CHARS characters, stopping early at a terminator; the rest of
    // the buffer stays zero.
    size_t uvLen = strnlen(pscName, QEL_V1TASK_NAME_CHARS);
    std::memcpy(acName, pscName, uvLen);
}

// Appends formatted text at the end of a listing; once the buffer is full nothing more is added.
class ShowBuf {
public:
    // Writes a terminator at once, so even an empty listing is a valid string; the size must be
    // non-zero, which both listing calls check.
    ShowBuf(char *pscBuf, uint32_t uiSize) : m_pscBuf(pscBuf), m_uiSize(uiSize) {
        m_pscBuf[0] = '\0';
    }
    // Bytes left, or 0 once an append has failed; the listing loop uses it to stop early.
    uint32_t Room() const { return m_bFull ? 0 : m_uiSize - m_uiLen; }
    void Add(const char *pscFormat, ...) __attribute__((format(printf, 2, 3))) {
        if (m_bFull) {
            return;
        }
        va_list args;
        va_start(args, pscFormat);
        // Formats straight into the unused tail, and the bounded call gets only the remaining
        // room.
        int32_t iLen = QEL_vsprintf_s(m_pscBuf + m_uiLen, m_uiSize - m_uiLen, pscFormat, args);
        va_end(args);
        // A negative result (text that does not fit, or a format error) terminates the text where
        // it ended before this append and stops all later appends.
        if (iLen < 0) {
            m_pscBuf[m_uiLen] = '\0';
            m_bFull = true;
            return;
        }
        // A success moves the end past the new text, not counting its terminator.
        m_uiLen += static_cast<uint32_t>(iLen);
    }

private:
    char *m_pscBuf;
    uint32_t m_uiSize;
    uint32_t m_uiLen = 0;
    bool m_bFull = false;
};

}  // namespace

uint32_t QEL_CreateTaskExHookReg(QEL_CreateTaskExHook pfnHook) {
    return qelHookSet(g_pfnCreateExHook, pfnHook);
}

// Creates the listing lock once. A failed create is ignored and the call still returns 0; the
// handle then stays 0, so a later call tries again.
uint32_t YRX_V1TaskLockInit(void) {
    if (g_uvV1Lock == 0) {
        (void)OSAL_LockCreate(&g_uvV1Lock);
    }
    return 0;
}

// Builds the record table once; a second call returns 0. The table has QEL_TASK_PCB_INITNUM + 1
// records, so ids index it directly.
uint32_t TSK_TaskInit(void) {
    if (g_pstV1Table != nullptr) {
        return 0;  // already built
    }
    const uint32_t uiMax = QEL_TASK_PCB_INITNUM;
    const size_t uvBytes = (static_cast<size_t>(uiMax) + 1) * sizeof(V1TaskCb);
    auto *pstTable =
        static_cast<V1TaskCb *>(QEL_MemAlloc_F(kMemHandle, kSysPtNo, uvBytes, __FILE__, __LINE__));
    if (pstTable == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_Q_TASK, QEL_ENOMEM,
                   "Init task error, apply memory return null, apply size:%u\n",
                   static_cast<uint32_t>(uvBytes));
        return QEL_ENOMEM;
    }
    // Defaults are written before the table is published, while no other thread can see it.
    for (uint32_t i = 0; i <= uiMax; ++i) {
        RecordDefaults(&pstTable[i]);
    }
    // Under the task lock no task comes or goes between the walk and the hooks.
    QelTaskLockHold stLock;
    // The maximum and the table are set together under the lock, so the hooks and Record see both
    // or neither.
    g_uiV1Max = uiMax;
    g_pstV1Table = pstTable;
    // Tasks that exist already (the tick tasks) get their records now.
    (void)QEL_TaskWalk(TSK_TaskCreateHandle);
    (void)QEL_TaskCreateHookReg(TSK_TaskCreateHandle);
    (void)QEL_TaskDeleteHookReg(TSK_TaskDeleteHandle);
    return 0;
}

void TSK_TaskCreateHandle(uint32_t uiTaskId) {
    RecordLinkSet(uiTaskId, true, __func__);
}

void TSK_TaskDeleteHandle(uint32_t uiTaskId) {
    RecordLinkSet(uiTaskId, false, __func__);
}

// The pointer is returned after the lock is released, so it stays meaningful only while the task
// lives.
V1TaskCb *TSK_V1TaskCbGet(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    return Record(uiTaskId);
}

// Older create call. The task module sees the short form of the name and the full name is kept as
// the long name; null arguments are replaced by four zero words, and only the flag bits in
// QEL_V1TASK_FLAG_MASK pass through.
uint32_t QEL_V1TaskCreate(const char *pscName, uint32_t uiPriority, uint32_t uiFlags,
                          uint32_t uiStackSize, const uintptr_t *puvArgs,
                          QEL_TaskEntryFunc pfnEntry, uint32_t *puiTaskId) {
    char acName[QEL_TASK_NAME_LEN];
    if (pscName != nullptr) {
        ShortName(pscName, acName);
    }
    static const uintptr_t kauvNoArgs[QEL_TASK_ARG_NUM] = {0, 0, 0, 0};
    return QEL_CreateTaskEx(pscName != nullptr ? acName : nullptr, pscName, puiTaskId, pfnEntry,
                            uiPriority, uiStackSize, puvArgs != nullptr ? puvArgs : kauvNoArgs,
                            uiFlags & QEL_V1TASK_FLAG_MASK);
}

// Creates the task through TSK_TaskCreate with tskAllAdaptTaskEntry wrapped around pfnEntry, then
// fills the record's long name and calls the create hook. The id is written back even on failure,
// starting from QEL_TASK_ID_INVALID.
uint32_t QEL_CreateTaskEx(const char *pscName, const char *pscLongName, uint32_t *puiTaskId,
                          QEL_TaskEntryFunc pfnEntry, uint32_t uiPriority, uint32_t uiStackSize,
                          const uintptr_t *puvArgs, uint32_t uiFlags) {
    uint32_t uiTaskId = QEL_TASK_ID_INVALID;
    // With a null out pointer TSK_TaskCreate gets null too, and the id stays QEL_TASK_ID_INVALID
    // for the steps below.
    uint32_t uiRet =
        TSK_TaskCreate(pscName, puiTaskId != nullptr ? &uiTaskId : nullptr, tskAllAdaptTaskEntry,
                       pfnEntry, uiPriority, uiStackSize, uiFlags, puvArgs);
    if (puiTaskId != nullptr) {
        *puiTaskId = uiTaskId;
    }
    if (uiRet != 0) {
        return uiRet;
    }
    {
        QelTaskLockHold stLock;
        // The long name is stored only for an id inside the record table.
        if (g_pstV1Table != nullptr && uiTaskId <= g_uiV1Max) {
            char *pscLong = g_pstV1Table[uiTaskId].acLongName;
            // At most QEL_V1TASK_LONGNAME_LEN - 1 characters are copied, leaving room for the
            // terminator; a null or empty long name leaves an empty string.
            size_t uvLen =
                pscLongName != nullptr ? strnlen(pscLongName, QEL_V1TASK_LONGNAME_LEN - 1) : 0;
            if (uvLen > 0) {
                std::memcpy(pscLong, pscLongName, uvLen);
            }
            pscLong[uvLen] = '\0';
        }
    }
    // The hook runs outside the task lock, and only after a successful create.
    QEL_CreateTaskExHook pfnHook = g_pfnCreateExHook.load(std::memory_order_acquire);
    if (pfnHook != nullptr) {
        pfnHook(pscName, uiTaskId);
    }
    return 0;
}

// No long name is stored, and the task runs without the OS task lock around its entry.
uint32_t QEL_CreateTask(const char *pscName, uint32_t *puiTaskId, QEL_TaskEntryFunc pfnEntry,
                        uint32_t uiPriority, uint32_t uiStackSize, const uintptr_t *puvArgs) {
    return QEL_CreateTaskEx(pscName, nullptr, puiTaskId, pfnEntry, uiPriority, uiStackSize, puvArgs,
                            QEL_TASK_FLAG_NOLOCK);
}

// Entry that every task created here runs. It checks the control block, sets the cancel type,
// waits for the runtime's start flag unless QEL_TASK_FLAG_NOSTARTWAIT is set, and runs
// tskAllTaskEntry inside OSAL_TaskLock/Unlock unless QEL_TASK_FLAG_NOLOCK is set. Any failed check
// ends the task body without running the entry.
void tskAllAdaptTaskEntry(void *pvTaskCb) {
    auto *pstTaskCb = static_cast<TaskCb *>(pvTaskCb);
    if (pstTaskCb == nullptr) {
        return;
    }
    if (pstTaskCb->pfnEntry == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_Q_TASK, QEL_EINVAL,
                   "The Param pTaskCb's pfnEntry is NULL.");
        return;
    }
    if (OSAL_TaskCancelTypeSet() != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_Q_TASK, QEL_EINVAL,
                   "Set task cancel type failed.");
        return;
    }
    // The flags are read once, so the lock and the unlock follow the same decision.
    const uint32_t uiFlags = pstTaskCb->uiFlags;
    // The start flag is polled rather than waited on; each round sleeps QEL_V1TASK_START_POLL_MS.
    if ((uiFlags & QEL_TASK_FLAG_NOSTARTWAIT) == 0) {
        // A runtime whose start-up failed never sets the flag: its tasks then never run.
        while (QEL_TaskStartFlagGet() == 0) {
            (void)OSAL_TaskDelay(QEL_V1TASK_START_POLL_MS);
        }
    }
    if ((uiFlags & QEL_TASK_FLAG_NOLOCK) == 0) {
        (void)OSAL_TaskLock();
    }
    tskAllTaskEntry(pstTaskCb);
    if ((uiFlags & QEL_TASK_FLAG_NOLOCK) == 0) {
        (void)OSAL_TaskUnlock();
    }
}

// Looks the task up by the short form of the name. The id is both written out and returned:
// QEL_TASK_ID_INVALID for a null name, otherwise whatever QEL_TaskIdGet answers.
uint32_t QEL_V1TaskIdGet(const char *pscName, uint32_t *puiTaskId) {
    uint32_t uiTaskId = QEL_TASK_ID_INVALID;
    if (pscName != nullptr) {
        char acName[QEL_TASK_NAME_LEN];
        ShortName(pscName, acName);
        uiTaskId = QEL_TaskIdGet(acName);
    }
    if (puiTaskId != nullptr) {
        *puiTaskId = uiTaskId;
    }
    return uiTaskId;
}

// Copies exactly QEL_V1TASK_NAME_CHARS bytes and adds no terminator, so the caller's buffer must
// hold that many.
uint32_t QEL_V1TaskNameGet(uint32_t uiTaskId, char *pscName4) {
    if (pscName4 == nullptr) {
        return QEL_ERROR;
    }
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = TSK_TaskCbGet(uiTaskId);
    if (pstTaskCb == nullptr) {
        return QEL_ERROR;
    }
    std::memcpy(pscName4, pstTaskCb->acName, QEL_V1TASK_NAME_CHARS);
    return 0;
}

// The lookup runs under the listing lock, so it does not interleave with a listing; the answer may
// be stale afterwards. Returns 0 when the task is found and QEL_ERROR otherwise, and writes 1 or 0
// when asked.
uint32_t QEL_V1TaskNameExist(const char *pscName, uint32_t *puiExist) {
    uint32_t uiTaskId = QEL_TASK_ID_INVALID;
    {
        QelLockHold stLock(&g_uvV1Lock);
        (void)QEL_V1TaskIdGet(pscName, &uiTaskId);
    }
    const bool bExist = uiTaskId != QEL_TASK_ID_INVALID;
    if (puiExist != nullptr) {
        *puiExist = bExist ? 1 : 0;
    }
    return bExist ? 0u : uint32_t{QEL_ERROR};
}

// The priority comes from the host through the task's OS handle, not from the control block, and
// is read under the task lock. On failure the last-error word is set to 22 and QEL_ERROR is
// returned.
uint32_t QEL_GetTaskPrio(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = TSK_TaskCbGet(uiTaskId);
    if (pstTaskCb == nullptr) {
        QEL_ErrnoSet(QEL_EINVAL);
        QEL_LogRecord(
            QEL_LEVEL_ERROR, QEL_EINVAL, QEL_MID_Q_TASK, kFile, static_cast<uint16_t>(__LINE__),
            "[KELTA:%s]:Get task prio error, task Id(%u) is Invalid!", __func__, uiTaskId);
        return QEL_ERROR;
    }
    uint32_t uiPriority = 0;
    if (OS_TaskPrioGet(pstTaskCb->uvOsHandle, &uiPriority) != 0) {
        QEL_ErrnoSet(QEL_EINVAL);
        QEL_LogRecord(QEL_LEVEL_ERROR, QEL_EINVAL, QEL_MID_Q_TASK, kFile,
                      static_cast<uint16_t>(__LINE__), "[KELTA:%s]:Failed to get task(%u) prio..",
                      __func__, uiTaskId);
        return QEL_ERROR;
    }
    return uiPriority;
}

// Turns the QEL_ERROR answer of QEL_GetTaskPrio into a status and writes the priority only on
// success.
uint32_t QEL_V1TaskPrioGet(uint32_t uiTaskId, uint32_t *puiPriority) {
    if (puiPriority == nullptr) {
        return QEL_ERROR;
    }
    uint32_t uiPriority = QEL_GetTaskPrio(uiTaskId);
    if (uiPriority == QEL_ERROR) {
        return QEL_ERROR;
    }
    *puiPriority = uiPriority;
    return 0;
}

// The id is written out even when it is invalid.
uint32_t QEL_V1TaskSelfIdGet(uint32_t *puiTaskId) {
    if (puiTaskId == nullptr) {
        return QEL_ERROR;
    }
    uint32_t uiTaskId = QEL_TaskCurrentIdGet();
    *puiTaskId = uiTaskId;
    return uiTaskId == QEL_TASK_ID_INVALID ? uint32_t{QEL_ERROR} : 0u;
}

// The handle is written out even when it is the no-handle value, and QEL_ERROR is then returned.
uint32_t QEL_V1TaskOsIdGet(uint32_t uiTaskId, OSAL_TASK_HANDLE *puvHandle) {
    if (puvHandle == nullptr) {
        return QEL_ERROR;
    }
    OSAL_TASK_HANDLE uvHandle = QEL_TaskOsalIdGet(uiTaskId);
    *puvHandle = uvHandle;
    return uvHandle == OSAL_TASK_HANDLE_NONE ? uint32_t{QEL_ERROR} : 0u;
}

// The hidden flag is masked out of the reported mode.
uint32_t QEL_V1TaskModeGet(uint32_t uiTaskId, uint32_t *puiMode) {
    if (puiMode == nullptr) {
        return QEL_EINVAL;
    }
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = TSK_TaskCbGet(uiTaskId);
    if (pstTaskCb == nullptr) {
        return QEL_EINVAL;
    }
    *puiMode = pstTaskCb->uiFlags & ~QEL_TASK_FLAG_HIDDEN;
    return 0;
}

// The pointer into the control block is returned after the lock drops; it stays meaningful only
// while the task exists.
const char *QEL_V1TaskNameStrGet(uint32_t uiTaskId) {
    QelTaskLockHold stLock;
    TaskCb *pstTaskCb = TSK_TaskCbGet(uiTaskId);
    return pstTaskCb != nullptr ? pstTaskCb->acName : nullptr;
}

// QEL_ERROR when the task has no live record.
uint32_t QEL_V1TaskSettingAGet(uint32_t uiTaskId) {
    return RecordWord(uiTaskId, &V1TaskCb::uiSettingA);
}

uint32_t QEL_V1TaskSettingBGet(uint32_t uiTaskId) {
    return RecordWord(uiTaskId, &V1TaskCb::uiSettingB);
}

uintptr_t QEL_V1TaskStackAddrGet(uint32_t uiTaskId) {
    return QEL_TaskStackAddrGet(uiTaskId);
}

// Task variables live in the record, so any live task's can be read, with id 0 meaning the caller;
// an index of QEL_V1TASK_VAR_NUM or more gives 22.
uint32_t QEL_TaskVarGet(uint32_t uiTaskId, uint8_t ucIndex, uintptr_t *puvValue) {
    if (puvValue == nullptr) {
        return QEL_EINVAL;
    }
    QelTaskLockHold stLock;
    const uintptr_t *puvVar = VarSlot(uiTaskId, ucIndex);
    if (puvVar == nullptr) {
        return QEL_EINVAL;
    }
    *puvValue = *puvVar;
    return 0;
}

// Same checks as QEL_TaskVarGet; the write happens under the task lock.
uint32_t QEL_TaskVarSet(uint32_t uiTaskId, uint8_t ucIndex, uintptr_t uvValue) {
    QelTaskLockHold stLock;
    uintptr_t *puvVar = VarSlot(uiTaskId, ucIndex);
    if (puvVar == nullptr) {
        return QEL_EINVAL;
    }
    *puvVar = uvValue;
    return 0;
}

// Id 0 (the caller) always answers 0 here, not the validity of the caller's own id.
uint32_t QEL_V1TaskExist(uint32_t uiTaskId) {
    return uiTaskId == QEL_TASK_ID_SELF ? 0 : tskTaskIdValid(uiTaskId);
}

uint32_t QEL_V1TaskMaxGet(void) {
    return g_uiV1Max;
}

// 1 when any task other than the caller has a valid id, and also 1 for a caller without an id.
// Each id is tested separately without a lock, so tasks can come or go during the scan.
uint32_t QEL_V1TaskOthersExist(void) {
    uint32_t uiSelf = QEL_TASK_ID_INVALID;
    if (QEL_V1TaskSelfIdGet(&uiSelf) != 0) {
        return 1;
    }
    for (uint32_t i = 1; i <= g_uiV1Max; ++i) {
        if (i != uiSelf && tskTaskIdValid(i) != 0) {
            return 1;
        }
    }
    return 0;
}

uint32_t QEL_V1TaskDelay(uint32_t uiMilliSecs) {
    return QEL_TaskDelay(uiMilliSecs);
}

uint32_t QEL_V1TaskSleep(uint32_t uiMilliSecs) {
    return OS_TaskSleep(uiMilliSecs);
}

// A no-lock task delays 0 ms and any other task 1 ms; a thread outside the task table does
// nothing.
uint32_t QEL_V1TaskYield(void) {
    TaskCb *pstSelf = qelTaskSelfCb();
    if (pstSelf == nullptr) {
        return 0;
    }
    (void)OSAL_TaskDelay((pstSelf->uiFlags & QEL_TASK_FLAG_NOLOCK) != 0 ? 0 : 1);
    return 0;
}

uint32_t QEL_V1TaskDelete(uint32_t uiTaskId) {
    return QEL_TaskDelete(uiTaskId);
}

uint32_t QEL_V1TaskSuspend(uint32_t uiTaskId) {
    return QEL_TaskSuspend(uiTaskId);
}

uint32_t QEL_V1TaskResume(uint32_t uiTaskId) {
    return QEL_TaskResume(uiTaskId);
}

uint32_t QEL_V1TaskRestart(uint32_t uiTaskId, const uintptr_t *puvArgs) {
    return QEL_TaskRestart(uiTaskId, puvArgs);
}

// The previous priority is fetched and dropped.
uint32_t QEL_V1TaskPrioSet(uint32_t uiTaskId, uint32_t uiPriority) {
    uint32_t uiPrev = 0;
    return QEL_TaskPrioSet(uiTaskId, uiPriority, &uiPrev);
}

uint32_t QEL_V1TaskRunDelay(uint32_t uiTaskId, uint32_t uiMilliSecs) {
    return QEL_TaskRunDelay(uiTaskId, uiMilliSecs);
}

uint32_t QEL_V1TaskUnsupported(void) {
    return OS_TaskNotSupported();
}

// Lists every live task, one line each, under the listing lock. The task lock is taken per id, so
// the list is not one snapshot; the loop stops once fewer than QEL_V1TASK_SHOW_LINE_ROOM bytes are
// left, and the closing stars are still attempted.
uint32_t QEL_V1TaskShowAll(char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        return QEL_EINVAL;
    }
    QelLockHold stV1Lock(&g_uvV1Lock);
    ShowBuf stOut(pscBuf, uiSize);
    stOut.Add("%s",
              "\r\nname \t        Tid         QEL_Tid   priority      Status      CPU "
              "Total(Millsecs)");
    stOut.Add("%s", kStars);
    for (uint32_t i = 1; i <= g_uiV1Max && stOut.Room() >= QEL_V1TASK_SHOW_LINE_ROOM; ++i) {
        QelTaskLockHold stLock;
        TaskCb *pstTaskCb = TSK_TaskCbGet(i);
        if (pstTaskCb == nullptr) {
            continue;
        }
        stOut.Add("\r\n%-10s\t", pstTaskCb->acName);
        // The OS handle is cut to 32 bits for printing; status and CPU time are fixed text and
        // zero.
        stOut.Add("0x%08x %5d %9d  %14s ", static_cast<uint32_t>(pstTaskCb->uvOsHandle),
                  static_cast<int>(i), static_cast<int>(pstTaskCb->uiPriority), "unknown");
        stOut.Add("    %10u", 0u);
    }
    stOut.Add("%s", kStars);
    return 0;
}

// Id 0 is refused here, unlike the record calls that map it to the caller. Both locks are held
// across the whole text, the listing lock first as in QEL_V1TaskShowAll; an unknown id writes the
// error text and returns QEL_ERROR.
uint32_t QEL_V1TaskShowOne(uint32_t uiTaskId, char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        return QEL_EINVAL;
    }
    QelLockHold stV1Lock(&g_uvV1Lock);
    QelTaskLockHold stLock;
    ShowBuf stOut(pscBuf, uiSize);
    TaskCb *pstTaskCb = uiTaskId != QEL_TASK_ID_SELF ? TSK_TaskCbGet(uiTaskId) : nullptr;
    if (pstTaskCb == nullptr) {
        stOut.Add("%s", "\r\nTask Index error!");
        return QEL_ERROR;
    }
    stOut.Add("%s", kStars);
    stOut.Add("\r\nTask name               : %s", pstTaskCb->acName);
    stOut.Add("\r\nTask QEL Index          : %u", uiTaskId);
    stOut.Add("\r\nTask OS Index           : 0x%08x", static_cast<uint32_t>(pstTaskCb->uvOsHandle));
    stOut.Add("\r\nTask priority           : %u", pstTaskCb->uiPriority);
    stOut.Add("\r\nTask Status             : %s", "unknown");
    // Run times are not tracked, so all three lines print zeros.
    stOut.Add("\r\nLast run time(CPU Tick) : 0x%08x(high)  0x%08x(low)", 0u, 0u);
    stOut.Add("\r\nMax run time(CPU Tick)  : 0x%08x(high)  0x%08x(low)", 0u, 0u);
    stOut.Add("\r\nTotal run time(CPU Tick): 0x%08x(high)  0x%08x(low)", 0u, 0u);
    stOut.Add("%s", kStars);
    return 0;
}
