#include "platform/core/qel_secure.h"

#include <cstdarg>
#include <cstring>

#include "platform/core/qel_format.h"

// Every log line of the program passes through these functions, so the checks come first and the
// work itself is one library copy; reporting is kept out of line.
#define QEL_LIKELY(x) __builtin_expect(!!(x), 1)

namespace {

constexpr size_t kReportBufSize = 512;

inline bool qelDestMaxBad(size_t destMax) {
    return destMax == 0 || destMax > QEL_SECURE_MAX_DEST;
}

// Half-open byte ranges [a, a + na) and [b, b + nb) share at least one byte.
inline bool qelRangesOverlap(const void *pvA, size_t na, const void *pvB, size_t nb) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(pvA);
    const uintptr_t b = reinterpret_cast<uintptr_t>(pvB);
    return a < b ? b - a < na : a - b < nb;
}

// The checks a copy between memory areas makes first, in order: a bad size or a null destination
// leave the destination untouched; a null source or a count beyond the destination clear it.
inline uint32_t qelMemCopyArgsCheck(void *dest, size_t destMax, const void *src, size_t count) {
    if (qelDestMaxBad(destMax)) {
        return QEL_ERANGE;
    }
    if (dest == nullptr) {
        return QEL_EINVAL;
    }
    if (src == nullptr) {
        memset(dest, 0, destMax);
        return QEL_SECURE_EINVAL_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return QEL_SECURE_ERANGE_RESET;
    }
    return 0;
}

// The checks a string function makes first, in order: a bad size or a null destination leave the
// destination untouched; a null source empties it.
inline uint32_t qelStrArgsCheck(char *strDest, size_t destMax, const char *strSrc) {
    if (qelDestMaxBad(destMax)) {
        return QEL_ERANGE;
    }
    if (strDest == nullptr) {
        return QEL_EINVAL;
    }
    if (strSrc == nullptr) {
        strDest[0] = '\0';
        return QEL_SECURE_EINVAL_RESET;
    }
    return 0;
}

uint32_t qelMemcpyCore(void *dest, size_t destMax, const void *src, size_t count) {
    const uint32_t uiRet = qelMemCopyArgsCheck(dest, destMax, src, count);
    if (uiRet != 0) {
        return uiRet;
    }
    if (dest == src) {
        return 0;
    }
    if (qelRangesOverlap(dest, count, src, count)) {
        memset(dest, 0, destMax);
        return QEL_SECURE_EOVERLAP_RESET;
    }
    memcpy(dest, src, count);
    return 0;
}

uint32_t qelMemmoveCore(void *dest, size_t destMax, const void *src, size_t count) {
    const uint32_t uiRet = qelMemCopyArgsCheck(dest, destMax, src, count);
    if (uiRet != 0) {
        return uiRet;
    }
    if (dest != src) {
        memmove(dest, src, count);
    }
    return 0;
}

uint32_t qelMemsetCore(void *dest, size_t destMax, int c, size_t count) {
    if (qelDestMaxBad(destMax)) {
        return QEL_ERANGE;
    }
    if (dest == nullptr) {
        return QEL_EINVAL;
    }
    if (count > destMax) {
        memset(dest, c, destMax);
        return QEL_SECURE_ERANGE_RESET;
    }
    memset(dest, c, count);
    return 0;
}

// The source's length is measured no further than destMax bytes: a source that does not end
// within them cannot fit, and nothing past them is read.
uint32_t qelStrcpyCore(char *strDest, size_t destMax, const char *strSrc) {
    const uint32_t uiRet = qelStrArgsCheck(strDest, destMax, strSrc);
    if (uiRet != 0) {
        return uiRet;
    }
    const size_t len = strnlen(strSrc, destMax);
    if (len == destMax) {
        strDest[0] = '\0';
        return QEL_SECURE_ERANGE_RESET;
    }
    if (strDest == strSrc) {
        return 0;
    }
    if (qelRangesOverlap(strDest, len + 1, strSrc, len + 1)) {
        strDest[0] = '\0';
        return QEL_SECURE_EOVERLAP_RESET;
    }
    memcpy(strDest, strSrc, len + 1);
    return 0;
}

