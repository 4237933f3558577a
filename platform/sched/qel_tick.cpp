/*
 * Keeps the runtime's tick count and runs the tick callbacks through two tasks. VCLK turns
 * CPU-counter readings (or a tick-source hook's counts) into whole ticks with a carried remainder,
 * adds them to the pending and counted totals under the tick lock, runs the count hook that
 * advances the two-slot count, and posts TICK. TICK takes the pending ticks and calls the tick
 * list in milliseconds; its entry from QEL_TickInit runs the tick-hook slots, where
 * qelTickDispatchReg puts the every-tick and periodic dispatcher. Readers add the ticks gathered
 * since the last advance, so the count stays current while VCLK sleeps. VCLK sleeps long only when
 * every hook accepts whole batches of ticks, and setters and wake-ahead requests post it to
 * replan. QEL_TickInit must run before qelTickDispatchReg, because hook registration fails until
 * the slots exist.
 */
#include "platform/sched/qel_tick.h"

#include <mutex>
#include <new>

#include "platform/core/osal_lock.h"
#include "platform/core/osal_stub.h"
#include "platform/core/osal_task.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_sched_util.h"
#include "platform/sched/qel_task.h"

// The tick module's reports begin "[KELTA:<function>]:" (a colon where other modules have a dash).
#define TICK_REPORT(uiCode, pscFmt, ...)                                               \
    do {                                                                               \
        const uint32_t uiTickCode_ = (uiCode);                                         \
        QEL_ErrnoSet(uiTickCode_);                                                     \
        QEL_LogRecord(QEL_LEVEL_ERROR, static_cast<uint16_t>(uiTickCode_ & 0xFFFFu),   \
                      qelReportModule(uiTickCode_, QEL_MID_TICK), "qel_tick.c",        \
                      static_cast<uint16_t>(__LINE__), "[KELTA:%s]:" pscFmt, __func__, \
                      ##__VA_ARGS__);                                                  \
    } while (0)

namespace {

// Memory partition from which the list nodes and the tick-hook slot array are taken.
constexpr uint8_t kSysPt = 0;
// A tick that never comes: nothing to wake VCLK for.
constexpr uint64_t kNoTick = UINT64_MAX;
// Functions declared to take the ticks of a whole sleep at once.
constexpr uint32_t kCatchUpNum = 4;

// A node of the tick list (callbacks taking milliseconds). Nodes are appended under the
// tick-list lock and walked by TICK without it, so the links are published with release stores.
struct TickListNode {
    // qelTickListCall follows pstPrev from the sentinel, so the newest node is called first;
    // qelTickEveryTickNeeded follows pstNext.
    std::atomic<TickListNode *> pstNext{nullptr};
    std::atomic<TickListNode *> pstPrev{nullptr};
    QEL_TickMsHook pfnHook = nullptr;
};

// A dispatcher node (callbacks taking ticks). The accumulator is TICK's alone.
struct DispatchNode {
    std::atomic<DispatchNode *> pstNext{nullptr};
    std::atomic<DispatchNode *> pstPrev{nullptr};
    // qelTickHookAdd puts nodes with period 1 on the every-tick list and all others on the
    // periodic list.
    uint32_t uiPeriod = 0;
    // Ticks since the hook was last called. It is reset to 0 at each call, so a call can receive
    // more than the period when ticks come in batches.
    uint32_t uiAccum = 0;
    QEL_TickHook pfnHook = nullptr;
};

// All of the module's state, in the single global g_stTick. The atomics let readers and hook
// setters work without taking the tick lock.
struct TickState {
    // 0 until qelTickRateInit runs; QEL_TickRateGet falls back to QEL_TICK_RATE while it is 0.
    std::atomic<uint32_t> uiRate{0};
    // 1000 / rate with integer division, e.g. a rate of 100 gives 10 ms; a rate of 300 would give
    // 3.
    std::atomic<uint32_t> uiMsPerTick{QEL_TICK_MS_PER_TICK};
    // Set with an exchange, so only the first call does the work. The other three flags are set
    // only after success, so a failed start-up can be called again.
    std::atomic<uint32_t> uiRateInitDone{0};
    std::atomic<uint32_t> uiTasksStarted{0};
    std::atomic<uint32_t> uiTickInitDone{0};
    std::atomic<uint32_t> uiDispatchRegDone{0};

    // Two-slot count advanced by qelTickCountAdvance and read through tickSlotRead.
    QelTickCount stCount;
    QelVclkMeasure stMeasure{0, 0, 1, {0, 0}};  // written by VCLK under the tick lock
    // Counter units per tick, copied from the CPU-tick module; CPUTICK_BASE_UNSET until a capture
    // stores one.
    std::atomic<uint32_t> uiBaseCopy{CPUTICK_BASE_UNSET};
    // Ticks VCLK has counted and TICK has not taken yet; TICK swaps it to 0.
    std::atomic<uint32_t> uiPending{0};  // changed only under the tick lock
    // Set to 1 just before VCLK's post. TICK's exchange to 0 separates a cycle's post from other
    // posts of the same semaphore, such as the one in QEL_TickSemHookSet.
    std::atomic<uint32_t> uiPosted{0};

    // VCLK's sleep. Ticks are counted in VCLK's own frame: the ticks it has counted so far.
    std::atomic<uint64_t> ullCounted{0};       // changed only under the tick lock
    // Counted-frame tick by which VCLK must be awake; kNoTick when nothing is due.
    std::atomic<uint64_t> ullWakeAt{kNoTick};  // the dispatcher's next work, changed under it too
    // qelTickWakeAheadSet compares its target against this value and posts VCLK only when the
    // target is earlier.
    std::atomic<uint64_t> ullSleepFor{0};      // what VCLK sleeps for; 0 while it is awake
    // Keeps concurrent setters from posting the wake semaphore more than once per sleep; VCLK
    // clears it on waking.
    std::atomic<bool> bWakePosted{false};      // a wake-up is posted and not yet taken
    // 1 only while VCLK sleeps the maximum time with nothing due.
    std::atomic<uint32_t> uiVclkIdle{0};
    std::atomic<uint32_t> uiVclkCycles{0};
    // Null entries are free; qelTickCatchUpDeclare claims them by compare-exchange.
    std::atomic<QEL_TickHook> apfnCatchUp[kCatchUpNum] = {};
    std::atomic<bool> bGuardHook{false};

    // VCLK posts it after each counting cycle and TICK waits on it.
    OsSema *pstSemTmIsr = nullptr;
    // Cuts VCLK's timed sleep short when its plan has to change.
    OsSema *pstVclkWake = nullptr;
    // Guards stMeasure, uiPending, ullCounted's updates and the pass, ms and count hooks run
    // inside a cycle.
    OSAL_LOCK uvTickLock = 0;
    // Serialises appends to the three node lists; walkers do not take it.
    OSAL_LOCK uvListLock = 0;
    // Guards the slot array pointer together with its count.
    OSAL_LOCK uvHookLock = 0;
    // Both filled once by qelTickObjectsCreate. The first result is kept, so a failed creation is
    // returned again by every later call and is not retried.
    std::once_flag stObjectsOnce;
    uint32_t uiObjectsResult = 0;

    // Each sentinel points to itself while its list is empty.
    TickListNode stTickList;   // sentinel
    DispatchNode stEveryTick;  // sentinel
    DispatchNode stPeriodic;   // sentinel

    // Null until QEL_TickInit allocates it; QEL_TickHookReg rejects registrations until then.
    std::atomic<QEL_TickHook> *papfnTickHooks = nullptr;  // QEL_TICK_HOOK_NUM slots
    std::atomic<uint32_t> uiTickHookNum{0};

    // When set, pfnSource1 is used in preference to pfnSource2; either one replaces the counter
    // measurement in qelVclkCycle.
    std::atomic<QEL_TickSourceHook> pfnSource1{nullptr};
    std::atomic<QEL_TickSourceHook> pfnSource2{nullptr};
    std::atomic<QEL_TickHook> pfnPass{nullptr};
    std::atomic<QEL_TickMsHook> pfnMs{nullptr};
    std::atomic<QEL_TickMsHook> pfnCount{nullptr};
    std::atomic<QEL_TickVoidHook> pfnVclkPass{nullptr};
    std::atomic<QEL_TickVoidHook> pfnVclk{nullptr};
    std::atomic<QEL_TickHook> pfnVclkRound{nullptr};
    std::atomic<QEL_TickSemHook> pfnSemWait{nullptr};
    std::atomic<QEL_TickSemHook> pfnSemPost{nullptr};
    std::atomic<QEL_TickVoidHook> pfnBefore{nullptr};
    std::atomic<QEL_TickVoidHook> pfnAfter{nullptr};
    std::atomic<QEL_TickVoidHook> pfnTickRound{nullptr};
    std::atomic<QEL_TickVoidHook> pfnTickTask{nullptr};
    std::atomic<uint32_t> uiGuardThreshold{0};
    std::atomic<QEL_TickCpuReadFunc> pfnCpuRead{nullptr};
    std::atomic<QEL_TickBaseCaptureFunc> pfnCapture{nullptr};

    // Makes each list circular around its sentinel, so the walks stop when they return to it.
    TickState() {
        stTickList.pstNext.store(&stTickList);
        stTickList.pstPrev.store(&stTickList);
        stEveryTick.pstNext.store(&stEveryTick);
        stEveryTick.pstPrev.store(&stEveryTick);
        stPeriodic.pstNext.store(&stPeriodic);
        stPeriodic.pstPrev.store(&stPeriodic);
    }
};

TickState g_stTick;

// Posts VCLK's wake-up semaphore once until VCLK has taken it.
void tickVclkWake() {
    // Nothing can be posted before qelTickObjectsCreate has made the semaphore.
    if (g_stTick.pstVclkWake != nullptr && !g_stTick.bWakePosted.exchange(true)) {
        (void)QEL_SemaV(g_stTick.pstVclkWake);
    }
}

// A hook setter that may change whether VCLK has to see every tick.
template <typename Fn>
uint32_t tickHookSet(std::atomic<Fn> &stSlot, Fn pfnHook) {
    (void)qelHookSet(stSlot, pfnHook);
    // Wakes VCLK so its next plan checks again whether every tick must be seen.
    tickVclkWake();
    return 0;
}

// True when the hook was declared through qelTickCatchUpDeclare.
bool tickCatchUp(QEL_TickHook pfnHook) {
    for (const std::atomic<QEL_TickHook> &stSlot : g_stTick.apfnCatchUp) {
        if (stSlot.load(std::memory_order_acquire) == pfnHook) {
            return true;
        }
    }
    return false;
}

// A reader installed by qelTickCpuReadSet replaces the raw counter read for every reading in this
// file.
void tickCpuRead(CpuTick *pstNow) {
    const QEL_TickCpuReadFunc pfnRead = g_stTick.pfnCpuRead.load(std::memory_order_acquire);
    if (pfnRead != nullptr) {
        pfnRead(&pstNow->uiLow, &pstNow->uiHigh);
    } else {
        qelGetCpuTickRaw(&pstNow->uiLow, &pstNow->uiHigh);
    }
}

// A node from the system partition, or null.
template <typename Node>
Node *tickNodeNew() {
    void *pvNode = QEL_MemAlloc(0, kSysPt, sizeof(Node));
    // Constructs the node in place in the partition memory, so its atomics start initialised.
    return pvNode != nullptr ? new (pvNode) Node() : nullptr;
}

// Appends under the tick-list lock: two registrations at once would otherwise both link behind
// the same tail and lose one.
template <typename Node>
void tickListAppend(Node *pstSentinel, Node *pstNode) {
    // On an empty list the tail is the sentinel itself, so both publishing stores land on the
    // sentinel.
    QelLockHold stHold(&g_stTick.uvListLock);
    Node *pstTail = pstSentinel->pstPrev.load(std::memory_order_relaxed);
    pstNode->pstNext.store(pstSentinel, std::memory_order_relaxed);
    pstNode->pstPrev.store(pstTail, std::memory_order_relaxed);
    // Publishing the node last lets TICK walk the list without the lock.
    pstSentinel->pstPrev.store(pstNode, std::memory_order_release);
    pstTail->pstNext.store(pstNode, std::memory_order_release);
}

// Every-tick nodes get each batch as it comes. Periodic nodes add it up: with a period of 5 and
// batches of 3, the first batch calls nothing, and the second reaches 6 and calls the hook with 6.
void tickDispatchList(DispatchNode *pstSentinel, uint32_t uiTicks, bool bPeriodic) {
    for (DispatchNode *pstNode = pstSentinel->pstNext.load(std::memory_order_acquire);
         pstNode != pstSentinel; pstNode = pstNode->pstNext.load(std::memory_order_acquire)) {
        if (!bPeriodic) {
            pstNode->pfnHook(uiTicks);
            continue;
        }
        pstNode->uiAccum += uiTicks;
        if (pstNode->uiAccum >= pstNode->uiPeriod) {
            const uint32_t uiAccum = pstNode->uiAccum;
            pstNode->uiAccum = 0;
            pstNode->pfnHook(uiAccum);
        }
    }
}

}  // namespace

uint32_t qelTickRateInit(void) {
    if (g_stTick.uiRateInitDone.exchange(1) != 0) {
        return 0;
    }
    // The static_assert keeps the rate above 0, so the divisions by the rate are defined.
    const uint32_t uiRate = QEL_TICK_RATE;
    static_assert(QEL_TICK_RATE != 0 && QEL_TICK_RATE <= QEL_TICK_RATE_MAX, "tick rate range");
    g_stTick.uiRate.store(uiRate, std::memory_order_release);
    g_stTick.uiMsPerTick.store(1000 / uiRate, std::memory_order_release);
    return 0;
}

uint32_t qelReservedInit(void) {
    return 0;
}

// Creates the semaphores and then the locks, stopping at the first failure; objects after it are
// left unmade.
uint32_t qelTickObjectsCreate(void) {
    std::call_once(g_stTick.stObjectsOnce, [] {
        uint32_t uiRet = QEL_SemaBCreate("SEM_TM_ISR", 0, 0, &g_stTick.pstSemTmIsr);
        if (uiRet == 0) {
            uiRet = QEL_SemaBCreate("VCLK_WAKE", 0, 0, &g_stTick.pstVclkWake);
        }
        if (uiRet == 0) {
            uiRet = OSAL_LockCreate(&g_stTick.uvListLock);
        }
        if (uiRet == 0) {
            uiRet = OSAL_LockCreate(&g_stTick.uvTickLock);
        }
        if (uiRet == 0) {
            uiRet = OSAL_LockCreate(&g_stTick.uvHookLock);
        }
        g_stTick.uiObjectsResult = uiRet;
    });
    return g_stTick.uiObjectsResult;
}

void qelVclkCpuTickBaseSet(uint32_t uiBase) {
    g_stTick.uiBaseCopy.store(uiBase, std::memory_order_release);
}

uint32_t qelVclkCpuTickBaseGet(void) {
    return g_stTick.uiBaseCopy.load(std::memory_order_acquire);
}

// On failure the stored base copy is left as it was.
uint32_t qelTickCpuTickCapture(void) {
    uint32_t uiBase = 0;
    const uint32_t uiRet = QEL_CpuTickBaseGet(&uiBase);
    if (uiRet != 0) {
        return uiRet;
    }
    qelVclkCpuTickBaseSet(uiBase);
    return 0;
}

void qelTickBaseCaptureSet(QEL_TickBaseCaptureFunc pfnCapture) {
    (void)qelHookSet(g_stTick.pfnCapture, pfnCapture);
}

void qelTickCpuReadSet(QEL_TickCpuReadFunc pfnRead) {
    (void)qelHookSet(g_stTick.pfnCpuRead, pfnRead);
}

// Captures the counter base first, so VCLK measures with a base from its first cycle. Both task
// creations are tried even when the first fails, and the result is the bitwise OR of the two
// codes. The done flag stays clear on failure.
uint32_t qelTimerTasksStart(void) {
    if (g_stTick.uiTasksStarted.load(std::memory_order_acquire) != 0) {
        return 0;
    }
    const QEL_TickBaseCaptureFunc pfnCapture = g_stTick.pfnCapture.load(std::memory_order_acquire);
    uint32_t uiRet = pfnCapture != nullptr ? pfnCapture() : qelTickCpuTickCapture();
    if (uiRet != 0) {
        return uiRet;
    }
    uiRet = qelTickObjectsCreate();
    if (uiRet != 0) {
        return uiRet;
    }
    uintptr_t auvArgs[4] = {0, 0, 0, 0};
    uint32_t uiVclkId = 0;
    uint32_t uiTickId = 0;
    // Flags 0, so QEL_TaskCreate adds QEL_TASK_FLAG_NOLOCK to both tasks.
    const uint32_t uiVclkRet = QEL_TaskCreate("VCLK", &uiVclkId, qelVclkTaskEntry,
                                              QEL_VCLK_TASK_PRIO, QEL_TICK_TASK_STACK, 0, auvArgs);
    const uint32_t uiTickRet = QEL_TaskCreate("TICK", &uiTickId, qelTickTaskEntry,
                                              QEL_TICK_TASK_PRIO, QEL_TICK_TASK_STACK, 0, auvArgs);
    if (uiVclkRet != 0 || uiTickRet != 0) {
        return uiVclkRet | uiTickRet;
    }
    g_stTick.uiTasksStarted.store(1, std::memory_order_release);
    return 0;
}

uint32_t QEL_TickInit(void) {
    if (g_stTick.uiTickInitDone.load(std::memory_order_acquire) != 0) {
        return 0;
    }
    uint32_t uiRet = qelTickObjectsCreate();
    if (uiRet != 0) {
        return uiRet;
    }
    // QEL_TICK_HOOK_NUM slots, each constructed in place as a null atomic before the array is
    // published.
    void *pvSlots = QEL_MemAlloc(0, kSysPt, sizeof(std::atomic<QEL_TickHook>) * QEL_TICK_HOOK_NUM);
    if (pvSlots == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Init tick hook error with no mem.");
        return QEL_EINVAL;
    }
    std::atomic<QEL_TickHook> *papfnSlots = static_cast<std::atomic<QEL_TickHook> *>(pvSlots);
    for (uint32_t i = 0; i < QEL_TICK_HOOK_NUM; ++i) {
        new (&papfnSlots[i]) std::atomic<QEL_TickHook>(nullptr);
    }
    (void)OSAL_LockLock(&g_stTick.uvHookLock);
    g_stTick.papfnTickHooks = papfnSlots;
    g_stTick.uiTickHookNum.store(0, std::memory_order_release);
    (void)OSAL_LockUnlock(&g_stTick.uvHookLock, 0);
    (void)qelTickCountHookSet(qelTickCountUpdate);
    // TICK then runs the tick-hook slots in each wake-up that has pending ticks.
    uiRet = qelTickListHookAdd(qelTickHookCall);
    if (uiRet != 0) {
        return uiRet;
    }
    g_stTick.uiTickInitDone.store(1, std::memory_order_release);
    return 0;
}

uint32_t qelTickDispatchReg(void) {
    if (g_stTick.uiDispatchRegDone.load(std::memory_order_acquire) != 0) {
        return 0;
    }
    // Fails with QEL_EINVAL until QEL_TickInit has allocated the slots.
    const uint32_t uiRet = QEL_TickHookReg(qelTickDispatch);
    if (uiRet == 0) {
        g_stTick.uiDispatchRegDone.store(1, std::memory_order_release);
    }
    return uiRet;
}

// Duplicates are not checked, so a hook registered twice is called twice on each wake-up. Slots
// are only added here.
uint32_t QEL_TickHookReg(QEL_TickHook pfnHook) {
    if (pfnHook == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Input Param pfnHook is null.");
        return QEL_EINVAL;
    }
    if (qelTickObjectsCreate() != 0) {
        return QEL_EINVAL;
    }
    (void)OSAL_LockLock(&g_stTick.uvHookLock);
    if (g_stTick.papfnTickHooks == nullptr) {
        (void)OSAL_LockUnlock(&g_stTick.uvHookLock, 0);
        TICK_REPORT(QEL_EINVAL, "The tick hooks are not initialized.");
        return QEL_EINVAL;
    }
    const uint32_t uiNum = g_stTick.uiTickHookNum.load(std::memory_order_relaxed);
    // A full table reports QEL_EINVAL in the log but returns QEL_ENOMEM.
    if (uiNum >= QEL_TICK_HOOK_NUM) {
        (void)OSAL_LockUnlock(&g_stTick.uvHookLock, 0);
        TICK_REPORT(QEL_EINVAL, "Not Free Tickhook.");
        return QEL_ENOMEM;
    }
    // The slot is filled before the count admits it, so TICK never calls an empty slot.
    g_stTick.papfnTickHooks[uiNum].store(pfnHook, std::memory_order_release);
    g_stTick.uiTickHookNum.store(uiNum + 1, std::memory_order_release);
    (void)OSAL_LockUnlock(&g_stTick.uvHookLock, 0);
    tickVclkWake();
    return 0;
}

// Each call appends a new node, so the same hook may appear more than once.
uint32_t qelTickListHookAdd(QEL_TickMsHook pfnHook) {
    if (pfnHook == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Input Param pfnHook is null.");
        return QEL_EINVAL;
    }
    uint32_t uiRet = qelTickObjectsCreate();
    if (uiRet != 0) {
        return uiRet;
    }
    TickListNode *pstNode = tickNodeNew<TickListNode>();
    if (pstNode == nullptr) {
        TICK_REPORT(QEL_ENOMEM, "Alloc tick list node fail.");
        return QEL_ENOMEM;
    }
    pstNode->pfnHook = pfnHook;
    tickListAppend(&g_stTick.stTickList, pstNode);
    tickVclkWake();
    return 0;
}

// Period 0 is rejected, since the periodic accumulator could not wait for it.
uint32_t qelTickHookAdd(QEL_TickHook pfnHook, uint32_t uiPeriod) {
    if (pfnHook == nullptr || uiPeriod == 0) {
        TICK_REPORT(QEL_EINVAL, "Inval Param pfnHook(0x%p), uiPeriod(%u).",
                    reinterpret_cast<void *>(pfnHook), uiPeriod);
        return QEL_EINVAL;
    }
    uint32_t uiRet = qelTickObjectsCreate();
    if (uiRet != 0) {
        return uiRet;
    }
    DispatchNode *pstNode = tickNodeNew<DispatchNode>();
    if (pstNode == nullptr) {
        TICK_REPORT(QEL_ENOMEM, "Alloc dispatch node fail.");
        return QEL_ENOMEM;
    }
    pstNode->pfnHook = pfnHook;
    pstNode->uiPeriod = uiPeriod;
    tickListAppend(uiPeriod == 1 ? &g_stTick.stEveryTick : &g_stTick.stPeriodic, pstNode);
    tickVclkWake();
    return 0;
}

// Declaring a hook a second time succeeds without using another slot. When all kCatchUpNum slots
// are taken, the result is QEL_ENOMEM.
uint32_t qelTickCatchUpDeclare(QEL_TickHook pfnHook) {
    if (pfnHook == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Input Param pfnHook is null.");
        return QEL_EINVAL;
    }
    for (std::atomic<QEL_TickHook> &stSlot : g_stTick.apfnCatchUp) {
        QEL_TickHook pfnFree = nullptr;
        if (stSlot.load(std::memory_order_acquire) == pfnHook ||
            stSlot.compare_exchange_strong(pfnFree, pfnHook, std::memory_order_acq_rel)) {
            return 0;
        }
    }
    TICK_REPORT(QEL_ENOMEM, "No room to declare a catch-up hook.");
    return QEL_ENOMEM;
}

// The writer publishes every slot word with a release store and readers load them with acquire:
// a reader that sees any word written after the sequence moved on is then bound to see the new
// sequence too, and tries again. (Plain moves on x86.)
void qelTickCountAdvance(QelTickCount *pstCount, uint32_t uiTicks, const CpuTick *pstCpuTick,
                         uint32_t uiRemainder, uint32_t uiBase) {
    // Readers take slot seq & 1, so an even sequence selects the main slot and an odd one the
    // spare. Example: at 4 readers use main; the writer copies main to the spare, sets 5, rewrites
    // main and sets 6. It assumes one writer at a time, which qelTickCountUpdate gets from the
    // tick lock.
    QelTickSlot &stMain = pstCount->astSlot[0];
    QelTickSlot &stSpare = pstCount->astSlot[1];
    const uint32_t uiSeq = pstCount->uiSeq.load(std::memory_order_relaxed);
    const uint32_t uiHigh = stMain.uiHigh.load(std::memory_order_relaxed);
    const uint32_t uiLow = stMain.uiLow.load(std::memory_order_relaxed);
    stSpare.uiHigh.store(uiHigh, std::memory_order_release);
    stSpare.uiLow.store(uiLow, std::memory_order_release);
    stSpare.uiCpuLow.store(stMain.uiCpuLow.load(std::memory_order_relaxed),
                           std::memory_order_release);
    stSpare.uiCpuHigh.store(stMain.uiCpuHigh.load(std::memory_order_relaxed),
                            std::memory_order_release);
    stSpare.uiRemainder.store(stMain.uiRemainder.load(std::memory_order_relaxed),
                              std::memory_order_release);
    stSpare.uiBase.store(stMain.uiBase.load(std::memory_order_relaxed), std::memory_order_release);
    // Odd: readers take the spare slot while the main one changes.
    pstCount->uiSeq.store(uiSeq + 1, std::memory_order_release);
    const uint32_t uiNewLow = uiLow + uiTicks;
    // The carry into the high word: a low word of 0xFFFFFFFE plus 3 wraps to 1, which is below the
    // old value, so high goes up by 1.
    stMain.uiHigh.store(uiHigh + (uiNewLow < uiLow ? 1 : 0), std::memory_order_release);
    stMain.uiLow.store(uiNewLow, std::memory_order_release);
    stMain.uiCpuLow.store(pstCpuTick->uiLow, std::memory_order_release);
    stMain.uiCpuHigh.store(pstCpuTick->uiHigh, std::memory_order_release);
    stMain.uiRemainder.store(uiRemainder, std::memory_order_release);
    stMain.uiBase.store(uiBase, std::memory_order_release);
    pstCount->uiSeq.store(uiSeq + 2, std::memory_order_release);
}

namespace {

struct TickSlotCopy {
    uint64_t ullCount;
    uint64_t ullCpu;
    uint32_t uiRemainder;
    uint32_t uiBase;
};

// Reads the slot the sequence selects and retries if the sequence moved meanwhile, so the six
// words always come from one update.
TickSlotCopy tickSlotRead(const QelTickCount *pstCount) {
    TickSlotCopy stCopy{};
    uint32_t uiSeq = 0;
    do {
        uiSeq = pstCount->uiSeq.load(std::memory_order_acquire);
        const QelTickSlot &stSlot = pstCount->astSlot[uiSeq & 1];
        const uint32_t uiHigh = stSlot.uiHigh.load(std::memory_order_acquire);
        const uint32_t uiLow = stSlot.uiLow.load(std::memory_order_acquire);
        const uint32_t uiCpuLow = stSlot.uiCpuLow.load(std::memory_order_acquire);
        const uint32_t uiCpuHigh = stSlot.uiCpuHigh.load(std::memory_order_acquire);
        stCopy.uiRemainder = stSlot.uiRemainder.load(std::memory_order_acquire);
        stCopy.uiBase = stSlot.uiBase.load(std::memory_order_acquire);
        stCopy.ullCount = qelU64Join(uiHigh, uiLow);
        stCopy.ullCpu = qelU64Join(uiCpuHigh, uiCpuLow);
    } while (pstCount->uiSeq.load(std::memory_order_relaxed) != uiSeq);
    return stCopy;
}

// Whole ticks that a measurement with this remainder and base has gathered from ullFrom to ullNow.
uint64_t tickGathered(uint64_t ullFrom, uint64_t ullNow, uint32_t uiRemainder, uint32_t uiBase) {
    // A missing base, or a counter below the stored reading, gathers nothing. Example: from 1000
    // to 3500 with remainder 200 and base 1000 gives (2500 + 200) / 1000 = 2 ticks.
    if (uiBase == 0 || uiBase == CPUTICK_BASE_UNSET || ullNow < ullFrom) {
        return 0;
    }
    return (ullNow - ullFrom + uiRemainder) / uiBase;
}

// The runtime's count now.
uint64_t tickCountNow() {
    CpuTick stNow{};
    tickCpuRead(&stNow);
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    qelTickCountReadAt(&g_stTick.stCount, &stNow, &uiHigh, &uiLow);
    return qelU64Join(uiHigh, uiLow);
}

}  // namespace

// Only the stored count, without the ticks gathered since it was advanced; pstCpuTick gets the
// reading of that advance.
void qelTickCountRead(const QelTickCount *pstCount, uint32_t *puiHigh, uint32_t *puiLow,
                      CpuTick *pstCpuTick) {
    const TickSlotCopy stCopy = tickSlotRead(pstCount);
    qelU64Split(stCopy.ullCount, puiHigh, puiLow);
    if (pstCpuTick != nullptr) {
        qelU64Split(stCopy.ullCpu, &pstCpuTick->uiHigh, &pstCpuTick->uiLow);
    }
}

// Adds the ticks gathered since the stored reading. A stored base of 0 (tick-source hooks) adds
// none.
void qelTickCountReadAt(const QelTickCount *pstCount, const CpuTick *pstNow, uint32_t *puiHigh,
                        uint32_t *puiLow) {
    const TickSlotCopy stCopy = tickSlotRead(pstCount);
    const uint64_t ullNow = qelU64Join(pstNow->uiHigh, pstNow->uiLow);
    qelU64Split(
        stCopy.ullCount + tickGathered(stCopy.ullCpu, ullNow, stCopy.uiRemainder, stCopy.uiBase),
        puiHigh, puiLow);
}

// Called as the count hook with the cycle's ticks in milliseconds and turns them back into ticks,
// e.g. 30 ms at 10 ms per tick gives 3. It stores the measurement's newest reading and remainder,
// which later readers continue from.
void qelTickCountUpdate(uint32_t uiMilliSecs) {
    const uint32_t uiMsPerTick = g_stTick.uiMsPerTick.load(std::memory_order_relaxed);
    const QelVclkMeasure &stMeasure = g_stTick.stMeasure;
    // Counts from a tick-source replacement do not come from the counter: readers take them as
    // they stand.
    const bool bFromCounter = g_stTick.pfnSource1.load(std::memory_order_acquire) == nullptr &&
                              g_stTick.pfnSource2.load(std::memory_order_acquire) == nullptr;
    qelTickCountAdvance(&g_stTick.stCount, uiMilliSecs / uiMsPerTick, &stMeasure.stPrev,
                        stMeasure.uiRemainder, bFromCounter ? stMeasure.uiBase : 0);
}

// Returns 0 and keeps the old reading when the counter went backwards. The first reading only sets
// the reference. Example: from 10,000 to 12,700 with remainder 400 and base 1000 gives 3100, so 3
// ticks with 100 carried.
uint32_t qelVclkMeasure(QelVclkMeasure *pstMeasure, const CpuTick *pstNow, uint32_t *puiTicks) {
    const uint64_t ullNow = qelU64Join(pstNow->uiHigh, pstNow->uiLow);
    const uint64_t ullPrev = qelU64Join(pstMeasure->stPrev.uiHigh, pstMeasure->stPrev.uiLow);
    *puiTicks = 0;
    if (ullNow < ullPrev) {
        return 0;
    }
    pstMeasure->stPrev = *pstNow;
    if (pstMeasure->uiFirst != 0) {
        pstMeasure->uiFirst = 0;
        return 1;
    }
    const uint32_t uiBase = pstMeasure->uiBase;
    if (uiBase == 0 || uiBase == CPUTICK_BASE_UNSET) {
        // Without a base nothing can be counted; the reading is kept so no time is counted twice.
        return 1;
    }
    // The full 64-bit difference: a high-word crossing borrows from the low word only as far as
    // the low word actually fell.
    const uint64_t ullTotal = (ullNow - ullPrev) + pstMeasure->uiRemainder;
    *puiTicks = static_cast<uint32_t>(ullTotal / uiBase);
    pstMeasure->uiRemainder = static_cast<uint32_t>(ullTotal % uiBase);
    return 1;
}

void qelVclkCycle(void) {
    g_stTick.uiVclkCycles.fetch_add(1, std::memory_order_relaxed);
    qelCheckCpuTickMagic();
    // Refreshes the base copy before this cycle's measurement reads it.
    if (osalCpuTickBaseChangedTake() != 0) {
        qelVclkCpuTickBaseSet(osalCpuTickState().CpuTickBase.load(std::memory_order_acquire));
    }
    (void)OSAL_LockLock(&g_stTick.uvTickLock);
    uint32_t uiTicks = 0;
    const QEL_TickSourceHook pfnSource1 = g_stTick.pfnSource1.load(std::memory_order_acquire);
    const QEL_TickSourceHook pfnSource2 = g_stTick.pfnSource2.load(std::memory_order_acquire);
    if (pfnSource1 != nullptr) {
        uiTicks = pfnSource1();
    } else if (pfnSource2 != nullptr) {
        uiTicks = pfnSource2();
    } else {
        CpuTick stNow{};
        tickCpuRead(&stNow);
        g_stTick.stMeasure.uiBase = qelVclkCpuTickBaseGet();
        if (qelVclkMeasure(&g_stTick.stMeasure, &stNow, &uiTicks) == 0) {
            // The counter went backwards: this cycle counts, posts and calls nothing.
            (void)OSAL_LockUnlock(&g_stTick.uvTickLock, 0);
            return;
        }
        // Keeps the CPU-tick module's previous reading in step with the measurement's reading.
        osalCpuTickState().CpuTickPrev = g_stTick.stMeasure.stPrev;
    }
    g_stTick.uiPending.fetch_add(uiTicks, std::memory_order_acq_rel);
    g_stTick.ullCounted.fetch_add(uiTicks, std::memory_order_acq_rel);
    const uint32_t uiMs = uiTicks * g_stTick.uiMsPerTick.load(std::memory_order_relaxed);
    // Run under the tick lock, so the count advance by qelTickCountUpdate matches the totals just
    // added.
    qelHookRun(g_stTick.pfnPass, uiTicks);
    qelHookRun(g_stTick.pfnMs, uiMs);
    qelHookRun(g_stTick.pfnCount, uiMs);
    (void)OSAL_LockUnlock(&g_stTick.uvTickLock, 0);
    // These three run after the lock is released.
    qelHookRun(g_stTick.pfnVclkPass);
    qelHookRun(g_stTick.pfnVclk);
    qelHookRun(g_stTick.pfnVclkRound, uiTicks);
    // Set before the post, so the exchange in TICK after its wait sees 1.
    g_stTick.uiPosted.store(1, std::memory_order_release);
    (void)QEL_SemaV(g_stTick.pstSemTmIsr);
}

// A failed semaphore wait returns without running any hook; the result of a wait hook is not
// checked.
void qelTickWakeOnce(void) {
    const QEL_TickSemHook pfnWait = g_stTick.pfnSemWait.load(std::memory_order_acquire);
    if (pfnWait != nullptr) {
        (void)pfnWait();
    } else if (QEL_SemaP(g_stTick.pstSemTmIsr, QEL_SEMA_WAIT_FOREVER) != 0) {
        return;
    }
    // Several VCLK cycles between two TICK wake-ups add up in uiPending and are handled as one
    // batch.
    if (g_stTick.uiPosted.exchange(0, std::memory_order_acq_rel) == 1) {
        (void)OSAL_LockLock(&g_stTick.uvTickLock);
        // Taken under the tick lock, so ticks a concurrent cycle adds fall either into this batch
        // or into the next.
        const uint32_t uiPending = g_stTick.uiPending.exchange(0, std::memory_order_acq_rel);
        (void)OSAL_LockUnlock(&g_stTick.uvTickLock, 0);
        if (uiPending != 0) {
            const QEL_TickVoidHook pfnBefore = g_stTick.pfnBefore.load(std::memory_order_acquire);
            const QEL_TickVoidHook pfnAfter = g_stTick.pfnAfter.load(std::memory_order_acquire);
            // The before and after hooks run only when both are set.
            const bool bPair = pfnBefore != nullptr && pfnAfter != nullptr;
            if (bPair) {
                pfnBefore();
            }
            qelTickListCall(uiPending * g_stTick.uiMsPerTick.load(std::memory_order_relaxed));
            if (bPair) {
                pfnAfter();
            }
        }
        qelHookRun(g_stTick.pfnTickRound);
    }
    qelHookRun(g_stTick.pfnTickTask);
}

void qelTickListCall(uint32_t uiMilliSecs) {
    TickListNode *const pstSentinel = &g_stTick.stTickList;
    for (TickListNode *pstNode = pstSentinel->pstPrev.load(std::memory_order_acquire);
         pstNode != pstSentinel; pstNode = pstNode->pstPrev.load(std::memory_order_acquire)) {
        pstNode->pfnHook(uiMilliSecs);
    }
}

// Copies the count and the array under the hook lock and calls the hooks without it; a hook
// registered during the walk is first called on the next wake-up.
void qelTickHookCall(uint32_t uiMilliSecs) {
    const uint32_t uiTicks = uiMilliSecs / g_stTick.uiMsPerTick.load(std::memory_order_relaxed);
    (void)OSAL_LockLock(&g_stTick.uvHookLock);
    const uint32_t uiNum = g_stTick.uiTickHookNum.load(std::memory_order_acquire);
    std::atomic<QEL_TickHook> *papfnSlots = g_stTick.papfnTickHooks;
    (void)OSAL_LockUnlock(&g_stTick.uvHookLock, 0);
    for (uint32_t i = 0; i < uiNum; ++i) {
        papfnSlots[i].load(std::memory_order_acquire)(uiTicks);
    }
}

// The every-tick list runs before the periodic list in each batch.
void qelTickDispatch(uint32_t uiTicks) {
    tickDispatchList(&g_stTick.stEveryTick, uiTicks, false);
    tickDispatchList(&g_stTick.stPeriodic, uiTicks, true);
}

// False for the default setup: qelTickCountUpdate as count hook, only qelTickHookCall on the tick
// list, only qelTickDispatch in the slots, every-tick nodes all declared catch-up, and no periodic
// nodes.
bool qelTickEveryTickNeeded(void) {
    TickState &st = g_stTick;
    constexpr auto kAcq = std::memory_order_acquire;
    // Hooks of VCLK's cycle and TICK's wake-up that count cycles rather than ticks.
    if (st.pfnSource1.load(kAcq) != nullptr || st.pfnSource2.load(kAcq) != nullptr ||
        st.pfnMs.load(kAcq) != nullptr || st.pfnVclkPass.load(kAcq) != nullptr ||
        st.pfnVclk.load(kAcq) != nullptr || st.pfnVclkRound.load(kAcq) != nullptr ||
        st.pfnSemWait.load(kAcq) != nullptr || st.pfnSemPost.load(kAcq) != nullptr ||
        st.pfnBefore.load(kAcq) != nullptr || st.pfnAfter.load(kAcq) != nullptr ||
        st.pfnTickRound.load(kAcq) != nullptr || st.pfnTickTask.load(kAcq) != nullptr) {
        return true;
    }
    // The guard looks at every cycle; a cycle of many ticks would count as a fault.
    if (st.bGuardHook.load(kAcq) || st.uiGuardThreshold.load(kAcq) != 0) {
        return true;
    }
    const QEL_TickMsHook pfnCount = st.pfnCount.load(kAcq);
    const QEL_TickHook pfnPass = st.pfnPass.load(kAcq);
    // The pass hook receives the tick count of each cycle, so it must be a declared catch-up hook.
    if ((pfnCount != nullptr && pfnCount != qelTickCountUpdate) ||
        (pfnPass != nullptr && !tickCatchUp(pfnPass))) {
        return true;
    }
    for (TickListNode *pstNode = st.stTickList.pstNext.load(kAcq); pstNode != &st.stTickList;
         pstNode = pstNode->pstNext.load(kAcq)) {
        if (pstNode->pfnHook != qelTickHookCall) {
            return true;
        }
    }
    const uint32_t uiHooks = st.uiTickHookNum.load(kAcq);
    for (uint32_t i = 0; i < uiHooks; ++i) {
        if (st.papfnTickHooks[i].load(kAcq) != qelTickDispatch) {
            return true;
        }
    }
    for (DispatchNode *pstNode = st.stEveryTick.pstNext.load(kAcq); pstNode != &st.stEveryTick;
         pstNode = pstNode->pstNext.load(kAcq)) {
        if (!tickCatchUp(pstNode->pfnHook)) {
            return true;
        }
    }
    // A periodic entry sees its accumulator, which depends on how the ticks come in batches.
    return st.stPeriodic.pstNext.load(kAcq) != &st.stPeriodic;
}

// Returns how long VCLK sleeps in ms, and sets *pbIdle when nothing is due. Example: counted 100,
// wake at 105 (5 ticks), reading 50,000, base 1000, remainder 300: due at 54,700; with the counter
// at 52,000 and 10 ms per tick, (27,000 + 999) / 1000 = 27 ms.
uint32_t qelVclkSleepPlan(bool *pbIdle) {
    TickState &st = g_stTick;
    *pbIdle = false;
    const uint64_t ullCounted = st.ullCounted.load(std::memory_order_acquire);
    const uint32_t uiBase = st.stMeasure.uiBase;
    // Without a reading or a base there is nothing to plan with: the cycle of 10 ms.
    if (st.stMeasure.uiFirst != 0 || uiBase == 0 || uiBase == CPUTICK_BASE_UNSET ||
        qelTickEveryTickNeeded()) {
        // With counted + 1, a wake-ahead request posts VCLK only when its target is a tick already
        // counted.
        st.ullSleepFor.store(ullCounted + 1);
        return QEL_VCLK_PERIOD_MS;
    }
    // Publish first, then look again: a request stored meanwhile either is seen here or sees
    // what VCLK sleeps for and posts it.
    uint64_t ullWakeAt = st.ullWakeAt.load();
    for (;;) {
        // A target already counted is stored as kNoTick, since no sleep end needs to wake for it.
        st.ullSleepFor.store(ullWakeAt > ullCounted ? ullWakeAt : kNoTick);
        const uint64_t ullAgain = st.ullWakeAt.load();
        if (ullAgain == ullWakeAt) {
            break;
        }
        ullWakeAt = ullAgain;
    }
    const uint32_t uiMaxMs = QEL_VCLK_SLEEP_MAX_TICKS * QEL_VCLK_PERIOD_MS;
    if (ullWakeAt == kNoTick || ullWakeAt <= ullCounted) {
        // Nothing due, or what is due is counted already and TICK has it.
        *pbIdle = true;
        return uiMaxMs;
    }
    const uint64_t ullTicks = ullWakeAt - ullCounted;
    // Longer waits are cut to the maximum sleep and are planned again after it.
    if (ullTicks >= QEL_VCLK_SLEEP_MAX_TICKS) {
        return uiMaxMs;
    }
    // The reading at which the measurement reaches the tick, against the counter now.
    const QelVclkMeasure &stMeasure = st.stMeasure;
    const uint64_t ullBase = uiBase;
    // The remainder is below the base and ullTicks is at least 1, so the subtraction cannot go
    // below the reading.
    const uint64_t ullDue = qelU64Join(stMeasure.stPrev.uiHigh, stMeasure.stPrev.uiLow) +
                            ullTicks * ullBase - stMeasure.uiRemainder;
    CpuTick stNow{};
    tickCpuRead(&stNow);
    const uint64_t ullNow = qelU64Join(stNow.uiHigh, stNow.uiLow);
    // Already due: VCLK skips its sleep and counts at once.
    if (ullNow >= ullDue) {
        return 0;
    }
    const uint64_t ullMsPerTick = st.uiMsPerTick.load(std::memory_order_relaxed);
    // Rounded up, so VCLK does not wake just before the tick.
    return static_cast<uint32_t>(((ullDue - ullNow) * ullMsPerTick + ullBase - 1) / ullBase);
}

// A sleep of 0 skips the wait. Each pass clears ullSleepFor and bWakePosted before counting, so
// requests made while awake are picked up by the next plan.
void qelVclkTaskEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    TickState &st = g_stTick;
    for (;;) {
        bool bIdle = false;
        const uint32_t uiSleepMs = qelVclkSleepPlan(&bIdle);
        if (uiSleepMs != 0) {
            st.uiVclkIdle.store(bIdle ? 1 : 0, std::memory_order_release);
            (void)QEL_SemaP(st.pstVclkWake, uiSleepMs);
            st.uiVclkIdle.store(0, std::memory_order_release);
        }
        // Awake: requests stored from now on are seen by the next plan without a post.
        st.ullSleepFor.store(0);
        st.bWakePosted.store(false);
        qelVclkCycle();
    }
}

void qelTickTaskEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    for (;;) {
        qelTickWakeOnce();
    }
}

// Includes the ticks gathered since VCLK's last cycle.
uint32_t QEL_TickGet(uint32_t *puiHigh, uint32_t *puiLow) {
    if (puiHigh == nullptr || puiLow == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Inval Param puiHigh(0x%p), puiLow(0x%p).",
                    static_cast<void *>(puiHigh), static_cast<void *>(puiLow));
        return QEL_EINVAL;
    }
    qelU64Split(tickCountNow(), puiHigh, puiLow);
    return 0;
}

uint32_t qelTickGet(uint32_t *puiHigh, uint32_t *puiLow) {
    return QEL_TickGet(puiHigh, puiLow);
}

// Only the low 32 bits of the current count.
uint32_t qelTickLowGet(void) {
    return static_cast<uint32_t>(tickCountNow());
}

// A count too large to multiply without overflow returns QEL_ERROR and leaves both outputs
// unwritten.
uint32_t QEL_Tick2Ms(uint32_t uiTickHigh, uint32_t uiTickLow, uint32_t *puiMsHigh,
                     uint32_t *puiMsLow) {
    if (puiMsHigh == nullptr || puiMsLow == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Inval Param puiMsHigh(0x%p), puiMsLow(0x%p).",
                    static_cast<void *>(puiMsHigh), static_cast<void *>(puiMsLow));
        return QEL_EINVAL;
    }
    const uint32_t uiMsPerTick = g_stTick.uiMsPerTick.load(std::memory_order_relaxed);
    const uint64_t ullTicks = qelU64Join(uiTickHigh, uiTickLow);
    if (ullTicks > UINT64_MAX / uiMsPerTick) {
        return QEL_ERROR;
    }
    qelU64Split(ullTicks * uiMsPerTick, puiMsHigh, puiMsLow);
    return 0;
}

