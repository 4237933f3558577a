/*
 * Implements the helpers declared in qel_string.h. Most functions check for null and then call the
 * C library. The bounded copies and appends measure the text, ask qelSafeSizeGet how many
 * destination bytes they may use (passing their own address through QEL_STRING_FUNC), and copy at
 * most that much with a terminator. The two unsigned parsers share one routine that takes the
 * type's maximum as a parameter. The double parser rebuilds its input as sign, significant digits
 * and exponent, and lets strtod round that text once. The URL helpers use the digit table of
 * qelDigitValue36.
 */
#include "platform/core/qel_string.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_memhelp.h"
#include "platform/core/qel_secure.h"

namespace {

// Turns a function's address into an untyped pointer, the value qelSafeSizeGet receives to
// identify the calling copy routine.
#define QEL_STRING_FUNC(pfn) reinterpret_cast<const void *>(&(pfn))

// Appends up to uSrcLen characters after the uDstLen characters already in pscDst.
char *qelCatBounded(const void *pvFunc, char *pscDst, size_t uSize, const char *pscSrc,
                    size_t uSrcLen) {
    // strnlen is bounded by uSize, so a destination with no terminator inside its buffer measures
    // uSize and is refused before anything is written.
    const size_t uDstLen = strnlen(pscDst, uSize);
    if (uDstLen >= uSize) {
        return nullptr;
    }
    // Asks for the full length plus terminator, and the room granted decides the cut. Example:
    // uSize 8 holding "abc" and source "hello" ask for 9 bytes; if 8 are granted, uCopy = 8 - 3 -
    // 1 = 4 and the result is "abchell".
    const size_t uRoom = qelSafeSizeGet(pvFunc, pscDst, uSize, uDstLen + uSrcLen + 1);
    if (uRoom <= uDstLen) {
        return nullptr;  // refused, or no room even for the terminator
    }
    const size_t uCopy = uRoom > uDstLen + uSrcLen ? uSrcLen : uRoom - uDstLen - 1;
    QEL_MemCpySafe(pscDst + uDstLen, uRoom - uDstLen, pscSrc, uCopy);
    pscDst[uDstLen + uCopy] = '\0';
    return pscDst;
}

// A digit's value in bases up to 36 (letters of either case from 10); 36 for any other byte.
inline int qelDigitValue36(unsigned char uc) {
    if (uc >= '0' && uc <= '9') {
        return uc - '0';
    }
    if (uc >= 'a' && uc <= 'z') {
        return uc - 'a' + 10;
    }
    if (uc >= 'A' && uc <= 'Z') {
        return uc - 'A' + 10;
    }
    // 36 is at least every allowed base, so a caller's test of value >= base stops on any such
    // byte.
    return 36;
}

// The unsigned conversion of QEL_strtoul and QEL_strtoull with the given maximum.
uint64_t qelStrToUnsigned(const char *pscStr, char **ppscEnd, int32_t iBase, uint64_t ulMax) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pscStr);
    // Only these four bytes are skipped; isspace would also skip vertical tab and form feed.
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ') {
        ++p;
    }
    bool bNegative = false;
    if (*p == '+' || *p == '-') {
        bNegative = *p == '-';
        ++p;
    }
    // The prefix is consumed before any digit is checked, so in "0xz" no digit follows and
    // *ppscEnd falls back to the start of the string.
    if ((iBase == 0 || iBase == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        iBase = 16;
    }
    if (iBase == 0) {
        // With base 0 a leading 0 selects octal, and that 0 is then read as an ordinary digit.
        iBase = *p == '0' ? 8 : 10;
    }
    uint64_t ulValue = 0;
    bool bDigit = false;
    bool bOverflow = false;
    // A base outside 2 to 36 reads no digit, so the result is 0 and the end pointer is the start.
    if (iBase >= 2 && iBase <= 36) {
        const uint64_t ulBase = static_cast<uint64_t>(iBase);
        // Overflow is caught before the multiply. For UINT32_MAX in base 10 the limit is 429496729
        // and the last digit allowed there is 5, so "4294967296" trips on its final 6 and the
        // value saturates.
        const uint64_t ulLimit = ulMax / ulBase;
        const uint64_t ulLimitDigit = ulMax % ulBase;
        for (;; ++p) {
            const int iDigit = qelDigitValue36(*p);
            if (iDigit >= iBase) {
                break;
            }
            bDigit = true;
            // After an overflow the remaining digits are still consumed, so the end pointer lands
            // after the whole number.
            if (bOverflow) {
                continue;
            }
            if (ulValue > ulLimit ||
                (ulValue == ulLimit && static_cast<uint64_t>(iDigit) > ulLimitDigit)) {
                bOverflow = true;
                ulValue = ulMax;
                continue;
            }
            ulValue = ulValue * ulBase + static_cast<uint64_t>(iDigit);
        }
    }
    if (bNegative && !bOverflow) {
        // Negation wraps within the target width: "-1" with the 32-bit maximum gives UINT32_MAX. A
        // value that overflowed stays saturated even with a minus sign.
        ulValue = (0 - ulValue) & ulMax;
    }
    if (ppscEnd != nullptr) {
        *ppscEnd = const_cast<char *>(bDigit ? reinterpret_cast<const char *>(p) : pscStr);
    }
    return ulValue;
}

