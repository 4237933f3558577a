/*
 * Runs relative timers on a hashed wheel of 2^hasBit slots, driven by VCLK's tick hooks.
 * qelRelTmKnlInit builds the lock, the wheel, the node pool and the hooks. QEL_ReltmrStart takes a
 * pool node, links it into the statistics rings and puts it into the wheel. qelRelTmTickProc then
 * moves the cursor, gathers due nodes into a batch and passes it to qelRelTmTimeoutProc, which
 * fires callbacks and either puts looping timers back or returns nodes to the pool. All state sits
 * in g_stKnl under one lock; only the atomic tick pass and VCLK's guard count are changed from
 * VCLK without it. Stop, pause, resume, restart and resize move a node between TICKING, OUT,
 * PAUSEING, PAUSED and DELETED under that lock.
 */
#include "platform/sched/qel_reltmrknl.h"

#include <cstring>

#include "platform/core/osal_lock.h"
#include "platform/core/osal_time.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/sched/qel_sched_util.h"
#include "platform/sched/qel_systime.h"
#include "platform/sched/qel_tick.h"

// Reports under this file's name and the relative-timer module id; QEL_REPORT_AS below does the
// same in the name of the calling function.
#define RTM_REPORT(uiCode, pscFmt, ...) \
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_RELTMRKNL, uiCode, pscFmt, ##__VA_ARGS__)

namespace {

constexpr const char *kFile = "qel_reltmrknl";
constexpr uint32_t kMemHandle = 0;
constexpr uint8_t kSysPtNo = 0;
// Timers in either of these modes keep a grid of due ticks, moved on by whole periods, instead of
// being set one period after each expiry.
constexpr uint32_t kCatchUpModes = QEL_RELTIMER_CYCLE_RECORD | QEL_RELTIMER_CYCLE_COMPENSATE;
// A start with any mode bit outside this mask is refused.
constexpr uint32_t kModeMask = QEL_RELTIMER_LOOP | QEL_RELTIMER_CBK | QEL_RELTIMER_ONE_TIMEOUT_MSG |
                               QEL_RELTIMER_CYCLE_RECORD | QEL_RELTIMER_CYCLE_COMPENSATE;
// Turns lengths in milliseconds into periods in ticks and back (qelRelTmLengthSet,
// QEL_ReltmrPause).
constexpr uint32_t kMsPerTick = QEL_TICK_MS_PER_TICK;
constexpr const char *kHandleModName = "Reltmr Handle Stat";

// One block of pool nodes, kept for the life of the process.
struct PoolChunk {
    PoolChunk *pstNext;
    RelTimerNode *pstFirst;
    RelTimerNode *pstLast;
};

// The timers of one module handle: a ring behind a sentinel, and counts by kind of delivery.
struct HandleStat {
    // Sentinel of the handle's ring, linked through pstHdlNext and pstHdlPrev; the two counts are
    // never lowered below 0.
    RelTimerNode stRing;
    uint32_t uiMsgNum;
    uint32_t uiCbkNum;
};

struct KernelState {
    bool bInited = false;
    // Stays 0 until OSAL_LockCreate succeeds; the public calls take 0 here to mean the kernel
    // never started and refuse or return early.
    OSAL_LOCK uvLock = 0;
    RelTimerWheel stWheel;
    // Set to qelRelTmTimeoutProc by init; qelRelTmTickProc calls it with every non-empty batch.
    QEL_ReltmrExpiryHandler pfnExpiry = nullptr;
    // When set, message-kind nodes of a batch go to it with the kernel lock released, instead of
    // the expiry code below.
    QEL_ReltmrCallback pfnMsgHandler = nullptr;
    // The pool: free nodes chained through pstNext, taken at the head, returned at the tail.
    RelTimerList stPool{nullptr, nullptr};
    // Count of nodes in stPool; PoolPut raises it and PoolTake lowers it.
    uint32_t uiPoolFree = 0;
    // Chunks are appended at the end and never freed.
    PoolChunk *pstChunks = nullptr;
    // Kind-1 message nodes would go to OUTSEND instead of being released with this switch on;
    // nothing turns it on.
    bool bOutSend = false;
    // Statistics.
    RelTimerNode stAllRing{};  // sentinel of the list of all timers
    ReltmrStat stStat{};
    SysTime stPeakTime{};
    SysTime stStartTime{};
    // The id from QEL_HandleModReg; every module handle then has a data word that holds its
    // HandleStat pointer, or 0 until a timer is started for it.
    uint32_t uiHandleMod = 0;
    bool bHandleModOk = false;
    // Set once all three tick hooks were registered, so a repeated init does not register them
    // again.
    bool bTickHookAdded = false;
    // VCLK's guard: cycles in a row that did not yield exactly one tick.
    uint32_t uiGuardCount = 0;
    // The earliest due tick of the wheel as last known: never later than the real one (a removal
    // may leave it early), looked for again once the cursor reaches it.
    bool bNextDue = false;
    uint32_t uiNextDue = 0;
};

// The single kernel instance; every function of the file works on it.
KernelState g_stKnl;

// The slot count is a power of two, so this mask selects the slot bits of a due code.
uint32_t SlotMask(const RelTimerWheel *pstWheel) {
    return pstWheel->uiSlotNum - 1;
}

// The turn part of a due code, still scaled by the slot count: with 8 slots a code of 14 gives 8,
// one turn.
uint32_t TurnsOf(const RelTimerWheel *pstWheel, uint32_t uiCode) {
    return uiCode & ~SlotMask(pstWheel);
}

// Ring helpers: a ring is addressed by its first node; prev of the first is the last.
void RingInsertBefore(RelTimerNode *pstAt, RelTimerNode *pstNode) {
    pstNode->pstNext = pstAt;
    pstNode->pstPrev = pstAt->pstPrev;
    pstAt->pstPrev->pstNext = pstNode;
    pstAt->pstPrev = pstNode;
}

// An empty ring gets the node as its only member, its own next and prev; otherwise the node goes
// last, before the head.
void RingAppend(RelTimerNode **ppstHead, RelTimerNode *pstNode) {
    if (*ppstHead == nullptr) {
        pstNode->pstNext = pstNode;
        pstNode->pstPrev = pstNode;
        *ppstHead = pstNode;
        return;
    }
    RingInsertBefore(*ppstHead, pstNode);
}

// A lone node empties the ring, and unlinking the head moves the head to the next node. The links
// are cleared to null, which qelRelTmWheelRemoveFrom reads as not in the wheel.
void RingUnlink(RelTimerNode **ppstHead, RelTimerNode *pstNode) {
    if (pstNode->pstNext == pstNode) {
        *ppstHead = nullptr;
    } else {
        pstNode->pstPrev->pstNext = pstNode->pstNext;
        pstNode->pstNext->pstPrev = pstNode->pstPrev;
        if (*ppstHead == pstNode) {
            *ppstHead = pstNode->pstNext;
        }
    }
    pstNode->pstNext = nullptr;
    pstNode->pstPrev = nullptr;
}

// Ticks VCLK has counted that the cursor has not reached yet; after init pfnAhead is KnlAhead,
// which also adds the ticks VCLK has not counted.
uint32_t WheelAhead(const RelTimerWheel *pstWheel) {
    return pstWheel->pfnAhead != nullptr ? pstWheel->pfnAhead(pstWheel)
                                         : pstWheel->uiTickPass.load(std::memory_order_acquire);
}

// Lowers the tick pass by up to uiTicks, never below 0.
void TickPassLower(RelTimerWheel *pstWheel, uint32_t uiTicks) {
    // compare_exchange_weak reloads uiOld on failure, so a concurrent fetch_add in
    // qelRelTmUpdateTickPass is never lost. Example: a pass of 5 lowered by 7 becomes 0.
    uint32_t uiOld = pstWheel->uiTickPass.load(std::memory_order_relaxed);
    uint32_t uiNew;
    do {
        uiNew = uiOld > uiTicks ? uiOld - uiTicks : 0;
    } while (!pstWheel->uiTickPass.compare_exchange_weak(uiOld, uiNew, std::memory_order_acq_rel,
                                                         std::memory_order_relaxed));
}

// The count of the list a node would join: the long list for a delay beyond one turn, the short
// one otherwise.
uint32_t ListCount(const RelTimerSlot *pstSlot, bool bLong) {
    return bLong ? pstSlot->uiLongNum : pstSlot->uiShortNum;
}

// A long list holds one slot's nodes in due order. Each code is the slot bits plus the turns after
// the node before it (the first node's turns count from now), and uiLongSum is the absolute code
// of the last node. Example with 8 slots: nodes 2 and 3 turns away at slot 6 store 22 and 14 with
// sum 30; appending a code of 38 stores 38 - 24 = 14 and makes the sum 38.
void LongInsert(RelTimerWheel *pstWheel, RelTimerSlot *pstSlot, RelTimerNode *pstNode,
                uint32_t uiCode) {
    RelTimerNode *pstHead = pstSlot->pstLong;
    if (pstHead == nullptr) {
        pstNode->uiDueCode = uiCode;
        RingAppend(&pstSlot->pstLong, pstNode);
        pstSlot->uiLongSum = uiCode;
        return;
    }
    const uint32_t uiTurns = TurnsOf(pstWheel, uiCode);
    if (pstHead->uiDueCode >= uiCode) {
        // Due no later than the first node: goes first, and the old first keeps its tick.
        pstHead->uiDueCode -= uiTurns;
        pstNode->uiDueCode = uiCode;
        RingInsertBefore(pstHead, pstNode);
        pstSlot->pstLong = pstNode;
        return;
    }
    // Below the sum the node belongs between two existing nodes. uiRem is its code made relative
    // to the first node, then to each node passed. Example: codes 22 and 22 (absolute 22 and 38),
    // inserting 30: uiRem is 14, the second node becomes 14 and the new node, 14, goes before it.
    if (uiCode < pstSlot->uiLongSum) {
        uint32_t uiRem = uiCode - TurnsOf(pstWheel, pstHead->uiDueCode);
        for (RelTimerNode *pstAt = pstHead->pstNext; pstAt != pstHead; pstAt = pstAt->pstNext) {
            if (pstAt->uiDueCode >= uiRem) {
                pstAt->uiDueCode -= TurnsOf(pstWheel, uiRem);
                pstNode->uiDueCode = uiRem;
                RingInsertBefore(pstAt, pstNode);
                return;
            }
            uiRem -= TurnsOf(pstWheel, pstAt->uiDueCode);
        }
        // Not reached: a code below the sum always finds its place before the last node.
    }
    // Past the last node: the code is stored relative to the sum and becomes the new sum.
    pstNode->uiDueCode = uiCode - TurnsOf(pstWheel, pstSlot->uiLongSum);
    RingAppend(&pstSlot->pstLong, pstNode);
    pstSlot->uiLongSum = uiCode;
}

// --- statistics ---

// The statistics rings (all timers; one handle's timers) each link through their own pair of
// fields, behind a sentinel node.
struct StatRing {
    // Pointers to members choose which pair of link fields a ring uses, so one set of helpers
    // serves both rings.
    RelTimerNode *RelTimerNode::*pstNext;
    RelTimerNode *RelTimerNode::*pstPrev;
};
constexpr StatRing kAllRing{&RelTimerNode::pstAllNext, &RelTimerNode::pstAllPrev};
constexpr StatRing kHdlRing{&RelTimerNode::pstHdlNext, &RelTimerNode::pstHdlPrev};

// An empty ring is a sentinel that points to itself; AllTimersWalk takes a null link in the
// all-timers sentinel to mean the ring was never set up.
void StatRingInit(const StatRing &stRing, RelTimerNode *pstSentinel) {
    pstSentinel->*stRing.pstNext = pstSentinel;
    pstSentinel->*stRing.pstPrev = pstSentinel;
}

// Links the node in last, before the sentinel.
void StatRingLink(const StatRing &stRing, RelTimerNode *pstSentinel, RelTimerNode *pstNode) {
    RelTimerNode *pstLast = pstSentinel->*stRing.pstPrev;
    pstNode->*stRing.pstNext = pstSentinel;
    pstNode->*stRing.pstPrev = pstLast;
    pstLast->*stRing.pstNext = pstNode;
    pstSentinel->*stRing.pstPrev = pstNode;
}

// Unlinks the node; false when it was in no ring.
bool StatRingUnlink(const StatRing &stRing, RelTimerNode *pstNode) {
    RelTimerNode *pstNext = pstNode->*stRing.pstNext;
    // A null next marks a node that is in no ring of this kind, such as a pool node.
    if (pstNext == nullptr) {
        return false;
    }
    RelTimerNode *pstPrev = pstNode->*stRing.pstPrev;
    pstPrev->*stRing.pstNext = pstNext;
    pstNext->*stRing.pstPrev = pstPrev;
    pstNode->*stRing.pstNext = nullptr;
    pstNode->*stRing.pstPrev = nullptr;
    return true;
}

// Reads the handle's data word and, with bCreate, allocates a zeroed record on first use. Null
// when the module is not registered, the handle has no data word, no record exists yet without
// bCreate, or the allocation fails. Records are not freed here.
HandleStat *HandleStatGet(uint32_t uiHandle, bool bCreate) {
    if (!g_stKnl.bHandleModOk) {
        return nullptr;
    }
    uintptr_t *puvData = nullptr;
    if (QEL_HandleDataGet(uiHandle, g_stKnl.uiHandleMod, &puvData) != 0 || puvData == nullptr) {
        return nullptr;
    }
    HandleStat *pstStat = reinterpret_cast<HandleStat *>(*puvData);
    if (pstStat == nullptr && bCreate) {
        pstStat = static_cast<HandleStat *>(QEL_MemAlloc(kMemHandle, kSysPtNo, sizeof(HandleStat)));
        if (pstStat != nullptr) {
            std::memset(static_cast<void *>(pstStat), 0, sizeof(*pstStat));
            StatRingInit(kHdlRing, &pstStat->stRing);
            *puvData = reinterpret_cast<uintptr_t>(pstStat);
        }
    }
    return pstStat;
}

// Every started timer joins the all-timers ring; it joins its handle's ring only when a record
// could be had. The peak time is taken only when a new peak is reached.
void StatAdd(RelTimerNode *pstNode) {
    StatRingLink(kAllRing, &g_stKnl.stAllRing, pstNode);
    ReltmrStat &stStat = g_stKnl.stStat;
    ++stStat.uiTimerNum;
    ++stStat.uiStartNum;
    // Example: with a peak of 12, the 13th live timer sets the peak to 13 and records the time.
    if (stStat.uiTimerNum > stStat.uiPeakNum) {
        stStat.uiPeakNum = stStat.uiTimerNum;
        (void)qelSystimeGet(&g_stKnl.stPeakTime);
    }
    HandleStat *pstHdl = HandleStatGet(pstNode->uiHandle, true);
    if (pstHdl != nullptr) {
        StatRingLink(kHdlRing, &pstHdl->stRing, pstNode);
        if ((pstNode->ucMode & QEL_RELTIMER_CBK) != 0) {
            ++pstHdl->uiCbkNum;
        } else {
            ++pstHdl->uiMsgNum;
        }
    }
}

// A node that is in neither ring changes no count, so only nodes that StatAdd linked are counted
// out.
void StatRemove(RelTimerNode *pstNode) {
    if (StatRingUnlink(kAllRing, pstNode)) {
        --g_stKnl.stStat.uiTimerNum;
        ++g_stKnl.stStat.uiStopNum;
    }
    // The ring unlinks without its owner; only the counts need the handle's record.
    if (!StatRingUnlink(kHdlRing, pstNode)) {
        return;
    }
    uintptr_t *puvData = nullptr;
    if (QEL_HandleDataGet(pstNode->uiHandle, g_stKnl.uiHandleMod, &puvData) != 0 ||
        puvData == nullptr) {
        RTM_REPORT(QEL_EINVAL, "Invalid handle ID(%u).", pstNode->uiHandle);
        return;
    }
    HandleStat *pstHdl = reinterpret_cast<HandleStat *>(*puvData);
    if (pstHdl == nullptr) {
        RTM_REPORT(QEL_EINVAL, "ppHead is NULL(%u).", pstNode->uiHandle);
        return;
    }
    uint32_t &uiNum =
        (pstNode->ucMode & QEL_RELTIMER_CBK) != 0 ? pstHdl->uiCbkNum : pstHdl->uiMsgNum;
    // The floor at 0 keeps the count from wrapping when the record and the node disagree.
    if (uiNum > 0) {
        --uiNum;
    }
}

// --- pool ---

void PoolPut(RelTimerNode *pstNode) {
    // The pool handle marks the node as free; it goes to the tail, so the node freed last is taken
    // last.
    pstNode->ucState = QEL_RELTMR_IDLE;
    pstNode->uiHandle = QEL_RELTMR_POOL_HANDLE;
    qelRelTmListAppend(&g_stKnl.stPool, pstNode);
    ++g_stKnl.uiPoolFree;
}

// Reverses the pointer that QEL_ReltmrNodeAlloc returns: the user area sits at a fixed offset
// inside the node.
RelTimerNode *NodeOfUser(void *pvUser) {
    return reinterpret_cast<RelTimerNode *>(static_cast<char *>(pvUser) -
                                            offsetof(RelTimerNode, auvUser));
}

// Takes a node from the pool, growing it first when the node is the last free one, so that the
// pool is never left empty. Null when it cannot grow, reported in the caller's name.
RelTimerNode *PoolTake(const char *pscFunc) {
    RelTimerNode *pstNode = g_stKnl.stPool.pstHead;
    // A null next on the head means it is the last free node. The pool then grows by
    // QEL_RELTMR_POOL_GROW before the node is given out, and a failed growth refuses the request
    // even though one node is left.
    if (pstNode == nullptr ||
        (pstNode->pstNext == nullptr && qelRelTmPoolAdd(QEL_RELTMR_POOL_GROW) != 0)) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_RELTMRKNL, QEL_ENOMEM,
                      "No free relative timer node.");
        return nullptr;
    }
    --g_stKnl.uiPoolFree;
    return qelRelTmListPop(&g_stKnl.stPool);
}