uint32_t QEL_MillSecNow(uint32_t *puiMillSecHigh, uint32_t *puiMillSecLow) {
    if (puiMillSecHigh == nullptr || puiMillSecLow == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Inval Param puiMillSecHigh(0x%p), puiMillSecLow(0x%p).",
                    static_cast<void *>(puiMillSecHigh), static_cast<void *>(puiMillSecLow));
        return QEL_EINVAL;
    }
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    qelU64Split(tickCountNow(), &uiHigh, &uiLow);
    return QEL_Tick2Ms(uiHigh, uiLow, puiMillSecHigh, puiMillSecLow);
}

// Example: 123,456 ms gives 123 s and 456 ms.
uint32_t QEL_SecondNow(uint32_t *puiSecond, uint32_t *puiMillSec) {
    if (puiSecond == nullptr || puiMillSec == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Inval Param puiSecond(0x%p), puiMillSec(0x%p).",
                    static_cast<void *>(puiSecond), static_cast<void *>(puiMillSec));
        return QEL_EINVAL;
    }
    uint32_t uiMsHigh = 0;
    uint32_t uiMsLow = 0;
    const uint32_t uiRet = QEL_MillSecNow(&uiMsHigh, &uiMsLow);
    if (uiRet != 0) {
        return uiRet;
    }
    const uint64_t ullMs = qelU64Join(uiMsHigh, uiMsLow);
    *puiSecond = static_cast<uint32_t>(ullMs / 1000);
    *puiMillSec = static_cast<uint32_t>(ullMs % 1000);
    return 0;
}

