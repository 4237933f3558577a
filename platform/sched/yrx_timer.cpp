/*
 * Keeps the runtime's public timers as items in groups of 1024, allocated on demand, and hands
 * them to the relative-timer kernel's wheel. Each item is a kernel node followed by the layer's
 * fields. Creation pops an item from a free list, raises its id's generation and inserts it in the
 * wheel; operations on an id resolve it through the group table and refuse an older generation. On
 * expiry the kernel calls Yrxs_TrigReltimer, which delivers through the dispatch hook, through a
 * queue message plus an event, or through a direct callback, and then re-arms, pauses or retires
 * the item. The layer's lock guards the table, the free list and the statistics; the kernel's
 * lock, taken after it, guards node state and the wheel. YRX_TimerInit must succeed before any
 * other call does anything.
 */
#include "platform/sched/yrx_timer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <optional>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_sched_util.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"

// Reports under this file's name and the layer's module id; ##__VA_ARGS__ lets a call pass a
// format with no arguments.
#define TMR_REPORT(uiCode, pscFmt, ...) \
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_YRX_TIMER, uiCode, pscFmt, ##__VA_ARGS__)

namespace {

constexpr const char *kFile = "yrx_timer";
constexpr uint32_t kMemHandle = 0;
constexpr uint8_t kSysPtNo = 0;
// Works only while YRX_TIMER_GRP_ITEMS is a power of two. Example: id 0x00300C05 gives index 0xC05
// & 0x3FF = 5, group (0x300C05 >> 10) & 0x3FF = 3 and generation 3 in bits 20-31.
constexpr uint32_t kIndexMask = YRX_TIMER_GRP_ITEMS - 1;  // bits 0-9
constexpr uint32_t kGroupShift = 10;
constexpr uint32_t kGroupMask = YRX_TIMER_GRP_NUM - 1;  // bits 10-19 after the shift
// Equals 5; Create refuses a flag word with any other bit set.
constexpr uint32_t kFlagMask = QEL_TIMER_LOOP | QEL_TIMER_ONE_MSG;
constexpr int32_t kNoDispatch = -1;
// Serves as the failure answer of QEL_TaskCurrentIdGet, and as the task id of QEL_Timer_Create_Ex
// timers, which keeps Create from looking up the calling task.
constexpr uint32_t kTaskNone = 0xFFFFFFFFu;
constexpr uint32_t kErrNotExist = 61;  // last error of a ticking timer missing from the wheel

struct LayerState {
    // Set last in YRX_TimerInit, so a start-up that failed halfway leaves every entry point
    // refusing.
    bool bInited = false;
    OSAL_LOCK uvLock = 0;
    YrxTimerItem **ppstGroups = nullptr;    // YRX_TIMER_GRP_NUM entries
    RelTimerList stFree{nullptr, nullptr};  // the items' nodes, chained through pstNext
    YrxTimerStat stStat{};
};

LayerState g_stTmr;
// The hooks sit in atomics, so registering one needs neither lock while an expiry may be reading
// it.
std::atomic<YRX_TimerMsgHook> g_pfnMsgHook{nullptr};
std::atomic<YRX_TimerCallHook> g_pfnPreCallHook{nullptr};
std::atomic<YRX_TimerCallHook> g_pfnPostCallHook{nullptr};

// The layer's lock, then the kernel's; let go of for a while by a callback's delivery.
class BothLocks {
public:
    BothLocks() { Take(); }
    ~BothLocks() { Release(); }
    BothLocks(const BothLocks &) = delete;
    BothLocks &operator=(const BothLocks &) = delete;
    // Layer lock first, kernel lock second; this is the lock order the whole layer keeps.
    void Take() {
        (void)OSAL_LockLock(&g_stTmr.uvLock);
        qelRelTmLock();
    }
    void Release() {
        // Released in the reverse order of Take.
        qelRelTmUnlock();
        (void)OSAL_LockUnlock(&g_stTmr.uvLock, 0);
    }
};

// Only the layer's lock. Yrxs_DeleteTimer and QEL_Timer_Create take the kernel's lock themselves
// for the short parts that touch the wheel.
class LayerLock : public QelLockHold {
public:
    LayerLock() : QelLockHold(&g_stTmr.uvLock) {}
};

// The cast is valid only as long as stNode stays the first member of YrxTimerItem.
YrxTimerItem *ItemOf(RelTimerNode *pstNode) {
    // The node is the item's first member.
    return reinterpret_cast<YrxTimerItem *>(pstNode);
}

bool IsLoop(const YrxTimerItem *pstItem) {
    return (pstItem->stNode.ucMode & QEL_TIMER_LOOP) != 0;
}

// Such an item must outlive its unacknowledged messages: deletion only marks it DELETED, and
// QEL_Timer_IsStoped retires it at the last acknowledgement.
bool HeldByMessages(const YrxTimerItem *pstItem) {
    return (pstItem->stNode.ucMode & QEL_TIMER_ONE_MSG) != 0 && pstItem->ulInFlight > 0;
}

uint8_t StateOf(const YrxTimerItem *pstItem) {
    return pstItem->stNode.ucState;
}

void SetState(YrxTimerItem *pstItem, uint8_t ucState) {
    pstItem->stNode.ucState = ucState;
}

// IDLE and back on the free list, unless it is idle already. An item of an expiry batch that the
// kernel is still delivering only becomes IDLE: its link still carries the rest of the batch, so
// Yrxs_TrigReltimer puts it on the free list once it has let go of it.
void Retire(YrxTimerItem *pstItem) {
    // Makes a second Retire on the same path harmless, so an item is never appended to the free
    // list twice.
    if (StateOf(pstItem) == QEL_RELTMR_IDLE) {
        return;
    }
    SetState(pstItem, QEL_RELTMR_IDLE);
    if (pstItem->stNode.ucInBatch == 0) {
        Yrxs_FreeTimerStruct(pstItem);
    }
}

// A fresh group: every item IDLE with its first-generation id and no dispatch id.
YrxTimerItem *GroupMake(uint32_t uiGroup) {
    const size_t uvBytes = sizeof(YrxTimerItem) * YRX_TIMER_GRP_ITEMS;
    void *pvMem = QEL_MemAlloc(kMemHandle, kSysPtNo, uvBytes);
    if (pvMem == nullptr) {
        return nullptr;
    }
    // Zeroing leaves every node unlinked and every counter and callback empty before the loop sets
    // the non-zero fields.
    std::memset(pvMem, 0, uvBytes);
    YrxTimerItem *pstItems = static_cast<YrxTimerItem *>(pvMem);
    for (uint32_t i = 0; i < YRX_TIMER_GRP_ITEMS; ++i) {
        YrxTimerItem &stItem = pstItems[i];
        stItem.stNode.uiKind = QEL_RELTMR_KIND_MSG;
        stItem.stNode.ucState = QEL_RELTMR_IDLE;
        stItem.stNode.ucDelFlag = YRX_TIMER_DELETABLE;
        // Generation 0; QEL_Timer_Create adds YRX_TIMER_GEN_STEP before handing an id out, so item
        // 1 of group 0 is first handed out as 0x00100001.
        stItem.ulTimerID = (uiGroup << kGroupShift) | i;
        stItem.iDispatchID = kNoDispatch;
    }
    return pstItems;
}

void FreeListAppend(YrxTimerItem *pstItem) {
    qelRelTmListAppend(&g_stTmr.stFree, &pstItem->stNode);
}

uint32_t ReportInvalidId(const char *pscFunc, uint32_t ulTimerID) {
    QEL_REPORT_AS(pscFunc, kFile, QEL_MID_YRX_TIMER, QEL_EINVAL,
                  "The param ulTimerID(%u) is invalid.", ulTimerID);
    return QEL_EINVAL;
}

// The start of the operations on a timer id: once the layer exists, the locks are held for the
// object's life and the id is resolved. Item() is null when either failed, which is reported in
// the caller's name as an invalid id.
template <typename Locks>
class ItemAccess {
public:
    // Without a started layer no lock is taken and the item stays null. Otherwise the locks are
    // taken before the lookup, so the id is resolved and used under the same hold.
    ItemAccess(uint32_t ulTimerID, const char *pscFunc) {
        if (g_stTmr.bInited) {
            m_oLocks.emplace();
            m_pstItem = Yrxs_GetTimerStruct(ulTimerID);
        }
        if (m_pstItem == nullptr) {
            (void)ReportInvalidId(pscFunc, ulTimerID);
        }
    }
    ItemAccess(const ItemAccess &) = delete;
    ItemAccess &operator=(const ItemAccess &) = delete;
    YrxTimerItem *Item() const { return m_pstItem; }

private:
    // Optional so that no lock is taken or released when the layer, and so its lock, does not
    // exist.
    std::optional<Locks> m_oLocks;
    YrxTimerItem *m_pstItem = nullptr;
};

// What both listings of a timer show.
template <typename Info>
void InfoFill(const YrxTimerItem *pstItem, Info *pstInfo) {
    pstInfo->ulTaskID = pstItem->ulTaskID;
    pstInfo->ulQueueID = pstItem->ulQueueID;
    pstInfo->ulMode = pstItem->stNode.ucMode;
    pstInfo->ulState = pstItem->stNode.ucState;
    pstInfo->ulLength = pstItem->stNode.uiLength;
    pstInfo->pfnTimerFunc = pstItem->pfnTimerFunc;
    pstInfo->ulUserArg = pstItem->ulUserArg;
}

// Message or dispatch timers go back into the wheel before their expiry is delivered.
bool DeliversByMessage(const YrxTimerItem *pstItem) {
    // These expiries are handed to another task, so the item is re-armed at once; a callback timer
    // is re-armed only after its callback returns.
    return pstItem->ulQueueID != 0 || pstItem->iDispatchID != kNoDispatch;
}

}  // namespace

