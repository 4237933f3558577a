/*
 * Maps small numeric ids onto semaphore objects held in a slot table that Sema4Init allocates, and
 * keeps per-kind counts, optional operation statistics and an overload alarm with hysteresis. A
 * create calls the host create first and then SlotTake, which claims the lowest free slot or
 * deletes the new object when no slot is free. A delete destroys the object before it clears the
 * slot. Every change to the table, the counts, the statistics and the alarm state happens under
 * one lock, and that lock exists only once Sema4Init succeeds, so the operations test pstSlots
 * before they take it. P, V and the no-wait take read the object under the lock but call the host
 * without it.
 */
#include "platform/sched/q_sm.h"

#include <atomic>
#include <optional>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_secure.h"
#include "platform/sched/qel_sched_util.h"

namespace {

// Source name given to every report from this file.
constexpr const char *kFile = "q_sm.c";
constexpr uint32_t kMemHandle = 0;  // "qel.sys"
constexpr uint8_t kSysPtNo = 0;
// The all-ones "no id" answer of qelSmIndexGet, which qelSmHookCall also tests for.
constexpr uint32_t kIdNone = 0xFFFFFFFFu;

// Kinds as the layer counts them; the object itself cannot tell binary from counting.
enum SlotKind : uint32_t {
    // Kind of an empty slot. KindNum maps it to the mutex counter, so it is only ever passed there
    // for filled slots.
    kKindNone = 0,
    kKindBinary,
    kKindCount,
    kKindMutex,
};

// One id's entry: the object, null while the id is free, and the kind that picks the counter on
// delete.
struct SmSlot {
    OsSema *pstSem;
    uint32_t uiKind;
};

// Overload states.
enum : uint32_t {
    // Starting state, and the state after a recovery; the overload event fires only when usage
    // leaves this state.
    kLoadNormal = 0,
    kLoadEasing = 1,  // between the thresholds after an overload
    // Set on every create or delete that leaves usage above the upper mark.
    kLoadOver = 2,
};

// All state of the layer. Sema4Init fills the thresholds and sets pstSlots last, so a non-null
// pstSlots also means the lock exists.
struct SmState {
    SmSlot *pstSlots = nullptr;  // QEL_MAX_SEMA4 + 1 slots; slot 0 is never used
    OSAL_LOCK uvLock = 0;
    // Live objects per kind; their sum is the usage that the overload check compares with uiUpper
    // and uiLower.
    uint32_t uiBinaryNum = 0;
    uint32_t uiCountNum = 0;
    uint32_t uiMutexNum = 0;
    // Usage above uiUpper raises the alarm; usage at or below uiLower clears it again.
    uint32_t uiUpper = 0;
    uint32_t uiLower = 0;
    uint32_t uiLoadState = kLoadNormal;
    // Off until qelSmOverloadCheckSet turns it on; while it is off OverloadCheck does nothing and
    // the load state stays as it was.
    bool bOverloadCheck = false;
    // Changed under the lock; read without it by the operations, which skip the lock while the
    // statistics are off.
    std::atomic<bool> bStatOn{false};
    // One block per QEL_SM_STAT_* kind, indexed by that value.
    SmStatInfo astStat[QEL_SM_STAT_BUTT] = {};
};

SmState g_stSm;
// Set by SEM_OverloadHookReg and QEL_SmHookReg, and loaded atomically where each hook is used.
std::atomic<SEM_OverloadHook> g_pfnOverloadHook{nullptr};
std::atomic<QEL_SmHook> g_pfnSmHook{nullptr};

// Holds the layer lock for its scope; it is meant for use once Sema4Init has created the lock.
class SmLock : public QelLockHold {
public:
    SmLock() : QelLockHold(&g_stSm.uvLock) {}
};

// The lock once the layer is built; before that there is no lock, and nothing changes.
class SmLockIfBuilt {
public:
    // Tests pstSlots because the lock is created in the same start-up step that sets it.
    SmLockIfBuilt() {
        if (g_stSm.pstSlots != nullptr) {
            m_oLock.emplace();
        }
    }

private:
    // Stays empty before start-up, so the destructor releases only a lock that was actually taken.
    std::optional<SmLock> m_oLock;
};

// The id test of the operations on one object, reported in the caller's name.
bool SmIdValid(uint32_t ulSmID, const char *pscFunc) {
    // Id 0 passes this test. Its slot is never filled, so the host call then gets a null object
    // and answers 22.
    if (ulSmID > QEL_MAX_SEMA4) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_SM, QEL_EINVAL, "Invalid ulSmID(%u).", ulSmID);
        return false;
    }
    return true;
}