// Stored ticks in milliseconds plus the counter time since the reading of that advance, converted
// by QEL_CpuTick2Ms. The extra time is added only when that reading is not 0 and the counter
// direction is 1, and it is 0 when the conversion fails.
uint32_t QEL_HiPrecisionMsNow(uint32_t *puiMillSecHigh, uint32_t *puiMillSecLow) {
    if (puiMillSecHigh == nullptr || puiMillSecLow == nullptr) {
        TICK_REPORT(QEL_EINVAL, "Inval Param puiMillSecHigh(0x%p), puiMillSecLow(0x%p).",
                    static_cast<void *>(puiMillSecHigh), static_cast<void *>(puiMillSecLow));
        return QEL_EINVAL;
    }
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    CpuTick stAt{};
    qelTickCountRead(&g_stTick.stCount, &uiHigh, &uiLow, &stAt);
    uint64_t ullExtraMs = 0;
    const uint64_t ullAt = qelU64Join(stAt.uiHigh, stAt.uiLow);
    if (ullAt != 0 && QEL_CpuTickDirectionGet() == 1) {
        CpuTick stNow{};
        tickCpuRead(&stNow);
        const uint64_t ullNow = qelU64Join(stNow.uiHigh, stNow.uiLow);
        const uint64_t ullElapsed = ullNow > ullAt ? ullNow - ullAt : 0;
        const CpuTick stElapsed{static_cast<uint32_t>(ullElapsed),
                                static_cast<uint32_t>(ullElapsed >> 32)};
        uint32_t uiMsHigh = 0;
        uint32_t uiMsLow = 0;
        if (QEL_CpuTick2Ms(&stElapsed, &uiMsHigh, &uiMsLow) == 0) {
            ullExtraMs = qelU64Join(uiMsHigh, uiMsLow);
        }
    }
    qelU64Split(qelU64Join(uiHigh, uiLow) * g_stTick.uiMsPerTick.load(std::memory_order_relaxed) +
                    ullExtraMs,
                puiMillSecHigh, puiMillSecLow);
    return 0;
}