YRX_TimerMsgHook YRX_TimerMsgHookReg(YRX_TimerMsgHook pfnHook) {
    return qelHookSetEcho(g_pfnMsgHook, pfnHook);
}

uint32_t YRX_TimerPreCallHookReg(YRX_TimerCallHook pfnHook) {
    return qelHookSet(g_pfnPreCallHook, pfnHook);
}

uint32_t YRX_TimerPostCallHookReg(YRX_TimerCallHook pfnHook) {
    return qelHookSet(g_pfnPostCallHook, pfnHook);
}

uint32_t YRX_TimerInit(void) {
    // A second call changes nothing and reports success.
    if (g_stTmr.bInited) {
        return 0;
    }
    uint32_t uiRet = OSAL_LockCreate(&g_stTmr.uvLock);
    if (uiRet != 0) {
        TMR_REPORT(uiRet, "OSAL_LockCreate failed.");
        return uiRet;
    }
    // The statistics restart only on a real start-up.
    g_stTmr.stStat = YrxTimerStat{};
    const size_t uvTableBytes = sizeof(YrxTimerItem *) * YRX_TIMER_GRP_NUM;
    g_stTmr.ppstGroups =
        static_cast<YrxTimerItem **>(QEL_MemAlloc(kMemHandle, kSysPtNo, uvTableBytes));
    if (g_stTmr.ppstGroups == nullptr) {
        TMR_REPORT(QEL_ENOMEM, "Alloc memory of size(%zu) for YrxsTimerGrp fail.", uvTableBytes);
        (void)OSAL_LockDelete(&g_stTmr.uvLock);
        return QEL_ENOMEM;
    }
    std::memset(static_cast<void *>(g_stTmr.ppstGroups), 0, uvTableBytes);
    YrxTimerItem *pstItems = GroupMake(0);
    if (pstItems == nullptr) {
        TMR_REPORT(QEL_ENOMEM, "Alloc memory of size(%zu) for YrxsTimerItems fail.",
                   sizeof(YrxTimerItem) * YRX_TIMER_GRP_ITEMS);
        (void)QEL_MemFree(kMemHandle, g_stTmr.ppstGroups);
        g_stTmr.ppstGroups = nullptr;
        (void)OSAL_LockDelete(&g_stTmr.uvLock);
        return QEL_ENOMEM;
    }
    g_stTmr.ppstGroups[0] = pstItems;
    // Item 0 stays out of use, so that the id 0 never names a timer.
    for (uint32_t i = 1; i < YRX_TIMER_GRP_ITEMS; ++i) {
        FreeListAppend(&pstItems[i]);
    }
    // 1023, since item 0 of group 0 is neither on the free list nor counted.
    g_stTmr.stStat.ulItemsMade = YRX_TIMER_GRP_ITEMS - 1;
    // From here the kernel routes expired items of this layer to Yrxs_TrigReltimer.
    qelRelTmMsgHandlerSet(Yrxs_TrigReltimer);
    g_stTmr.bInited = true;
    return 0;
}

