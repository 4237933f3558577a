/*
 * Wraps host counting semaphores and host mutexes in OsSema objects allocated from the system
 * partition. The create functions check their arguments, then SemaNew allocates the object and its
 * host primitive and fills in the fields. The P, AsynP, V and Delete functions accept only objects
 * with the magic and dispatch on iKind to the mutex or the semaphore host calls. A relaxed counter
 * tracks how many objects are live.
 */
#include "platform/sched/os_sema.h"

#include <atomic>

#include "host/host_sema.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"

namespace {

constexpr const char *kFile = "os_sema.c";
// Semaphore objects belong to the runtime itself: handle "qel.sys" in the system partition.
constexpr uint32_t kMemHandle = 0;
constexpr uint8_t kSysPtNo = 0;

// This counter rises on each successful create and falls on each successful delete.
std::atomic<uint32_t> g_uiLiveNum{0};

const char *NameOf(const char *pscName) {
    return pscName != nullptr ? pscName : "null";
}

// A null pointer and a pointer without the magic are both rejected.
bool Valid(const OsSema *pstSem) {
    return pstSem != nullptr && pstSem->uiMagic == QEL_SEMA_MAGIC;
}

HostSema *CountOf(const OsSema *pstSem) {
    return static_cast<HostSema *>(pstSem->pvHandle);
}

HostMutex *MutexOf(const OsSema *pstSem) {
    return static_cast<HostMutex *>(pstSem->pvHandle);
}

// Allocates the object and its host semaphore or mutex; the caller has checked the arguments.
uint32_t SemaNew(const char *pscName, int32_t iInitCount, int32_t iKind, OsSema **ppstSem) {
    auto *pstSem = static_cast<OsSema *>(
        QEL_MemAlloc_F(kMemHandle, kSysPtNo, sizeof(OsSema), __FILE__, __LINE__));
    if (pstSem == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_ENOMEM,
                   "SemName(%s), QEL_MemAlloc_F(%u) fail.", NameOf(pscName),
                   static_cast<uint32_t>(sizeof(OsSema)));
        return QEL_ENOMEM;
    }
    // A mutex ignores iInitCount, while a counting semaphore starts at it. The callers have made
    // sure the count is not negative.
    void *pvHandle = (iKind == QEL_SEMA_KIND_MUTEX)
                         ? static_cast<void *>(HostMutexCreate())
                         : static_cast<void *>(HostSemaCreate(static_cast<uint32_t>(iInitCount)));
    // The object is freed before the report, so a failed host create leaves nothing allocated.
    if (pvHandle == nullptr) {
        (void)QEL_MemFree_F(kMemHandle, pstSem, __FILE__, __LINE__);
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_ERROR,
                   "SemName(%s), pthread_mutex_init fail.", NameOf(pscName));
        return QEL_ERROR;
    }
    pstSem->iInitCount = iInitCount;
    // QEL_SemaCurCountGet returns this field.
    pstSem->uiCurCount = 0;
    pstSem->pvHandle = pvHandle;
    pstSem->auiReserved[0] = 0;
    pstSem->auiReserved[1] = 0;
    pstSem->iKind = iKind;
    // Valid tests this field, so P, V and Delete accept the object only after it is set.
    pstSem->uiMagic = QEL_SEMA_MAGIC;
    g_uiLiveNum.fetch_add(1, std::memory_order_relaxed);
    *ppstSem = pstSem;
    return 0;
}

HostWaitResult Wait(const OsSema *pstSem, uint32_t uiHostTimeout) {
    return pstSem->iKind == QEL_SEMA_KIND_MUTEX ? HostMutexWait(MutexOf(pstSem), uiHostTimeout)
                                                : HostSemaWait(CountOf(pstSem), uiHostTimeout);
}

}  // namespace

// The third parameter is ignored.
uint32_t QEL_SemaCreate(const char *pscName, int32_t iInitCount, uint32_t, OsSema **ppstSem) {
    if (ppstSem == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL,
                   "SemName(%s), the Param pSem is null.", NameOf(pscName));
        return QEL_EINVAL;
    }
    if (iInitCount < 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL, "Inval Param uiSemInit(%u).",
                   static_cast<uint32_t>(iInitCount));
        return QEL_EINVAL;
    }
    return SemaNew(pscName, iInitCount, QEL_SEMA_KIND_COUNT, ppstSem);
}