// Example: at rate 100 the limit is 4,294,967,295 / 100 = 42,949,672 seconds.
uint32_t QEL_TickSec2Tick(uint32_t uiSecond) {
    const uint32_t uiRate = QEL_TickRateGet();
    const uint32_t uiLimit = UINT32_MAX / uiRate;
    if (uiSecond > uiLimit) {
        TICK_REPORT(QEL_EINVAL, "Input second(%u) is out of the range [0, %u].", uiSecond, uiLimit);
        return QEL_ERROR;
    }
    return uiSecond * uiRate;
}

uint32_t QEL_Tick2Sec(uint32_t uiTicks) {
    return uiTicks / QEL_TickRateGet();
}

// Truncates, e.g. 25 ms at 10 ms per tick gives 2.
uint32_t QEL_Ms2Tick(uint32_t uiMilliSecs) {
    return uiMilliSecs / g_stTick.uiMsPerTick.load(std::memory_order_relaxed);
}

uint32_t QEL_TickRateGet(void) {
    const uint32_t uiRate = g_stTick.uiRate.load(std::memory_order_acquire);
    // Before the start-up has set it the rate is still the only one the runtime knows.
    return uiRate != 0 ? uiRate : QEL_TICK_RATE;
}

uint32_t QEL_TickSemPost(void) {
    return QEL_SemaV(g_stTick.pstSemTmIsr);
}