// Letters, digits and the eight punctuation bytes that QEL_urlencode leaves unescaped. The NUL
// test is needed because strchr finds the set string's own terminator.
inline bool qelIsUnreserved(unsigned char uc) {
    return (uc >= '0' && uc <= '9') || (uc >= 'a' && uc <= 'z') || (uc >= 'A' && uc <= 'Z') ||
           (uc != '\0' && strchr("'()*-._~", uc) != nullptr);
}

inline int qelHexValue(unsigned char uc) {
    const int iDigit = qelDigitValue36(uc);
    // Reuses the base-36 table, so only 0-9, a-f and A-F give a value; every other byte gives -1.
    return iDigit < 16 ? iDigit : -1;
}

}  // namespace

size_t QEL_StrLen(const char *pscStr) {
    return pscStr == nullptr ? 0 : strlen(pscStr);
}

size_t QEL_StrNLen(const char *pscStr, size_t uMax) {
    return pscStr == nullptr ? 0 : strnlen(pscStr, uMax);
}

int32_t QEL_StrCmp(const char *pscA, const char *pscB) {
    if (pscA == nullptr || pscB == nullptr) {
        return pscA == pscB ? 0 : 1;
    }
    return strcmp(pscA, pscB);
}

int32_t QEL_StrNCmp(const char *pscA, const char *pscB, size_t n) {
    if (pscA == nullptr || pscB == nullptr) {
        return pscA == pscB ? 0 : 1;
    }
    return strncmp(pscA, pscB, n);
}

int32_t QEL_StrICmp(const char *pscA, const char *pscB) {
    if (pscA == pscB) {
        return 0;
    }
    if (pscA == nullptr) {
        return -1;
    }
    if (pscB == nullptr) {
        return 1;
    }
    // Each pair is folded before comparing, so two strings match only when they reach their
    // terminators at the same point.
    for (;; ++pscA, ++pscB) {
        const char cA = static_cast<char>(QEL_CharToLower(static_cast<uint8_t>(*pscA)));
        const char cB = static_cast<char>(QEL_CharToLower(static_cast<uint8_t>(*pscB)));
        if (cA != cB) {
            return static_cast<signed char>(cA) - static_cast<signed char>(cB);
        }
        if (cA == '\0') {
            return 0;
        }
    }
}

int32_t QEL_StrNiCmp(const char *pscA, const char *pscB, size_t n) {
    if (pscA == nullptr || pscB == nullptr) {
        return 0;
    }
    int32_t iDiff = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t ucA = static_cast<uint8_t>(pscA[i]);
        uint8_t ucB = static_cast<uint8_t>(pscB[i]);
        // Bytes are folded only when they differ. The loop ends at n, at the first difference, or
        // at a terminator both strings share.
        if (ucA != ucB) {
            ucA = QEL_CharToLower(ucA);
            ucB = QEL_CharToLower(ucB);
        }
        iDiff = static_cast<int32_t>(ucA) - static_cast<int32_t>(ucB);
        if (iDiff != 0 || ucA == '\0') {
            break;
        }
    }
    return iDiff;
}

