/*
 * Converts counts of the 64-bit CPU tick counter, held as high and low 32-bit words, into
 * scheduler ticks, milliseconds, microseconds and seconds with nanoseconds, and back, and computes
 * the share one count is of another. QEL_CpuTickInit must run first: it records the counter's
 * start value, which the elapsed and percent queries subtract, and stores the base, the CPU ticks
 * per scheduler tick, in the shared osalCpuTickState. The base comes from a registered hook or
 * from calibration. The conversions read the base with acquire ordering, and those that log refuse
 * while it holds CPUTICK_BASE_UNSET. Arithmetic goes through the 64-by-32 helpers, and a failed
 * step is reported under the calling function's name.
 */
#include "platform/sched/qel_cputick.h"

#include <atomic>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_u64.h"
#include "platform/sched/qel_sched_util.h"

// Reports with this file's tag and the CPU tick module id; unlike QEL_REPORT_AS below, it is given
// no function name.
#define CTK_REPORT(uiCode, pscFmt, ...) \
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_CPUTICK, uiCode, pscFmt, ##__VA_ARGS__)

namespace {

constexpr const char *kFile = "qel_cputick";
constexpr uint32_t kMsPerSec = 1000;
constexpr uint32_t kUsPerTick = OSAL_MS_PER_TICK * 1000;     // 10,000
constexpr uint32_t kNsPerTick = OSAL_MS_PER_TICK * 1000000;  // 10,000,000
constexpr uint32_t kNsPerSec = 1000000000u;
constexpr uint32_t kPercent = 100;
constexpr uint32_t kTenThousand = 10000;
// Amounts whose high word is below this still fit in 64 bits when multiplied by 10,000.
constexpr uint32_t kTenThousandthHighLimit = 429496;

// Set by QEL_CpuTickInit. Before that it stays {0, 0}, so QEL_CpuTickElapseGet returns the raw
// counter.
CpuTick g_stCpuTickStart{0, 0};
// 0 means no lock yet; QEL_CpuTickInit creates one only in that case.
OSAL_LOCK g_uvCpuTickLock = 0;
// Stored through qelHookSet and loaded with acquire ordering where they are called.
std::atomic<QEL_CpuTickBaseHook> g_pfnBaseHook{nullptr};
std::atomic<QEL_CpuTickCorruptHook> g_pfnCorruptHook{nullptr};

// The acquire load pairs with the release stores in QEL_CpuTickInit, so a reader that sees the new
// base also sees what was written before it.
uint32_t BaseNow() {
    return osalCpuTickState().CpuTickBase.load(std::memory_order_acquire);
}

// CPU ticks per millisecond: B * R / 1000 while B * R fits in 32 bits, else B / (1000 / R).
uint32_t TicksPerMs(uint32_t uiBase) {
    // Example with R = 100: B = 1,000,000 gives 100,000,000, which fits, so 100,000 per ms. B =
    // 50,000,000 gives 5,000,000,000, which does not fit, so the result is 50,000,000 / 10 =
    // 5,000,000.
    const uint64_t ullPerSec = static_cast<uint64_t>(uiBase) * OSAL_TICKS_PER_SEC;
    if (ullPerSec <= 0xFFFFFFFFull) {
        return static_cast<uint32_t>(ullPerSec / kMsPerSec);
    }
    return uiBase / (kMsPerSec / OSAL_TICKS_PER_SEC);
}

// The base a conversion works with: false when it was never set, reported in the caller's name
// and words.
bool BaseKnown(const char *pscFunc, const char *pscUnsetText, uint32_t *puiBase) {
    *puiBase = BaseNow();
    // Only the unset marker is rejected here; any other value, zero included, is handed back as
    // usable.
    if (*puiBase == CPUTICK_BASE_UNSET) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_CPUTICK, QEL_EINVAL, "%s", pscUnsetText);
        return false;
    }
    return true;
}

// A conversion whose arithmetic step failed: reported in the caller's name, QEL_CPUTICK_EOPFAIL.
uint32_t StepFailed(const char *pscFunc, const char *pscStep, uint32_t uiRet) {
    QEL_REPORT_AS(pscFunc, kFile, QEL_MID_CPUTICK, QEL_CPUTICK_EOPFAIL,
                  "Fail to call %s, return %u.", pscStep, uiRet);
    return QEL_CPUTICK_EOPFAIL;
}

}  // namespace