// Unlike QEL_TickSemPost, this goes through a post hook when one is set.
uint32_t qelTickSemPost(void) {
    const QEL_TickSemHook pfnPost = g_stTick.pfnSemPost.load(std::memory_order_acquire);
    if (pfnPost != nullptr) {
        return pfnPost();
    }
    return QEL_SemaV(g_stTick.pstSemTmIsr);
}

uint32_t QEL_TickSemHookSet(QEL_TickSemHook pfnWait, QEL_TickSemHook pfnPost) {
    (void)tickHookSet(g_stTick.pfnSemWait, pfnWait);
    (void)tickHookSet(g_stTick.pfnSemPost, pfnPost);
    // A TICK task blocked on the semaphore wakes once and picks the replacements up.
    (void)QEL_SemaV(g_stTick.pstSemTmIsr);
    return 0;
}

// Takes precedence over the second source. With either source set, the count advance stores base
// 0, so readers add no gathered ticks.
uint32_t QEL_TickSourceHookReg(QEL_TickSourceHook pfnHook) {
    return tickHookSet(g_stTick.pfnSource1, pfnHook);
}

uint32_t QEL_TickSource2HookReg(QEL_TickSourceHook pfnHook) {
    return tickHookSet(g_stTick.pfnSource2, pfnHook);
}

