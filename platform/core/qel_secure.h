// Bounded memory and string functions. Every copy, fill, concatenation or tokenisation into a
// fixed buffer goes through these: each takes the destination's size, never writes past it, and on
// failure leaves the destination in a defined state.
//
// Results (callers may compare against the values):
//   0                          success
//   QEL_EINVAL (22)            destination pointer null              destination untouched
//   QEL_ERANGE (34)            destMax 0 or above QEL_SECURE_MAX_DEST destination untouched
//   QEL_SECURE_EINVAL_RESET    source null, or (strcat) no terminator within destMax   reset
//   QEL_SECURE_ERANGE_RESET    the result does not fit in destMax                       reset
//   QEL_SECURE_EOVERLAP_RESET  source and destination overlap                           reset
// "Reset" clears all destMax bytes for the memory copies and writes an empty string (first byte
// 0, the rest untouched) for the string functions. QEL_memset_s instead fills all destMax bytes
// with c when count is too large.
#ifndef NORVANE_PLATFORM_CORE_QEL_SECURE_H
#define NORVANE_PLATFORM_CORE_QEL_SECURE_H

#include <cstddef>
#include <cstdint>

#include "platform/core/qel_errno.h"

// The "reset" results are the plain codes plus 128.
enum : uint32_t {
    QEL_SECURE_RESET_MARK = 128,
    QEL_SECURE_EINVAL_RESET = QEL_EINVAL + QEL_SECURE_RESET_MARK,  // 150
    QEL_SECURE_ERANGE_RESET = QEL_ERANGE + QEL_SECURE_RESET_MARK,  // 162
    QEL_SECURE_EOVERLAP = 54,
    QEL_SECURE_EOVERLAP_RESET = QEL_SECURE_EOVERLAP + QEL_SECURE_RESET_MARK,  // 182
};

// A destination size above this is refused as invalid rather than taken as a huge buffer.
constexpr size_t QEL_SECURE_MAX_DEST = 0x7FFFFFFF;

#define QEL_SECURE_BANNER "Quorvel Secure C 2.1"
constexpr uint16_t QEL_SECURE_VERSION = 0x0201;

uint32_t QEL_memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
uint32_t QEL_memmove_s(void *dest, size_t destMax, const void *src, size_t count);
uint32_t QEL_memset_s(void *dest, size_t destMax, int c, size_t count);
uint32_t QEL_strcpy_s(char *strDest, size_t destMax, const char *strSrc);
uint32_t QEL_strncpy_s(char *strDest, size_t destMax, const char *strSrc, size_t count);
uint32_t QEL_strcat_s(char *strDest, size_t destMax, const char *strSrc);

// Re-entrant tokenizer: context keeps the scan position between calls (pass strToken on the first
// call, null afterwards). Returns the next token, or null when there is none.
char *QEL_strtok_s(char *strToken, const char *strDelimit, char **context);

// Copies the library banner with its terminator into pscBuf (when pscBuf is non-null and iBufSize
// positive; a buffer too small is left cleared) and stores the version word where pusVersion is
// non-null.
void qelSecureVersionGet(char *pscBuf, int32_t iBufSize, uint16_t *pusVersion);

// Reports a failed bounded function to the error hook (g_pfnQelSecureErrHook): pvFunc is the
// reporting function's own address, uiCode its result, and the message is formatted into a
// 512-byte buffer. Does nothing while no hook is registered.
void qelSecureErrReport(const void *pvFunc, uint32_t uiCode, const char *pscFormat, ...)
    __attribute__((format(printf, 3, 4)));

#endif
