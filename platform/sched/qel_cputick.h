// The CPU-tick clock: a fine-grained counter and its calibrated base (CPU ticks per 10 ms system
// tick), with conversions between CPU ticks and milliseconds, microseconds, seconds and
// nanoseconds, elapsed CPU ticks since start-up, and usage shares.
//
// Until QEL_CpuTickInit has stored a base every conversion refuses with 22. Failures return a
// status word (22 invalid argument or no base, QEL_CPUTICK_EOPFAIL an inner 64-bit operation
// failed, 74 overflow), become the thread's last error and are reported to QEL_LogRecord.
#ifndef NORVANE_PLATFORM_SCHED_QEL_CPUTICK_H
#define NORVANE_PLATFORM_SCHED_QEL_CPUTICK_H

#include <cstdint>

#include "platform/core/osal_cputick.h"

// An inner 64-bit multiplication or division of a conversion failed.
constexpr uint32_t QEL_CPUTICK_EOPFAIL = 33;

// Replaces the calibration of QEL_CpuTickInit: returns the base to use.
typedef uint32_t (*QEL_CpuTickBaseHook)(void);
// Called when a guard word of the CPU-tick state was found overwritten.
typedef void (*QEL_CpuTickCorruptHook)(void);

// Reads the counter; no checks.
void qelGetCpuTickRaw(uint32_t *puiLow, uint32_t *puiHigh);
// Reads the counter; does nothing when either pointer is null.
void QEL_GetCpuTick(uint32_t *puiLow, uint32_t *puiHigh);

// Records the start reading and stores the base: from the base hook when one is installed,
// otherwise calibrated over one second. 0; 22 when the base comes out 0 (the base stays unset) or
// the module lock cannot be made; or the calibration's own error.
uint32_t QEL_CpuTickInit(void);
// Installs (or, with null, removes) the hook that QEL_CpuTickInit takes the base from; 0.
uint32_t QEL_CpuTickBaseHookReg(QEL_CpuTickBaseHook pfnHook);
// The guard-word check calls this hook; installed by the tick source. Null removes it.
void qelCpuTickCorruptHookSet(QEL_CpuTickCorruptHook pfnHook);

// The base: 0, or 22 for null, an unset base or a base of 0.
uint32_t QEL_CpuTickBaseGet(uint32_t *pCpuTickBase);
// Replaces the base (see OSAL_CpuTickBaseSet): 0, or 22 for 0 and 0xFFFFFFFF.
uint32_t QEL_CpuTickBaseSet(uint32_t uiBase);

// Whole ticks in a CPU-tick count (low word of the quotient) and the CPU ticks left over
// (puiRemainder may be null): 0, or 22 for a null pointer or a base of 0.
uint32_t QEL_CpuTick2Tick(const CpuTick *pstCputick, uint32_t *puiTicks, uint32_t *puiRemainder);
// CPU ticks to milliseconds (64-bit).
uint32_t QEL_CpuTick2Ms(const CpuTick *pstCputick, uint32_t *puiMilliSecsHigh,
                        uint32_t *puiMilliSecsLow);
// CPU ticks to microseconds (64-bit).
uint32_t QEL_CpuTick2Us(const CpuTick *pstCputick, uint32_t *puiMicroSecsHigh,
                        uint32_t *puiMicroSecsLow);
// CPU ticks to whole seconds (puiSec may be null) and the nanoseconds within that second.
uint32_t QEL_CpuTick2NanoSecs(const CpuTick *pstCputick, uint32_t *puiSec, uint32_t *puiNanoSec);
// Milliseconds to CPU ticks.
uint32_t QEL_CpuTickMs2CpuTick(CpuTick *pstCputick, uint32_t uiMilliSecsHigh,
                               uint32_t uiMilliSecsLow);
// Nanoseconds (below a millisecond, or any 32-bit count) to CPU ticks.
uint32_t QEL_CpuTickLess1Ms2CpuTick(CpuTick *pstCputick, uint32_t uiNanoSecs);
// CPU ticks since QEL_CpuTickInit: 0, or 22 for null (nothing written).
uint32_t QEL_CpuTickElapseGet(CpuTick *pstCputick);
// A CPU-tick amount as a percentage (0 to 100) of the CPU ticks since QEL_CpuTickInit; -1 when
// it cannot be computed or exceeds 100.
int32_t QEL_CpuTickPercentGet(const CpuTick *pstCputick);
// The amount as a percentage of the base, 0 to 100, or -1.
int32_t qelCtkCalPercent(const CpuTick *pstCputick, const CpuTick *pstBase);
// The amount as a share of the base in ten-thousandths, 0 to 10,000, or -1.
int32_t qelCtkCalTenThousandth(const CpuTick *pCpuTick, const CpuTick *pBase);
// The decimal digits at the start of the text as a 32-bit number (wrapping past 2^32): 0, or 22
// for a null pointer.
uint32_t qelCtkStrToI(const char *pStr, uint32_t *puiNum);
// Checks the guard words of the state; when one is overwritten and a corruption hook is
// installed, reports it, sets the last error to -1 and calls the hook.
void qelCheckCpuTickMagic(void);

#endif