// Catch-up timers count their periods from the clock's latest tick.
void PeriodsFromNow(RelTimerNode *pstNode) {
    // Marks the current real tick (cursor plus ahead) as the origin; with uiCatchUp 0,
    // qelRelTmWheelInsertIn then adds one period to it.
    pstNode->uiCatchUp = 0;
    pstNode->uiDueTick = g_stKnl.stWheel.uiCursor + WheelAhead(&g_stKnl.stWheel);
}

// The tick pass and the ticks that VCLK has not counted yet, read together under the tick lock,
// under which VCLK moves ticks from the one to the other.
uint32_t KnlAhead(const RelTimerWheel *pstWheel) {
    // Both values are read inside one hold of the tick lock, so a tick that VCLK moves from
    // uncounted to the pass is counted exactly once.
    qelTickLock();
    const uint32_t uiAhead =
        pstWheel->uiTickPass.load(std::memory_order_acquire) + qelTickUncountedGet();
    qelTickUnlock();
    return uiAhead;
}

// Tells VCLK the next tick at which the wheel has work. Kernel lock held.
void KnlWakePush() {
    // No known due tick: VCLK is told it need not wake for the wheel.
    if (!g_stKnl.bNextDue) {
        qelTickWakeNoneSet();
        return;
    }
    const RelTimerWheel &stWheel = g_stKnl.stWheel;
    // The distance from the cursor to the earliest due tick; the signed test below treats a due
    // tick at or behind the cursor as already handled.
    const uint32_t uiDistance = g_stKnl.uiNextDue - stWheel.uiCursor;
    qelTickLock();
    const uint32_t uiPass = stWheel.uiTickPass.load(std::memory_order_acquire);
    // Within the ticks VCLK counted already, TICK has the tick in hand and pushes again after it.
    if (static_cast<int32_t>(uiDistance) > 0 && uiDistance > uiPass) {
        // Example: cursor 100, next due 110, pass 3 — VCLK is asked to wake 7 ticks on.
        qelTickWakeAheadSet(uiDistance - uiPass);
    }
    qelTickUnlock();
}

// After the cursor moved: the earliest due tick is looked for again once it was reached.
void KnlNextDueRefresh() {
    // A known due tick still ahead of the cursor is kept; only one that was reached or dropped
    // triggers a new scan of the wheel.
    const RelTimerWheel &stWheel = g_stKnl.stWheel;
    if (g_stKnl.bNextDue && static_cast<int32_t>(g_stKnl.uiNextDue - stWheel.uiCursor) > 0) {
        return;
    }
    uint32_t uiTicks = 0;
    // A failed scan, which means an empty wheel, clears the flag; the value stored beside it is
    // then not read.
    g_stKnl.bNextDue = qelRelTmWheelNextDue(&stWheel, &uiTicks) == 0;
    g_stKnl.uiNextDue = stWheel.uiCursor + uiTicks;
}

// --- expiry ---