uint32_t QEL_SemaBCreate(const char *pscName, int32_t iInitCount, uint32_t uiUnused,
                         OsSema **ppstSem) {
    // A count above 1 is rejected without a report. A negative count passes this test and is then
    // rejected with a report by QEL_SemaCreate. For example, 2 gives 22 silently and -1 gives 22
    // with a report.
    if (iInitCount > 1) {
        return QEL_EINVAL;
    }
    return QEL_SemaCreate(pscName, iInitCount, uiUnused, ppstSem);
}

uint32_t QEL_SemaMCreate(uint32_t, uint32_t, OsSema **ppstSem) {
    if (ppstSem == nullptr) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL,
                   "SemName(%s), the Param pSem is null.", "mutex");
        return QEL_EINVAL;
    }
    // The name is fixed as "mutex", and 1 is stored as the initial count.
    return SemaNew("mutex", 1, QEL_SEMA_KIND_MUTEX, ppstSem);
}

uint32_t QEL_SemaP(OsSema *pstSem, uint32_t uiTimeoutMs) {
    if (!Valid(pstSem)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL,
                   "QEL_SemaP,The value specified by pSem is nil\n");
        return QEL_EINVAL;
    }
    // Only the runtime's forever value is translated, and every other timeout is passed to the
    // host in milliseconds.
    const uint32_t uiHostTimeout =
        (uiTimeoutMs == QEL_SEMA_WAIT_FOREVER) ? HOST_WAIT_FOREVER : uiTimeoutMs;
    switch (Wait(pstSem, uiHostTimeout)) {
        case HOST_WAIT_OK:
            return 0;
        case HOST_WAIT_TIMEOUT:
            return QEL_ETIMEOUT;
        // Any host result other than success or timeout becomes QEL_EOSFAIL.
        default:
            return QEL_EOSFAIL;
    }
}

uint32_t QEL_SemaAsynP(OsSema *pstSem) {
    if (!Valid(pstSem)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL,
                   "QEL_SemaAsynP,The value specified by pSem is nil\n");
        return QEL_EINVAL;
    }
    // A zero-timeout wait is used. A timeout and a host failure both give QEL_EOSFAIL here, while
    // QEL_SemaP tells them apart.
    return Wait(pstSem, 0) == HOST_WAIT_OK ? 0u : uint32_t{QEL_EOSFAIL};
}

uint32_t QEL_SemaV(OsSema *pstSem) {
    if (!Valid(pstSem)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL,
                   "QEL_SemaV,The value of pSem is nil\n");
        return QEL_EINVAL;
    }
    int32_t iRet = pstSem->iKind == QEL_SEMA_KIND_MUTEX ? HostMutexRelease(MutexOf(pstSem))
                                                        : HostSemaPost(CountOf(pstSem));
    if (iRet != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EOSFAIL,
                   "Sem(0x%p), QEL_SemaV fail, errno:[%u].", static_cast<void *>(pstSem),
                   QEL_EOSFAIL);
        return QEL_EOSFAIL;
    }
    return 0;
}

uint32_t QEL_SemaDelete(OsSema *pstSem) {
    // A null pointer returns 22 without a report. Any other invalid object is reported.
    if (pstSem == nullptr) {
        return QEL_EINVAL;
    }
    if (!Valid(pstSem)) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EINVAL,
                   "Sem(0x%p), QEL_SemaDelete fail.", static_cast<void *>(pstSem));
        return QEL_EINVAL;
    }
    int32_t iRet = pstSem->iKind == QEL_SEMA_KIND_MUTEX ? HostMutexDelete(MutexOf(pstSem))
                                                        : HostSemaDelete(CountOf(pstSem));
    // If the host delete fails, the object keeps its magic and stays allocated.
    if (iRet != 0) {
        QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_OS_SEMA, QEL_EOSFAIL,
                   "Sem(0x%p), QEL_SemaDelete fail.", static_cast<void *>(pstSem));
        return QEL_EOSFAIL;
    }
    // The magic and handle are cleared before the memory is released.
    pstSem->uiMagic = 0;
    pstSem->pvHandle = nullptr;
    (void)QEL_MemFree_F(kMemHandle, pstSem, __FILE__, __LINE__);
    g_uiLiveNum.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

uint32_t QEL_SemaCurCountGet(OsSema *pstSem) {
    // The magic is not checked, and null gives 0.
    return pstSem != nullptr ? pstSem->uiCurCount : 0;
}

// Always returns 0.
uint32_t qelSemaCompare(void) {
    return 0;
}

// Always returns QEL_ERROR.
uint32_t qelSemaOsIdGet(void) {
    return QEL_ERROR;
}

uint32_t qelSemaLiveNumGet(void) {
    return g_uiLiveNum.load(std::memory_order_relaxed);
}