// Counts one operation; called with the lock held.
void StatCount(uint32_t uiType, bool bOk) {
    // Tested again under the lock, because the flag can change between a caller's unlocked test
    // and this point.
    if (!g_stSm.bStatOn.load(std::memory_order_relaxed)) {
        return;
    }
    SmStatInfo &stInfo = g_stSm.astStat[uiType];
    ++stInfo.uiTotal;
    ++stInfo.uiCount;
    if (bOk) {
        // A success ends the run of failures, so the next failure records a new first-failure
        // time.
        stInfo.uiContinueFail = 0;
        return;
    }
    ++stInfo.uiTotalFail;
    ++stInfo.uiCountFail;
    // Post-increment: the time is taken only for the first failure of a run, while the counter was
    // still 0.
    if (stInfo.uiContinueFail++ == 0) {
        (void)OSAL_SysTimeGet(&stInfo.stFirstFailTime);
    }
}

// For callers that do not hold the lock. It returns at once before start-up or while the
// statistics are off, so the common path takes no lock.
void StatCountLocked(uint32_t uiType, bool bOk) {
    if (g_stSm.pstSlots == nullptr || !g_stSm.bStatOn.load(std::memory_order_relaxed)) {
        return;
    }
    SmLock stLock;
    StatCount(uiType, bOk);
}

// Passes the event, the maximum, the free ids and their percentage to the alarm hook, then logs
// the event. Example with 400 ids and 361 in use: free is 39, and the percentage is 39 * 100 / 400
// = 9, rounded down.
void OverloadNotify(uint32_t uiEvent, uint32_t uiFree) {
    qelHookRun(g_pfnOverloadHook, uiEvent, QEL_MAX_SEMA4, uiFree, uiFree * 100 / QEL_MAX_SEMA4);
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, uiEvent, "The Sema number is overload!");
}

// Raises or clears the overload alarm after a create or delete; called with the lock held.
void OverloadCheck(void) {
    if (!g_stSm.bOverloadCheck) {
        return;
    }
    // Usage is the sum of the three counters. SlotTake counts only objects that got a slot, so
    // usage never exceeds QEL_MAX_SEMA4 and uiFree cannot wrap.
    const uint32_t uiUsed = g_stSm.uiBinaryNum + g_stSm.uiCountNum + g_stSm.uiMutexNum;
    const uint32_t uiFree = QEL_MAX_SEMA4 - uiUsed;
    // Above the upper mark the alarm is raised only from the normal state; from easing the state
    // just returns to over, so one overload period gives one alarm. Example: 361 in use against a
    // mark of 360.
    if (uiUsed > g_stSm.uiUpper) {
        if (g_stSm.uiLoadState == kLoadNormal) {
            OverloadNotify(QEL_SM_EVENT_OVERLOAD, uiFree);
        }
        g_stSm.uiLoadState = kLoadOver;
    } else if (uiUsed <= g_stSm.uiLower) {
        if (g_stSm.uiLoadState != kLoadNormal) {
            g_stSm.uiLoadState = kLoadNormal;
            OverloadNotify(QEL_SM_EVENT_RECOVER, uiFree);
        }
    } else if (g_stSm.uiLoadState == kLoadOver) {
        g_stSm.uiLoadState = kLoadEasing;
    }
}

// Returns the counter of a kind as a reference, so callers can increment or decrement it in place;
// any kind other than binary or counting picks the mutex counter.
uint32_t &KindNum(uint32_t uiKind) {
    switch (uiKind) {
        case kKindBinary:
            return g_stSm.uiBinaryNum;
        case kKindCount:
            return g_stSm.uiCountNum;
        default:
            return g_stSm.uiMutexNum;
    }
}

