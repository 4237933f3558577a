// String and number helpers. The null-safe wrappers answer a null pointer with a fixed result
// instead of faulting; the *Safe copies take the destination's size and consult the overflow
// hook (qel_memhelp.h) when it is too small.
#ifndef NORVANE_PLATFORM_CORE_QEL_STRING_H
#define NORVANE_PLATFORM_CORE_QEL_STRING_H

#include <cstddef>
#include <cstdint>

// Null-safe wrappers of the standard functions. Null results: lengths 0; QEL_StrCmp and
// QEL_StrNCmp 0 when both are null and 1 when one is; searches null; copies and appends return
// dst and do nothing.
size_t QEL_StrLen(const char *pscStr);
size_t QEL_StrNLen(const char *pscStr, size_t uMax);
int32_t QEL_StrCmp(const char *pscA, const char *pscB);
int32_t QEL_StrNCmp(const char *pscA, const char *pscB, size_t n);
// ASCII case-insensitive compare: (a's byte) - (b's byte) as signed characters at the first
// difference; 0 when both are null or the same pointer, negative when only a is null, positive
// when only b is null.
int32_t QEL_StrICmp(const char *pscA, const char *pscB);
// At most n characters, ASCII case-insensitive; the difference of the last characters compared
// as unsigned bytes. A null on either side compares equal (0).
int32_t QEL_StrNiCmp(const char *pscA, const char *pscB, size_t n);
char *QEL_StrStr(const char *pscStr, const char *pscPattern);
char *QEL_StrChr(const char *pscStr, int iChar);
char *QEL_StrRChr(const char *pscStr, int iChar);
size_t QEL_StrSpn(const char *pscStr, const char *pscSet);
char *QEL_StrPBrk(const char *pscStr, const char *pscSet);
char *QEL_StrCpy(char *pscDst, const char *pscSrc);
char *QEL_StrNCpy(char *pscDst, const char *pscSrc, size_t n);
char *QEL_StrCat(char *pscDst, const char *pscSrc);
char *QEL_StrNCat(char *pscDst, const char *pscSrc, size_t n);

// strtol with the range of a 32-bit long (values beyond it saturate). A null string or a null
// end pointer gives 0 and converts nothing.
int32_t QEL_strtol(const char *pscStr, char **ppscEnd, int32_t iBase);

// ASCII case helpers; other bytes are left as they are.
bool QEL_CharIsLower(uint8_t ucChar);
bool QEL_CharIsUpper(uint8_t ucChar);
uint8_t QEL_CharToLower(uint8_t ucChar);
uint8_t QEL_CharToUpper(uint8_t ucChar);
void QEL_StrToLower(char *pscStr);
void QEL_StrToUpper(char *pscStr);

// Bounded copies into a destination of uSize bytes. Each returns dst unchanged when dst or src is
// null, and null when uSize is 0 or the overflow hook refused.
//   QEL_StrCpySafe: copies src, cut to uSize - 1 characters, always terminated.
//   QEL_StrNCpySafe: strncpy of at most n characters (n cut to uSize); n = 0 does nothing.
//   QEL_StrCatSafe: appends src, cut so the result fits with its terminator; null too when dst
//     holds no terminator within uSize.
//   QEL_StrNCatSafe: as QEL_StrCatSafe with at most n characters of src; n = 0 does nothing.
char *QEL_StrCpySafe(char *pscDst, size_t uSize, const char *pscSrc);
char *QEL_StrNCpySafe(char *pscDst, size_t uSize, const char *pscSrc, size_t n);
char *QEL_StrCatSafe(char *pscDst, size_t uSize, const char *pscSrc);
char *QEL_StrNCatSafe(char *pscDst, size_t uSize, const char *pscSrc, size_t n);

// Decimal integer (32-bit, as QEL_strtol); text after the number is ignored. 0, or QEL_EINVAL for
// a null argument or when no digit was read (then *piOut = 0).
uint32_t QEL_StrToInt(const char *pscStr, int32_t *piOut);
// Unsigned conversion in bases 2 to 36 (0: "0x" hexadecimal, leading "0" octal, else decimal).
// Only tabs, line feeds, carriage returns and spaces are skipped before the number. A value
// beyond the type saturates; a "-" negates otherwise. *ppscEnd (when non-null) is set after the
// last digit, or to the start when there was none. A null string gives 0.
uint32_t QEL_strtoul(const char *pscStr, char **ppscEnd, int32_t iBase);
uint64_t QEL_strtoull(const char *pscStr, char **ppscEnd, int32_t iBase);
// One "%u" or "%llu" field: 0, or QEL_EINVAL for a null argument or when nothing was read (then
// the output is cleared).
uint32_t QEL_StrToU32(const char *pscStr, uint32_t *puiOut);
uint32_t QEL_StrToU64(const char *pscStr, uint64_t *pulOut);
// Decimal number with an optional fraction and an exponent ("e", "E", "d" or "D" followed by an
// explicit sign and digits). 0, or -1 for null arguments, no digit, a point without a digit
// after it, or a malformed exponent.
int32_t QEL_StrToDouble(const char *pscStr, double *pdOut);

// Cuts trailing spaces in place and returns the first character that is not a space (only " "
// counts). Null, and the debug heap's fill pattern, give null.
char *QEL_StrTrim(char *pscStr);
// The re-entrant tokenizer; behaves as QEL_strtok_s.
char *QEL_StrTok(char *pscStr, const char *pscDelimit, char **ppscContext);

// Percent-decoding: "%" and two hexadecimal digits give their byte, "+" a space. pscDst must hold
// strlen(pscSrc) + 1 bytes; it is terminated. Nothing happens when either pointer is null.
void QEL_urldecode(const char *pscSrc, char *pscDst);
// Percent-encoding of up to uSrcLen bytes (a zero byte ends the text): letters, digits and
// ' ( ) * - . _ ~ are kept, every other byte becomes "%XX". The output is not terminated;
// *puOutLen receives its length. 1 when a pointer is null or uDstLen is below 3 * uSrcLen,
// else 0.
uint32_t QEL_urlencode(const char *pscSrc, size_t uSrcLen, char *pscDst, size_t uDstLen,
                       size_t *puOutLen);

#endif