void ClearOwner(RelTimerNode *pstNode) {
    // The owner's handle word may already name another timer started through it, so it is cleared
    // only while it still points at this node.
    if (pstNode->phOwner != nullptr && *pstNode->phOwner == pstNode) {
        *pstNode->phOwner = nullptr;
    }
}

// Periods missed by a catch-up node: whole periods between its due tick and the cursor.
uint32_t MissedPeriods(const RelTimerNode *pstNode) {
    // Example: period 10, due tick 100, cursor 135: 35 late, 3 whole periods missed.
    if ((pstNode->ucMode & kCatchUpModes) == 0 || pstNode->uiPeriod == 0) {
        return 0;
    }
    const uint32_t uiLate = g_stKnl.stWheel.uiCursor - pstNode->uiDueTick;
    // The signed comparison counts a due tick still ahead of the cursor as not late at all.
    if (static_cast<int32_t>(uiLate) < static_cast<int32_t>(pstNode->uiPeriod)) {
        return 0;
    }
    return uiLate / pstNode->uiPeriod;
}

void Fire(RelTimerNode *pstNode) {
    // The callback runs with the kernel lock held by the caller.
    if (pstNode->pfnCallback != nullptr) {
        pstNode->pfnCallback(pstNode);
    }
}

// Fires with the kernel lock released, so the callback may use the kernel.
void FireUnlocked(RelTimerNode *pstNode) {
    // The callback is read while the lock is still held; the node itself is passed to it
    // afterwards.
    QEL_ReltmrCallback pfnCallback = pstNode->pfnCallback;
    qelRelTmUnlock();
    if (pfnCallback != nullptr) {
        pfnCallback(pstNode);
    }
    qelRelTmLock();
}

// After a loop node fired: OUT goes back into the wheel, a pause requested meanwhile completes.
// Returns false when the node is neither (the caller releases it).
bool LoopAfterFire(RelTimerNode *pstNode) {
    // A node still OUT reenters the wheel and becomes TICKING; a pause asked for during its
    // callbacks ends as PAUSED, outside the wheel.
    if (pstNode->ucState == QEL_RELTMR_OUT) {
        qelRelTmWheelInsert(pstNode);
        return true;
    }
    if (pstNode->ucState == QEL_RELTMR_PAUSEING) {
        pstNode->ucState = QEL_RELTMR_PAUSED;
        return true;
    }
    return false;
}

// Expiry of kind 1 nodes, whose callbacks run with the kernel lock held. A looping node fires one
// or more times and is reinserted, paused or released; a one-shot callback node fires and is
// released; a one-shot message node fires and is released, unless bOutSend is on or it was stopped
// first with uiKeep set.
void ExpireKind1(RelTimerNode *pstNode) {
    const bool bCbk = (pstNode->ucMode & QEL_RELTIMER_CBK) != 0;
    if ((pstNode->ucMode & QEL_RELTIMER_LOOP) != 0) {
        uint32_t uiFires = 1;
        // With compensation uiCatchUp is set to the missed periods: the callback runs once for
        // each of them as well, and the reinsertion skips them. Example: 3 missed periods give 4
        // calls.
        if ((pstNode->ucMode & QEL_RELTIMER_CYCLE_COMPENSATE) != 0) {
            pstNode->uiCatchUp = MissedPeriods(pstNode);
            uiFires += pstNode->uiCatchUp;
        }
        // The state is tested before every call: a callback that stops or pauses its own timer
        // ends the run.
        for (uint32_t i = 0; i < uiFires && pstNode->ucState == QEL_RELTMR_OUT; ++i) {
            Fire(pstNode);
        }
        if (LoopAfterFire(pstNode)) {
            return;
        }
        // A message timer stopped during the run with uiKeep set is left as DELETED instead of
        // going back to the pool.
        if (!bCbk && pstNode->uiKeep != 0) {
            pstNode->ucState = QEL_RELTMR_DELETED;
            return;
        }
        qelRelTmNodeRelease(pstNode);
        return;
    }
    if (bCbk) {
        if (pstNode->ucState == QEL_RELTMR_OUT) {
            Fire(pstNode);
        }
        qelRelTmNodeRelease(pstNode);
        return;
    }
    if (pstNode->ucState == QEL_RELTMR_OUT) {
        if (g_stKnl.bOutSend) {
            pstNode->ucState = QEL_RELTMR_OUTSEND;
            Fire(pstNode);
            return;
        }
        Fire(pstNode);
        qelRelTmNodeRelease(pstNode);
        return;
    }
    // Here the timer was stopped after it expired and before it was processed, so its state is
    // DELETED.
    if (pstNode->uiKeep != 0) {
        pstNode->ucState = QEL_RELTMR_DELETED;
        return;
    }
    qelRelTmNodeRelease(pstNode);
}

// Expiry of kind 2 nodes, whose callbacks run with the kernel lock released, so other threads can
// stop, pause or resume the node between calls. A one-shot node fires at most once and is
// released; a looping node fires and is then reinserted, paused or released.
void ExpireKind2(RelTimerNode *pstNode) {
    const bool bLoop = (pstNode->ucMode & QEL_RELTIMER_LOOP) != 0;
    if (!bLoop) {
        if (pstNode->ucState == QEL_RELTMR_OUT) {
            // The owner's handle goes first, so the owner cannot stop a timer that is ending.
            ClearOwner(pstNode);
            FireUnlocked(pstNode);
        }
        qelRelTmNodeRelease(pstNode);
        return;
    }
    // A looping callback timer fires once per expiry, whatever catch-up mode it has.
    if ((pstNode->ucMode & QEL_RELTIMER_CBK) != 0) {
        if (pstNode->ucState == QEL_RELTMR_OUT) {
            FireUnlocked(pstNode);
        }
    } else {
        // Taken before any call, since the cursor cannot move while this batch is processed.
        const uint32_t uiMissed = MissedPeriods(pstNode);
        uint32_t uiFires = 1;
        // With compensation uiCatchUp stays 0 during the calls and becomes the missed count only
        // afterwards, so the reinsertion skips the periods that were just fired. With recording
        // the missed periods are skipped without extra calls.
        if ((pstNode->ucMode & QEL_RELTIMER_CYCLE_COMPENSATE) != 0) {
            pstNode->uiCatchUp = 0;
            uiFires += uiMissed;
        } else if ((pstNode->ucMode & QEL_RELTIMER_CYCLE_RECORD) != 0) {
            pstNode->uiCatchUp = uiMissed;
        }
        // The lock is free during each call, so a Stop from another thread (OUT to DELETED) ends
        // the run at the next test.
        for (uint32_t i = 0; i < uiFires && pstNode->ucState == QEL_RELTMR_OUT; ++i) {
            FireUnlocked(pstNode);
        }
        // Only a timer still OUT is reinserted, so only then does the skip count matter.
        if (pstNode->ucState == QEL_RELTMR_OUT &&
            (pstNode->ucMode & QEL_RELTIMER_CYCLE_COMPENSATE) != 0) {
            pstNode->uiCatchUp = uiMissed;
        }
    }
    // Anything but OUT or PAUSEING here was stopped, so the node goes back to the pool.
    if (!LoopAfterFire(pstNode)) {
        qelRelTmNodeRelease(pstNode);
    }
}

// Every operation below takes the node from its owner's handle word.
uint32_t NodeFromHandle(QEL_RELTMR_HANDLE *phTm, RelTimerNode **ppstNode, const char *pscFunc) {
    // Both a null handle pointer and a null handle are EINVAL, reported in the name of the public
    // function.
    if (phTm == nullptr) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_RELTMRKNL, QEL_EINVAL, "The Param phTm is null.");
        return QEL_EINVAL;
    }
    if (*phTm == nullptr) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_RELTMRKNL, QEL_EINVAL,
                      "The Param phTm(0x%p) of *phTm is null.", static_cast<void *>(phTm));
        return QEL_EINVAL;
    }
    *ppstNode = *phTm;
    return 0;
}

using KnlLock = QelScopedHold<qelRelTmLock, qelRelTmUnlock>;

// The start of the operations on a started timer: once the kernel exists its lock is held for the
// object's life and the node is read from the owner's handle word. Ret() is 0 with Node() set, or
// the failure, reported in the caller's name.
class NodeAccess {
public:
    // Without a kernel lock nothing is locked and Ret() keeps its EINVAL default, and nothing is
    // reported.
    NodeAccess(QEL_RELTMR_HANDLE *phTm, const char *pscFunc) {
        if (g_stKnl.uvLock == 0) {
            return;
        }
        qelRelTmLock();
        m_bLocked = true;
        m_uiRet = NodeFromHandle(phTm, &m_pstNode, pscFunc);
    }
    ~NodeAccess() {
        if (m_bLocked) {
            qelRelTmUnlock();
        }
    }
    NodeAccess(const NodeAccess &) = delete;
    NodeAccess &operator=(const NodeAccess &) = delete;
    uint32_t Ret() const { return m_uiRet; }
    RelTimerNode *Node() const { return m_pstNode; }

private:
    bool m_bLocked = false;
    uint32_t m_uiRet = QEL_EINVAL;
    RelTimerNode *m_pstNode = nullptr;
};