// Puts a new object into the lowest free slot: 0 and the id, or 12 with the object deleted.
uint32_t SlotTake(OsSema *pstSem, uint32_t uiKind, uint32_t *pulSmID) {
    uint32_t uiId = 0;
    {
        SmLock stLock;
        // Without a table no slot is found, so the object is deleted below and 12 is returned.
        if (g_stSm.pstSlots != nullptr) {
            // Lowest-first search starting at 1, because id 0 is never used; the cost grows with
            // the number of ids.
            for (uint32_t i = 1; i <= QEL_MAX_SEMA4; ++i) {
                if (g_stSm.pstSlots[i].pstSem == nullptr) {
                    uiId = i;
                    break;
                }
            }
        }
        // The slot, the counter, the statistics and the alarm are updated in one lock hold, so no
        // reader sees a filled slot with a stale count.
        if (uiId != 0) {
            g_stSm.pstSlots[uiId].pstSem = pstSem;
            g_stSm.pstSlots[uiId].uiKind = uiKind;
            ++KindNum(uiKind);
            StatCount(QEL_SM_STAT_CREATE, true);
            OverloadCheck();
        } else if (g_stSm.pstSlots != nullptr) {
            StatCount(QEL_SM_STAT_CREATE, false);
        }
    }
    // The object is deleted outside the lock; it was never placed in a slot or returned, so no
    // other thread can reach it.
    if (uiId == 0) {
        (void)QEL_SemaDelete(pstSem);
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_ENOMEM, "CB for sema is full.");
        return QEL_ENOMEM;
    }
    *pulSmID = uiId;
    return 0;
}

// The object of an id (id checked by the caller), read under the lock.
OsSema *SlotSem(uint32_t ulSmID) {
    // Before start-up there is no table and no lock, so null is returned and the host calls turn
    // it into 22.
    if (g_stSm.pstSlots == nullptr) {
        return nullptr;
    }
    SmLock stLock;
    // Only the read is locked; the object can be deleted after the lock drops, so an id must not
    // be deleted while another thread still uses it.
    return g_stSm.pstSlots[ulSmID].pstSem;
}

// Shared body of the binary and counting creates: it checks the out pointer and the flags, creates
// the host object through the matching call (the binary one refuses counts above 1) and hands it
// to SlotTake.
uint32_t CountingCreate(const char *pscName, int32_t iInitCount, uint32_t ulFlags,
                        uint32_t *pulSmID, bool bBinary) {
    // A null out pointer is reported but not counted as a failed create.
    if (pulSmID == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "The Param pulSmID is null.");
        return QEL_EINVAL;
    }
    // FIFO and PRIOR together are refused; either one alone, or neither, is passed on unchanged to
    // the host create.
    if ((ulFlags & (QEL_SM_FIFO | QEL_SM_PRIOR)) == (QEL_SM_FIFO | QEL_SM_PRIOR)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "Invalid ulFlags(%u).", ulFlags);
        StatCountLocked(QEL_SM_STAT_CREATE, false);
        return QEL_EINVAL;
    }
    OsSema *pstSem = nullptr;
    // Errors of the host create (22, 12, -1) are returned as they are, after being reported and
    // counted.
    uint32_t uiRet = bBinary ? QEL_SemaBCreate(pscName, iInitCount, ulFlags, &pstSem)
                             : QEL_SemaCreate(pscName, iInitCount, ulFlags, &pstSem);
    if (uiRet != 0) {
        if (bBinary) {
            QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, uiRet, "Create SemaBCreate failed!");
        } else {
            QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, uiRet, "Create Sema failed!");
        }
        StatCountLocked(QEL_SM_STAT_CREATE, false);
        return uiRet;
    }
    return SlotTake(pstSem, bBinary ? kKindBinary : kKindCount, pulSmID);
}

}  // namespace

// The result of qelHookSet is returned unchanged.
uint32_t SEM_OverloadHookReg(SEM_OverloadHook pfnHook) {
    return qelHookSet(g_pfnOverloadHook, pfnHook);
}

uint32_t QEL_SmHookReg(QEL_SmHook pfnHook) {
    return qelHookSet(g_pfnSmHook, pfnHook);
}