// The caller holds the layer's lock, as QEL_Timer_Create does; the free list and the group table
// are not guarded here.
YrxTimerItem *Yrxs_AllocTimerStruct(void) {
    const RelTimerNode *pstHead = g_stTmr.stFree.pstHead;
    if (pstHead == nullptr) {
        return nullptr;
    }
    // Trace: start-up leaves 1023 free items; after 1022 creations one is left, so the 1023rd
    // creation makes group 1 first and then pops the reserve item, leaving group 1's 1024 items
    // free. When no group slot is left or the allocation fails, it answers null although one item
    // is still free.
    if (pstHead->pstNext == nullptr) {
        // The last free item stays in reserve until a new group stands behind it.
        uint32_t uiGroup = 0;
        // Groups are filled in index order and this file never frees one, so the first empty slot
        // is the next group to make.
        while (uiGroup < YRX_TIMER_GRP_NUM && g_stTmr.ppstGroups[uiGroup] != nullptr) {
            ++uiGroup;
        }
        if (uiGroup == YRX_TIMER_GRP_NUM) {
            return nullptr;
        }
        YrxTimerItem *pstItems = GroupMake(uiGroup);
        if (pstItems == nullptr) {
            return nullptr;
        }
        g_stTmr.ppstGroups[uiGroup] = pstItems;
        // Every item of a new group goes on the list, index 0 included; only group 0 keeps its
        // item 0 out.
        for (uint32_t i = 0; i < YRX_TIMER_GRP_ITEMS; ++i) {
            FreeListAppend(&pstItems[i]);
        }
        g_stTmr.stStat.ulItemsMade += YRX_TIMER_GRP_ITEMS;
    }
    return ItemOf(qelRelTmListPop(&g_stTmr.stFree));
}

void Yrxs_FreeTimerStruct(YrxTimerItem *pstItem) {
    YrxTimerStat &stStat = g_stTmr.stStat;
    // The counters stop at zero rather than wrap below it.
    if (stStat.ulInUse > 0) {
        --stStat.ulInUse;
    }
    // The mode bits stay as Create set them, so the same counter Create raised is lowered.
    uint32_t &ulKind = IsLoop(pstItem) ? stStat.ulLoop : stStat.ulOneShot;
    if (ulKind > 0) {
        --ulKind;
    }
    // An item still standing in the wheel is taken out before it can be reused.
    if (pstItem->stNode.pstNext != nullptr && pstItem->stNode.pstPrev != nullptr) {
        qelRelTmWheelRemove(&pstItem->stNode);
    }
    // Resetting it means the next QEL_Timer_Create of this item delivers by queue or callback
    // unless QEL_Timer_Create_Ex sets a dispatch id again.
    pstItem->iDispatchID = kNoDispatch;
    FreeListAppend(pstItem);
}

YrxTimerItem *Yrxs_GetTimerStruct(uint32_t ulTimerID) {
    if (g_stTmr.ppstGroups == nullptr) {
        return nullptr;
    }
    // Masking keeps the group index below YRX_TIMER_GRP_NUM for any id, so the table lookup stays
    // in range.
    YrxTimerItem *pstGroup = g_stTmr.ppstGroups[(ulTimerID >> kGroupShift) & kGroupMask];
    if (pstGroup == nullptr) {
        return nullptr;
    }
    YrxTimerItem *pstItem = &pstGroup[ulTimerID & kIndexMask];
    // An item that was retired but not yet reused still matches the id it last had, so callers
    // check its state as well.
    return pstItem->ulTimerID == ulTimerID ? pstItem : nullptr;
}

uint32_t Yrxs_CheckTimerId(uint32_t ulTimerID) {
    const YrxTimerItem *pstItem = Yrxs_GetTimerStruct(ulTimerID);
    return (pstItem != nullptr && StateOf(pstItem) != QEL_RELTMR_IDLE) ? 0u : QEL_ERROR;
}

