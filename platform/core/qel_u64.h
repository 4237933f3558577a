// 64-bit arithmetic on pairs of 32-bit words. The runtime keeps CPU ticks, tick counts and times
// as (high, low) words; public functions take the high word first, value arguments as
// (high, low) and out-parameters as (pointer to high, pointer to low).
//
// Results: 0 success, QEL_EINVAL (22) a required out-pointer is null or a divisor is zero,
// QEL_EOVERFLOW (74) a product that does not fit in 64 bits, QEL_ERROR (all ones) a difference
// that would be negative. No function logs or sets the thread's last error.
#ifndef NORVANE_PLATFORM_CORE_QEL_U64_H
#define NORVANE_PLATFORM_CORE_QEL_U64_H

#include <cstdint>

// Adds the addend into the accumulator in place, wrapping beyond 64 bits.
uint32_t QEL_64Add(uint32_t uiAddHigh, uint32_t uiAddLow, uint32_t *puiAccHigh,
                   uint32_t *puiAccLow);
// Subtracts from the accumulator in place, wrapping below zero.
uint32_t QEL_64Sub(uint32_t uiSubHigh, uint32_t uiSubLow, uint32_t *puiAccHigh,
                   uint32_t *puiAccLow);
// out = first + second, wrapping.
uint32_t QEL_U64Plus(uint32_t uiHigh1, uint32_t uiLow1, uint32_t uiHigh2, uint32_t uiLow2,
                     uint32_t *puiOutHigh, uint32_t *puiOutLow);
// out = minuend - subtrahend; QEL_ERROR with the outputs untouched when that would be negative.
uint32_t QEL_U64Minus(uint32_t uiHigh1, uint32_t uiLow1, uint32_t uiHigh2, uint32_t uiLow2,
                      uint32_t *puiOutHigh, uint32_t *puiOutLow);
// out = multiplicand * multiplier; QEL_EOVERFLOW with both outputs 0 when it exceeds 64 bits.
uint32_t QEL_64Multi32(uint32_t uiHigh, uint32_t uiLow, uint32_t uiMultiplier, uint32_t *puiOutHigh,
                       uint32_t *puiOutLow);
// Quotient and remainder; the remainder is written only when both of its pointers are given.
uint32_t QEL_64Div64(uint32_t uiHigh, uint32_t uiLow, uint32_t uiDivHigh, uint32_t uiDivLow,
                     uint32_t *puiQuotHigh, uint32_t *puiQuotLow, uint32_t *puiRemHigh,
                     uint32_t *puiRemLow);
// Quotient by a 32-bit divisor; the remainder is written where puiRemainder is non-null.
uint32_t QEL_64Div32(uint32_t uiHigh, uint32_t uiLow, uint32_t uiDivisor, uint32_t *puiQuotHigh,
                     uint32_t *puiQuotLow, uint32_t *puiRemainder);
// Quotient by a 32-bit divisor rounded to the nearest integer, halves up.
uint32_t QEL_64Div32Round(uint32_t uiHigh, uint32_t uiLow, uint32_t uiDivisor,
                          uint32_t *puiQuotHigh, uint32_t *puiQuotLow);

// In-place helpers, low word first: (low, high) += / -= (addend low, addend high), with carry or
// borrow between the words. Both return puiLow.
uint32_t *qelU64Add(uint32_t *puiLow, uint32_t *puiHigh, uint32_t uiAddLow, uint32_t uiAddHigh);
uint32_t *qelU64Sub(uint32_t *puiLow, uint32_t *puiHigh, uint32_t uiSubLow, uint32_t uiSubHigh);

// Turns an OS error code into the runtime's status word (they are the same).
uint32_t QEL_OsErrnoTrans(uint32_t uiOsErrno);

#endif