// Validates the percentages and the table size, then builds the table and the lock. pstSlots is
// published last, so every other function sees either no layer or a complete one; a second call
// after success returns 0 without changing anything.
uint32_t Sema4Init(void) {
    if (QEL_SEM_OVERLOAD_PERCENT == 0 || QEL_SEM_OVERLOAD_PERCENT > 100) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL,
                   "Inval config SEM OVERLOAD PERCENT(%u).", QEL_SEM_OVERLOAD_PERCENT);
        return QEL_EINVAL;
    }
    if (QEL_SEM_CRITICAL_PERCENT == 0 || QEL_SEM_CRITICAL_PERCENT >= QEL_SEM_OVERLOAD_PERCENT) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL,
                   "Inval config SEM CRITICAL PERCENT(%u).", QEL_SEM_CRITICAL_PERCENT);
        return QEL_EINVAL;
    }
    // The table has QEL_MAX_SEMA4 + 1 slots because ids start at 1. The size is computed in 64
    // bits so the test below sees the true product before the cast to the allocator's 32-bit size.
    const uint64_t ullBytes = (static_cast<uint64_t>(QEL_MAX_SEMA4) + 1) * sizeof(SmSlot);
    if (ullBytes > 0xFFFFFFFFull) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL,
                   "Invalid q_sm.QEL_MAX_SEMA4, The value of QEL_MAX_SEMA4 can not overflow "
                   "71582787.");
        return QEL_EINVAL;
    }
    if (g_stSm.pstSlots != nullptr) {
        return 0;  // already built; a second start-up keeps the semaphores it has
    }
    // With 400 ids, 90 and 10 percent: upper = 400 * 90 / 100 = 360 and lower = 400 * 80 / 100 =
    // 320, so the critical percentage sets the width of the hysteresis.
    g_stSm.uiUpper = QEL_MAX_SEMA4 * QEL_SEM_OVERLOAD_PERCENT / 100;
    g_stSm.uiLower = QEL_MAX_SEMA4 * (QEL_SEM_OVERLOAD_PERCENT - QEL_SEM_CRITICAL_PERCENT) / 100;
    auto *pstSlots =
        static_cast<SmSlot *>(QEL_MemAlloc(kMemHandle, kSysPtNo, static_cast<uint32_t>(ullBytes)));
    if (pstSlots == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_ENOMEM, "malloc(%u) for Sema CB fail.",
                   static_cast<uint32_t>(ullBytes));
        return QEL_ENOMEM;
    }
    // Every slot, slot 0 included, starts empty, so SlotTake and qelSmIndexGet can take null to
    // mean free.
    for (uint32_t i = 0; i <= QEL_MAX_SEMA4; ++i) {
        pstSlots[i].pstSem = nullptr;
        pstSlots[i].uiKind = kKindNone;
    }
    // On failure the table is freed and pstSlots stays null, so a later call can try again.
    uint32_t uiRet = OSAL_LockCreate(&g_stSm.uvLock);
    if (uiRet != 0) {
        (void)QEL_MemFree(kMemHandle, pstSlots);
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, uiRet, "OSAL_LockCreate fail.");
        return uiRet;
    }
    g_stSm.pstSlots = pstSlots;
    return 0;
}

// Binary create: a count above 1 is refused by the host call with 22.
uint32_t QEL_SmBCreate(const char *pscName, int32_t iInitCount, uint32_t ulFlags,
                       uint32_t *pulSmID) {
    return CountingCreate(pscName, iInitCount, ulFlags, pulSmID, true);
}

// Counting create; the count has no upper cap.
uint32_t QEL_SmCCreate(const char *pscName, int32_t iInitCount, uint32_t ulFlags,
                       uint32_t *pulSmID) {
    return CountingCreate(pscName, iInitCount, ulFlags, pulSmID, false);
}