// Answers in ticks. OUT means expired and waiting for its handler, so nothing is left; a paused
// timer keeps its remaining length in milliseconds and converts it.
uint32_t Yrxs_GetRemainTime(YrxTimerItem *pTmInfo, uint32_t *puiTicks) {
    if (pTmInfo == nullptr || puiTicks == nullptr) {
        TMR_REPORT(QEL_EINVAL, "Inval Param puiTicks(0x%p), pTmInfo(0x%p).",
                   static_cast<void *>(puiTicks), static_cast<void *>(pTmInfo));
        return QEL_EINVAL;
    }
    switch (StateOf(pTmInfo)) {
        case QEL_RELTMR_OUT:
            *puiTicks = 0;
            return 0;
        case QEL_RELTMR_PAUSED:
            *puiTicks = QEL_Ms2Tick(pTmInfo->stNode.uiLength);
            return 0;
        // These states have no remaining time to ask for.
        case QEL_RELTMR_IDLE:
        case QEL_RELTMR_DELETED:
            TMR_REPORT(QEL_EINVAL, "Timer's status is not support!");
            return QEL_EINVAL;
        default:
            // TICKING and PAUSEING ask the wheel; the wheel's failure becomes the thread's last
            // error before the report.
            if (qelRelTmRemainTicksGet(&pTmInfo->stNode, puiTicks) != 0) {
                QEL_ErrnoSet(kErrNotExist);
                QEL_LogRecord(QEL_LEVEL_ERROR, kErrNotExist, QEL_MID_YRX_TIMER, kFile, __LINE__,
                              "[KELTA-%s]:Timer is not exist.", __func__);
                return QEL_ERROR;
            }
            return 0;
    }
}

// Takes only the kernel's lock; callers hold the layer's lock, since Retire can touch the free
// list and the statistics. Answers 1 for a state it does not know, which QEL_Timer_Delete turns
// into an invalid-mode report.
uint32_t Yrxs_DeleteTimer(uint32_t ulTimerID) {
    YrxTimerItem *pstItem = Yrxs_GetTimerStruct(ulTimerID);
    if (pstItem == nullptr) {
        return QEL_EINVAL;
    }
    qelRelTmLock();
    uint32_t uiRet = 0;
    // Protection is checked before the state, so a protected timer answers EPROTECTED in any
    // state.
    if (pstItem->stNode.ucDelFlag == YRX_TIMER_PROTECTED) {
        uiRet = YRX_TIMER_EPROTECTED;
    } else {
        switch (StateOf(pstItem)) {
            case QEL_RELTMR_DELETED:
            case QEL_RELTMR_IDLE:
                uiRet = YRX_TIMER_EDELETED;
                break;
            case QEL_RELTMR_OUT:
            case QEL_RELTMR_PAUSEING:
                // The expiry handler is working on it and frees it.
                SetState(pstItem, QEL_RELTMR_DELETED);
                break;
            case QEL_RELTMR_TICKING:
                qelRelTmWheelRemove(&pstItem->stNode);
                [[fallthrough]];
            case QEL_RELTMR_PAUSED:
                // With acknowledgements still due, the item stays DELETED; each later
                // QEL_Timer_IsStoped answers 1 and the last one retires it.
                if (HeldByMessages(pstItem)) {
                    SetState(pstItem, QEL_RELTMR_DELETED);
                } else {
                    Retire(pstItem);
                }
                break;
            default:
                uiRet = 1;
                break;
        }
    }
    qelRelTmUnlock();
    return uiRet;
}

uint32_t QEL_Timer_Create(uint32_t ulTaskID, uint32_t ulQueueID, uint32_t ulLength,
                          QEL_TimerFunc pfnTimerFunc, uint32_t ulUserArg, uint32_t *pulTimerID,
                          uint32_t ulFlag) {
    // Each check fails before any lock is taken, so a refused call changes nothing.
    if (pfnTimerFunc == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param pfnTimerFunc is null.");
        return QEL_EINVAL;
    }
    // 0 stands for the calling task and is replaced before the queue checks, which then see the
    // real id.
    if (ulTaskID == 0) {
        ulTaskID = QEL_TaskCurrentIdGet();
        if (ulTaskID == kTaskNone) {
            TMR_REPORT(QEL_EINVAL, "Failed to get current task id.");
            return QEL_EINVAL;
        }
    }
    // Only a queue timer needs an existing task and a valid queue; a callback timer keeps whatever
    // task id it was given.
    if (ulQueueID != 0) {
        if (ulTaskID == kTaskNone || TSK_TaskCbGet(ulTaskID) == nullptr) {
            QEL_ErrnoSet(QEL_EINVAL);
            QEL_LogRecord(QEL_LEVEL_ERROR, QEL_EINVAL, QEL_MID_YRX_TIMER, kFile, __LINE__,
                          "QEL_Timer_Create:Invalid Task ID %u.\n", ulTaskID);
            return QEL_EINVAL;
        }
        if (QEL_QueIdCheck(ulQueueID) != 1) {
            TMR_REPORT(QEL_EINVAL, "Invalid queue ID(%u).", ulQueueID);
            return QEL_EINVAL;
        }
    }
    if ((ulFlag & ~kFlagMask) != 0) {
        TMR_REPORT(QEL_EINVAL, "Inval Param ulFlag(%u).", ulFlag);
        return QEL_EINVAL;
    }
    if (!g_stTmr.bInited) {
        TMR_REPORT(QEL_EINVAL, "The timer is not initialised.");
        return QEL_EINVAL;
    }
    LayerLock oLayer;
    YrxTimerItem *pstItem = Yrxs_AllocTimerStruct();
    if (pstItem == nullptr) {
        TMR_REPORT(QEL_ENOMEM, "No free memory, Yrxs_AllocTimerStruct fail.");
        return QEL_ENOMEM;
    }
    RelTimerNode &stNode = pstItem->stNode;
    // The flags passed the mask check, so they fit in the byte.
    stNode.ucMode = static_cast<uint8_t>(ulFlag);
    stNode.ucDelFlag = YRX_TIMER_DELETABLE;
    qelRelTmLengthSet(&stNode, ulLength);
    stNode.uiHandle = 0;
    stNode.phOwner = nullptr;
    stNode.uiKind = QEL_RELTMR_KIND_MSG;
    stNode.uiCatchUp = 0;
    pstItem->pfnTimerFunc = pfnTimerFunc;
    pstItem->ulUserArg = ulUserArg;
    pstItem->ulInFlight = 0;
    pstItem->ulQueueID = ulQueueID;
    pstItem->ulTaskID = ulTaskID;
    // Raises the generation; unsigned overflow wraps only bits 20-31, so group and index are
    // untouched. Example: 0xFFF00401 + 0x100000 becomes 0x00000401.
    pstItem->ulTimerID += YRX_TIMER_GEN_STEP;
    qelRelTmLock();
    // Inserted under the kernel's lock, because the TICK task may be walking the wheel.
    qelRelTmWheelInsert(&stNode);
    qelRelTmUnlock();
    YrxTimerStat &stStat = g_stTmr.stStat;
    ++stStat.ulInUse;
    ++stStat.ulCreated;
    ++(IsLoop(pstItem) ? stStat.ulLoop : stStat.ulOneShot);
    // Written only after the item is in the wheel and counted; a null pointer just drops the id.
    if (pulTimerID != nullptr) {
        *pulTimerID = pstItem->ulTimerID;
    }
    return 0;
}