char *QEL_StrStr(const char *pscStr, const char *pscPattern) {
    if (pscStr == nullptr || pscPattern == nullptr) {
        return nullptr;
    }
    return const_cast<char *>(strstr(pscStr, pscPattern));
}

char *QEL_StrChr(const char *pscStr, int iChar) {
    if (pscStr == nullptr) {
        return nullptr;
    }
    return const_cast<char *>(strchr(pscStr, static_cast<unsigned char>(iChar)));
}

char *QEL_StrRChr(const char *pscStr, int iChar) {
    if (pscStr == nullptr) {
        return nullptr;
    }
    return const_cast<char *>(strrchr(pscStr, static_cast<unsigned char>(iChar)));
}

size_t QEL_StrSpn(const char *pscStr, const char *pscSet) {
    if (pscStr == nullptr || pscSet == nullptr) {
        return 0;
    }
    return strspn(pscStr, pscSet);
}

char *QEL_StrPBrk(const char *pscStr, const char *pscSet) {
    if (pscStr == nullptr || pscSet == nullptr) {
        return nullptr;
    }
    return const_cast<char *>(strpbrk(pscStr, pscSet));
}

char *QEL_StrCpy(char *pscDst, const char *pscSrc) {
    if (pscDst == nullptr || pscSrc == nullptr) {
        return pscDst;
    }
    return strcpy(pscDst, pscSrc);
}

char *QEL_StrNCpy(char *pscDst, const char *pscSrc, size_t n) {
    if (pscDst == nullptr || pscSrc == nullptr) {
        return pscDst;
    }
    return strncpy(pscDst, pscSrc, n);
}

char *QEL_StrCat(char *pscDst, const char *pscSrc) {
    if (pscDst == nullptr || pscSrc == nullptr) {
        return pscDst;
    }
    return strcat(pscDst, pscSrc);
}

char *QEL_StrNCat(char *pscDst, const char *pscSrc, size_t n) {
    if (pscDst == nullptr || pscSrc == nullptr) {
        return pscDst;
    }
    return strncat(pscDst, pscSrc, n);
}

