#include "host/host_lock.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "host/host_thread.h"

// The mutex itself is not recursive: depth and owner are kept here, so that a release by a thread
// that does not hold the lock is refused before it reaches the mutex. The mutex is robust, so a
// thread that ends while holding it does not block every later taker for ever.
struct HostLock {
    pthread_mutex_t stMutex;
    std::atomic<uint64_t> ullOwner;  // serial of the holding thread, 0 when free
    uint32_t uiDepth;                // written only by the holder
};

namespace {

// Becomes the holder after the mutex was acquired; the result tells whether a dead owner left it.
int32_t Acquired(HostLock *pstLock, int iRc, uint64_t ullSelf) {
    int32_t iResult = HOST_LOCK_TAKEN;
    if (iRc == EOWNERDEAD) {
        pthread_mutex_consistent(&pstLock->stMutex);
        iResult = HOST_LOCK_ABANDONED;
    } else if (iRc != 0) {
        return HOST_LOCK_FAILED;
    }
    pstLock->uiDepth = 1;
    pstLock->ullOwner.store(ullSelf, std::memory_order_relaxed);
    return iResult;
}

}  // namespace

HostLock *HostLockCreate(void) {
    auto *pstLock = static_cast<HostLock *>(std::malloc(sizeof(HostLock)));
    if (pstLock == nullptr) {
        return nullptr;
    }
    pthread_mutexattr_t stAttr;
    if (pthread_mutexattr_init(&stAttr) != 0) {
        std::free(pstLock);
        return nullptr;
    }
    pthread_mutexattr_setrobust(&stAttr, PTHREAD_MUTEX_ROBUST);
    int iRc = pthread_mutex_init(&pstLock->stMutex, &stAttr);
    pthread_mutexattr_destroy(&stAttr);
    if (iRc != 0) {
        std::free(pstLock);
        return nullptr;
    }
    new (&pstLock->ullOwner) std::atomic<uint64_t>(0);
    pstLock->uiDepth = 0;
    return pstLock;
}

int32_t HostLockDelete(HostLock *pstLock) {
    if (pstLock == nullptr) {
        return -1;
    }
    const uint64_t ullSelf = HostThreadSerialGet();
    if (pstLock->ullOwner.load(std::memory_order_relaxed) != ullSelf) {
        // Holding it ourselves proves that no other thread does.
        if (Acquired(pstLock, pthread_mutex_trylock(&pstLock->stMutex), ullSelf) ==
            HOST_LOCK_FAILED) {
            return -1;
        }
    }
    pstLock->ullOwner.store(0, std::memory_order_relaxed);
    pstLock->uiDepth = 0;
    pthread_mutex_unlock(&pstLock->stMutex);
    pthread_mutex_destroy(&pstLock->stMutex);
    pstLock->ullOwner.~atomic();
    std::free(pstLock);
    return 0;
}

int32_t HostLockLock(HostLock *pstLock) {
    if (pstLock == nullptr) {
        return HOST_LOCK_FAILED;
    }
    const uint64_t ullSelf = HostThreadSerialGet();
    if (pstLock->ullOwner.load(std::memory_order_relaxed) == ullSelf) {
        ++pstLock->uiDepth;
        return HOST_LOCK_TAKEN;
    }
    return Acquired(pstLock, pthread_mutex_lock(&pstLock->stMutex), ullSelf);
}

int32_t HostLockTryLock(HostLock *pstLock) {
    if (pstLock == nullptr) {
        return HOST_LOCK_FAILED;
    }
    const uint64_t ullSelf = HostThreadSerialGet();
    if (pstLock->ullOwner.load(std::memory_order_relaxed) == ullSelf) {
        ++pstLock->uiDepth;
        return HOST_LOCK_TAKEN;
    }
    return Acquired(pstLock, pthread_mutex_trylock(&pstLock->stMutex), ullSelf);
}

int32_t HostLockUnlock(HostLock *pstLock) {
    if (pstLock == nullptr ||
        pstLock->ullOwner.load(std::memory_order_relaxed) != HostThreadSerialGet()) {
        return -1;
    }
    if (--pstLock->uiDepth > 0) {
        return 0;
    }
    pstLock->ullOwner.store(0, std::memory_order_relaxed);
    return pthread_mutex_unlock(&pstLock->stMutex) == 0 ? 0 : -1;
}