uint32_t QEL_Timer_Create_Ex(int32_t iDispatchID, uint32_t ulLength, QEL_TimerFunc pfnTimerFunc,
                             uint32_t ulUserArg, uint32_t *pulTimerID, uint32_t ulFlag) {
    if (pulTimerID == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param pfnTimerFunc is null.");
        return QEL_EINVAL;
    }
    if (!g_stTmr.bInited) {
        TMR_REPORT(QEL_EINVAL, "The timer is not initialised.");
        return QEL_EINVAL;
    }
    // Held across both steps, so that the timer cannot expire as a callback timer before its
    // dispatch id is in place.
    LayerLock oLayer;
    // The same thread takes the layer's lock again inside QEL_Timer_Create. Queue 0 and kTaskNone
    // make a callback-shaped timer whose task is not looked up.
    uint32_t uiRet =
        QEL_Timer_Create(kTaskNone, 0, ulLength, pfnTimerFunc, ulUserArg, pulTimerID, ulFlag);
    if (uiRet != 0) {
        return uiRet;
    }
    YrxTimerItem *pstItem = Yrxs_GetTimerStruct(*pulTimerID);
    if (pstItem == nullptr) {
        TMR_REPORT(QEL_EINVAL, "Get the Timer Struct Fail! TaskID[%d],TimerID[%d].", -1,
                   static_cast<int32_t>(*pulTimerID));
        return QEL_EINVAL;
    }
    // Once this is set, Yrxs_TrigReltimer hands the expiries to the message hook instead of
    // calling the function.
    pstItem->iDispatchID = iDispatchID;
    return 0;
}

uint32_t QEL_Timer_Delete(uint32_t ulTimerID) {
    if (!g_stTmr.bInited) {
        return ReportInvalidId(__func__, ulTimerID);
    }
    LayerLock oLayer;
    // Yrxs_DeleteTimer reports nothing itself; each of its answers is reported here.
    const uint32_t uiRet = Yrxs_DeleteTimer(ulTimerID);
    switch (uiRet) {
        case 0:
            return 0;
        case 1:
            TMR_REPORT(QEL_EINVAL, "Timer's mode is invalid.");
            return QEL_EINVAL;
        case QEL_EINVAL:
            return ReportInvalidId(__func__, ulTimerID);
        case YRX_TIMER_EDELETED:
            TMR_REPORT(uiRet, "Timer has been deleted.");
            return uiRet;
        default:
            TMR_REPORT(uiRet, "The Timer ulTimerID(%u) can't be deleted.", ulTimerID);
            return uiRet;
    }
}

uint32_t QEL_Timer_Destroy(uint32_t ulTimerID) {
    return QEL_Timer_Delete(ulTimerID);
}

uint32_t QEL_Timer_DeleteByTask(uint32_t ulTaskID) {
    if (!g_stTmr.bInited) {
        return QEL_EINVAL;
    }
    LayerLock oLayer;
    // Stops at the first empty group, which by the fill order ends the table.
    for (uint32_t uiGroup = 0;
         uiGroup < YRX_TIMER_GRP_NUM && g_stTmr.ppstGroups[uiGroup] != nullptr; ++uiGroup) {
        YrxTimerItem *pstItems = g_stTmr.ppstGroups[uiGroup];
        // Skips item 0 of group 0, which never holds a timer.
        for (uint32_t i = uiGroup == 0 ? 1 : 0; i < YRX_TIMER_GRP_ITEMS; ++i) {
            YrxTimerItem &stItem = pstItems[i];
            const uint8_t ucState = StateOf(&stItem);
            // IDLE and DELETED items are skipped. A protected timer refuses in Yrxs_DeleteTimer
            // and that answer is ignored, so this returns 0 whether or not anything was deleted.
            if (stItem.ulTaskID == ulTaskID &&
                (ucState == QEL_RELTMR_TICKING || ucState == QEL_RELTMR_OUT ||
                 ucState == QEL_RELTMR_PAUSED || ucState == QEL_RELTMR_PAUSEING)) {
                (void)Yrxs_DeleteTimer(stItem.ulTimerID);
            }
        }
    }
    return 0;
}