// Called inside VCLK's cycle, under the tick lock, with that cycle's ticks.
uint32_t qelTickPassHookSet(QEL_TickHook pfnHook) {
    return tickHookSet(g_stTick.pfnPass, pfnHook);
}

uint32_t QEL_TickMsHookSet(QEL_TickMsHook pfnHook) {
    return tickHookSet(g_stTick.pfnMs, pfnHook);
}

// QEL_TickInit installs qelTickCountUpdate here; any other hook takes over the count and forces
// VCLK to run every cycle.
uint32_t qelTickCountHookSet(QEL_TickMsHook pfnHook) {
    return tickHookSet(g_stTick.pfnCount, pfnHook);
}

uint32_t QEL_VclkPassHookReg(QEL_TickVoidHook pfnHook) {
    return tickHookSet(g_stTick.pfnVclkPass, pfnHook);
}

uint32_t QEL_VclkHookSet(QEL_TickVoidHook pfnHook) {
    return tickHookSet(g_stTick.pfnVclk, pfnHook);
}

uint32_t QEL_VclkRoundHookReg(QEL_TickHook pfnHook) {
    return tickHookSet(g_stTick.pfnVclkRound, pfnHook);
}

uint32_t QEL_TickListCallHookSet(QEL_TickVoidHook pfnBefore, QEL_TickVoidHook pfnAfter) {
    (void)tickHookSet(g_stTick.pfnBefore, pfnBefore);
    (void)tickHookSet(g_stTick.pfnAfter, pfnAfter);
    return 0;
}