uint32_t qelStrncpyCore(char *strDest, size_t destMax, const char *strSrc, size_t count) {
    const uint32_t uiRet = qelStrArgsCheck(strDest, destMax, strSrc);
    if (uiRet != 0) {
        return uiRet;
    }
    if (count > QEL_SECURE_MAX_DEST) {
        strDest[0] = '\0';
        return QEL_SECURE_ERANGE_RESET;
    }
    if (count == 0) {
        strDest[0] = '\0';
        return 0;
    }
    // len characters are copied: the whole source when it is shorter than count, else count.
    const size_t len = strnlen(strSrc, count < destMax ? count : destMax);
    if (len + 1 > destMax) {
        strDest[0] = '\0';
        return QEL_SECURE_ERANGE_RESET;
    }
    if (strDest != strSrc) {
        if (qelRangesOverlap(strDest, len + 1, strSrc, len + 1)) {
            strDest[0] = '\0';
            return QEL_SECURE_EOVERLAP_RESET;
        }
        memcpy(strDest, strSrc, len);
    }
    strDest[len] = '\0';
    return 0;
}

uint32_t qelStrcatCore(char *strDest, size_t destMax, const char *strSrc) {
    const uint32_t uiRet = qelStrArgsCheck(strDest, destMax, strSrc);
    if (uiRet != 0) {
        return uiRet;
    }
    const uintptr_t dest = reinterpret_cast<uintptr_t>(strDest);
    const uintptr_t src = reinterpret_cast<uintptr_t>(strSrc);
    // Find the existing string's end. With the source above the destination the walk stops at the
    // source: reaching it before a terminator means the source lies inside the destination string.
    size_t scan = destMax;
    if (dest < src && src - dest < scan) {
        scan = src - dest;
    }
    const char *pscEnd = static_cast<const char *>(memchr(strDest, '\0', scan));
    if (pscEnd == nullptr) {
        strDest[0] = '\0';
        return scan < destMax ? QEL_SECURE_EOVERLAP_RESET : QEL_SECURE_EINVAL_RESET;
    }
    const size_t dlen = static_cast<size_t>(pscEnd - strDest);
    const size_t room = destMax - dlen;  // at least 1: the terminator lies within destMax
    const size_t slen = strnlen(strSrc, room);
    // Bytes the append would read from the source and write at the end of the destination (the
    // terminator included when it fits).
    const size_t n = slen < room ? slen + 1 : room;
    const bool overlap = dest < src ? dest + dlen + n > src : src + n > dest;
    if (overlap) {
        strDest[0] = '\0';
        return QEL_SECURE_EOVERLAP_RESET;
    }
    if (slen == room) {
        strDest[0] = '\0';
        return QEL_SECURE_ERANGE_RESET;
    }
    memcpy(strDest + dlen, strSrc, slen + 1);
    return 0;
}

}  // namespace

namespace {

void qelSecureErrReportV(const void *pvFunc, uint32_t uiCode, const char *pscFormat, va_list args) {
    const QEL_SecureErrHook pfnHook = g_pfnQelSecureErrHook;
    if (pfnHook == nullptr) {
        return;
    }
    char acMsg[kReportBufSize];
    const int32_t iLen = QEL_vsnprintf_s(acMsg, sizeof(acMsg), sizeof(acMsg), pscFormat, args);
    if (iLen < 0) {
        return;
    }
    pfnHook(pvFunc, uiCode, acMsg, static_cast<uint32_t>(iLen));
}

// Reports a failure of a function of this module and gives back its result.
__attribute__((cold, noinline, format(printf, 3, 4))) uint32_t qelSecureFail(const void *pvFunc,
                                                                             uint32_t uiCode,
                                                                             const char *pscFormat,
                                                                             ...) {
    va_list args;
    va_start(args, pscFormat);
    qelSecureErrReportV(pvFunc, uiCode, pscFormat, args);
    va_end(args);
    return uiCode;
}

}  // namespace

void qelSecureErrReport(const void *pvFunc, uint32_t uiCode, const char *pscFormat, ...) {
    va_list args;
    va_start(args, pscFormat);
    qelSecureErrReportV(pvFunc, uiCode, pscFormat, args);
    va_end(args);
}

#define QEL_SECURE_FUNC(pfn) reinterpret_cast<const void *>(&(pfn))