uint32_t QEL_Timer_DeleteFlagSet(uint32_t ulTimerID, uint32_t uiFlag) {
    if (uiFlag != YRX_TIMER_DELETABLE && uiFlag != YRX_TIMER_PROTECTED) {
        TMR_REPORT(QEL_EINVAL, "The param uiFlag(%d) is invalid.", static_cast<int32_t>(uiFlag));
        return QEL_EINVAL;
    }
    if (!g_stTmr.bInited) {
        return QEL_EINVAL;
    }
    BothLocks oLocks;
    YrxTimerItem *pstItem = Yrxs_GetTimerStruct(ulTimerID);
    if (pstItem == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param ulTimerID(%d) is invalid.",
                   static_cast<int32_t>(ulTimerID));
        return QEL_EINVAL;
    }
    // Protection applies to loop timers only.
    if (!IsLoop(pstItem)) {
        TMR_REPORT(QEL_EINVAL, "The ucMode(%d) is not QEL_RELTIMER_LOOP.", pstItem->stNode.ucMode);
        return QEL_EINVAL;
    }
    if (StateOf(pstItem) == QEL_RELTMR_IDLE || StateOf(pstItem) == QEL_RELTMR_DELETED) {
        TMR_REPORT(QEL_EINVAL, "Timer(%u) has been deleted.", ulTimerID);
        return QEL_EINVAL;
    }
    pstItem->stNode.ucDelFlag = static_cast<uint8_t>(uiFlag);
    return 0;
}

uint32_t QEL_Timer_Pause(uint32_t ulTimerID) {
    ItemAccess<BothLocks> stAccess(ulTimerID, __func__);
    YrxTimerItem *pstItem = stAccess.Item();
    if (pstItem == nullptr) {
        return QEL_EINVAL;
    }
    RelTimerNode &stNode = pstItem->stNode;
    // A ticking one-shot keeps its remaining time as its new length, so Resume runs only the rest:
    // 5000 ms paused with 2000 ms left resumes for 2000 ms. A loop timer keeps its period and
    // restarts it in full.
    if (stNode.ucState == QEL_RELTMR_TICKING) {
        if (!IsLoop(pstItem)) {
            uint32_t uiTicks = 0;
            if (Yrxs_GetRemainTime(pstItem, &uiTicks) != 0) {
                TMR_REPORT(QEL_EINVAL, "Yrxs_GetRemainTime failed!");
                return QEL_EINVAL;
            }
            uint32_t uiMsHigh = 0;
            uint32_t uiMsLow = 0;
            // A non-zero high word means the milliseconds do not fit in 32 bits, and the pause is
            // refused.
            if (QEL_Tick2Ms(0, uiTicks, &uiMsHigh, &uiMsLow) != 0 || uiMsHigh != 0) {
                TMR_REPORT(QEL_EINVAL, "QEL_Tick2Ms failed!");
                return QEL_EINVAL;
            }
            qelRelTmLengthSet(&stNode, uiMsLow);
        }
        qelRelTmWheelRemove(&stNode);
        stNode.ucState = QEL_RELTMR_PAUSED;
        return 0;
    }
    // A loop timer whose expiry is being handled becomes PAUSEING; the handler turns it into
    // PAUSED instead of re-arming it. An expired one-shot cannot be paused.
    if (stNode.ucState == QEL_RELTMR_OUT && IsLoop(pstItem)) {
        stNode.ucState = QEL_RELTMR_PAUSEING;
        return 0;
    }
    TMR_REPORT(QEL_EINVAL, "Timer status is invalid.");
    return QEL_EINVAL;
}

uint32_t QEL_Timer_Resume(uint32_t ulTimerID) {
    ItemAccess<BothLocks> stAccess(ulTimerID, __func__);
    YrxTimerItem *pstItem = stAccess.Item();
    if (pstItem == nullptr) {
        return QEL_EINVAL;
    }
    if (StateOf(pstItem) == QEL_RELTMR_PAUSEING) {
        // Cancels a pause that the handler has not yet carried out, so the handler re-arms the
        // timer as usual.
        SetState(pstItem, QEL_RELTMR_OUT);
        return 0;
    }
    if (StateOf(pstItem) == QEL_RELTMR_PAUSED) {
        // Re-inserted with the stored length: the remainder of a one-shot, the full period of a
        // loop timer.
        qelRelTmWheelInsert(&pstItem->stNode);
        return 0;
    }
    TMR_REPORT(QEL_EINVAL, "Timer's status is invalid.");
    return QEL_EINVAL;
}

uint32_t QEL_Timer_Resize(uint32_t ulTimerID, uint32_t ulLength) {
    ItemAccess<BothLocks> stAccess(ulTimerID, __func__);
    YrxTimerItem *pstItem = stAccess.Item();
    if (pstItem == nullptr) {
        return QEL_EINVAL;
    }
    if (StateOf(pstItem) == QEL_RELTMR_IDLE || StateOf(pstItem) == QEL_RELTMR_DELETED) {
        TMR_REPORT(QEL_EINVAL, "Timer(%u) has been deleted.", ulTimerID);
        return QEL_EINVAL;
    }
    RelTimerNode &stNode = pstItem->stNode;
    // The new length applies to every live state; for a paused one-shot it replaces the stored
    // remainder.
    qelRelTmLengthSet(&stNode, ulLength);
    if (stNode.ucState == QEL_RELTMR_TICKING) {
        // Re-insertion makes the new length count from now.
        qelRelTmWheelRemove(&stNode);
        qelRelTmWheelInsert(&stNode);
    }
    return 0;
}