int32_t QEL_strtol(const char *pscStr, char **ppscEnd, int32_t iBase) {
    if (pscStr == nullptr || ppscEnd == nullptr) {
        return 0;
    }
    const long long llValue = strtoll(pscStr, ppscEnd, iBase);
    // The program was written for a 32-bit long: its results saturate there.
    if (llValue > INT32_MAX) {
        errno = ERANGE;
        return INT32_MAX;
    }
    if (llValue < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    return static_cast<int32_t>(llValue);
}

bool QEL_CharIsLower(uint8_t ucChar) {
    return ucChar >= 'a' && ucChar <= 'z';
}

bool QEL_CharIsUpper(uint8_t ucChar) {
    return ucChar >= 'A' && ucChar <= 'Z';
}

uint8_t QEL_CharToLower(uint8_t ucChar) {
    return QEL_CharIsUpper(ucChar) ? static_cast<uint8_t>(ucChar + ('a' - 'A')) : ucChar;
}

uint8_t QEL_CharToUpper(uint8_t ucChar) {
    return QEL_CharIsLower(ucChar) ? static_cast<uint8_t>(ucChar - ('a' - 'A')) : ucChar;
}

void QEL_StrToLower(char *pscStr) {
    for (; pscStr != nullptr && *pscStr != '\0'; ++pscStr) {
        *pscStr = static_cast<char>(QEL_CharToLower(static_cast<uint8_t>(*pscStr)));
    }
}

void QEL_StrToUpper(char *pscStr) {
    for (; pscStr != nullptr && *pscStr != '\0'; ++pscStr) {
        *pscStr = static_cast<char>(QEL_CharToUpper(static_cast<uint8_t>(*pscStr)));
    }
}

char *QEL_StrCpySafe(char *pscDst, size_t uSize, const char *pscSrc) {
    if (pscDst == nullptr || pscSrc == nullptr) {
        return pscDst;
    }
    if (uSize == 0) {
        return nullptr;
    }
    // The source is measured only as far as the destination could take it, unless the hook
    // needs the whole length.
    size_t uLen = strnlen(pscSrc, uSize);
    if (uLen >= uSize && g_pfnQelSafeOverflowHook != nullptr) {
        uLen += strlen(pscSrc + uLen);
    }
    const size_t uRoom = qelSafeSizeGet(QEL_STRING_FUNC(QEL_StrCpySafe), pscDst, uSize, uLen + 1);
    if (uRoom == 0) {
        return nullptr;
    }
    // Example: uSize 4 and source "abcdef". strnlen stops at 4; with a hook the full 6 is measured
    // and 7 bytes are asked for; if 4 are granted, uCopy is 3 and the result is "abc".
    const size_t uCopy = uLen < uRoom ? uLen : uRoom - 1;
    QEL_MemCpySafe(pscDst, uRoom, pscSrc, uCopy);
    pscDst[uCopy] = '\0';
    return pscDst;
}

char *QEL_StrNCpySafe(char *pscDst, size_t uSize, const char *pscSrc, size_t n) {
    if (pscDst == nullptr || pscSrc == nullptr || n == 0) {
        return pscDst;
    }
    if (uSize == 0) {
        return nullptr;
    }
    // Asks for n bytes, not n + 1. strncpy writes no terminator when the source fills the count,
    // and pads with zeros when the source is shorter.
    const size_t uRoom = qelSafeSizeGet(QEL_STRING_FUNC(QEL_StrNCpySafe), pscDst, uSize, n);
    if (uRoom == 0) {
        return nullptr;
    }
    return strncpy(pscDst, pscSrc, n < uRoom ? n : uRoom);
}

char *QEL_StrCatSafe(char *pscDst, size_t uSize, const char *pscSrc) {
    if (pscDst == nullptr || pscSrc == nullptr) {
        return pscDst;
    }
    if (uSize == 0) {
        return nullptr;
    }
    return qelCatBounded(QEL_STRING_FUNC(QEL_StrCatSafe), pscDst, uSize, pscSrc, strlen(pscSrc));
}

char *QEL_StrNCatSafe(char *pscDst, size_t uSize, const char *pscSrc, size_t n) {
    if (pscDst == nullptr || pscSrc == nullptr || n == 0) {
        return pscDst;
    }
    if (uSize == 0) {
        return nullptr;
    }
    // strnlen caps the appended part at n characters and reads no further.
    return qelCatBounded(QEL_STRING_FUNC(QEL_StrNCatSafe), pscDst, uSize, pscSrc,
                         strnlen(pscSrc, n));
}

uint32_t QEL_StrToInt(const char *pscStr, int32_t *piOut) {
    if (pscStr == nullptr || piOut == nullptr) {
        return QEL_EINVAL;
    }
    char *pscEnd = nullptr;
    const int32_t iValue = QEL_strtol(pscStr, &pscEnd, 10);
    // Only a missing digit leaves the end at the start; an overflow still succeeds with the
    // saturated value.
    if (pscEnd == pscStr) {
        *piOut = 0;
        return QEL_EINVAL;
    }
    *piOut = iValue;
    return 0;
}

uint32_t QEL_strtoul(const char *pscStr, char **ppscEnd, int32_t iBase) {
    if (pscStr == nullptr) {
        return 0;
    }
    // Passing the 32-bit maximum keeps the result within uint32_t, so the cast loses nothing.
    return static_cast<uint32_t>(qelStrToUnsigned(pscStr, ppscEnd, iBase, UINT32_MAX));
}

uint64_t QEL_strtoull(const char *pscStr, char **ppscEnd, int32_t iBase) {
    if (pscStr == nullptr) {
        return 0;
    }
    return qelStrToUnsigned(pscStr, ppscEnd, iBase, UINT64_MAX);
}

uint32_t QEL_StrToU32(const char *pscStr, uint32_t *puiOut) {
    if (pscStr == nullptr || puiOut == nullptr) {
        return QEL_EINVAL;
    }
    unsigned uValue = 0;
    // Success needs exactly one converted field; text after the number is not checked.
    if (QEL_sscanf_s(pscStr, "%u", &uValue) != 1) {
        *puiOut = 0;
        return QEL_EINVAL;
    }
    *puiOut = uValue;
    return 0;
}

uint32_t QEL_StrToU64(const char *pscStr, uint64_t *pulOut) {
    if (pscStr == nullptr || pulOut == nullptr) {
        return QEL_EINVAL;
    }
    unsigned long long ullValue = 0;
    if (QEL_sscanf_s(pscStr, "%llu", &ullValue) != 1) {
        *pulOut = 0;
        return QEL_EINVAL;
    }
    *pulOut = ullValue;
    return 0;
}

int32_t QEL_StrToDouble(const char *pscStr, double *pdOut) {
    if (pscStr == nullptr || pdOut == nullptr) {
        return -1;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pscStr);
    // Every isspace byte is skipped here, a wider set than qelStrToUnsigned skips.
    while (isspace(*p)) {
        ++p;
    }
    const bool bNegative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // The significant digits are gathered without the point, and the exponent says where it
    // goes; the C library then rounds that once to the nearest double. Summing digit by digit in
    // a double would round at every step, and a long fraction would overflow its divisor. Beyond
    // kMaxDigits digits only whether any of them is not 0 can still decide the rounding: a final
    // 1 stands for them.
    constexpr size_t kMaxDigits = 800;
    char acText[kMaxDigits + 32];
    size_t uvLen = 0;
    // The sign goes first, so strtod sees sign, digits, 'e' and exponent; the stored digits start
    // at uvFirstDigit.
    acText[uvLen++] = bNegative ? '-' : '+';
    const size_t uvFirstDigit = uvLen;
    int64_t llExp = 0;
    bool bDigit = false;
    bool bDropped = false;
    bool bFraction = false;
    for (;; ++p) {
        if (*p == '.' && !bFraction) {
            bFraction = true;
            // A point must be followed by a digit: "1." and "." are rejected, while ".5" is
            // accepted.
            if (!(p[1] >= '0' && p[1] <= '9')) {
                return -1;
            }
            continue;
        }
        if (!(*p >= '0' && *p <= '9')) {
            break;
        }
        bDigit = true;
        // Example "0.0125e+2": the zeros before the first nonzero digit are not stored, and the
        // one after the point costs one exponent step. 1, 2 and 5 are stored at three more steps,
        // so llExp is -4. The exponent adds 2, and the text becomes "+125e-2", which is 1.25.
        if (uvLen == uvFirstDigit && *p == '0') {
            llExp -= bFraction ? 1 : 0;  // a leading zero
        } else if (uvLen - uvFirstDigit < kMaxDigits) {
            acText[uvLen++] = static_cast<char>(*p);
            llExp -= bFraction ? 1 : 0;
        } else {
            // A dropped integer digit still multiplies the value by ten; a dropped fraction digit
            // only feeds the rounding flag.
            llExp += bFraction ? 0 : 1;
            bDropped = bDropped || *p != '0';
        }
    }
    if (!bDigit) {
        return -1;
    }
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        ++p;
        // The exponent needs an explicit sign: "1e5" fails, while "1e+5" is read.
        if ((*p != '+' && *p != '-') || !(p[1] >= '0' && p[1] <= '9')) {
            return -1;
        }
        int32_t iExp = 0;
        // QEL_StrToInt saturates at 32 bits, far beyond the clamp applied below.
        QEL_StrToInt(reinterpret_cast<const char *>(p), &iExp);
        llExp += iExp;
    }
    if (uvLen == uvFirstDigit) {
        // Input made only of zeros, such as "000", gets a single 0 so that strtod has a mantissa.
        acText[uvLen++] = '0';
    } else if (bDropped) {
        // The extra 1 sits one place below the last kept digit, hence the exponent step back.
        acText[uvLen++] = '1';
        --llExp;
    }
    // With at most kMaxDigits + 1 digits, an exponent beyond this gives infinity or 0 anyway.
    constexpr int64_t kExpBound = 2000;
    llExp = llExp > kExpBound ? kExpBound : llExp < -kExpBound ? -kExpBound : llExp;
    acText[uvLen++] = 'e';
    acText[uvLen++] = llExp < 0 ? '-' : '+';
    char acExp[8];
    size_t uvExpLen = 0;
    // Writes the exponent's digits in reverse, at least one even for 0, then copies them back in
    // order; after the clamp at most four are needed.
    for (uint64_t ullExp = static_cast<uint64_t>(llExp < 0 ? -llExp : llExp);
         uvExpLen == 0 || ullExp != 0; ullExp /= 10) {
        acExp[uvExpLen++] = static_cast<char>('0' + ullExp % 10);
    }
    while (uvExpLen > 0) {
        acText[uvLen++] = acExp[--uvExpLen];
    }
    acText[uvLen] = '\0';
    // The text has no decimal point, so the locale's choice of one does not matter; the range
    // error of an infinite or vanishing result is no error here.
    const int iSavedErrno = errno;
    *pdOut = strtod(acText, nullptr);
    errno = iSavedErrno;
    return 0;
}

