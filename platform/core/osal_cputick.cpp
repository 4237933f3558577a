#include "platform/core/osal_cputick.h"

#include "host/host_clock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_u64.h"

namespace {

constexpr uint64_t kNsPerMs = 1000000ull;
constexpr uint64_t kCalibrationMs = 1000;

CpuTickState g_stState{CPUTICK_BASE_MAGIC, {CPUTICK_BASE_UNSET}, CPUTICK_PREV_MAGIC, {0, 0}};
std::atomic<uint32_t> g_uiBaseChanged{0};

}  // namespace

CpuTickState &osalCpuTickState(void) {
    return g_stState;
}

void osalCpuTickRead(uint32_t *puiLow, uint32_t *puiHigh) {
    const uint64_t ullNow = HostClockMonoNs();
    *puiLow = static_cast<uint32_t>(ullNow);
    *puiHigh = static_cast<uint32_t>(ullNow >> 32);
}

uint32_t OSAL_CpuTickInit(void) {
    return 0;
}

uint32_t OSAL_CpuTickBaseCal(uint32_t *puiBase) {
    return OSAL_CpuTickBaseMeasure(puiBase);
}

uint32_t OSAL_CpuTickBaseMeasure(uint32_t *puiBase) {
    if (puiBase == nullptr) {
        return QEL_EINVAL;
    }
    CpuTick stStart{};
    CpuTick stEnd{};
    osalCpuTickRead(&stStart.uiLow, &stStart.uiHigh);
    const uint64_t ullStartNs = HostClockMonoNs();
    // One second of the millisecond clock, slept rather than watched so that no processor is held
    // for the whole second.
    const uint64_t ullStartMs = ullStartNs / kNsPerMs;
    while (HostClockMonoMs() - ullStartMs < kCalibrationMs) {
        HostClockSleepUntilMonoNs((ullStartMs + kCalibrationMs) * kNsPerMs);
    }
    osalCpuTickRead(&stEnd.uiLow, &stEnd.uiHigh);
    const uint64_t ullWindowNs = HostClockMonoNs() - ullStartNs;
    qelU64Sub(&stEnd.uiLow, &stEnd.uiHigh, stStart.uiLow, stStart.uiHigh);
    // A busy machine wakes the sleeper late, and a spinner can be preempted before it reads the
    // counter: either way the window is longer than the second. Scaling the counted ticks to the
    // window actually measured gives the counter's rate over exactly one second.
    const uint64_t ullCounted = (static_cast<uint64_t>(stEnd.uiHigh) << 32) | stEnd.uiLow;
    const unsigned __int128 u128PerSec =
        static_cast<unsigned __int128>(ullCounted) * (kCalibrationMs * kNsPerMs) / ullWindowNs;
    if (u128PerSec >> 64 != 0) {
        return QEL_EOVERFLOW;
    }
    const uint64_t ullPerSec = static_cast<uint64_t>(u128PerSec);
    uint32_t uiQuotHigh = 0;
    uint32_t uiQuotLow = 0;
    uint32_t uiRet =
        QEL_64Div32Round(static_cast<uint32_t>(ullPerSec >> 32), static_cast<uint32_t>(ullPerSec),
                         OSAL_TICKS_PER_SEC, &uiQuotHigh, &uiQuotLow);
    if (uiRet != 0) {
        return uiRet;
    }
    *puiBase = uiQuotLow;
    return 0;
}

uint32_t OSAL_CpuTickBaseSet(uint32_t uiBase) {
    if (uiBase == 0 || uiBase == CPUTICK_BASE_UNSET) {
        QEL_ErrnoSet(QEL_EINVAL);
        QEL_LogRecord(QEL_LEVEL_ERROR, QEL_EINVAL, QEL_MID_OSAL_CPUTICK, "osal_cputick.c",
                      static_cast<uint16_t>(__LINE__),
                      "QEL_CpuTickBaseSet:input parameter '%u' out of range(0, 0xFFFFFFFF)\n",
                      uiBase);
        return QEL_EINVAL;
    }
    g_stState.CpuTickBase.store(uiBase, std::memory_order_release);
    g_uiBaseChanged.store(1, std::memory_order_release);
    return 0;
}

uint32_t osalCpuTickBaseChangedTake(void) {
    return g_uiBaseChanged.exchange(0, std::memory_order_acq_rel);
}