uint32_t QEL_Timer_GetRemaintime(uint32_t ulTimerID, uint32_t *pulRemainTime) {
    if (pulRemainTime == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param pulRemainTime is null.");
        return QEL_EINVAL;
    }
    if (!g_stTmr.bInited) {
        TMR_REPORT(QEL_EINVAL, "TimerID(%u) is invalid.", ulTimerID);
        return QEL_EINVAL;
    }
    BothLocks oLocks;
    YrxTimerItem *pstItem = Yrxs_GetTimerStruct(ulTimerID);
    if (pstItem == nullptr) {
        TMR_REPORT(QEL_EINVAL, "TimerID(%u) is invalid.", ulTimerID);
        return QEL_EINVAL;
    }
    // Paused, expired and pausing timers all answer 0.
    if (StateOf(pstItem) != QEL_RELTMR_TICKING) {
        *pulRemainTime = 0;
        return 0;
    }
    uint32_t uiTicks = 0;
    const uint32_t uiRet = Yrxs_GetRemainTime(pstItem, &uiTicks);
    if (uiRet != 0) {
        TMR_REPORT(uiRet, "Failed to get remain time.");
        return uiRet;
    }
    uint32_t uiMsHigh = 0;
    uint32_t uiMsLow = 0;
    if (QEL_Tick2Ms(0, uiTicks, &uiMsHigh, &uiMsLow) != 0 || uiMsHigh != 0) {
        TMR_REPORT(QEL_EINVAL, "Call QEL_Tick2Ms to convert remain time failed.");
        return QEL_EINVAL;
    }
    *pulRemainTime = uiMsLow;
    return 0;
}

uint32_t QEL_Timer_GetInfo(uint32_t ulTimerID, YrxTimerInfo *pTimerInfo) {
    if (pTimerInfo == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param pTimerInfo is null.");
        return QEL_EINVAL;
    }
    ItemAccess<BothLocks> stAccess(ulTimerID, __func__);
    if (stAccess.Item() == nullptr) {
        return QEL_EINVAL;
    }
    InfoFill(stAccess.Item(), pTimerInfo);
    return 0;
}

uint32_t QEL_Timer_GetStructFromID(uint32_t ulTimerID, YrxTimerStructInfo *pYrxTimerInfo) {
    if (pYrxTimerInfo == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param pYrxTimerInfo is null.");
        return QEL_EINVAL;
    }
    // Only the layer's lock, unlike QEL_Timer_GetInfo; the node fields are read without the
    // kernel's lock.
    ItemAccess<LayerLock> stAccess(ulTimerID, __func__);
    if (stAccess.Item() == nullptr) {
        return QEL_EINVAL;
    }
    InfoFill(stAccess.Item(), pYrxTimerInfo);
    pYrxTimerInfo->ulInFlight = stAccess.Item()->ulInFlight;
    return 0;
}

uint32_t QEL_Timer_GetRelID(uint32_t uiTmrIndex, uint32_t *puiRelTmrID) {
    if (puiRelTmrID == nullptr) {
        TMR_REPORT(QEL_EINVAL, "puiRelTmrID is null.");
        return QEL_EINVAL;
    }
    // Keeps the group part of the index below 1024. Example: index 0x805 reads group 2, item 5.
    if (uiTmrIndex >= YRX_TIMER_INDEX_LIMIT) {
        TMR_REPORT(QEL_EINVAL, "uiTmrIndex[%u] invalid.", uiTmrIndex);
        return QEL_EINVAL;
    }
    if (!g_stTmr.bInited) {
        return QEL_EINVAL;
    }
    LayerLock oLayer;
    const YrxTimerItem *pstGroup = g_stTmr.ppstGroups[uiTmrIndex >> kGroupShift];
    if (pstGroup == nullptr) {
        return QEL_EINVAL;
    }
    *puiRelTmrID = pstGroup[uiTmrIndex & kIndexMask].ulTimerID;
    return 0;
}

uint32_t QEL_Timer_GetTimerStatInfo(YrxTimerStat *pTimerStatInfo) {
    if (pTimerStatInfo == nullptr) {
        TMR_REPORT(YRX_TIMER_ESTATNULL, "Inval Param pTimerStatInfo is null");
        return YRX_TIMER_ESTATNULL;
    }
    // Before start-up the statistics read as all zero rather than as an error.
    if (!g_stTmr.bInited) {
        *pTimerStatInfo = YrxTimerStat{};
        return 0;
    }
    LayerLock oLayer;
    *pTimerStatInfo = g_stTmr.stStat;
    return 0;
}

uint32_t QEL_Timer_IsStoped(uint32_t ulTimerID) {
    ItemAccess<BothLocks> stAccess(ulTimerID, __func__);
    YrxTimerItem *pstItem = stAccess.Item();
    if (pstItem == nullptr) {
        return 0;
    }
    // Timers without QEL_TIMER_ONE_MSG answer 0 and keep their count.
    if ((pstItem->stNode.ucMode & QEL_TIMER_ONE_MSG) == 0) {
        return 0;
    }
    switch (StateOf(pstItem)) {
        case QEL_RELTMR_DELETED:
            // Trace: a one-shot deleted while its message was queued has one outstanding; this
            // call takes it to 0, retires the item and answers 1.
            if (pstItem->ulInFlight == 0) {
                TMR_REPORT(QEL_EINVAL, "Timer has been stopped.");
            } else if (--pstItem->ulInFlight == 0) {
                Retire(pstItem);
            }
            return 1;
        case QEL_RELTMR_IDLE:
            return 1;
        case QEL_RELTMR_OUT:
            // A one-shot whose one message is acknowledged is retired here and answers 0, so the
            // receiver acts on that message.
            if (!IsLoop(pstItem)) {
                Retire(pstItem);
                return 0;
            }
            [[fallthrough]];
        case QEL_RELTMR_TICKING:
            if (pstItem->ulInFlight > 0) {
                --pstItem->ulInFlight;
            }
            return 0;
        case QEL_RELTMR_PAUSEING:
        // A paused timer's outstanding message is counted off, but the receiver is told to ignore
        // it.
        case QEL_RELTMR_PAUSED:
            if (pstItem->ulInFlight > 0) {
                --pstItem->ulInFlight;
            }
            return 1;
        default:
            TMR_REPORT(QEL_EINVAL, "Invalid timer's status.");
            return 1;
    }
}

