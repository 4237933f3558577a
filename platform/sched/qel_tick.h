// The runtime's clock: 100 system ticks per second (10 ms each), a 64-bit tick count that any
// thread reads without a lock, millisecond and second clocks derived from it, and the dispatcher
// that drives everything periodic.
//
// Two tasks do the work. "VCLK" wakes, turns the CPU ticks that passed into whole system ticks
// (carrying the remainder to the next cycle), advances the tick count and posts the semaphore
// SEM_TM_ISR. "TICK" waits on that semaphore and runs the tick list, whose one entry calls the
// registered tick hooks; the dispatcher, one of those hooks, calls its every-tick and periodic
// entries (the relative-timer kernel among them). Registrations are permanent.
//
// VCLK wakes every 10 ms only while some hook wants to see every tick. The runtime's own hooks
// take the ticks of a whole sleep at once, so otherwise VCLK sleeps until the next tick at which
// the timers have work (a timer armed meanwhile wakes it) and, with nothing armed, for an hour.
// The tick count does not wait for VCLK: a reader adds the whole ticks of the CPU-tick counter
// since VCLK last counted, which is exactly what VCLK will count when it wakes.
//
// Failures become the thread's last error and are reported to QEL_LogRecord.
#ifndef NORVANE_PLATFORM_SCHED_QEL_TICK_H
#define NORVANE_PLATFORM_SCHED_QEL_TICK_H

#include <atomic>
#include <cstdint>

#include "platform/core/osal_cputick.h"

// Tick rate and its bounds; milliseconds per tick is 1000 / rate.
constexpr uint32_t QEL_TICK_RATE = 100;
constexpr uint32_t QEL_TICK_RATE_MAX = 1000;
constexpr uint32_t QEL_TICK_MS_PER_TICK = 1000 / QEL_TICK_RATE;
// Slots of the tick-hook array.
constexpr uint32_t QEL_TICK_HOOK_NUM = 10;
// The two tick tasks.
constexpr uint32_t QEL_VCLK_TASK_PRIO = 250;
constexpr uint32_t QEL_TICK_TASK_PRIO = 145;
constexpr uint32_t QEL_TICK_TASK_STACK = 0x8000;
constexpr uint32_t QEL_VCLK_PERIOD_MS = 10;
// The longest VCLK sleeps with nothing armed, in ticks (one hour): it keeps the ticks of one cycle,
// and their milliseconds, well inside 32 bits.
constexpr uint32_t QEL_VCLK_SLEEP_MAX_TICKS = 3600 * QEL_TICK_RATE;

// A hook that takes a number of ticks (tick hooks, dispatcher entries, VCLK's tick-pass and
// post-cycle tick hooks).
typedef void (*QEL_TickHook)(uint32_t uiTicks);
// A hook that takes milliseconds (the tick list, VCLK's millisecond and tick-count hooks).
typedef void (*QEL_TickMsHook)(uint32_t uiMilliSecs);
// A hook without arguments (post-cycle hooks, the TICK task's hooks, the guard hook).
typedef void (*QEL_TickVoidHook)(void);
// Replaces VCLK's CPU-tick measurement: returns the cycle's ticks.
typedef uint32_t (*QEL_TickSourceHook)(void);
// Replace waiting on and posting SEM_TM_ISR; the wait replacement's end counts as a wake-up.
typedef uint32_t (*QEL_TickSemHook)(void);
// Reads the CPU-tick counter (low word, high word).
typedef void (*QEL_TickCpuReadFunc)(uint32_t *puiLow, uint32_t *puiHigh);
// Captures the CPU-tick base into VCLK's copy before the tick tasks start: 0 or the failure.
typedef uint32_t (*QEL_TickBaseCaptureFunc)(void);

// Start-up steps; each runs once (a second call returns 0).
uint32_t qelTickRateInit(void);
uint32_t qelTimerTasksStart(void);
uint32_t QEL_TickInit(void);
uint32_t qelTickDispatchReg(void);
uint32_t qelReservedInit(void);

// Registration.
uint32_t QEL_TickHookReg(QEL_TickHook pfnHook);
uint32_t qelTickListHookAdd(QEL_TickMsHook pfnHook);
uint32_t qelTickHookAdd(QEL_TickHook pfnHook, uint32_t uiPeriod);
// Declares a function taking ticks (a dispatcher entry or the tick-pass hook) as one that takes the
// ticks of a whole VCLK sleep at once: it does not keep VCLK waking every tick. 0, 22 for null, 12
// when the few places are taken.
uint32_t qelTickCatchUpDeclare(QEL_TickHook pfnHook);