uint32_t QEL_TickRoundHookReg(QEL_TickVoidHook pfnHook) {
    return tickHookSet(g_stTick.pfnTickRound, pfnHook);
}

uint32_t QEL_TickTaskHookSet(QEL_TickVoidHook pfnHook) {
    return tickHookSet(g_stTick.pfnTickTask, pfnHook);
}

// Either a hook or a threshold above 0 makes VCLK wake for every tick.
uint32_t QEL_TickGuardHookSet(QEL_TickVoidHook pfnHook, uint32_t uiThreshold) {
    qelCpuTickCorruptHookSet(pfnHook);
    g_stTick.bGuardHook.store(pfnHook != nullptr, std::memory_order_release);
    g_stTick.uiGuardThreshold.store(uiThreshold, std::memory_order_release);
    tickVclkWake();
    return 0;
}

uint32_t qelTickGuardThresholdGet(void) {
    return g_stTick.uiGuardThreshold.load(std::memory_order_acquire);
}

// Creates the objects first, so the lock can be taken before QEL_TickInit has run.
void qelTickLock(void) {
    (void)qelTickObjectsCreate();
    (void)OSAL_LockLock(&g_stTick.uvTickLock);
}

void qelTickUnlock(void) {
    (void)OSAL_LockUnlock(&g_stTick.uvTickLock, 0);
}

// Example: with 200 counted and 3 ticks the target is 203. It posts VCLK only when that is earlier
// than its planned sleep end; while VCLK is awake ullSleepFor is 0 and nothing is posted.
void qelTickWakeAheadSet(uint32_t uiTicks) {
    const uint64_t ullAt = g_stTick.ullCounted.load(std::memory_order_acquire) + uiTicks;
    g_stTick.ullWakeAt.store(ullAt);
    if (ullAt < g_stTick.ullSleepFor.load()) {
        tickVclkWake();
    }
}

void qelTickWakeNoneSet(void) {
    g_stTick.ullWakeAt.store(kNoTick);
}

// Ticks gathered since VCLK's last reading and not counted yet: 0 before the first reading or
// while a tick source is set, and capped at UINT32_MAX.
uint32_t qelTickUncountedGet(void) {
    const QelVclkMeasure &stMeasure = g_stTick.stMeasure;
    if (stMeasure.uiFirst != 0 || g_stTick.pfnSource1.load(std::memory_order_acquire) != nullptr ||
        g_stTick.pfnSource2.load(std::memory_order_acquire) != nullptr) {
        return 0;
    }
    CpuTick stNow{};
    tickCpuRead(&stNow);
    const uint64_t ullTicks = tickGathered(
        qelU64Join(stMeasure.stPrev.uiHigh, stMeasure.stPrev.uiLow),
        qelU64Join(stNow.uiHigh, stNow.uiLow), stMeasure.uiRemainder, stMeasure.uiBase);
    return ullTicks < UINT32_MAX ? static_cast<uint32_t>(ullTicks) : UINT32_MAX;
}

uint32_t qelVclkCycleNumGet(void) {
    return g_stTick.uiVclkCycles.load(std::memory_order_relaxed);
}

// Reports idle only while VCLK sleeps with nothing due and no wake-up is on its way.
uint32_t qelVclkIdleGet(void) {
    return g_stTick.uiVclkIdle.load(std::memory_order_acquire) != 0 &&
                   !g_stTick.bWakePosted.load(std::memory_order_acquire)
               ? 1u
               : 0u;
}

uint32_t qelTickPendingGet(void) {
    return g_stTick.uiPending.load(std::memory_order_acquire);
}

uint32_t qelTickPostedGet(void) {
    return g_stTick.uiPosted.load(std::memory_order_acquire);
}
