#include "platform/core/qel_memhelp.h"

#include <cstring>

#include "platform/core/qel_secure.h"

QEL_SafeOverflowHook g_pfnQelSafeOverflowHook = nullptr;

// The overflow hook is told which helper asks, by its own address.
#define QEL_MEMHELP_FUNC(pfn) reinterpret_cast<const void *>(&(pfn))

namespace {

constexpr int32_t kFail = -1;

// Decides how many bytes a bounded operation may touch in a destination of size bytes when *pn
// are wanted, cutting *pn to the size granted. Returns false when the operation is refused.
inline bool qelSafeBound(const void *pvFunc, void *pvDst, size_t size, size_t *pn) {
    size = qelSafeSizeGet(pvFunc, pvDst, size, *pn);
    if (size == 0) {
        return false;
    }
    if (*pn > size) {
        *pn = size;
    }
    return true;
}

// The bounded copy of the Safe helpers, which moves so that overlapping regions stay well
// defined: pvDst, or null when the copy is impossible or refused. Nothing to copy is no copy.
inline void *qelSafeMove(const void *pvFunc, void *pvDst, size_t size, const void *pvSrc,
                         size_t n) {
    if (n == 0) {
        return pvDst;
    }
    if (pvDst == nullptr || pvSrc == nullptr || size == 0) {
        return nullptr;
    }
    if (!qelSafeBound(pvFunc, pvDst, size, &n)) {
        return nullptr;
    }
    return memmove(pvDst, pvSrc, n);
}

}  // namespace

uint32_t QEL_SafeOverflowHookReg(QEL_SafeOverflowHook pfnHook) {
    g_pfnQelSafeOverflowHook = pfnHook;
    return 0;
}

size_t qelSafeSizeGet(const void *pvFunc, void *pvDst, size_t size, size_t needed) {
    const QEL_SafeOverflowHook pfnHook = g_pfnQelSafeOverflowHook;
    if (size < needed && pfnHook != nullptr) {
        return pfnHook(pvFunc, pvDst, size, needed);
    }
    return size;
}

void *QEL_MemChr(const void *pvBuf, int c, size_t n) {
    if (pvBuf == nullptr) {
        return nullptr;
    }
    return const_cast<void *>(memchr(pvBuf, static_cast<unsigned char>(c), n));
}

void *QEL_MemFindByte(const void *pvBuf, int c, size_t n) {
    if (pvBuf == nullptr) {
        return nullptr;
    }
    const unsigned char ucByte = static_cast<unsigned char>(c);
    unsigned char *pucPos = static_cast<unsigned char *>(const_cast<void *>(pvBuf));
    for (size_t i = 0; i < n; ++i) {
        if (pucPos[i] == ucByte) {
            return pucPos + i;
        }
    }
    return nullptr;
}

int32_t QEL_MemCmp(const void *pvA, const void *pvB, size_t n) {
    if (pvA == nullptr || pvB == nullptr) {
        return 0;
    }
    return memcmp(pvA, pvB, n);
}

int32_t QEL_MemCmpEx(const void *pvA, const void *pvB, size_t n, int32_t *piResult) {
    if (pvA == nullptr || pvB == nullptr || piResult == nullptr) {
        return kFail;
    }
    *piResult = QEL_MemCmp(pvA, pvB, n);
    return 0;
}

// The copies move rather than copy so that overlapping or identical regions stay well defined.
void *QEL_MemCpy(void *pvDst, const void *pvSrc, size_t n) {
    if (n == 0) {
        return pvDst;
    }
    if (pvDst == nullptr || pvSrc == nullptr) {
        return nullptr;
    }
    return memmove(pvDst, pvSrc, n);
}

int32_t QEL_MemCpyEx(void *pvDst, const void *pvSrc, size_t n) {
    if (n == 0) {
        return 0;
    }
    return QEL_MemCpy(pvDst, pvSrc, n) == nullptr ? kFail : 0;
}

void *QEL_MemMove(void *pvDst, const void *pvSrc, size_t n) {
    if (pvDst == nullptr || pvSrc == nullptr) {
        return nullptr;
    }
    return memmove(pvDst, pvSrc, n);
}

void *QEL_MemSet(void *pvBuf, int c, size_t n) {
    if (pvBuf == nullptr) {
        return nullptr;
    }
    return memset(pvBuf, static_cast<unsigned char>(c), n);
}

int32_t QEL_MemSetEx(void *pvDst, int c, size_t n) {
    return QEL_memset_s(pvDst, n, c, n) == 0 ? 0 : kFail;
}

int32_t QEL_MemZero(void *pvBuf, size_t n) {
    if (pvBuf == nullptr) {
        return kFail;
    }
    (void)QEL_MemSetEx(pvBuf, 0, n);
    return 0;
}

void *QEL_MemCpySafe(void *pvDst, size_t size, const void *pvSrc, size_t n) {
    return qelSafeMove(QEL_MEMHELP_FUNC(QEL_MemCpySafe), pvDst, size, pvSrc, n);
}

void *QEL_MemMoveSafe(void *pvDst, size_t size, const void *pvSrc, size_t n) {
    return qelSafeMove(QEL_MEMHELP_FUNC(QEL_MemMoveSafe), pvDst, size, pvSrc, n);
}

void *QEL_MemSetSafe(void *pvDst, size_t size, int c, size_t n) {
    if (n == 0) {
        return pvDst;
    }
    if (pvDst == nullptr || size == 0) {
        return nullptr;
    }
    if (!qelSafeBound(QEL_MEMHELP_FUNC(QEL_MemSetSafe), pvDst, size, &n)) {
        return nullptr;
    }
    return QEL_memset_s(pvDst, n, c, n) == 0 ? pvDst : nullptr;
}

int32_t QEL_MemCpySafeEx(void *pvDst, size_t size, const void *pvSrc, size_t n) {
    if (n == 0) {
        return 0;
    }
    return qelSafeMove(QEL_MEMHELP_FUNC(QEL_MemCpySafeEx), pvDst, size, pvSrc, n) == nullptr ? kFail
                                                                                             : 0;
}

int32_t QEL_MemMoveSafeEx(void *pvDst, size_t size, const void *pvSrc, size_t n) {
    // Unlike QEL_MemCpySafeEx, a null pointer fails here even when there is nothing to move.
    if (pvDst == nullptr || pvSrc == nullptr || size == 0) {
        return kFail;
    }
    return qelSafeMove(QEL_MEMHELP_FUNC(QEL_MemMoveSafeEx), pvDst, size, pvSrc, n) == nullptr
               ? kFail
               : 0;
}

int32_t QEL_MemSetSafeEx(void *pvDst, size_t size, int c, size_t n) {
    if (pvDst == nullptr || size == 0) {
        return kFail;
    }
    if (!qelSafeBound(QEL_MEMHELP_FUNC(QEL_MemSetSafeEx), pvDst, size, &n)) {
        return kFail;
    }
    return QEL_memset_s(pvDst, n, c, n) == 0 ? 0 : kFail;
}