// Calls fnVisit for every started timer in start order while it returns true. Kernel lock held.
template <typename Fn>
void AllTimersWalk(Fn fnVisit) {
    // The walk follows the all-timers links, so it visits exactly the nodes StatAdd linked and
    // StatRemove has not yet unlinked.
    const RelTimerNode *pstRing = &g_stKnl.stAllRing;
    if (pstRing->pstAllNext == nullptr) {
        return;  // the kernel never started
    }
    for (const RelTimerNode *pstAt = pstRing->pstAllNext; pstAt != pstRing;
         pstAt = pstAt->pstAllNext) {
        if (!fnVisit(pstAt)) {
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The wheel

uint32_t qelRelTmDueCode(const RelTimerWheel *pstWheel, uint32_t uiDelay) {
    // The slot bits come from the due tick, the turns from delay - 1. Example with 8 slots and
    // cursor 5: delay 9 gives slot 6 plus one turn, code 14; delay 8 gives code 5, the cursor's
    // own slot, reached after a full turn.
    const uint32_t uiMask = SlotMask(pstWheel);
    const uint32_t uiDue = pstWheel->uiCursor + uiDelay;
    return (uiDue & uiMask) + ((uiDelay - 1) & ~uiMask);
}

// Puts a node into the wheel and makes it TICKING. The delay comes from the catch-up grid or from
// the period, may be moved by balancing, and decides between the slot's short list (at most one
// turn) and its long list.
void qelRelTmWheelInsertIn(RelTimerWheel *pstWheel, RelTimerNode *pstNode) {
    const uint32_t uiCursor = pstWheel->uiCursor;
    const bool bCatchUp = (pstNode->ucMode & kCatchUpModes) != 0;
    uint32_t uiDelay;
    if (bCatchUp) {
        // The grid moves on by one period plus any periods to be skipped. Example: due 100, period
        // 10, uiCatchUp 3, cursor 135: due 140, delay 5.
        pstNode->uiDueTick += pstNode->uiPeriod * (pstNode->uiCatchUp + 1);
        uiDelay = pstNode->uiDueTick - uiCursor;
        // A due tick that already passed counts as due on the next tick; taken as unsigned it
        // would push the timer almost 2^32 ticks away.
        if (static_cast<int32_t>(uiDelay) <= 0) {
            uiDelay = 1;
        }
    } else {
        // The cursor lags the real tick by the ahead count, so the delay is stretched by it to
        // land one period after the real tick. A period of 0 with nothing ahead is still one tick
        // away.
        uiDelay = pstNode->uiPeriod + WheelAhead(pstWheel);
        if (uiDelay == 0) {
            uiDelay = 1;
        }
    }
    const uint32_t uiMask = SlotMask(pstWheel);
    // With balancing on, a non-catch-up timer is moved on one tick at a time, at most
    // QEL_RELTMR_BALANCE_MOVES times, while the target list holds the threshold or more nodes.
    if (pstWheel->uiBalanceOn != 0 && !bCatchUp) {
        for (uint32_t i = 0; i < QEL_RELTMR_BALANCE_MOVES; ++i) {
            const RelTimerSlot *pstTarget = &pstWheel->pstSlots[(uiCursor + uiDelay) & uiMask];
            if (ListCount(pstTarget, uiDelay > pstWheel->uiSlotNum) <
                pstWheel->uiBalanceThreshold) {
                break;
            }
            ++uiDelay;
        }
    }
    // A catch-up timer keeps its grid tick unless that tick had already passed; then, like every
    // other timer, it records the tick it was actually set for.
    if (!bCatchUp || static_cast<int32_t>(pstNode->uiDueTick - uiCursor) <= 0) {
        pstNode->uiDueTick = uiCursor + uiDelay;
    }
    const uint32_t uiCode = qelRelTmDueCode(pstWheel, uiDelay);
    RelTimerSlot *pstSlot = &pstWheel->pstSlots[uiCode & uiMask];
    // A delay of exactly one turn still goes short: it expires on the first visit of its slot.
    if (uiDelay <= pstWheel->uiSlotNum) {
        pstNode->uiDueCode = uiCode;
        pstNode->uiList = 0;
        RingAppend(&pstSlot->pstShort, pstNode);
        ++pstSlot->uiShortNum;
    } else {
        pstNode->uiList = 1;
        LongInsert(pstWheel, pstSlot, pstNode, uiCode);
        ++pstSlot->uiLongNum;
    }
    // uiArmed counts nodes in the wheel and lets qelRelTmWheelAdvance and qelRelTmWheelNextDue
    // skip an empty wheel.
    ++pstWheel->uiArmed;
    pstNode->ucState = QEL_RELTMR_TICKING;
}

// Callers pass TICKING nodes; a node whose next link is null is taken as not in the wheel and
// nothing is done.
void qelRelTmWheelRemoveFrom(RelTimerWheel *pstWheel, RelTimerNode *pstNode) {
    if (pstNode->pstNext == nullptr) {
        return;
    }
    // The due code's slot bits give the slot the node was put in.
    RelTimerSlot *pstSlot = &pstWheel->pstSlots[pstNode->uiDueCode & SlotMask(pstWheel)];
    --pstWheel->uiArmed;
    if (pstNode->uiList == 0) {
        RingUnlink(&pstSlot->pstShort, pstNode);
        --pstSlot->uiShortNum;
        return;
    }
    // The node's turns go to the node after it, which keeps the later absolute due ticks; when it
    // was the last node, the sum drops back to the one before it.
    const uint32_t uiTurns = TurnsOf(pstWheel, pstNode->uiDueCode);
    if (pstNode->pstNext != pstNode) {
        if (pstNode->pstNext == pstSlot->pstLong) {
            pstSlot->uiLongSum -= uiTurns;  // it was the last node
        } else {
            pstNode->pstNext->uiDueCode += uiTurns;
        }
    } else {
        pstSlot->uiLongSum = 0;
    }
    RingUnlink(&pstSlot->pstLong, pstNode);
    --pstSlot->uiLongNum;
}

// Moves the cursor by uiTicks and appends every node that became due to pstExpired, in slot order,
// each set OUT and marked as in a batch.
void qelRelTmWheelAdvance(RelTimerWheel *pstWheel, uint32_t uiTicks, RelTimerList *pstExpired) {
    const uint32_t uiStart = pstWheel->uiCursor;
    // The cursor rises and the pass falls by the same ticks, so the real tick (cursor plus ahead)
    // is unchanged.
    pstWheel->uiCursor = uiStart + uiTicks;
    TickPassLower(pstWheel, uiTicks);
    if (pstWheel->uiArmed == 0) {
        return;  // a long sleep over an empty wheel
    }
    const uint32_t uiMask = SlotMask(pstWheel);
    const uint32_t uiN = pstWheel->uiSlotNum;
    // Past one full turn every slot has been visited; the remaining ticks still count turns.
    for (uint32_t i = 1; i <= uiTicks; ++i) {
        // Slots are visited from the tick after the old cursor; a jump longer than one turn visits
        // some slots more than once, and each visit takes one turn from the first node of a long
        // list.
        RelTimerSlot *pstSlot = &pstWheel->pstSlots[(uiStart + i) & uiMask];
        RelTimerNode *pstShort = pstSlot->pstShort;
        if (pstShort != nullptr) {
            RelTimerNode *pstNode = pstShort;
            do {
                RelTimerNode *pstNext = pstNode->pstNext;
                // The batch reuses pstNext as its link, so the short ring is dropped as a whole
                // afterwards rather than unlinked node by node.
                pstNode->ucState = QEL_RELTMR_OUT;
                pstNode->ucInBatch = 1;
                qelRelTmListAppend(pstExpired, pstNode);
                --pstWheel->uiArmed;
                pstNode = pstNext;
            } while (pstNode != pstShort);
            pstSlot->pstShort = nullptr;
            pstSlot->uiShortNum = 0;
        }
        if (pstSlot->pstLong == nullptr) {
            continue;
        }
        while (pstSlot->pstLong != nullptr) {
            RelTimerNode *pstFirst = pstSlot->pstLong;
            // Turns left: the first node loses one turn and, because the others are relative to
            // it, nothing more in this slot is due.
            if (pstFirst->uiDueCode >= uiN) {
                pstFirst->uiDueCode -= uiN;
                break;
            }
            // The next node's delta is now relative to a node due at this tick: absolute.
            RingUnlink(&pstSlot->pstLong, pstFirst);
            --pstSlot->uiLongNum;
            --pstWheel->uiArmed;
            pstFirst->ucState = QEL_RELTMR_OUT;
            pstFirst->ucInBatch = 1;
            qelRelTmListAppend(pstExpired, pstFirst);
        }
        // The sum is the absolute code of the last node, so it too loses the turn just taken.
        pstSlot->uiLongSum = pstSlot->pstLong == nullptr ? 0 : pstSlot->uiLongSum - uiN;
    }
}

// Ticks until the node fires: its turns (summed over the deltas in front of it in a long list)
// times the slot count, plus the slot distance from the cursor, minus the pass. QEL_ERROR when the
// node is not found in the list its due code names.
uint32_t qelRelTmWheelRemainGet(const RelTimerWheel *pstWheel, const RelTimerNode *pstNode,
                                uint32_t *puiTicks) {
    const uint32_t uiMask = SlotMask(pstWheel);
    const RelTimerSlot *pstSlot = &pstWheel->pstSlots[pstNode->uiDueCode & uiMask];
    const RelTimerNode *pstHead = pstNode->uiList == 0 ? pstSlot->pstShort : pstSlot->pstLong;
    uint32_t uiTurns = 0;
    bool bFound = false;
    if (pstHead != nullptr) {
        const RelTimerNode *pstAt = pstHead;
        do {
            if (pstNode->uiList != 0) {
                // Short-list nodes carry no turns.
                uiTurns += pstAt->uiDueCode >> pstWheel->uiHasBit;
            }
            if (pstAt == pstNode) {
                bFound = true;
                break;
            }
            pstAt = pstAt->pstNext;
        } while (pstAt != pstHead);
    }
    if (!bFound) {
        return QEL_ERROR;
    }
    const uint32_t uiSlot = pstNode->uiDueCode & uiMask;
    const uint32_t uiCur = pstWheel->uiCursor & uiMask;
    // Example with 8 slots: cursor slot 5, node slot 0, no turns: 0 - 5 wraps, the cursor being
    // past the slot adds 8, and 3 remain.
    uint32_t uiRemain = uiTurns * pstWheel->uiSlotNum + uiSlot - uiCur;
    if (uiCur >= uiSlot) {
        // A slot equal to the cursor's is a full turn away, as in qelRelTmDueCode.
        uiRemain += pstWheel->uiSlotNum;
    }
    const uint32_t uiPass = WheelAhead(pstWheel);
    *puiTicks = uiRemain > uiPass ? uiRemain - uiPass : 0;
    return 0;
}

// Ticks from the cursor to the earliest due node, or QEL_ERROR for an empty wheel. Example with 8
// slots: a long first node 2 slots away with one turn gives 10, but a short list 4 slots away wins
// with 4.
uint32_t qelRelTmWheelNextDue(const RelTimerWheel *pstWheel, uint32_t *puiTicks) {
    if (pstWheel->uiArmed == 0) {
        return QEL_ERROR;
    }
    const uint32_t uiMask = SlotMask(pstWheel);
    uint32_t uiBest = UINT32_MAX;
    // Slot by slot away from the cursor: a short list expires on the first visit, the first node of
    // a long list after its turns; a slot further on cannot beat what was found by then.
    for (uint32_t uiAway = 1; uiAway <= pstWheel->uiSlotNum && uiAway < uiBest; ++uiAway) {
        const RelTimerSlot &stSlot = pstWheel->pstSlots[(pstWheel->uiCursor + uiAway) & uiMask];
        if (stSlot.pstShort != nullptr) {
            uiBest = uiAway;
        } else if (stSlot.pstLong != nullptr) {
            const uint32_t uiTurns = stSlot.pstLong->uiDueCode >> pstWheel->uiHasBit;
            // Counted in 64 bits, so many turns cannot wrap below a value found earlier.
            const uint64_t ullAway = uiAway + static_cast<uint64_t>(uiTurns) * pstWheel->uiSlotNum;
            if (ullAway < uiBest) {
                uiBest = static_cast<uint32_t>(ullAway);
            }
        }
    }
    *puiTicks = uiBest;
    return 0;
}

// A singly linked queue through pstNext; pstPrev is cleared, which also takes the node out of any
// ring links.
void qelRelTmListAppend(RelTimerList *pstList, RelTimerNode *pstNode) {
    pstNode->pstNext = nullptr;
    pstNode->pstPrev = nullptr;
    if (pstList->pstTail == nullptr) {
        pstList->pstHead = pstNode;
    } else {
        pstList->pstTail->pstNext = pstNode;
    }
    pstList->pstTail = pstNode;
}

// The period truncates to whole ticks: if a tick were 10 ms, 25 ms would give 2 ticks and 5 ms
// would give 0, which qelRelTmWheelInsertIn raises to at least one tick.
void qelRelTmLengthSet(RelTimerNode *pstNode, uint32_t uiLengthMs) {
    pstNode->uiLength = uiLengthMs;
    pstNode->uiPeriod = uiLengthMs / kMsPerTick;
}

// Only the popped node's next link is cleared; an emptied list also loses its tail.
RelTimerNode *qelRelTmListPop(RelTimerList *pstList) {
    RelTimerNode *pstNode = pstList->pstHead;
    if (pstNode == nullptr) {
        return nullptr;
    }
    pstList->pstHead = pstNode->pstNext;
    if (pstList->pstHead == nullptr) {
        pstList->pstTail = nullptr;
    }
    pstNode->pstNext = nullptr;
    return pstNode;
}

// ---------------------------------------------------------------------------------------------
// The runtime's kernel

void qelRelTmLock(void) {
    (void)OSAL_LockP(&g_stKnl.uvLock);
}

void qelRelTmUnlock(void) {
    (void)OSAL_LockV(&g_stKnl.uvLock);
}

// A node due before the known earliest tick, or the first one in an empty wheel, becomes the
// earliest and VCLK is told at once.
void qelRelTmWheelInsert(RelTimerNode *pstNode) {
    qelRelTmWheelInsertIn(&g_stKnl.stWheel, pstNode);
    if (!g_stKnl.bNextDue || static_cast<int32_t>(pstNode->uiDueTick - g_stKnl.uiNextDue) < 0) {
        g_stKnl.bNextDue = true;
        g_stKnl.uiNextDue = pstNode->uiDueTick;
        KnlWakePush();
    }
}

// Only removing the node at the known earliest tick forces a new scan; removing any other leaves
// the value early, which the refresh corrects once the cursor gets there.
void qelRelTmWheelRemove(RelTimerNode *pstNode) {
    const bool bInWheel = pstNode->pstNext != nullptr;
    qelRelTmWheelRemoveFrom(&g_stKnl.stWheel, pstNode);
    // Without the earliest timer VCLK need not wake for its tick.
    if (bInWheel && g_stKnl.bNextDue && pstNode->uiDueTick == g_stKnl.uiNextDue) {
        g_stKnl.bNextDue = false;
        KnlNextDueRefresh();
        KnlWakePush();
    }
}

// Fails with EINVAL before the wheel exists.
uint32_t qelRelTmRemainTicksGet(const RelTimerNode *pstNode, uint32_t *puiTicks) {
    if (pstNode == nullptr || puiTicks == nullptr || g_stKnl.stWheel.pstSlots == nullptr) {
        return QEL_EINVAL;
    }
    return qelRelTmWheelRemainGet(&g_stKnl.stWheel, pstNode, puiTicks);
}

// Allocates uiCount zeroed nodes in one block plus a chunk record, frees the block if the record
// cannot be had, and puts every node in the pool.
uint32_t qelRelTmPoolAdd(uint32_t uiCount) {
    if (uiCount == 0) {
        return QEL_EINVAL;
    }
    const size_t uvBytes = static_cast<size_t>(uiCount) * sizeof(RelTimerNode);
    RelTimerNode *pstNodes =
        static_cast<RelTimerNode *>(QEL_MemAlloc(kMemHandle, kSysPtNo, uvBytes));
    if (pstNodes == nullptr) {
        return QEL_ENOMEM;
    }
    PoolChunk *pstChunk =
        static_cast<PoolChunk *>(QEL_MemAlloc(kMemHandle, kSysPtNo, sizeof(PoolChunk)));
    if (pstChunk == nullptr) {
        (void)QEL_MemFree(kMemHandle, pstNodes);
        return QEL_ENOMEM;
    }
    // Zeroing leaves every link null, so the new nodes are in no ring or wheel.
    std::memset(static_cast<void *>(pstNodes), 0, uvBytes);
    for (uint32_t i = 0; i < uiCount; ++i) {
        PoolPut(&pstNodes[i]);
    }
    pstChunk->pstNext = nullptr;
    pstChunk->pstFirst = &pstNodes[0];
    pstChunk->pstLast = &pstNodes[uiCount - 1];
    PoolChunk **ppstEnd = &g_stKnl.pstChunks;
    while (*ppstEnd != nullptr) {
        ppstEnd = &(*ppstEnd)->pstNext;
    }
    *ppstEnd = pstChunk;
    return 0;
}

// Repeatable set-up: each step is guarded by its own flag or pointer, so a call after a failure
// resumes where the last one stopped, and bInited is set only when every step has succeeded.
uint32_t qelRelTmKnlInit(void) {
    if (g_stKnl.bInited) {
        return 0;
    }
    uint32_t uiRet;
    if (g_stKnl.uvLock == 0) {
        uiRet = OSAL_LockCreate(&g_stKnl.uvLock);
        if (uiRet != 0) {
            RTM_REPORT(uiRet, "OSAL_LockCreate failed.");
            return uiRet;
        }
    }
    // Taken after the lock exists; every early return below releases it.
    KnlLock oLock;
    RelTimerWheel &stWheel = g_stKnl.stWheel;
    stWheel.uiHasBit = QEL_RELTMR_HASBIT;
    if (stWheel.uiHasBit < 1 || stWheel.uiHasBit > QEL_RELTMR_HASBIT_MAX) {
        RTM_REPORT(QEL_EINVAL, "The config hasBit(%u) ->[1,31]!", stWheel.uiHasBit);
        return QEL_EINVAL;
    }
    // The first pool block must stay within 32 bits of bytes; checked before anything is
    // allocated.
    constexpr uint64_t ullPoolBytes =
        static_cast<uint64_t>(QEL_RELTMR_NO_POOL + 1) * sizeof(RelTimerNode);
    if (ullPoolBytes > 0xFFFFFFFFull) {
        RTM_REPORT(QEL_EINVAL, "The config RelTmrNoPool(%u) exceed nomral num!",
                   QEL_RELTMR_NO_POOL);
        return QEL_EINVAL;
    }
    stWheel.uiBalanceThreshold = QEL_RELTMR_BALANCE_THRESHOLD;
    stWheel.uiBalanceOn = 0;
    // The slots, cursor, ahead function, expiry handler and all-timers ring are set up together,
    // once.
    if (stWheel.pstSlots == nullptr) {
        stWheel.uiSlotNum = 1u << stWheel.uiHasBit;
        const size_t uvBytes = static_cast<size_t>(stWheel.uiSlotNum) * sizeof(RelTimerSlot);
        stWheel.pstSlots = static_cast<RelTimerSlot *>(QEL_MemAlloc(kMemHandle, kSysPtNo, uvBytes));
        if (stWheel.pstSlots == nullptr) {
            RTM_REPORT(QEL_ENOMEM, "Alloc memory of size(%zu) for the wheel fail.", uvBytes);
            return QEL_ENOMEM;
        }
        std::memset(static_cast<void *>(stWheel.pstSlots), 0, uvBytes);
        stWheel.uiCursor = 0;
        stWheel.pfnAhead = KnlAhead;
        g_stKnl.pfnExpiry = qelRelTmTimeoutProc;
        StatRingInit(kAllRing, &g_stKnl.stAllRing);
    }
    // One more node than QEL_RELTMR_NO_POOL, since PoolTake never gives out the last free node.
    if (g_stKnl.stPool.pstHead == nullptr) {
        uiRet = qelRelTmPoolAdd(QEL_RELTMR_NO_POOL + 1);
        if (uiRet != 0) {
            RTM_REPORT(uiRet, "Add %u nodes to the pool fail.", QEL_RELTMR_NO_POOL + 1);
            return uiRet;
        }
    }
    if (!g_stKnl.bTickHookAdded) {
        // Both take the ticks of a whole VCLK sleep at once, so VCLK wakes only when a timer is
        // due.
        uiRet = qelTickCatchUpDeclare(qelRelTmTickProc);
        if (uiRet == 0) {
            uiRet = qelTickCatchUpDeclare(qelRelTmUpdateTickPass);
        }
        if (uiRet == 0) {
            uiRet = qelTickHookAdd(qelRelTmTickProc, 1);
        }
        if (uiRet != 0) {
            return uiRet;
        }
        g_stKnl.bTickHookAdded = true;
        (void)qelLmtTimeGet(&g_stKnl.stStartTime);
    }
    if (!g_stKnl.bHandleModOk) {
        uiRet = QEL_HandleModReg(kHandleModName, &g_stKnl.uiHandleMod);
        if (uiRet != 0) {
            RTM_REPORT(uiRet, "Module register failed.");
            return uiRet;
        }
        g_stKnl.bHandleModOk = true;
    }
    (void)qelTickPassHookSet(qelRelTmUpdateTickPass);
    g_stKnl.bInited = true;
    return 0;
}

// VCLK's tick hook: under the kernel lock, advances the wheel, processes the batch, then refreshes
// the earliest due tick and tells VCLK when to wake next. Before init, or for 0 ticks, it does
// nothing.
void qelRelTmTickProc(uint32_t uiTicks) {
    if (g_stKnl.stWheel.pstSlots == nullptr || uiTicks == 0) {
        return;
    }
    KnlLock oLock;
    RelTimerList stExpired{nullptr, nullptr};
    qelRelTmWheelAdvance(&g_stKnl.stWheel, uiTicks, &stExpired);
    if (stExpired.pstHead != nullptr && g_stKnl.pfnExpiry != nullptr) {
        // The expiry handler may release and retake the lock while callbacks run, so other threads
        // can act between nodes of the batch.
        g_stKnl.pfnExpiry(&stExpired);
    }
    KnlNextDueRefresh();
    KnlWakePush();
}

// A length shorter than one tick moves nothing.
void qelRelTmTickProcMs(uint32_t uiMilliSecs) {
    const uint32_t uiTicks = QEL_Ms2Tick(uiMilliSecs);
    if (uiTicks != 0) {
        qelRelTmTickProc(uiTicks);
    }
}

// Adds the ticks VCLK counted to the pass, then runs the guard: a threshold of 0 turns it off, a
// single tick resets the count, and any other count raises it.
void qelRelTmUpdateTickPass(uint32_t uiTicks) {
    g_stKnl.stWheel.uiTickPass.fetch_add(uiTicks, std::memory_order_acq_rel);
    const uint32_t uiThreshold = qelTickGuardThresholdGet();
    if (uiThreshold == 0) {
        return;
    }
    if (uiTicks == 1) {
        g_stKnl.uiGuardCount = 0;
        return;
    }
    // The log is written only when the count equals the threshold, once per run of bad cycles.
    // Example with threshold 3: passes of 2, 5 and 4 log on the 4.
    if (++g_stKnl.uiGuardCount == uiThreshold) {
        QEL_ErrnoSet(QEL_ERROR);
        QEL_LogRecord(QEL_LEVEL_ERROR, 0xFFFF, QEL_MID_RELTMRKNL, kFile, __LINE__,
                      "[KELTA-%s]:cputickbase %u, errorNum %u, lasttickpass %u", __func__,
                      qelVclkCpuTickBaseGet(), uiThreshold, uiTicks);
    }
}

// Taken under the lock, so a batch in progress sees either the old or the new handler for each
// node.
void qelRelTmMsgHandlerSet(QEL_ReltmrCallback pfnHandler) {
    KnlLock oLock;
    g_stKnl.pfnMsgHandler = pfnHandler;
}

// Pops the batch one node at a time, so nodes still queued are not touched while the lock is
// released for a callback.
void qelRelTmTimeoutProc(RelTimerList *pstExpired) {
    RelTimerNode *pstNode;
    while ((pstNode = qelRelTmListPop(pstExpired)) != nullptr) {
        if (pstNode->uiKind == QEL_RELTMR_KIND_MSG && g_stKnl.pfnMsgHandler != nullptr) {
            // The rest of the batch hangs on the links of nodes that other threads can reach
            // while the lock is released; the handler keeps the node until it is done with it.
            QEL_ReltmrCallback pfnHandler = g_stKnl.pfnMsgHandler;
            qelRelTmUnlock();
            pfnHandler(pstNode);
            qelRelTmLock();
            continue;
        }
        // The node has left the batch; the expiry code below decides whether it goes back to the
        // wheel or to the pool.
        pstNode->ucInBatch = 0;
        switch (pstNode->uiKind) {
            case QEL_RELTMR_KIND_MSG:
                break;
            case QEL_RELTMR_KIND_CBK_LOCKED:
                ExpireKind1(pstNode);
                break;
            case QEL_RELTMR_KIND_CBK_UNLOCKED:
                ExpireKind2(pstNode);
                break;
            // An unknown kind is released straight to the pool.
            default:
                qelRelTmNodeRelease(pstNode);
                break;
        }
    }
}

// Returns a node to the pool after clearing its owner's handle and taking it out of the
// statistics; it must already be out of the wheel.
void qelRelTmNodeRelease(RelTimerNode *pstNode) {
    ClearOwner(pstNode);
    pstNode->phOwner = nullptr;
    StatRemove(pstNode);
    PoolPut(pstNode);
}

// Stops a timer by its state: a TICKING node leaves the wheel and the pool gets it back, an
// expiring one is only marked, a paused one is released; any other state is EINVAL.
uint32_t qelRelImpTimerStop(RelTimerNode *pstNode) {
    switch (pstNode->ucState) {
        case QEL_RELTMR_TICKING:
            qelRelTmWheelRemove(pstNode);
            qelRelTmNodeRelease(pstNode);
            return 0;
        case QEL_RELTMR_OUT:
        case QEL_RELTMR_PAUSEING:
            // The expiry processing holds it now and releases it.
            pstNode->ucState = QEL_RELTMR_DELETED;
            ClearOwner(pstNode);
            pstNode->phOwner = nullptr;
            return 0;
        // A paused node is in neither the wheel nor a batch, so it can go back to the pool at
        // once.
        case QEL_RELTMR_PAUSED:
            qelRelTmNodeRelease(pstNode);
            return 0;
        default:
            RTM_REPORT(QEL_EINVAL, "Reltimer(0x%p) can't stop when status is %s.",
                       static_cast<void *>(pstNode), qelRelTmStateName(pstNode->ucState));
            return QEL_EINVAL;
    }
}

const char *qelRelTmStateName(uint32_t uiState) {
    switch (uiState) {
        case QEL_RELTMR_DELETED:
            return "DELETED";
        case QEL_RELTMR_IDLE:
            return "IDLE";
        case QEL_RELTMR_TICKING:
            return "TICKING";
        case QEL_RELTMR_OUT:
            return "OUT";
        case QEL_RELTMR_PAUSEING:
            return "PAUSEING";
        case QEL_RELTMR_OUTSEND:
            return "OUTSEND";
        case QEL_RELTMR_PAUSED:
            return "PAUSED";
        case QEL_RELTMR_DELETED_INQ:
            return "DELETED_INQ";
        default:
            return "ERROR";
    }
}

// Names the values of the mode byte that the listings count; any other combination is UNKNOWN.
const char *qelRelTmModeName(uint32_t uiMode) {
    switch (uiMode) {
        case 0:
            return "MSG NOLOOP";
        case 1:
            return "MSG LOOP";
        case 2:
            return "CBK NOLOOP";
        case 3:
            return "CBK LOOP";
        case 5:
            return "ONE_TIMEOUT_MSG_IN_QUEUE | MSG LOOP";
        case 9:
            return "CYCLE_RECORD | MSG LOOP";
        case 17:
            return "CYCLE_COMPENSATE | MSG LOOP";
        case 19:
            return "CYCLE_COMPENSATE | CBK LOOP";
        default:
            return "UNKNOWN";
    }
}

// ---------------------------------------------------------------------------------------------
// Pool interface

uint32_t QEL_ReltmrNodeAlloc(void **ppvUser) {
    // Lends a bare pool node and gives back only its user area; the node joins neither the wheel
    // nor the statistics until it is freed with QEL_ReltmrNodeFree.
    if (ppvUser == nullptr) {
        RTM_REPORT(QEL_EINVAL, "The param ppvUser is null.");
        return QEL_EINVAL;
    }
    if (g_stKnl.uvLock == 0) {
        RTM_REPORT(QEL_EINVAL, "The relative timer is not initialised.");
        return QEL_EINVAL;
    }
    KnlLock oLock;
    RelTimerNode *pstNode = PoolTake(__func__);
    if (pstNode == nullptr) {
        return QEL_ENOMEM;
    }
    *ppvUser = pstNode->auvUser;
    return 0;
}

uint32_t QEL_ReltmrNodeFree(uint32_t uiMode, void *pvUser) {
    if (pvUser == nullptr) {
        RTM_REPORT(QEL_EINVAL, "The param pvUser is null.");
        return QEL_EINVAL;
    }
    // Modes above 1 are answered with their own value, and nothing is freed.
    if (uiMode > 1) {
        return uiMode;
    }
    KnlLock oLock;
    RelTimerNode *pstNode = NodeOfUser(pvUser);
    // A node still in the wheel would leave a dangling link behind.
    if (pstNode->ucState == QEL_RELTMR_TICKING) {
        qelRelTmWheelRemove(pstNode);
    }
    qelRelTmNodeRelease(pstNode);
    return 0;
}

uint32_t qelRelTmPoolFreeNumGet(void) {
    KnlLock oLock;
    return g_stKnl.uiPoolFree;
}

// ---------------------------------------------------------------------------------------------
// Timers of kinds 1 and 2

uint32_t QEL_ReltmrStart(QEL_RELTMR_HANDLE *phTm, uint32_t uiKind, uint8_t ucMode,
                         uint32_t uiLengthMs, QEL_ReltmrCallback pfnCallback, uint32_t uiHandle,
                         const uintptr_t *puvUser) {
    // Starts a kind 1 or kind 2 timer of uiLengthMs: checks the arguments and the wheel, takes a
    // pool node, fills it, counts it and puts it into the wheel, all under one hold of the lock.
    if (phTm == nullptr || pfnCallback == nullptr) {
        RTM_REPORT(QEL_EINVAL, "Inval Param phTm(0x%p), pfnCallback(%d).",
                   static_cast<void *>(phTm), pfnCallback != nullptr ? 1 : 0);
        return QEL_EINVAL;
    }
    if ((uiKind != QEL_RELTMR_KIND_CBK_LOCKED && uiKind != QEL_RELTMR_KIND_CBK_UNLOCKED) ||
        (ucMode & ~kModeMask) != 0) {
        RTM_REPORT(QEL_EINVAL, "Inval Param uiKind(%u), ucMode(%u).", uiKind, ucMode);
        return QEL_EINVAL;
    }
    if (g_stKnl.stWheel.pstSlots == nullptr) {
        RTM_REPORT(QEL_EINVAL, "The relative timer is not initialised.");
        return QEL_EINVAL;
    }
    KnlLock oLock;
    RelTimerNode *pstNode = PoolTake(__func__);
    if (pstNode == nullptr) {
        return QEL_ENOMEM;
    }
    pstNode->uiKind = uiKind;
    pstNode->uiReserved = 0;
    pstNode->ucMode = ucMode;
    pstNode->ucDelFlag = 0;
    pstNode->uiKeep = 0;
    qelRelTmLengthSet(pstNode, uiLengthMs);
    pstNode->pfnCallback = pfnCallback;
    pstNode->uiHandle = uiHandle;
    // The owner is kept so that release and one-shot expiry can clear the caller's handle.
    pstNode->phOwner = phTm;
    PeriodsFromNow(pstNode);
    // Without user data the area is zeroed, so an old pool node leaves nothing behind in it.
    if (puvUser != nullptr) {
        std::memcpy(pstNode->auvUser, puvUser, sizeof(pstNode->auvUser));
    } else {
        std::memset(pstNode->auvUser, 0, sizeof(pstNode->auvUser));
    }
    StatAdd(pstNode);
    qelRelTmWheelInsert(pstNode);
    *phTm = pstNode;
    return 0;
}

// The lock is held from the read of the handle to the end of the stop.
uint32_t QEL_ReltmrStop(QEL_RELTMR_HANDLE *phTm) {
    NodeAccess stAccess(phTm, __func__);
    if (stAccess.Ret() != 0) {
        return stAccess.Ret();
    }
    return qelRelImpTimerStop(stAccess.Node());
}

// Pauses a TICKING timer at once; a looping timer that is OUT becomes PAUSEING, and its expiry
// completes the pause.
uint32_t QEL_ReltmrPause(QEL_RELTMR_HANDLE *phTm) {
    NodeAccess stAccess(phTm, __func__);
    if (stAccess.Ret() != 0) {
        return stAccess.Ret();
    }
    RelTimerNode *pstNode = stAccess.Node();
    const bool bLoop = (pstNode->ucMode & QEL_RELTIMER_LOOP) != 0;
    if (pstNode->ucState == QEL_RELTMR_TICKING) {
        // The remaining ticks are taken before the node leaves the wheel, since the count is read
        // from its place there.
        uint32_t uiTicks = 0;
        if (qelRelTmRemainTicksGet(pstNode, &uiTicks) != 0) {
            RTM_REPORT(QEL_EINVAL, "Failed to get remained time.");
            return QEL_EINVAL;
        }
        qelRelTmWheelRemove(pstNode);
        pstNode->ucState = QEL_RELTMR_PAUSED;
        // A one-shot timer keeps only what was left, so resuming runs the rest; a looping timer
        // keeps its full period. Example: 4 ticks left of 10 give a period of 4.
        if (!bLoop) {
            pstNode->uiPeriod = uiTicks;
            pstNode->uiLength = uiTicks * kMsPerTick;
        }
        return 0;
    }
    if (pstNode->ucState == QEL_RELTMR_OUT && bLoop) {
        pstNode->ucState = QEL_RELTMR_PAUSEING;
        return 0;
    }
    RTM_REPORT(QEL_EINVAL, " Reltimer(0x%p) can't pause when status is %s.",
               static_cast<void *>(pstNode), qelRelTmStateName(pstNode->ucState));
    return QEL_EINVAL;
}

// Checks the handle and the lock itself instead of through NodeAccess, and reports both checks in
// its own name.
uint32_t QEL_ReltmrResume(QEL_RELTMR_HANDLE *phTm) {
    if (phTm == nullptr) {
        RTM_REPORT(QEL_EINVAL, "The param phTm is null.");
        return QEL_EINVAL;
    }
    if (*phTm == nullptr || g_stKnl.uvLock == 0) {
        RTM_REPORT(QEL_EINVAL, "The param pTemphTm is null.");
        return QEL_EINVAL;
    }
    KnlLock oLock;
    RelTimerNode *pstNode = *phTm;
    // The expiry is still under way: back to OUT, so it reinserts the node instead of pausing it.
    if (pstNode->ucState == QEL_RELTMR_PAUSEING) {
        pstNode->ucState = QEL_RELTMR_OUT;
        return 0;
    }
    if (pstNode->ucState == QEL_RELTMR_PAUSED) {
        // A catch-up timer starts its periods again from now.
        PeriodsFromNow(pstNode);
        qelRelTmWheelInsert(pstNode);
        return 0;
    }
    RTM_REPORT(QEL_EINVAL, " Reltimer(0x%p) can't resume when status is %s.",
               static_cast<void *>(pstNode), qelRelTmStateName(pstNode->ucState));
    return QEL_EINVAL;
}

// A TICKING timer starts a full period again from now; an expiring one is accepted and left to its
// expiry.
uint32_t QEL_ReltmrRestart(QEL_RELTMR_HANDLE *phTm) {
    NodeAccess stAccess(phTm, __func__);
    if (stAccess.Ret() != 0) {
        return stAccess.Ret();
    }
    RelTimerNode *pstNode = stAccess.Node();
    if (pstNode->ucState == QEL_RELTMR_TICKING) {
        qelRelTmWheelRemove(pstNode);
        PeriodsFromNow(pstNode);
        qelRelTmWheelInsert(pstNode);
        return 0;
    }
    if (pstNode->ucState == QEL_RELTMR_OUT) {
        return 0;
    }
    // Reported with QEL_LogRecord directly, with the errno set to EINVAL first.
    QEL_ErrnoSet(QEL_EINVAL);
    QEL_LogRecord(QEL_LEVEL_ERROR, QEL_EINVAL, QEL_MID_RELTMRKNL, kFile, __LINE__,
                  "[KELTA-%s] Reltimer(0x%p) can't restart when status is %s.", __func__,
                  static_cast<void *>(pstNode), qelRelTmStateName(pstNode->ucState));
    return QEL_EINVAL;
}

// A TICKING timer is set again with the new length from now; in the other allowed states only the
// length changes, and it takes effect when the node next enters the wheel.
uint32_t QEL_ReltmrResize(QEL_RELTMR_HANDLE *phTm, uint32_t uiLengthMs) {
    NodeAccess stAccess(phTm, __func__);
    if (stAccess.Ret() != 0) {
        return stAccess.Ret();
    }
    RelTimerNode *pstNode = stAccess.Node();
    switch (pstNode->ucState) {
        case QEL_RELTMR_TICKING:
            qelRelTmWheelRemove(pstNode);
            qelRelTmLengthSet(pstNode, uiLengthMs);
            PeriodsFromNow(pstNode);
            qelRelTmWheelInsert(pstNode);
            return 0;
        case QEL_RELTMR_PAUSED:
        case QEL_RELTMR_OUT:
        case QEL_RELTMR_PAUSEING:
            qelRelTmLengthSet(pstNode, uiLengthMs);
            return 0;
        default:
            RTM_REPORT(QEL_EINVAL, "Timer's state is not supported!");
            return QEL_EINVAL;
    }
}

// OUT reads as 0 ticks, paused states as the stored period, and a TICKING timer reads from the
// wheel.
uint32_t QEL_ReltmrRemainTimeGet(QEL_RELTMR_HANDLE *phTm, uint32_t *puiTicks) {
    if (puiTicks == nullptr) {
        RTM_REPORT(QEL_EINVAL, "The Param puiTicks is null.");
        return QEL_EINVAL;
    }
    NodeAccess stAccess(phTm, __func__);
    if (stAccess.Ret() != 0) {
        return stAccess.Ret();
    }
    RelTimerNode *pstNode = stAccess.Node();
    switch (pstNode->ucState) {
        case QEL_RELTMR_OUT:
            *puiTicks = 0;
            return 0;
        case QEL_RELTMR_PAUSED:
        // A PAUSEING timer still has the full period it had when it was started.
        case QEL_RELTMR_PAUSEING:
            *puiTicks = pstNode->uiPeriod;
            return 0;
        case QEL_RELTMR_IDLE:
        case QEL_RELTMR_DELETED:
            RTM_REPORT(QEL_EINVAL, "Timer's status is not supported!");
            return QEL_EINVAL;
        default:
            if (qelRelTmRemainTicksGet(pstNode, puiTicks) != 0) {
                RTM_REPORT(QEL_ERROR, "Timer do not exist.");
                return QEL_ERROR;
            }
            return 0;
    }
}

// The handle is passed by value and its state is read under the lock, with no check that it names
// a started timer.
uint32_t QEL_ReltmrStatusGet(QEL_RELTMR_HANDLE hTm, uint32_t *puiStatus) {
    if (hTm == nullptr || puiStatus == nullptr || g_stKnl.uvLock == 0) {
        RTM_REPORT(QEL_EINVAL, "The Param hTm or puiStatus is null.");
        return QEL_EINVAL;
    }
    KnlLock oLock;
    *puiStatus = hTm->ucState;
    return 0;
}

// Fills up to *puiCount records in start order and writes back how many were filled; before the
// kernel starts that is 0.
uint32_t QEL_ReltmrBaseInfoGet(uint32_t *puiCount, ReltmrBaseInfo *pReltmrInfo) {
    if (puiCount == nullptr || pReltmrInfo == nullptr) {
        RTM_REPORT(QEL_EINVAL, "Inval Param puiCount(0x%p), pReltmrInfo(0x%p).",
                   static_cast<void *>(puiCount), static_cast<void *>(pReltmrInfo));
        return QEL_EINVAL;
    }
    if (*puiCount == 0) {
        RTM_REPORT(QEL_EINVAL, "Inval Param puiCount(0x%p), pReltmrInfo(0x%p), *puiCount(%u).",
                   static_cast<void *>(puiCount), static_cast<void *>(pReltmrInfo), *puiCount);
        return QEL_EINVAL;
    }
    uint32_t uiCopied = 0;
    if (g_stKnl.uvLock != 0) {
        KnlLock oLock;
        // *puiCount is at least 1 here, so the first timer always has room.
        AllTimersWalk([&](const RelTimerNode *pstAt) {
            ReltmrBaseInfo &stInfo = pReltmrInfo[uiCopied++];
            stInfo.uiLength = pstAt->uiLength;
            stInfo.pfnCallback = pstAt->pfnCallback;
            stInfo.auvParam[0] = pstAt->auvUser[0];
            stInfo.auvParam[1] = pstAt->auvUser[1];
            stInfo.uiMode = pstAt->ucMode;
            stInfo.uiState = pstAt->ucState;
            // The walk stops as soon as the array is full.
            return uiCopied < *puiCount;
        });
    }
    *puiCount = uiCopied;
    return 0;
}

uint32_t QEL_ReltmrNumGet(void) {
    if (g_stKnl.uvLock == 0) {
        return 0;
    }
    KnlLock oLock;
    return g_stKnl.stStat.uiTimerNum;
}

uint32_t qelRelTmStatGet(ReltmrStat *pstStat) {
    if (pstStat == nullptr) {
        return QEL_EINVAL;
    }
    // Before the kernel starts the statistics read as all zero.
    if (g_stKnl.uvLock == 0) {
        *pstStat = ReltmrStat{};
        return 0;
    }
    KnlLock oLock;
    *pstStat = g_stKnl.stStat;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Listings

namespace {

// The listings use these names, which differ from qelRelTmStateName for TICKING and OUT.
const char *ShowStateName(uint32_t uiState) {
    switch (uiState) {
        case QEL_RELTMR_DELETED:
            return "DELETED";
        case QEL_RELTMR_IDLE:
            return "IDLE";
        case QEL_RELTMR_TICKING:
            return "ACTIVE";
        case QEL_RELTMR_OUT:
            return "TIMEOUT";
        case QEL_RELTMR_PAUSEING:
            return "PAUSING";
        case QEL_RELTMR_PAUSED:
            return "PAUSED";
        default:
            return "UNKNOWN";
    }
}

constexpr const char *kDashes =
    "\r\n----------------------------------------------------------------------";

// The print results are ORed, so any failed line makes the result EINVAL.
uint32_t ShowHelp() {
    int32_t iRet = 0;
    iRet |= QEL_ShowPrint(nullptr, "%s", kDashes);
    iRet |= QEL_ShowPrint(nullptr, "\r\n 0: display help information.");
    iRet |= QEL_ShowPrint(nullptr, "\r\n 1: display the summary information of relative timers.");
    iRet |= QEL_ShowPrint(nullptr, "\r\n 2: display the summary information by each handle.");
    iRet |= QEL_ShowPrint(nullptr, "\r\n 3: display relative timer summary information by handle.");
    iRet |= QEL_ShowPrint(nullptr, "\r\n 4: display the specific relative timers.");
    iRet |= QEL_ShowPrint(nullptr, "\r\n 5: display relative timer detail information");
    iRet |= QEL_ShowPrint(nullptr, "\r\n 6: display  callback relative timers by handle.");
    iRet |= QEL_ShowPrint(nullptr, "%s", kDashes);
    return iRet == 0 ? 0u : static_cast<uint32_t>(QEL_EINVAL);
}

void ShowSummary() {
    // Indexed by the full byte, so any state or mode value is counted, though only the listed ones
    // are printed.
    uint32_t auiState[256] = {};
    uint32_t auiMode[256] = {};
    AllTimersWalk([&](const RelTimerNode *pstAt) {
        ++auiState[pstAt->ucState];
        ++auiMode[pstAt->ucMode];
        return true;
    });
    const ReltmrStat &stStat = g_stKnl.stStat;
    (void)QEL_ShowPrint(nullptr, "%s", kDashes);
    (void)QEL_ShowPrint(nullptr, "\r\n Total timers      : %u", stStat.uiTimerNum);
    (void)QEL_ShowPrint(nullptr, "\r\n Start count       : %u", stStat.uiStartNum);
    (void)QEL_ShowPrint(nullptr, "\r\n Stop count        : %u", stStat.uiStopNum);
    (void)QEL_ShowPrint(nullptr, "\r\n Peak number       : %u (%04u-%02u-%02u %02u:%02u:%02u)",
                        stStat.uiPeakNum, g_stKnl.stPeakTime.usYear, g_stKnl.stPeakTime.ucMonth,
                        g_stKnl.stPeakTime.ucDay, g_stKnl.stPeakTime.ucHour,
                        g_stKnl.stPeakTime.ucMinute, g_stKnl.stPeakTime.ucSecond);
    const uint8_t aucStates[] = {QEL_RELTMR_DELETED, QEL_RELTMR_IDLE,     QEL_RELTMR_TICKING,
                                 QEL_RELTMR_OUT,     QEL_RELTMR_PAUSEING, QEL_RELTMR_PAUSED};
    for (uint8_t ucState : aucStates) {
        (void)QEL_ShowPrint(nullptr, "\r\n %-18s: %u", ShowStateName(ucState), auiState[ucState]);
    }
    const uint8_t aucModes[] = {0, 1, 2, 3, 5, 9, 17, 19};
    for (uint8_t ucMode : aucModes) {
        (void)QEL_ShowPrint(nullptr, "\r\n %-36s: %u", qelRelTmModeName(ucMode), auiMode[ucMode]);
    }
    (void)QEL_ShowPrint(nullptr, "%s", kDashes);
}

// Prints one timer; the handle name is fetched into a zeroed buffer, so a failed lookup prints an
// empty name.
void ShowNode(const RelTimerNode *pstNode) {
    char acName[QEL_HANDLE_NAME_LEN] = {};
    (void)QEL_HandleNameGet(pstNode->uiHandle, acName);
    (void)QEL_ShowPrint(nullptr, "\r\n Timer ID     : 0x%p", static_cast<const void *>(pstNode));
    (void)QEL_ShowPrint(nullptr, "\r\n Name         : %s", acName);
    (void)QEL_ShowPrint(nullptr, "\r\n Handle       : %u", pstNode->uiHandle);
    (void)QEL_ShowPrint(nullptr, "\r\n Param1       : 0x%llx",
                        static_cast<unsigned long long>(pstNode->auvUser[0]));
    (void)QEL_ShowPrint(nullptr, "\r\n Cbk Function : 0x%p",
                        reinterpret_cast<const void *>(pstNode->pfnCallback));
    (void)QEL_ShowPrint(nullptr, "\r\n Param2       : 0x%llx",
                        static_cast<unsigned long long>(pstNode->auvUser[1]));
    (void)QEL_ShowPrint(nullptr, "\r\n Mode         : %s", qelRelTmModeName(pstNode->ucMode));
    (void)QEL_ShowPrint(nullptr, "\r\n Status       : %s", ShowStateName(pstNode->ucState));
    (void)QEL_ShowPrint(nullptr, "\r\n Length       : %u", pstNode->uiLength);
}

// Lists the timers of one handle (all handles for -1), from entry uiFirst, at most uiNum of them
// (0 for all), only callback timers when bCbkOnly.
void ShowList(uint32_t uiHandle, uint32_t uiFirst, uint32_t uiNum, bool bCbkOnly) {
    (void)QEL_ShowPrint(nullptr, "%s", kDashes);
    // uiIndex counts only timers that pass the filters, so uiFirst skips matching entries.
    // Example: uiFirst 2 and uiNum 3 show matching entries 2, 3 and 4.
    uint32_t uiIndex = 0;
    uint32_t uiShown = 0;
    AllTimersWalk([&](const RelTimerNode *pstAt) {
        if ((uiHandle != QEL_ERROR && pstAt->uiHandle != uiHandle) ||
            (bCbkOnly && (pstAt->ucMode & QEL_RELTIMER_CBK) == 0) || uiIndex++ < uiFirst) {
            return true;
        }
        // The walk ends at the first matching timer beyond the limit.
        if (uiNum != 0 && uiShown >= uiNum) {
            return false;
        }
        ++uiShown;
        ShowNode(pstAt);
        return true;
    });
    (void)QEL_ShowPrint(nullptr, "%s", kDashes);
}

// Calls fnVisit(handle, its statistics) for every module handle that has timer statistics.
template <typename Fn>
void HandleStatsWalk(Fn fnVisit) {
    // Walks handles 0 to the highest one, inclusive; if the highest cannot be had, nothing is
    // visited.
    uint32_t uiMax = QEL_HANDLE_NONE;
    (void)qelHandleMaxGet(&uiMax);
    for (uint32_t uiHandle = 0; uiMax != QEL_HANDLE_NONE && uiHandle <= uiMax; ++uiHandle) {
        const HandleStat *pstHdl = HandleStatGet(uiHandle, false);
        if (pstHdl != nullptr) {
            fnVisit(uiHandle, pstHdl);
        }
    }
}

void ShowByHandle() {
    (void)QEL_ShowPrint(nullptr, "%s", kDashes);
    (void)QEL_ShowPrint(nullptr, "\r\nHandle   Handle Name   Msg Num   Cbk Num  Total");
    HandleStatsWalk([](uint32_t uiHandle, const HandleStat *pstHdl) {
        // Handles whose timers have all ended are left out of this listing.
        if (pstHdl->uiMsgNum + pstHdl->uiCbkNum == 0) {
            return;
        }
        char acName[QEL_HANDLE_NAME_LEN] = {};
        (void)QEL_HandleNameGet(uiHandle, acName);
        (void)QEL_ShowPrint(nullptr, "\r\n%-8u %-13s %-9u %-8u %u", uiHandle, acName,
                            pstHdl->uiMsgNum, pstHdl->uiCbkNum,
                            pstHdl->uiMsgNum + pstHdl->uiCbkNum);
    });
    (void)QEL_ShowPrint(nullptr, "%s", kDashes);
}

}  // namespace

// Before the kernel starts, and for type 0 or any type above 8, only the help is shown. Types 1 to
// 6 run under the lock, with uvP1 as handle (type 5: timer address), uvP2 as first entry and uvP3
// as count.
uint32_t QEL_ReltmrShow(uint32_t uiType, uintptr_t uvP1, uintptr_t uvP2, uintptr_t uvP3) {
    if (g_stKnl.uvLock == 0 || uiType == 0 || uiType > 8) {
        return ShowHelp();
    }
    if (uiType == 7) {
        (void)QEL_ShowPrint(nullptr,
                            "\r\nThe debug package is not install or the ReltmrTraceSwitch switch "
                            "is off, try : set reltimer trace switch 1.");
        return 0;
    }
    if (uiType == 8) {
        (void)QEL_ShowPrint(nullptr,
                            "\r\nThe debug package is not install or the "
                            "qel_reltmrdbg.ReltmrMonSwitch switch is off.");
        return 0;
    }
    KnlLock oLock;
    const uint32_t uiHandle = static_cast<uint32_t>(uvP1);
    switch (uiType) {
        case 1:
            ShowSummary();
            break;
        case 2:
            ShowByHandle();
            break;
        case 3:
            ShowList(uiHandle, static_cast<uint32_t>(uvP2), static_cast<uint32_t>(uvP3), false);
            break;
        case 4:
            ShowList(uiHandle, 0, 0, false);
            break;
        case 5:
            // Only a timer that is really listed is read.
            AllTimersWalk([uvP1](const RelTimerNode *pstAt) {
                // The address is only compared with listed timers, never read through.
                if (reinterpret_cast<uintptr_t>(pstAt) != uvP1) {
                    return true;
                }
                (void)QEL_ShowPrint(nullptr, "%s", kDashes);
                ShowNode(pstAt);
                (void)QEL_ShowPrint(nullptr, "%s", kDashes);
                return false;
            });
            break;
        // Only type 6 reaches here: callback timers of one handle.
        default:
            ShowList(uiHandle, 0, 0, true);
            break;
    }
    return 0;
}

// Unlike ShowByHandle, this lists every handle that has a record, even with no timers left.
uint32_t QEL_ReltmrShowByPid(void) {
    if (g_stKnl.uvLock == 0) {
        return 0;
    }
    KnlLock oLock;
    HandleStatsWalk([](uint32_t uiHandle, const HandleStat *pstHdl) {
        (void)QEL_ShowPrint(nullptr, "\r\n     PID: %u     Total Used Timer: %u", uiHandle,
                            pstHdl->uiMsgNum + pstHdl->uiCbkNum);
    });
    return 0;
}