// Does no pointer check; the callers in this file pass their own fields.
void qelGetCpuTickRaw(uint32_t *puiLow, uint32_t *puiHigh) {
    osalCpuTickRead(puiLow, puiHigh);
}

void QEL_GetCpuTick(uint32_t *puiLow, uint32_t *puiHigh) {
    // A null output leaves both words untouched and reports nothing.
    if (puiLow == nullptr || puiHigh == nullptr) {
        return;
    }
    qelGetCpuTickRaw(puiLow, puiHigh);
}

// Order matters: the OSAL counter is set up, then the start value is captured, then the base is
// found. A failure after the capture still leaves the start value recorded.
uint32_t QEL_CpuTickInit(void) {
    uint32_t uiRet = OSAL_CpuTickInit();
    if (uiRet != 0) {
        return uiRet;
    }
    qelGetCpuTickRaw(&g_stCpuTickStart.uiLow, &g_stCpuTickStart.uiHigh);

    uint32_t uiBase = 0;
    QEL_CpuTickBaseHook pfnHook = g_pfnBaseHook.load(std::memory_order_acquire);
    if (pfnHook != nullptr) {
        // A registered hook replaces calibration completely, and its result is checked only
        // against zero.
        uiBase = pfnHook();
    } else {
        uiRet = OSAL_CpuTickBaseCal(&uiBase);
        if (uiRet != 0) {
            return uiRet;
        }
    }
    QEL_LogRecord(QEL_LEVEL_DEBUG, 0, QEL_MID_CPUTICK, kFile, static_cast<uint16_t>(__LINE__),
                  "[KELTA-%s]:Debug information. CPUTickBase is initialized as %u\n", __func__,
                  uiBase);
    // A zero base is stored as the unset marker, so the conversions that check the base refuse it
    // rather than divide by it.
    if (uiBase == 0) {
        osalCpuTickState().CpuTickBase.store(CPUTICK_BASE_UNSET, std::memory_order_release);
        CTK_REPORT(QEL_EINVAL, "CPUTickBase is initialized to invalid value");
        return QEL_EINVAL;
    }
    osalCpuTickState().CpuTickBase.store(uiBase, std::memory_order_release);

    // A repeated initialisation keeps the lock it already has.
    if (g_uvCpuTickLock == 0 && OSAL_LockCreate(&g_uvCpuTickLock) != 0) {
        CTK_REPORT(QEL_EINVAL, "Creat Lock failed!");
        return QEL_EINVAL;
    }
    return 0;
}

uint32_t QEL_CpuTickBaseHookReg(QEL_CpuTickBaseHook pfnHook) {
    return qelHookSet(g_pfnBaseHook, pfnHook);
}

void qelCpuTickCorruptHookSet(QEL_CpuTickCorruptHook pfnHook) {
    (void)qelHookSet(g_pfnCorruptHook, pfnHook);
}

// Tells an unset base apart from a zero one, though both return QEL_EINVAL.
uint32_t QEL_CpuTickBaseGet(uint32_t *pCpuTickBase) {
    if (pCpuTickBase == nullptr) {
        CTK_REPORT(QEL_EINVAL, "The Param pCpuTickBase is null.");
        return QEL_EINVAL;
    }
    const uint32_t uiBase = BaseNow();
    if (uiBase == CPUTICK_BASE_UNSET) {
        CTK_REPORT(QEL_EINVAL, "CPUTickBase is not initialized");
        return QEL_EINVAL;
    }
    if (uiBase == 0) {
        CTK_REPORT(QEL_EINVAL, "CPUTickBase is zero");
        return QEL_EINVAL;
    }
    *pCpuTickBase = uiBase;
    return 0;
}

uint32_t QEL_CpuTickBaseSet(uint32_t uiBase) {
    return OSAL_CpuTickBaseSet(uiBase);
}