void Yrxs_TrigReltimer(RelTimerNode *pTimer) {
    if (pTimer == nullptr) {
        TMR_REPORT(QEL_EINVAL, "The param pTimer is null.");
        return;
    }
    YrxTimerItem *pstItem = ItemOf(pTimer);
    // The id, the function and the argument are copied below because the callback path lets go of
    // the locks, and a deletion meanwhile may retire the item.
    BothLocks oLocks;
    // An item of a batch still carries the rest of it; Retire leaves it off the free list until
    // the end of this function.
    const bool bHeld = pTimer->ucInBatch != 0;
    const uint32_t ulTimerID = pstItem->ulTimerID;
    const QEL_TimerFunc pfnTimerFunc = pstItem->pfnTimerFunc;
    const uint32_t ulUserArg = pstItem->ulUserArg;
    const bool bLoop = IsLoop(pstItem);
    const bool bOneMsg = (pTimer->ucMode & QEL_TIMER_ONE_MSG) != 0;
    bool bDeliver = true;
    if (bLoop) {
        if (pTimer->ucState == QEL_RELTMR_OUT) {
            if (DeliversByMessage(pstItem)) {
                qelRelTmWheelInsert(pTimer);  // the next period starts before the delivery
            }
        } else if (pTimer->ucState == QEL_RELTMR_PAUSEING) {
            if (DeliversByMessage(pstItem)) {
                pTimer->ucState = QEL_RELTMR_PAUSED;
            }
        } else {
            if (!HeldByMessages(pstItem)) {
                Retire(pstItem);
            }
            bDeliver = false;
        }
    } else if (pTimer->ucState != QEL_RELTMR_OUT) {
        Retire(pstItem);
        bDeliver = false;
    }
    if (bDeliver) {
        if (pstItem->iDispatchID != kNoDispatch) {
            ++pstItem->ulInFlight;
            qelHookRun(g_pfnMsgHook, ulTimerID, pstItem->iDispatchID, ulUserArg, pfnTimerFunc);
            // Without QEL_TIMER_ONE_MSG a one-shot ends at delivery; with it, QEL_Timer_IsStoped
            // ends it.
            if (!bLoop && !bOneMsg) {
                Retire(pstItem);
            }
        } else if (pstItem->ulQueueID != 0) {
            ++pstItem->ulInFlight;
            const YrxTimerMsg stMsg{ulTimerID, ulUserArg, pfnTimerFunc};
            // Written without waiting; the event is sent only when the message is in the queue.
            if (QEL_V1QueueWrite(pstItem->ulQueueID, &stMsg, 0, 0) == 0) {
                (void)QEL_EventSendEx(pstItem->ulTaskID, QEL_EVENT_TIMER);
                if (!bLoop && !bOneMsg) {
                    Retire(pstItem);
                }
            } else {
                // The failed write counts nothing. A loop timer was already re-inserted and simply
                // misses this expiry; a one-shot keeps retrying with the retry length in place of
                // its own.
                --pstItem->ulInFlight;
                if (!bLoop) {
                    // Tried again a second later, until the message fits.
                    qelRelTmLengthSet(pTimer, YRX_TIMER_RETRY_MS);
                    qelRelTmWheelInsert(pTimer);
                }
            }
        } else {
            const uint32_t ulTaskID = pstItem->ulTaskID;
            // The locks are released so the callback and the hooks can call the timer functions,
            // which take the same locks.
            oLocks.Release();
            qelHookRun(g_pfnPreCallHook, ulTimerID, ulTaskID, pfnTimerFunc);
            pfnTimerFunc(ulUserArg);
            qelHookRun(g_pfnPostCallHook, ulTimerID, ulTaskID, pfnTimerFunc);
            oLocks.Take();
            // An acknowledgement or a deletion while the callback ran left the item to us.
            if (!bLoop) {
                // Retire returns at once if a deletion during the callback already retired the
                // item.
                Retire(pstItem);
            } else if (pTimer->ucState == QEL_RELTMR_OUT) {
                // Re-arming after the callback makes the period count from its end, so a slow
                // callback stretches the interval.
                qelRelTmWheelInsert(pTimer);  // the next period starts after the callback
            } else if (pTimer->ucState == QEL_RELTMR_PAUSEING) {
                pTimer->ucState = QEL_RELTMR_PAUSED;
            } else if (!HeldByMessages(pstItem)) {
                Retire(pstItem);
            }
        }
    }
    // Letting go: an item retired while the kernel held it goes to the free list now.
    if (bHeld) {
        // Cleared first, so Yrxs_FreeTimerStruct and any later Retire treat the item as ordinary.
        pTimer->ucInBatch = 0;
        if (StateOf(pstItem) == QEL_RELTMR_IDLE) {
            Yrxs_FreeTimerStruct(pstItem);
        }
    }
}