// Clocks (out-parameters high word first): 0, or 22 for a null pointer; -1 where said.
uint32_t QEL_TickGet(uint32_t *puiHigh, uint32_t *puiLow);
uint32_t qelTickGet(uint32_t *puiHigh, uint32_t *puiLow);
uint32_t qelTickLowGet(void);
// Ticks × 10 as milliseconds; -1 (outputs untouched) when that exceeds 64 bits.
uint32_t QEL_Tick2Ms(uint32_t uiTickHigh, uint32_t uiTickLow, uint32_t *puiMsHigh,
                     uint32_t *puiMsLow);
uint32_t QEL_MillSecNow(uint32_t *puiMillSecHigh, uint32_t *puiMillSecLow);
uint32_t QEL_SecondNow(uint32_t *puiSecond, uint32_t *puiMillSec);
// Milliseconds with the CPU ticks since the last tick added.
uint32_t QEL_HiPrecisionMsNow(uint32_t *puiMillSecHigh, uint32_t *puiMillSecLow);
// Seconds × rate; -1 above 0xFFFFFFFF / rate.
uint32_t QEL_TickSec2Tick(uint32_t uiSecond);
uint32_t QEL_Tick2Sec(uint32_t uiTicks);
uint32_t QEL_Ms2Tick(uint32_t uiMilliSecs);
uint32_t QEL_TickRateGet(void);

// Posting SEM_TM_ISR by hand, and replacing the TICK task's wait and post.
uint32_t QEL_TickSemPost(void);
uint32_t qelTickSemPost(void);
uint32_t QEL_TickSemHookSet(QEL_TickSemHook pfnWait, QEL_TickSemHook pfnPost);

// Hook setters; each stores its hook (null empties the slot) and returns 0.
uint32_t QEL_TickSourceHookReg(QEL_TickSourceHook pfnHook);
uint32_t QEL_TickSource2HookReg(QEL_TickSourceHook pfnHook);
uint32_t qelTickPassHookSet(QEL_TickHook pfnHook);
uint32_t QEL_TickMsHookSet(QEL_TickMsHook pfnHook);
uint32_t qelTickCountHookSet(QEL_TickMsHook pfnHook);
uint32_t QEL_VclkPassHookReg(QEL_TickVoidHook pfnHook);
uint32_t QEL_VclkHookSet(QEL_TickVoidHook pfnHook);
uint32_t QEL_VclkRoundHookReg(QEL_TickHook pfnHook);
uint32_t QEL_TickListCallHookSet(QEL_TickVoidHook pfnBefore, QEL_TickVoidHook pfnAfter);
uint32_t QEL_TickRoundHookReg(QEL_TickVoidHook pfnHook);
uint32_t QEL_TickTaskHookSet(QEL_TickVoidHook pfnHook);
// The CPU-tick guard hook and the threshold of cycles that did not yield exactly one tick.
uint32_t QEL_TickGuardHookSet(QEL_TickVoidHook pfnHook, uint32_t uiThreshold);
uint32_t qelTickGuardThresholdGet(void);

// VCLK's copy of the CPU-tick base (CPU ticks per tick), which the system time reads too.
void qelVclkCpuTickBaseSet(uint32_t uiBase);
uint32_t qelVclkCpuTickBaseGet(void);
// The default capture: QEL_CpuTickBaseGet into VCLK's copy; its error (22) when there is no base.
uint32_t qelTickCpuTickCapture(void);
// Replaces the capture run by qelTimerTasksStart (null restores the default).
void qelTickBaseCaptureSet(QEL_TickBaseCaptureFunc pfnCapture);
// Replaces the counter that VCLK reads (null restores the CPU-tick counter).
void qelTickCpuReadSet(QEL_TickCpuReadFunc pfnRead);

