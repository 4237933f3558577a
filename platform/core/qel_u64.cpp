/*
 * Implements 64-bit arithmetic on values held as a high and a low 32-bit word. The two in-place
 * helpers work word by word and move a carry or borrow from the low word into the high word. The
 * public functions first check their out-pointers. They then join each pair into one uint64_t with
 * qelJoin, compute in 64 bits, and split the result back with qelSplit.
 */
#include "platform/core/qel_u64.h"

#include "platform/core/qel_errno.h"

namespace {

// The high word becomes the upper 32 bits. For example, (1, 5) gives 0x0000000100000005.
constexpr uint64_t qelJoin(uint32_t uiHigh, uint32_t uiLow) {
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

inline void qelSplit(uint64_t ullValue, uint32_t *puiHigh, uint32_t *puiLow) {
    *puiHigh = static_cast<uint32_t>(ullValue >> 32);
    *puiLow = static_cast<uint32_t>(ullValue);
}

}  // namespace

uint32_t *qelU64Add(uint32_t *puiLow, uint32_t *puiHigh, uint32_t uiAddLow, uint32_t uiAddHigh) {
    // The carry must be taken from the old low word, before the low word is overwritten. The test
    // means that low + add exceeds 0xFFFFFFFF. For example, low 0xFFFFFFFF plus 1: ~1 is
    // 0xFFFFFFFE, the test is true, the high word gains 1 and the low word wraps to 0. The high
    // word itself wraps silently.
    const uint32_t uiCarry = *puiLow > ~uiAddLow ? 1u : 0u;
    *puiHigh += uiAddHigh + uiCarry;
    *puiLow += uiAddLow;
    return puiLow;
}

uint32_t *qelU64Sub(uint32_t *puiLow, uint32_t *puiHigh, uint32_t uiSubLow, uint32_t uiSubHigh) {
    // The borrow must be read before the low word changes. For example, low 0 minus 1 gives borrow
    // 1, so the high word drops by 1 and the low word becomes 0xFFFFFFFF. A high word below zero
    // wraps.
    const uint32_t uiBorrow = *puiLow < uiSubLow ? 1u : 0u;
    *puiHigh -= uiSubHigh + uiBorrow;
    *puiLow -= uiSubLow;
    return puiLow;
}

uint32_t QEL_64Add(uint32_t uiAddHigh, uint32_t uiAddLow, uint32_t *puiAccHigh,
                   uint32_t *puiAccLow) {
    if (puiAccHigh == nullptr || puiAccLow == nullptr) {
        return QEL_EINVAL;
    }
    // The helper takes the low word first, so the arguments are given in the reverse order of this
    // function's own parameters.
    qelU64Add(puiAccLow, puiAccHigh, uiAddLow, uiAddHigh);
    return 0;
}

uint32_t QEL_64Sub(uint32_t uiSubHigh, uint32_t uiSubLow, uint32_t *puiAccHigh,
                   uint32_t *puiAccLow) {
    if (puiAccHigh == nullptr || puiAccLow == nullptr) {
        return QEL_EINVAL;
    }
    qelU64Sub(puiAccLow, puiAccHigh, uiSubLow, uiSubHigh);
    return 0;
}

uint32_t QEL_U64Plus(uint32_t uiHigh1, uint32_t uiLow1, uint32_t uiHigh2, uint32_t uiLow2,
                     uint32_t *puiOutHigh, uint32_t *puiOutLow) {
    if (puiOutHigh == nullptr || puiOutLow == nullptr) {
        return QEL_EINVAL;
    }
    // The sum wraps modulo 2^64. For example, (0xFFFFFFFF, 0xFFFFFFFF) + (0, 1) gives (0, 0).
    qelSplit(qelJoin(uiHigh1, uiLow1) + qelJoin(uiHigh2, uiLow2), puiOutHigh, puiOutLow);
    return 0;
}

uint32_t QEL_U64Minus(uint32_t uiHigh1, uint32_t uiLow1, uint32_t uiHigh2, uint32_t uiLow2,
                      uint32_t *puiOutHigh, uint32_t *puiOutLow) {
    if (puiOutHigh == nullptr || puiOutLow == nullptr) {
        return QEL_EINVAL;
    }
    const uint64_t ullMinuend = qelJoin(uiHigh1, uiLow1);
    const uint64_t ullSubtrahend = qelJoin(uiHigh2, uiLow2);
    // This check comes before any write, so a negative result leaves both outputs as they were.
    if (ullSubtrahend > ullMinuend) {
        return QEL_ERROR;
    }
    qelSplit(ullMinuend - ullSubtrahend, puiOutHigh, puiOutLow);
    return 0;
}

uint32_t QEL_64Multi32(uint32_t uiHigh, uint32_t uiLow, uint32_t uiMultiplier, uint32_t *puiOutHigh,
                       uint32_t *puiOutLow) {
    if (puiOutHigh == nullptr || puiOutLow == nullptr) {
        return QEL_EINVAL;
    }
    uint64_t ullProduct = 0;
    // The builtin reports whether the exact product fits in 64 bits. For example, high 0x80000000,
    // low 0, times 2 is 2^64, so it overflows and both outputs become 0.
    if (__builtin_mul_overflow(qelJoin(uiHigh, uiLow), static_cast<uint64_t>(uiMultiplier),
                               &ullProduct)) {
        *puiOutHigh = 0;
        *puiOutLow = 0;
        return QEL_EOVERFLOW;
    }
    qelSplit(ullProduct, puiOutHigh, puiOutLow);
    return 0;
}

uint32_t QEL_64Div64(uint32_t uiHigh, uint32_t uiLow, uint32_t uiDivHigh, uint32_t uiDivLow,
                     uint32_t *puiQuotHigh, uint32_t *puiQuotLow, uint32_t *puiRemHigh,
                     uint32_t *puiRemLow) {
    if (puiQuotHigh == nullptr || puiQuotLow == nullptr) {
        return QEL_EINVAL;
    }
    const uint64_t ullDivisor = qelJoin(uiDivHigh, uiDivLow);
    if (ullDivisor == 0) {
        return QEL_EINVAL;
    }
    const uint64_t ullDividend = qelJoin(uiHigh, uiLow);
    qelSplit(ullDividend / ullDivisor, puiQuotHigh, puiQuotLow);
    // A remainder pointer given without its partner is left untouched, and that is not an error.
    if (puiRemHigh != nullptr && puiRemLow != nullptr) {
        qelSplit(ullDividend % ullDivisor, puiRemHigh, puiRemLow);
    }
    return 0;
}

uint32_t QEL_64Div32(uint32_t uiHigh, uint32_t uiLow, uint32_t uiDivisor, uint32_t *puiQuotHigh,
                     uint32_t *puiQuotLow, uint32_t *puiRemainder) {
    if (puiQuotHigh == nullptr || puiQuotLow == nullptr || uiDivisor == 0) {
        return QEL_EINVAL;
    }
    const uint64_t ullDividend = qelJoin(uiHigh, uiLow);
    qelSplit(ullDividend / uiDivisor, puiQuotHigh, puiQuotLow);
    if (puiRemainder != nullptr) {
        *puiRemainder = static_cast<uint32_t>(ullDividend % uiDivisor);
    }
    return 0;
}

// Rounds up when the remainder reaches half the divisor rounded down. For an even divisor that is
// half up; for an odd one a remainder of (divisor - 1) / 2 already rounds up. The CPU-tick
// conversions were calibrated with this rule, so it stays as it is.
uint32_t QEL_64Div32Round(uint32_t uiHigh, uint32_t uiLow, uint32_t uiDivisor,
                          uint32_t *puiQuotHigh, uint32_t *puiQuotLow) {
    if (puiQuotHigh == nullptr || puiQuotLow == nullptr || uiDivisor == 0) {
        return QEL_EINVAL;
    }
    const uint64_t ullDividend = qelJoin(uiHigh, uiLow);
    // For example, 10 / 4 gives quotient 2 and remainder 2, which reaches 4 >> 1 = 2, so the
    // result is 3. 9 / 4 gives remainder 1 and stays at 2.
    uint64_t ullQuotient = ullDividend / uiDivisor;
    const uint32_t uiRemainder = static_cast<uint32_t>(ullDividend % uiDivisor);
    // A divisor of 1 never rounds; for any larger one the quotient is below 2^63, so the
    // increment cannot wrap.
    if (uiDivisor > 1 && uiRemainder >= (uiDivisor >> 1)) {
        ++ullQuotient;
    }
    qelSplit(ullQuotient, puiQuotHigh, puiQuotLow);
    return 0;
}

// The code is returned unchanged.
uint32_t QEL_OsErrnoTrans(uint32_t uiOsErrno) {
    return uiOsErrno;
}
