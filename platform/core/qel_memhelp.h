// Null-safe memory helpers: search, compare, copy, move and fill that answer null pointers with a
// fixed result instead of faulting. The *Safe members take the destination's size and consult
// the overflow hook when it is smaller than the bytes wanted.
#ifndef NORVANE_PLATFORM_CORE_QEL_MEMHELP_H
#define NORVANE_PLATFORM_CORE_QEL_MEMHELP_H

#include <cstddef>
#include <cstdint>

// Overflow hook of the bounded copies (these helpers and the string helpers): called with the
// calling function's own address, the destination, its size and the bytes needed when the
// destination is too small. Its answer becomes the destination size; 0 refuses the operation.
// Null (the default) lets a too-small destination receive just its first size bytes.
typedef size_t (*QEL_SafeOverflowHook)(const void *pvFunc, void *pvDst, size_t size, size_t needed);
extern QEL_SafeOverflowHook g_pfnQelSafeOverflowHook;
uint32_t QEL_SafeOverflowHookReg(QEL_SafeOverflowHook pfnHook);
// The size a bounded operation of the function pvFunc may use in a destination of size bytes
// when needed are wanted: size itself, or the hook's answer when the destination is too small
// and a hook is set (0 refuses the operation).
size_t qelSafeSizeGet(const void *pvFunc, void *pvDst, size_t size, size_t needed);

// Searches: null buffer gives null. c is taken as its low byte.
void *QEL_MemChr(const void *pvBuf, int c, size_t n);
void *QEL_MemFindByte(const void *pvBuf, int c, size_t n);

// memcmp; a null side compares equal (0).
int32_t QEL_MemCmp(const void *pvA, const void *pvB, size_t n);
// *piResult = QEL_MemCmp(a, b, n) and 0; -1 when any pointer is null.
int32_t QEL_MemCmpEx(const void *pvA, const void *pvB, size_t n, int32_t *piResult);

// Copy: dst; null when n is not 0 and a pointer is null. Overlapping regions are handled.
void *QEL_MemCpy(void *pvDst, const void *pvSrc, size_t n);
// 0, or -1 when QEL_MemCpy gave null; n = 0 gives 0.
int32_t QEL_MemCpyEx(void *pvDst, const void *pvSrc, size_t n);
// memmove: dst; null when either pointer is null.
void *QEL_MemMove(void *pvDst, const void *pvSrc, size_t n);
// memset: buf; null when buf is null.
void *QEL_MemSet(void *pvBuf, int c, size_t n);
// QEL_memset_s(dst, n, c, n): 0, or -1 when it failed (null dst or n = 0).
int32_t QEL_MemSetEx(void *pvDst, int c, size_t n);
// Clears n bytes: 0, or -1 for a null buffer.
int32_t QEL_MemZero(void *pvBuf, size_t n);

// Bounded copies, moves and fills into a destination of size bytes (see the overflow hook).
void *QEL_MemCpySafe(void *pvDst, size_t size, const void *pvSrc, size_t n);
void *QEL_MemMoveSafe(void *pvDst, size_t size, const void *pvSrc, size_t n);
void *QEL_MemSetSafe(void *pvDst, size_t size, int c, size_t n);
int32_t QEL_MemCpySafeEx(void *pvDst, size_t size, const void *pvSrc, size_t n);
int32_t QEL_MemMoveSafeEx(void *pvDst, size_t size, const void *pvSrc, size_t n);
int32_t QEL_MemSetSafeEx(void *pvDst, size_t size, int c, size_t n);

#endif