// pscName is used only in the failure report, where a null name is printed as "null".
uint32_t QEL_SmMCreate(const char *pscName, uint32_t ulFlags, uint32_t *pulSmID) {
    if (pulSmID == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "The param pulSmID is null.");
        return QEL_EINVAL;
    }
    // Priority inversion safety is the host mutex's own business; a priority queue of waiters is
    // not offered, so both become first-come order.
    ulFlags &= ~QEL_SM_INVERSION_SAFE;
    // With the inversion bit already cleared, FIFO and PRIOR together are still refused.
    const uint32_t ulOrder = ulFlags & (QEL_SM_FIFO | QEL_SM_PRIOR);
    if (ulOrder == (QEL_SM_FIFO | QEL_SM_PRIOR)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "Invalid ulFlags(%u).", ulFlags);
        StatCountLocked(QEL_SM_STAT_CREATE, false);
        return QEL_EINVAL;
    }
    // Any other order request becomes FIFO: PRIOR is cleared and FIFO is set, so the flags passed
    // on always say FIFO.
    ulFlags = (ulFlags & ~QEL_SM_PRIOR) | QEL_SM_FIFO;
    OsSema *pstSem = nullptr;
    // The flags word goes in the host call's first parameter; the second is 0.
    uint32_t uiRet = QEL_SemaMCreate(ulFlags, 0, &pstSem);
    if (uiRet != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, uiRet, "Create sema(%s) OSAL SmMutex failed.",
                   pscName != nullptr ? pscName : "null");
        StatCountLocked(QEL_SM_STAT_CREATE, false);
        return uiRet;
    }
    return SlotTake(pstSem, kKindMutex, pulSmID);
}

// Id 0, an empty slot or a call before start-up reach QEL_SemaDelete with null and return its 22.
// A refusal by the host, such as 16 for a mutex held elsewhere, leaves the slot and the counters
// untouched.
uint32_t QEL_SmDelete(uint32_t ulSmID) {
    if (!SmIdValid(ulSmID, __func__)) {
        return QEL_EINVAL;
    }
    // Before start-up there is no lock or table; the null object makes the host call return its
    // error code.
    if (g_stSm.pstSlots == nullptr) {
        return QEL_SemaDelete(nullptr);
    }
    SmLock stLock;
    SmSlot &stSlot = g_stSm.pstSlots[ulSmID];
    // The slot is emptied only once the object is gone, under the lock, so that two deletes of the
    // same id cannot both reach the object.
    uint32_t uiRet = QEL_SemaDelete(stSlot.pstSem);
    if (uiRet != 0) {
        StatCount(QEL_SM_STAT_DELETE, false);
        return uiRet;
    }
    // The kind stored at create picks the counter, since the object itself cannot tell binary from
    // counting.
    --KindNum(stSlot.uiKind);
    stSlot.pstSem = nullptr;
    stSlot.uiKind = kKindNone;
    StatCount(QEL_SM_STAT_DELETE, true);
    // A delete can clear the alarm once usage falls to the lower mark.
    OverloadCheck();
    return 0;
}

// Waits on the id's object. Only this path sets the last-error word, and only for a time-out;
// waiting takes and no-wait takes both count under the P statistics.
uint32_t QEL_SmP(uint32_t ulSmID, uint32_t ulTimeOutMs) {
    // Same bound as SmIdValid, but with its own report text.
    if (ulSmID > QEL_MAX_SEMA4) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL,
                   "The param ulSmID(%u) is greater than MaxSema4(%u).", ulSmID, QEL_MAX_SEMA4);
        return QEL_EINVAL;
    }
    // The wait runs without the layer lock, so other ids stay usable meanwhile; a timeout of 0
    // waits as long as it takes.
    uint32_t uiRet = QEL_SemaP(SlotSem(ulSmID), ulTimeOutMs);
    if (uiRet == QEL_ETIMEOUT) {
        QEL_ErrnoSet(QEL_SM_ERR_TIMEOUT);
    }
    // Counted after the wait ends, and a time-out counts as a failure.
    StatCountLocked(QEL_SM_STAT_P, uiRet == 0);
    return uiRet;
}

// Every host failure, 16 or 22, is returned as 22, whereas P passes the host code through.
uint32_t QEL_SmV(uint32_t ulSmID) {
    if (!SmIdValid(ulSmID, __func__)) {
        return QEL_EINVAL;
    }
    uint32_t uiRet = QEL_SemaV(SlotSem(ulSmID));
    StatCountLocked(QEL_SM_STAT_V, uiRet == 0);
    return uiRet == 0 ? 0u : uint32_t{QEL_EINVAL};
}

// Not-available (16) is returned as it is and counted as a failed P.
uint32_t QEL_Sm_AsyP(uint32_t ulSmID) {
    if (!SmIdValid(ulSmID, __func__)) {
        return QEL_EINVAL;
    }
    uint32_t uiRet = QEL_SemaAsynP(SlotSem(ulSmID));
    StatCountLocked(QEL_SM_STAT_P, uiRet == 0);
    return uiRet;
}