// Sets errno instead of logging. Only the low word of the quotient is written out. Example: base
// 1,000,000 and 2,500,000 CPU ticks give 2 ticks with a remainder of 500,000.
uint32_t QEL_CpuTick2Tick(const CpuTick *pstCputick, uint32_t *puiTicks, uint32_t *puiRemainder) {
    const uint32_t uiBase = BaseNow();
    if (pstCputick == nullptr || puiTicks == nullptr || uiBase == 0) {
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    uint32_t uiQuotHigh = 0;
    uint32_t uiQuotLow = 0;
    uint32_t uiRemainder = 0;
    uint32_t uiRet = QEL_64Div32(pstCputick->uiHigh, pstCputick->uiLow, uiBase, &uiQuotHigh,
                                 &uiQuotLow, &uiRemainder);
    if (uiRet != 0) {
        QEL_ErrnoSet(uiRet);
        return uiRet;
    }
    *puiTicks = uiQuotLow;
    if (puiRemainder != nullptr) {
        *puiRemainder = uiRemainder;
    }
    return 0;
}

uint32_t QEL_CpuTick2Ms(const CpuTick *pstCputick, uint32_t *puiMilliSecsHigh,
                        uint32_t *puiMilliSecsLow) {
    if (pstCputick == nullptr || puiMilliSecsHigh == nullptr || puiMilliSecsLow == nullptr) {
        CTK_REPORT(QEL_EINVAL,
                   "Inval Param pstCputick(0x%p), puiMilliSecsHigh(0x%p), puiMilliSecsLow(0x%p).",
                   static_cast<const void *>(pstCputick), static_cast<void *>(puiMilliSecsHigh),
                   static_cast<void *>(puiMilliSecsLow));
        return QEL_EINVAL;
    }
    uint32_t uiBase = 0;
    if (!BaseKnown(__func__, "CPUTickBase is not initialized.", &uiBase)) {
        return QEL_EINVAL;
    }
    // Example: 300,000 CPU ticks at 100,000 per ms give 3 ms.
    const uint32_t uiRet = QEL_64Div32(pstCputick->uiHigh, pstCputick->uiLow, TicksPerMs(uiBase),
                                       puiMilliSecsHigh, puiMilliSecsLow, nullptr);
    return uiRet == 0 ? 0 : StepFailed(__func__, "QEL_64Div32", uiRet);
}

uint32_t QEL_CpuTick2Us(const CpuTick *pstCputick, uint32_t *puiMicroSecsHigh,
                        uint32_t *puiMicroSecsLow) {
    if (pstCputick == nullptr || puiMicroSecsHigh == nullptr || puiMicroSecsLow == nullptr) {
        CTK_REPORT(QEL_EINVAL,
                   "Inval Param pstCputick(0x%p), puiMicroSecsHigh(0x%p), puiMicroSecsLow(0x%p).",
                   static_cast<const void *>(pstCputick), static_cast<void *>(puiMicroSecsHigh),
                   static_cast<void *>(puiMicroSecsLow));
        return QEL_EINVAL;
    }
    uint32_t uiBase = 0;
    if (!BaseKnown(__func__, "CpuTickBase is not initialized.", &uiBase)) {
        return QEL_EINVAL;
    }
    uint32_t uiProdHigh = 0;
    uint32_t uiProdLow = 0;
    uint32_t uiRet;
    // Scaling before dividing keeps the sub-tick precision. Example: base 1,000,000 and kUsPerTick
    // 10,000 give 2,500,000 × 10,000 / 1,000,000 = 25,000 µs. The other branch divides by a
    // truncated 100 CPU ticks per µs.
    if (QEL_64Multi32(pstCputick->uiHigh, pstCputick->uiLow, kUsPerTick, &uiProdHigh, &uiProdLow) ==
        0) {
        uiRet =
            QEL_64Div32(uiProdHigh, uiProdLow, uiBase, puiMicroSecsHigh, puiMicroSecsLow, nullptr);
    } else {
        // Too many CPU ticks to scale first: divide by the CPU ticks per microsecond instead.
        uiRet = QEL_64Div32(pstCputick->uiHigh, pstCputick->uiLow, uiBase / kUsPerTick,
                            puiMicroSecsHigh, puiMicroSecsLow, nullptr);
    }
    return uiRet == 0 ? 0 : StepFailed(__func__, "QEL_64Div32", uiRet);
}

uint32_t QEL_CpuTick2NanoSecs(const CpuTick *pstCputick, uint32_t *puiSec, uint32_t *puiNanoSec) {
    if (pstCputick == nullptr || puiNanoSec == nullptr) {
        CTK_REPORT(QEL_EINVAL, "Inval Param pstCputick(0x%p), puiNanoSec(0x%p).",
                   static_cast<const void *>(pstCputick), static_cast<void *>(puiNanoSec));
        return QEL_EINVAL;
    }
    uint32_t uiBase = 0;
    if (!BaseKnown(__func__, "CPUTickBase is not initialized.", &uiBase)) {
        return QEL_EINVAL;
    }
    const uint64_t ullPerSec = static_cast<uint64_t>(uiBase) * OSAL_TICKS_PER_SEC;
    // The seconds divisor must be a single 32-bit word, so a base whose per-second count exceeds
    // 32 bits is refused.
    if (ullPerSec > 0xFFFFFFFFull) {
        CTK_REPORT(QEL_EOVERFLOW, "puiNanoSec is overflow.");
        return QEL_EOVERFLOW;
    }
    uint32_t uiSecHigh = 0;
    uint32_t uiSecLow = 0;
    uint32_t uiRemainder = 0;
    // Example: base 1,000,000 at 100 ticks per second makes 100,000,000 per second. Then
    // 250,000,000 CPU ticks give 2 s with a remainder of 50,000,000, which scales to 50,000,000 ×
    // 10,000,000 / 1,000,000 = 500,000,000 ns.
    uint32_t uiRet =
        QEL_64Div32(pstCputick->uiHigh, pstCputick->uiLow, static_cast<uint32_t>(ullPerSec),
                    &uiSecHigh, &uiSecLow, &uiRemainder);
    if (uiRet != 0) {
        CTK_REPORT(uiRet, "Fail to call QEL_64Div32.");
        return uiRet;
    }
    // The remainder is below one second of CPU ticks, so scaling it cannot leave 64 bits.
    uint32_t uiScaledHigh = 0;
    uint32_t uiScaledLow = 0;
    uint32_t uiNanoHigh = 0;
    uint32_t uiNanoLow = 0;
    if (QEL_64Multi32(0, uiRemainder, kNsPerTick, &uiScaledHigh, &uiScaledLow) != 0 ||
        QEL_64Div32Round(uiScaledHigh, uiScaledLow, uiBase, &uiNanoHigh, &uiNanoLow) != 0) {
        CTK_REPORT(QEL_CPUTICK_EOPFAIL, "Fail to call QEL_64Div32.");
        return QEL_CPUTICK_EOPFAIL;
    }
    // Rounding up the last CPU ticks of a second reaches the next second.
    if (uiNanoLow >= kNsPerSec) {
        uiNanoLow -= kNsPerSec;
        ++uiSecLow;
    }
    // The seconds output is optional, and only its low word is written.
    if (puiSec != nullptr) {
        *puiSec = uiSecLow;
    }
    *puiNanoSec = uiNanoLow;
    return 0;
}

uint32_t QEL_CpuTickMs2CpuTick(CpuTick *pstCputick, uint32_t uiMilliSecsHigh,
                               uint32_t uiMilliSecsLow) {
    if (pstCputick == nullptr) {
        CTK_REPORT(QEL_EINVAL, "The Param pstCputick is null.");
        return QEL_EINVAL;
    }
    uint32_t uiBase = 0;
    if (!BaseKnown(__func__, "CPUTickBase is not initialized.", &uiBase)) {
        return QEL_EINVAL;
    }
    // Milliseconds times CPU ticks per ms; a nonzero result from the multiply is reported as a
    // failed step. Example: 3 ms at 100,000 per ms gives 300,000.
    const uint32_t uiRet = QEL_64Multi32(uiMilliSecsHigh, uiMilliSecsLow, TicksPerMs(uiBase),
                                         &pstCputick->uiHigh, &pstCputick->uiLow);
    return uiRet == 0 ? 0 : StepFailed(__func__, "QEL_64Multi32", uiRet);
}

uint32_t QEL_CpuTickLess1Ms2CpuTick(CpuTick *pstCputick, uint32_t uiNanoSecs) {
    if (pstCputick == nullptr) {
        CTK_REPORT(QEL_EINVAL, "The Param pstCputick is null.");
        return QEL_EINVAL;
    }
    uint32_t uiBase = 0;
    if (!BaseKnown(__func__, "CPUTickBase is not initialized.", &uiBase)) {
        return QEL_EINVAL;
    }
    uint32_t uiProdHigh = 0;
    uint32_t uiProdLow = 0;
    // Multiplying before dividing keeps sub-millisecond precision. Example: 500,000 ns × base
    // 1,000,000 / 10,000,000 ns per tick gives 50,000 CPU ticks.
    uint32_t uiRet = QEL_64Multi32(0, uiNanoSecs, uiBase, &uiProdHigh, &uiProdLow);
    if (uiRet != 0) {
        return StepFailed(__func__, "QEL_64Multi32", uiRet);
    }
    uiRet = QEL_64Div32(uiProdHigh, uiProdLow, kNsPerTick, &pstCputick->uiHigh, &pstCputick->uiLow,
                        nullptr);
    return uiRet == 0 ? 0 : StepFailed(__func__, "QEL_64Div32", uiRet);
}

uint32_t QEL_CpuTickElapseGet(CpuTick *pstCputick) {
    if (pstCputick == nullptr) {
        CTK_REPORT(QEL_EINVAL, "The Param pstCputick is null.");
        return QEL_EINVAL;
    }
    // The subtraction is done in place on the output, leaving the time since QEL_CpuTickInit's
    // capture.
    qelGetCpuTickRaw(&pstCputick->uiLow, &pstCputick->uiHigh);
    qelU64Sub(&pstCputick->uiLow, &pstCputick->uiHigh, g_stCpuTickStart.uiLow,
              g_stCpuTickStart.uiHigh);
    return 0;
}

int32_t QEL_CpuTickPercentGet(const CpuTick *pstCputick) {
    if (pstCputick == nullptr) {
        CTK_REPORT(QEL_EINVAL, "The Param pstCputick is null.");
        return -1;
    }
    // The reference is the whole time since start-up, so the result is the share of it that
    // pstCputick covers.
    CpuTick stElapsed{};
    QEL_CpuTickElapseGet(&stElapsed);
    return qelCtkCalPercent(pstCputick, &stElapsed);
}

int32_t qelCtkCalPercent(const CpuTick *pstCputick, const CpuTick *pstBase) {
    if (pstCputick == nullptr || pstBase == nullptr ||
        (pstBase->uiHigh == 0 && pstBase->uiLow == 0)) {
        CTK_REPORT(QEL_EINVAL, "Inval Param pstCputick(0x%p), pstBase(0x%p).",
                   static_cast<const void *>(pstCputick), static_cast<const void *>(pstBase));
        return -1;
    }
    uint32_t uiHundredthHigh = 0;
    uint32_t uiHundredthLow = 0;
    (void)QEL_64Div32(pstBase->uiHigh, pstBase->uiLow, kPercent, &uiHundredthHigh, &uiHundredthLow,
                      nullptr);
    if (uiHundredthHigh == 0 && uiHundredthLow == 0) {
        CTK_REPORT(QEL_EINVAL, "Fail to call QEL_64Div32, output para are zero.");
        return -1;
    }
    uint32_t uiQuotHigh = 0;
    uint32_t uiQuotLow = 0;
    uint32_t uiRet = QEL_64Div64(pstCputick->uiHigh, pstCputick->uiLow, uiHundredthHigh,
                                 uiHundredthLow, &uiQuotHigh, &uiQuotLow, nullptr, nullptr);
    // Results above 100, or with a nonzero high word, count as failures and return -1.
    if (uiRet != 0 || uiQuotHigh != 0 || uiQuotLow > kPercent) {
        CTK_REPORT(QEL_EINVAL, "Fail to call QEL_64Div64(%ld,%ld,%ld,%ld,0x%p,0x%p,0,0).",
                   static_cast<long>(pstCputick->uiHigh), static_cast<long>(pstCputick->uiLow),
                   static_cast<long>(uiHundredthHigh), static_cast<long>(uiHundredthLow),
                   static_cast<void *>(&uiQuotHigh), static_cast<void *>(&uiQuotLow));
        return -1;
    }
    return static_cast<int32_t>(uiQuotLow);
}

int32_t qelCtkCalTenThousandth(const CpuTick *pCpuTick, const CpuTick *pBase) {
    if (pCpuTick == nullptr) {
        CTK_REPORT(QEL_EINVAL, "The Param pCpuTick is null.");
        return -1;
    }
    if (pBase == nullptr || (pBase->uiHigh == 0 && pBase->uiLow == 0)) {
        CTK_REPORT(QEL_EINVAL, "pBase input is invalid.");
        return -1;
    }
    CpuTick stAmount = *pCpuTick;
    CpuTick stBase = *pBase;
    // Small amounts are scaled up by 10,000; larger ones divide the base by 10,000 instead, which
    // loses precision in the base. Example: amount 3,000 over base 12,000 gives 30,000,000 /
    // 12,000 = 2,500.
    if (stAmount.uiHigh < kTenThousandthHighLimit) {
        (void)QEL_64Multi32(pCpuTick->uiHigh, pCpuTick->uiLow, kTenThousand, &stAmount.uiHigh,
                            &stAmount.uiLow);
    } else {
        (void)QEL_64Div32(pBase->uiHigh, pBase->uiLow, kTenThousand, &stBase.uiHigh, &stBase.uiLow,
                          nullptr);
    }
    uint32_t uiQuotHigh = 0;
    uint32_t uiQuotLow = 0;
    uint32_t uiRet = QEL_64Div64(stAmount.uiHigh, stAmount.uiLow, stBase.uiHigh, stBase.uiLow,
                                 &uiQuotHigh, &uiQuotLow, nullptr, nullptr);
    // As with the percent, anything above 10,000 returns -1.
    if (uiRet != 0 || uiQuotHigh != 0 || uiQuotLow > kTenThousand) {
        CTK_REPORT(QEL_EINVAL, "QEL_64Div64 result is more than 10000.");
        return -1;
    }
    return static_cast<int32_t>(uiQuotLow);
}

uint32_t qelCtkStrToI(const char *pStr, uint32_t *puiNum) {
    if (pStr == nullptr || puiNum == nullptr) {
        CTK_REPORT(QEL_EINVAL, "Inval Param pStr(0x%p), puiNum(0x%p).",
                   static_cast<const void *>(pStr), static_cast<void *>(puiNum));
        return QEL_EINVAL;
    }
    uint32_t uiNum = 0;
    // Reads only leading decimal digits and stops at the first other character. "12ab" gives 12,
    // and "ab" or "" gives 0 with success.
    for (const char *pc = pStr; *pc >= '0' && *pc <= '9'; ++pc) {
        uiNum = uiNum * 10u + static_cast<uint32_t>(*pc - '0');
    }
    *puiNum = uiNum;
    return 0;
}

void qelCheckCpuTickMagic(void) {
    QEL_CpuTickCorruptHook pfnHook = g_pfnCorruptHook.load(std::memory_order_acquire);
    // Without a registered hook no check is made at all.
    if (pfnHook == nullptr) {
        return;
    }
    const CpuTickState &stState = osalCpuTickState();
    // Both magic words must match; either one differing counts as corruption.
    if (stState.CpuTickBaseMagic == CPUTICK_BASE_MAGIC &&
        stState.CpuTickPrevMagic == CPUTICK_PREV_MAGIC) {
        return;
    }
    // Errno and the logged state are set before the hook runs, so the hook can read them.
    QEL_ErrnoSet(QEL_ERROR);
    QEL_LogRecord(QEL_LEVEL_ERROR, 0xFFFF, QEL_MID_CPUTICK, kFile, static_cast<uint16_t>(__LINE__),
                  "[KELTA-%s]:CpuTickBase %u, CpuTickBaseMagic %u, CpuTickPrev (%u:%u), "
                  "CpuTickPrevMagic (%u)",
                  __func__, stState.CpuTickBase.load(std::memory_order_relaxed),
                  stState.CpuTickBaseMagic, stState.CpuTickPrev.uiHigh, stState.CpuTickPrev.uiLow,
                  stState.CpuTickPrevMagic);
    pfnHook();
}