namespace {

// The reports of the functions that copy between memory areas and of those that copy strings.
__attribute__((cold, noinline)) uint32_t qelSecureMemFail(const void *pvFunc, const char *pscFunc,
                                                          uint32_t uiRet, const void *dest,
                                                          size_t destMax, const void *src,
                                                          size_t count) {
    return qelSecureFail(
        pvFunc, uiRet, "[Kelta-%s]: input invalid: dest: %p, destMax: %lu, src: %p, count: %lu!\n",
        pscFunc, dest, destMax, src, count);
}

__attribute__((cold, noinline)) uint32_t qelSecureStrFail(const void *pvFunc, const char *pscFunc,
                                                          uint32_t uiRet, const char *strDest,
                                                          size_t destMax, const char *strSrc) {
    return qelSecureFail(
        pvFunc, uiRet, "[Kelta-%s]: input invalid: strDest: %p, destMax: %lu, strSrc: %p!\n",
        pscFunc, static_cast<const void *>(strDest), destMax, static_cast<const void *>(strSrc));
}

}  // namespace

uint32_t QEL_memcpy_s(void *dest, size_t destMax, const void *src, size_t count) {
    const uint32_t uiRet = qelMemcpyCore(dest, destMax, src, count);
    return QEL_LIKELY(uiRet == 0) ? 0
                                  : qelSecureMemFail(QEL_SECURE_FUNC(QEL_memcpy_s), __func__, uiRet,
                                                     dest, destMax, src, count);
}

uint32_t QEL_memmove_s(void *dest, size_t destMax, const void *src, size_t count) {
    const uint32_t uiRet = qelMemmoveCore(dest, destMax, src, count);
    return QEL_LIKELY(uiRet == 0) ? 0
                                  : qelSecureMemFail(QEL_SECURE_FUNC(QEL_memmove_s), __func__,
                                                     uiRet, dest, destMax, src, count);
}

uint32_t QEL_memset_s(void *dest, size_t destMax, int c, size_t count) {
    const uint32_t uiRet = qelMemsetCore(dest, destMax, c, count);
    return QEL_LIKELY(uiRet == 0)
               ? 0
               : qelSecureFail(
                     QEL_SECURE_FUNC(QEL_memset_s), uiRet,
                     "[Kelta-%s]: input invalid: dest: %p, destMax: %lu, c: %d, count: %lu!\n",
                     __func__, dest, destMax, c, count);
}

uint32_t QEL_strcpy_s(char *strDest, size_t destMax, const char *strSrc) {
    const uint32_t uiRet = qelStrcpyCore(strDest, destMax, strSrc);
    return QEL_LIKELY(uiRet == 0) ? 0
                                  : qelSecureStrFail(QEL_SECURE_FUNC(QEL_strcpy_s), __func__, uiRet,
                                                     strDest, destMax, strSrc);
}

uint32_t QEL_strncpy_s(char *strDest, size_t destMax, const char *strSrc, size_t count) {
    const uint32_t uiRet = qelStrncpyCore(strDest, destMax, strSrc, count);
    return QEL_LIKELY(uiRet == 0)
               ? 0
               : qelSecureFail(QEL_SECURE_FUNC(QEL_strncpy_s), uiRet,
                               "[Kelta-%s]: input invalid: strDest: %p, destMax: %lu, strSrc: %p, "
                               "count: %lu!\n",
                               __func__, static_cast<void *>(strDest), destMax,
                               static_cast<const void *>(strSrc), count);
}

uint32_t QEL_strcat_s(char *strDest, size_t destMax, const char *strSrc) {
    const uint32_t uiRet = qelStrcatCore(strDest, destMax, strSrc);
    return QEL_LIKELY(uiRet == 0) ? 0
                                  : qelSecureStrFail(QEL_SECURE_FUNC(QEL_strcat_s), __func__, uiRet,
                                                     strDest, destMax, strSrc);
}

char *QEL_strtok_s(char *strToken, const char *strDelimit, char **context) {
    if (context == nullptr || strDelimit == nullptr) {
        return nullptr;
    }
    char *pscPos = strToken != nullptr ? strToken : *context;
    if (pscPos == nullptr) {
        return nullptr;
    }
    pscPos += strspn(pscPos, strDelimit);
    char *pscToken = pscPos;
    pscPos += strcspn(pscPos, strDelimit);
    if (*pscPos != '\0') {
        *pscPos++ = '\0';
    }
    *context = pscPos;
    return pscToken == pscPos ? nullptr : pscToken;
}

void qelSecureVersionGet(char *pscBuf, int32_t iBufSize, uint16_t *pusVersion) {
    if (pscBuf != nullptr && iBufSize > 0) {
        (void)qelMemcpyCore(pscBuf, static_cast<size_t>(iBufSize), QEL_SECURE_BANNER,
                            sizeof(QEL_SECURE_BANNER));
    }
    if (pusVersion != nullptr) {
        *pusVersion = QEL_SECURE_VERSION;
    }
}