char *QEL_StrTrim(char *pscStr) {
    const uintptr_t uPtr = reinterpret_cast<uintptr_t>(pscStr);
    // Uninitialised pointers of the debug heap carry this fill.
    if (pscStr == nullptr || uPtr == 0xCCCCCCCCu ||
        uPtr == static_cast<uintptr_t>(-1) / 255 * 0xCC) {
        return nullptr;
    }
    char *pcEnd = pscStr + strlen(pscStr);
    // Only the space byte is trimmed: the end is cut in place first, then leading spaces are
    // skipped, so the result may point inside the caller's buffer.
    while (pcEnd > pscStr && pcEnd[-1] == ' ') {
        --pcEnd;
    }
    *pcEnd = '\0';
    while (*pscStr == ' ') {
        ++pscStr;
    }
    return pscStr;
}

char *QEL_StrTok(char *pscStr, const char *pscDelimit, char **ppscContext) {
    return QEL_strtok_s(pscStr, pscDelimit, ppscContext);
}

void QEL_urldecode(const char *pscSrc, char *pscDst) {
    if (pscSrc == nullptr || pscDst == nullptr) {
        return;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pscSrc);
    while (*p != '\0') {
        int iHigh;
        int iLow;
        // A "%" without two hexadecimal digits after it is copied as it is. Example: "a%41+b"
        // becomes "aA b"; the output is never longer than the input.
        if (*p == '%' && (iHigh = qelHexValue(p[1])) >= 0 && (iLow = qelHexValue(p[2])) >= 0) {
            *pscDst++ = static_cast<char>(iHigh * 16 + iLow);
            p += 3;
        } else {
            *pscDst++ = *p == '+' ? ' ' : static_cast<char>(*p);
            ++p;
        }
    }
    *pscDst = '\0';
}

uint32_t QEL_urlencode(const char *pscSrc, size_t uSrcLen, char *pscDst, size_t uDstLen,
                       size_t *puOutLen) {
    // The worst case is three bytes per source byte; the product is checked without overflow.
    if (pscSrc == nullptr || pscDst == nullptr || puOutLen == nullptr || uSrcLen > SIZE_MAX / 3 ||
        uDstLen < uSrcLen * 3) {
        return 1;
    }
    static const char kHex[] = "0123456789ABCDEF";
    size_t uOut = 0;
    // The earlier check guarantees 3 * uSrcLen bytes, so a three-byte escape never runs past
    // uDstLen.
    for (size_t i = 0; i < uSrcLen && uOut < uDstLen; ++i) {
        const unsigned char uc = static_cast<unsigned char>(pscSrc[i]);
        if (uc == '\0') {
            break;
        }
        if (qelIsUnreserved(uc)) {
            pscDst[uOut++] = static_cast<char>(uc);
        } else {
            pscDst[uOut++] = '%';
            // Upper-case digits: a space (0x20) becomes "%20".
            pscDst[uOut++] = kHex[uc >> 4];
            pscDst[uOut++] = kHex[uc & 0xF];
        }
    }
    *puOutLen = uOut;
    return 0;
}