// The tick count: two slots chosen by a sequence counter, so that readers never block the one
// writer (VCLK) and never see a half-written count. Each slot holds the count, the CPU-tick reading
// at which it was last advanced, and the remainder and base of that measurement (base 0: the count
// does not follow the counter between advances).
struct QelTickSlot {
    std::atomic<uint32_t> uiHigh{0};
    std::atomic<uint32_t> uiLow{0};
    std::atomic<uint32_t> uiCpuLow{0};
    std::atomic<uint32_t> uiCpuHigh{0};
    std::atomic<uint32_t> uiRemainder{0};
    std::atomic<uint32_t> uiBase{0};
};
struct QelTickCount {
    std::atomic<uint32_t> uiSeq{0};  // even while no update is under way; readers use slot seq & 1
    QelTickSlot astSlot[2];
};
// Adds ticks to the count (with carry into the high word) and records the CPU-tick reading with the
// remainder and base of its measurement.
void qelTickCountAdvance(QelTickCount *pstCount, uint32_t uiTicks, const CpuTick *pstCpuTick,
                         uint32_t uiRemainder = 0, uint32_t uiBase = 0);
// A consistent reading of the count and its CPU tick (pstCpuTick may be null).
void qelTickCountRead(const QelTickCount *pstCount, uint32_t *puiHigh, uint32_t *puiLow,
                      CpuTick *pstCpuTick);
// The count as of the CPU-tick reading pstNow: the stored count and the whole ticks that its
// measurement has gathered since (none for a reading below the stored one or without a base).
void qelTickCountReadAt(const QelTickCount *pstCount, const CpuTick *pstNow, uint32_t *puiHigh,
                        uint32_t *puiLow);
// VCLK's tick-count hook: advances the runtime's count by milliseconds / 10 ticks.
void qelTickCountUpdate(uint32_t uiMilliSecs);

// VCLK's measurement: CPU ticks to whole ticks with the remainder carried.
struct QelVclkMeasure {
    uint32_t uiBase;       // CPU ticks per tick
    uint32_t uiRemainder;  // CPU ticks not yet making a whole tick, below the base
    uint32_t uiFirst;      // 1 until the first reading was taken
    CpuTick stPrev;        // the last reading counted from
};
// Counts a new reading: 1 and the cycle's ticks, or 0 when the reading lies below the previous
// one (nothing is counted and the previous reading is kept). The first reading counts 0 ticks.
uint32_t qelVclkMeasure(QelVclkMeasure *pstMeasure, const CpuTick *pstNow, uint32_t *puiTicks);

// One VCLK cycle without its sleep, and one TICK wake-up (the task loops run these).
void qelVclkCycle(void);
void qelTickWakeOnce(void);
// How long VCLK sleeps after a cycle, in milliseconds (0: not at all); *pbIdle tells whether it
// waits for nothing but a wake-up. Publishes the tick it sleeps for, so that a wake-up request for
// an earlier tick posts it.
uint32_t qelVclkSleepPlan(bool *pbIdle);
// Whether some hook wants to see every tick, so that VCLK keeps waking every 10 ms.
bool qelTickEveryTickNeeded(void);

// What VCLK sleeps for. The caller holds the tick lock (under which VCLK counts): the dispatcher
// has work once VCLK has counted uiTicks (at least 1) more ticks than it has so far; VCLK is woken
// when it sleeps for a later tick.
void qelTickWakeAheadSet(uint32_t uiTicks);
// Nothing is due: VCLK may sleep until something is.
void qelTickWakeNoneSet(void);
// Whole ticks of the CPU-tick counter since VCLK last counted; the caller holds the tick lock.
uint32_t qelTickUncountedGet(void);
// VCLK's cycles so far, and whether it now sleeps with nothing to wake for (1) and no wake-up
// asked.
uint32_t qelVclkCycleNumGet(void);
uint32_t qelVclkIdleGet(void);
// The tick list, the tick hooks and the dispatcher, as TICK calls them.
void qelTickListCall(uint32_t uiMilliSecs);
void qelTickHookCall(uint32_t uiMilliSecs);
void qelTickDispatch(uint32_t uiTicks);
// The task entries.
void qelVclkTaskEntry(uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3, uintptr_t uvArg4);
void qelTickTaskEntry(uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3, uintptr_t uvArg4);

// The tick lock, under which VCLK counts and calls its per-cycle hooks (the relative-timer kernel
// takes it briefly, inside its own lock, to read what VCLK passed it).
void qelTickLock(void);
void qelTickUnlock(void);

// Creates SEM_TM_ISR, the tick-list lock and the tick lock (once): 0 or the first failure.
uint32_t qelTickObjectsCreate(void);
// Ticks counted by VCLK and not yet taken by TICK, and the posted flag.
uint32_t qelTickPendingGet(void);
uint32_t qelTickPostedGet(void);

#endif
