// The OS layer's side of the CPU-tick clock: the calibrated base (CPU ticks per 10 ms system
// tick), its guard words, and its measurement and setting.
//
// The CPU-tick counter here is the host's monotonic clock in nanoseconds, so one 10 ms tick is
// about 10,000,000 CPU ticks, well inside every 32-bit and 64-bit conversion of the runtime.
#ifndef NORVANE_PLATFORM_CORE_OSAL_CPUTICK_H
#define NORVANE_PLATFORM_CORE_OSAL_CPUTICK_H

#include <atomic>
#include <cstdint>

// The system tick: 100 ticks per second, 10 ms each.
constexpr uint32_t OSAL_TICKS_PER_SEC = 100;
constexpr uint32_t OSAL_MS_PER_TICK = 1000 / OSAL_TICKS_PER_SEC;

// A 64-bit CPU-tick count, low word first.
struct CpuTick {
    uint32_t uiLow;
    uint32_t uiHigh;
};

constexpr uint32_t CPUTICK_BASE_MAGIC = 0x56784321u;
constexpr uint32_t CPUTICK_PREV_MAGIC = 0x11223344u;
// The base before it was calibrated.
constexpr uint32_t CPUTICK_BASE_UNSET = 0xFFFFFFFFu;

// The CPU-tick module's state, shared with the OS layer's base setter. The magic words around the
// base let the tick task notice when something has written over the record.
struct CpuTickState {
    uint32_t CpuTickBaseMagic;
    std::atomic<uint32_t> CpuTickBase;  // CPU ticks per system tick; CPUTICK_BASE_UNSET before
    uint32_t CpuTickPrevMagic;
    CpuTick CpuTickPrev;  // the tick task's last reading, written only by that task
};
static_assert(sizeof(std::atomic<uint32_t>) == 4, "the base is one 32-bit word");

CpuTickState &osalCpuTickState(void);

// Reads the counter (the same one the CPU-tick module reads).
void osalCpuTickRead(uint32_t *puiLow, uint32_t *puiHigh);

// Nothing to prepare here: 0.
uint32_t OSAL_CpuTickInit(void);
// Calibrates the base: OSAL_CpuTickBaseMeasure.
uint32_t OSAL_CpuTickBaseCal(uint32_t *puiBase);
// Counts the CPU ticks of one second of the host's millisecond clock and divides them by the tick
// rate, rounded: 0 and the CPU ticks per tick, 22 for null, or the division's error. Takes a
// second.
uint32_t OSAL_CpuTickBaseMeasure(uint32_t *puiBase);
// Replaces the base and raises the base-changed mark: 0, or 22 for 0 and CPUTICK_BASE_UNSET.
uint32_t OSAL_CpuTickBaseSet(uint32_t uiBase);
// Reads and clears the base-changed mark (the tick task reloads its copy of the base when set).
uint32_t osalCpuTickBaseChangedTake(void);

#endif