// 1 while the slot holds an object, else 0. Id 0, ids above the maximum and calls before start-up
// all give 0, and the answer may be stale once the lock drops.
uint32_t QEL_SmExist(uint32_t ulSmID) {
    if (ulSmID > QEL_MAX_SEMA4) {
        return 0;
    }
    return SlotSem(ulSmID) != nullptr ? 1 : 0;
}

// Copies the counters under the lock once the layer is built, so the three numbers come from one
// moment; before start-up they are all 0.
uint32_t QEL_GetSema4Stats(Sema4Stats *pstStats) {
    if (pstStats == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "Invalid SemaType!");
        return QEL_EINVAL;
    }
    SmLockIfBuilt stLock;
    return qelSema4StatsGetNoLock(pstStats);
}

// For callers that already hold the lock or accept an unlocked read; the maximum is the configured
// id count, not a live figure.
uint32_t qelSema4StatsGetNoLock(Sema4Stats *pstStats) {
    if (pstStats == nullptr) {
        return QEL_EINVAL;
    }
    pstStats->uiBinaryNum = g_stSm.uiBinaryNum;
    pstStats->uiCountNum = g_stSm.uiCountNum;
    pstStats->uiMutexNum = g_stSm.uiMutexNum;
    pstStats->uiMaxNum = QEL_MAX_SEMA4;
    return 0;
}

// The block is copied whole under the lock, so its counters agree with each other; while the
// statistics are off it keeps its last values.
uint32_t QEL_GetSmStatInfo(uint32_t ulType, SmStatInfo *pInfo) {
    if (pInfo == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "The Param pInfo is null!");
        return QEL_EINVAL;
    }
    if (ulType >= QEL_SM_STAT_BUTT) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "Invalid Flag!");
        return QEL_EINVAL;
    }
    SmLockIfBuilt stLock;
    *pInfo = g_stSm.astStat[ulType];
    return 0;
}

// Stopping keeps all counters. Starting clears only the since-reset counters and the failure run,
// so uiTotal and uiTotalFail keep growing across restarts; before start-up the call returns 22
// without any change.
uint32_t QEL_SetSmStatInfo(uint32_t ulFlag) {
    if (ulFlag > 1) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL, "Invalid ulFlag!");
        return QEL_EINVAL;
    }
    if (g_stSm.pstSlots == nullptr) {
        return QEL_EINVAL;
    }
    SmLock stLock;
    if (ulFlag == 1) {
        g_stSm.bStatOn.store(false, std::memory_order_relaxed);
        return 0;
    }
    for (SmStatInfo &stInfo : g_stSm.astStat) {
        stInfo.uiCount = 0;
        stInfo.uiCountFail = 0;
        stInfo.uiContinueFail = 0;
        stInfo.stFirstFailTime = SysTime{};
    }
    // The flag is set after the reset in the same lock hold, so no operation counts into a
    // half-cleared block.
    g_stSm.bStatOn.store(true, std::memory_order_relaxed);
    return 0;
}

// The id is only range-checked, so any id up to the maximum, even an empty one, gets the host's
// answer.
uint32_t QEL_GetOsalsmIDFromSmID(uint32_t ulSmID) {
    if (ulSmID > QEL_MAX_SEMA4) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SM, QEL_EINVAL,
                   "ulSmID(%u) is greater than ulMaxSem(%u)!", ulSmID, QEL_MAX_SEMA4);
        return QEL_ERROR;
    }
    return qelSemaOsIdGet();
}

// Searches every slot for the object's address under the lock; the first match wins and slot 0 is
// skipped. Null, an object that is in no slot, or a call before start-up give kIdNone.
uint32_t qelSmIndexGet(const OsSema *pstSem) {
    if (pstSem == nullptr || g_stSm.pstSlots == nullptr) {
        return kIdNone;
    }
    SmLock stLock;
    for (uint32_t i = 1; i <= QEL_MAX_SEMA4; ++i) {
        if (g_stSm.pstSlots[i].pstSem == pstSem) {
            return i;
        }
    }
    return kIdNone;
}

// The hook is loaded once and that copy is called even if it is replaced during the search; the
// layer lock is not held while the hook runs.
uint32_t qelSmHookCall(const OsSema *pstSem, uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3) {
    QEL_SmHook pfnHook = g_pfnSmHook.load(std::memory_order_acquire);
    if (pfnHook == nullptr) {
        return QEL_EINVAL;
    }
    uint32_t uiId = qelSmIndexGet(pstSem);
    if (uiId == kIdNone) {
        return QEL_EINVAL;
    }
    return pfnHook(uiId, uvArg1, uvArg2, uvArg3);
}

// Prints the per-kind counts, then one line per statistics kind while the statistics are on. Each
// read takes the lock separately, so the printed numbers can come from different moments.
uint32_t QEL_SmShow(void *pvTarget) {
    Sema4Stats stStats{};
    (void)QEL_GetSema4Stats(&stStats);
    (void)QEL_ShowPrint(pvTarget, "\r\n max semaphore          : %d",
                        static_cast<int>(stStats.uiMaxNum));
    (void)QEL_ShowPrint(pvTarget, "\r\n total binary semaphore : %d",
                        static_cast<int>(stStats.uiBinaryNum));
    (void)QEL_ShowPrint(pvTarget, "\r\n total count  semaphore : %d",
                        static_cast<int>(stStats.uiCountNum));
    (void)QEL_ShowPrint(pvTarget, "\r\n total mutex  semaphore : %d",
                        static_cast<int>(stStats.uiMutexNum));
    if (g_stSm.bStatOn.load(std::memory_order_relaxed)) {
        // Indexed by the QEL_SM_STAT_* values: create, delete, P, V.
        static const char *const apscName[QEL_SM_STAT_BUTT] = {"create", "delete", "P", "V"};
        for (uint32_t i = 0; i < QEL_SM_STAT_BUTT; ++i) {
            SmStatInfo stInfo{};
            (void)QEL_GetSmStatInfo(i, &stInfo);
            (void)QEL_ShowPrint(pvTarget, "\r\n %-6s: total %u, failed %u, count %u, failed %u",
                                apscName[i], stInfo.uiTotal, stInfo.uiTotalFail, stInfo.uiCount,
                                stInfo.uiCountFail);
        }
    }
    return 0;
}

// FIFO wins over PRIOR when both are set. With neither set the text is only "ERROR" and the other
// bits are not shown; any failure of the bounded copy or append calls gives 22.
uint32_t qelSmFlagsToText(uint32_t ulFlags, uint32_t uiState, char *pscText, uint32_t uiSize,
                          uint32_t *puiStateCode) {
    if (pscText == nullptr || uiSize == 0) {
        return QEL_EINVAL;
    }
    // The buffer starts empty, so the appends below build on a terminated string.
    pscText[0] = '\0';
    uint32_t uiRet = 0;
    if ((ulFlags & QEL_SM_FIFO) != 0) {
        uiRet |= QEL_strcpy_s(pscText, uiSize, "FIFO");
    } else if ((ulFlags & QEL_SM_PRIOR) != 0) {
        uiRet |= QEL_strcpy_s(pscText, uiSize, "PRIOR");
    } else {
        uiRet |= QEL_strcpy_s(pscText, uiSize, "ERROR");
    }
    if ((ulFlags & (QEL_SM_FIFO | QEL_SM_PRIOR)) != 0) {
        if ((ulFlags & QEL_SM_DELETE_SAFE) != 0) {
            uiRet |= QEL_strcat_s(pscText, uiSize, " | DELETE_SAFE");
        }
        if ((ulFlags & QEL_SM_INVERSION_SAFE) != 0) {
            uiRet |= QEL_strcat_s(pscText, uiSize, " | INVERSION_SAFE");
        }
        if ((ulFlags & QEL_SM_GLOBAL) != 0) {
            uiRet |= QEL_strcat_s(pscText, uiSize, " | GLOBAL");
        }
    }
    if (puiStateCode != nullptr) {
        *puiStateCode = uiState <= 2 ? uiState + 1 : 0;
    }
    return uiRet == 0 ? 0u : uint32_t{QEL_EINVAL};
}

// Before start-up the call does nothing, so the check can be turned on only after Sema4Init; the
// new setting takes effect at the next create or delete.
void qelSmOverloadCheckSet(bool bOn) {
    if (g_stSm.pstSlots == nullptr) {
        return;
    }
    SmLock stLock;
    g_stSm.bOverloadCheck = bOn;
}
