/*
 * Wraps POSIX semaphores as counting semaphores, and builds owned, recursive mutexes from a plain
 * pthread mutex that guards owner and depth fields, plus a condition variable on the monotonic
 * clock. A thread is known by the address of a thread-local byte. HostMutexWait records each mutex
 * it newly takes in a thread-local list, and HostMutexRelease and HostMutexDelete drop it again.
 * At thread end, the list's destructor frees every mutex the thread still owns and flags it
 * abandoned. Timed waits fix one absolute monotonic deadline up front, so retries after EINTR or
 * spurious wake-ups never lengthen the wait.
 */
#include "host/host_sema.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "host/host_clock.h"

struct HostSema {
    sem_t stSem;
};

struct HostMutex {
    pthread_mutex_t stLock;  // guards the fields below, never held while waiting
    pthread_cond_t stFreed;  // signalled when the mutex becomes free
    const void *pvOwner;     // the owning thread's mark, null when free
    uint32_t uiDepth;        // how often the owner has taken it
    bool bAbandoned;         // the owner ended while holding it; reported to the next wait
};

#if defined(__SANITIZE_THREAD__)
// The thread checker does not see every timed semaphore wait of the C library: tell it that a
// release happens before the wait it ends.
extern "C" void __tsan_acquire(void *pvAddr);
extern "C" void __tsan_release(void *pvAddr);
#define HOST_SEMA_RELEASED(pv) __tsan_release(pv)
#define HOST_SEMA_ACQUIRED(pv) __tsan_acquire(pv)
#else
#define HOST_SEMA_RELEASED(pv) ((void)(pv))
#define HOST_SEMA_ACQUIRED(pv) ((void)(pv))
#endif

namespace {

// One byte per thread whose address identifies the thread while it lives.
thread_local char t_cOwnerMark;

// No two live threads share a mark. A thread started after another ended may get the same address,
// which is why the thread-end destructor must clear ownership first.
const void *SelfMark() {
    return &t_cOwnerMark;
}

// Mutexes the calling thread holds, so that its end can mark them abandoned instead of leaving
// every later waiter blocked for ever.
struct HeldMutexes {
    std::vector<HostMutex *> vecHeld;
    ~HeldMutexes();
};
// Set once the list's destructor starts. From then on, HeldAdd and HeldRemove (for instance from
// other thread-local destructors that take or release a mutex) leave the vector alone instead of
// touching one being destroyed.
thread_local bool t_bHeldGone = false;
thread_local HeldMutexes t_stHeld;

void HeldAdd(HostMutex *pstMutex) {
    if (!t_bHeldGone) {
        t_stHeld.vecHeld.push_back(pstMutex);
    }
}

void HeldRemove(HostMutex *pstMutex) {
    if (!t_bHeldGone) {
        auto &vec = t_stHeld.vecHeld;
        auto it = std::find(vec.begin(), vec.end(), pstMutex);
        if (it != vec.end()) {
            vec.erase(it);
        }
    }
}

// Ownership is cleared only if this thread still owns the mutex, whatever its depth. The broadcast
// wakes every waiter: the first to run clears bAbandoned and reports ABANDONED, and a later one
// finds the owner null and takes the mutex.
HeldMutexes::~HeldMutexes() {
    t_bHeldGone = true;
    for (HostMutex *pstMutex : vecHeld) {
        pthread_mutex_lock(&pstMutex->stLock);
        if (pstMutex->pvOwner == SelfMark()) {
            pstMutex->pvOwner = nullptr;
            pstMutex->uiDepth = 0;
            pstMutex->bAbandoned = true;
            pthread_cond_broadcast(&pstMutex->stFreed);
        }
        pthread_mutex_unlock(&pstMutex->stLock);
    }
}

// Example: a clock reading of 5,900,000,000 ns plus 250 ms gives 6,150,000,000 ns, which is {6 s,
// 150,000,000 ns}. Both timed waits read this value against CLOCK_MONOTONIC, so HostClockMonoNs
// must count on that clock.
timespec DeadlineAfter(uint32_t uiTimeoutMs) {
    const uint64_t ullDeadlineNs = HostClockMonoNs() + uint64_t{uiTimeoutMs} * 1000000u;
    return timespec{static_cast<time_t>(ullDeadlineNs / 1000000000u),
                    static_cast<long>(ullDeadlineNs % 1000000000u)};
}

}  // namespace

HostSema *HostSemaCreate(uint32_t uiInitialCount) {
    if (uiInitialCount > HOST_SEMA_MAX_COUNT) {
        return nullptr;
    }
    HostSema *pstSema = new (std::nothrow) HostSema;
    if (pstSema == nullptr) {
        return nullptr;
    }
    // A second argument of 0 shares the semaphore only among this process's threads.
    if (sem_init(&pstSema->stSem, 0, uiInitialCount) != 0) {
        delete pstSema;
        return nullptr;
    }
    return pstSema;
}

int32_t HostSemaDelete(HostSema *pstSema) {
    if (pstSema == nullptr || sem_destroy(&pstSema->stSem) != 0) {
        return -1;
    }
    delete pstSema;
    return 0;
}

HostWaitResult HostSemaWait(HostSema *pstSema, uint32_t uiTimeoutMs) {
    if (pstSema == nullptr) {
        return HOST_WAIT_FAILED;
    }
    int iRet;
    // A wait time of 0 only tries: EAGAIN (count at zero) becomes TIMEOUT, and any other error
    // becomes FAILED.
    if (uiTimeoutMs == 0) {
        do {
            iRet = sem_trywait(&pstSema->stSem);
        } while (iRet != 0 && errno == EINTR);
        if (iRet != 0) {
            return errno == EAGAIN ? HOST_WAIT_TIMEOUT : HOST_WAIT_FAILED;
        }
        HOST_SEMA_ACQUIRED(pstSema);
        return HOST_WAIT_OK;
    }
    if (uiTimeoutMs == HOST_WAIT_FOREVER) {
        do {
            iRet = sem_wait(&pstSema->stSem);
        } while (iRet != 0 && errno == EINTR);
        if (iRet != 0) {
            return HOST_WAIT_FAILED;
        }
        HOST_SEMA_ACQUIRED(pstSema);
        return HOST_WAIT_OK;
    }
    // Every EINTR retry reuses the same absolute deadline, so the total wait stays uiTimeoutMs.
    const timespec stDeadline = DeadlineAfter(uiTimeoutMs);
    do {
        iRet = sem_clockwait(&pstSema->stSem, CLOCK_MONOTONIC, &stDeadline);
    } while (iRet != 0 && errno == EINTR);
    if (iRet != 0) {
        return errno == ETIMEDOUT ? HOST_WAIT_TIMEOUT : HOST_WAIT_FAILED;
    }
    HOST_SEMA_ACQUIRED(pstSema);
    return HOST_WAIT_OK;
}

int32_t HostSemaPost(HostSema *pstSema) {
    if (pstSema == nullptr) {
        return -1;
    }
    // The annotation comes before sem_post so the thread checker orders this release before the
    // acquire of the wait it ends.
    HOST_SEMA_RELEASED(pstSema);
    return sem_post(&pstSema->stSem) == 0 ? 0 : -1;
}

HostMutex *HostMutexCreate(void) {
    HostMutex *pstMutex = new (std::nothrow) HostMutex;
    if (pstMutex == nullptr) {
        return nullptr;
    }
    pthread_condattr_t stAttr;
    if (pthread_condattr_init(&stAttr) != 0) {
        delete pstMutex;
        return nullptr;
    }
    // The condition variable's clock must match DeadlineAfter; on the default realtime clock,
    // pthread_cond_timedwait would end at the wrong moment.
    bool bOk = pthread_condattr_setclock(&stAttr, CLOCK_MONOTONIC) == 0 &&
               pthread_cond_init(&pstMutex->stFreed, &stAttr) == 0;
    pthread_condattr_destroy(&stAttr);
    if (!bOk) {
        delete pstMutex;
        return nullptr;
    }
    if (pthread_mutex_init(&pstMutex->stLock, nullptr) != 0) {
        pthread_cond_destroy(&pstMutex->stFreed);
        delete pstMutex;
        return nullptr;
    }
    pstMutex->pvOwner = nullptr;
    pstMutex->uiDepth = 0;
    pstMutex->bAbandoned = false;
    return pstMutex;
}

int32_t HostMutexDelete(HostMutex *pstMutex) {
    if (pstMutex == nullptr) {
        return -1;
    }
    pthread_mutex_lock(&pstMutex->stLock);
    const void *pvOwner = pstMutex->pvOwner;
    pthread_mutex_unlock(&pstMutex->stLock);
    // Another thread's record of what it holds must never point at freed memory.
    if (pvOwner != nullptr && pvOwner != SelfMark()) {
        return -1;
    }
    // A mutex this thread holds is first dropped from its own list, or the thread-end destructor
    // would lock freed memory.
    if (pvOwner != nullptr) {
        HeldRemove(pstMutex);
    }
    pthread_cond_destroy(&pstMutex->stFreed);
    pthread_mutex_destroy(&pstMutex->stLock);
    delete pstMutex;
    return 0;
}

HostWaitResult HostMutexWait(HostMutex *pstMutex, uint32_t uiTimeoutMs) {
    if (pstMutex == nullptr) {
        return HOST_WAIT_FAILED;
    }
    const void *pvSelf = SelfMark();
    timespec stDeadline{};
    if (uiTimeoutMs != 0 && uiTimeoutMs != HOST_WAIT_FOREVER) {
        stDeadline = DeadlineAfter(uiTimeoutMs);
    }
    HostWaitResult eResult = HOST_WAIT_OK;
    pthread_mutex_lock(&pstMutex->stLock);
    if (pstMutex->pvOwner == pvSelf) {
        // A take beyond UINT32_MAX fails instead of wrapping the depth to 0, which would make the
        // next release underflow it.
        if (pstMutex->uiDepth == UINT32_MAX) {
            eResult = HOST_WAIT_FAILED;
        } else {
            ++pstMutex->uiDepth;
        }
        pthread_mutex_unlock(&pstMutex->stLock);
        return eResult;
    }
    for (;;) {
        // The flag is checked before the owner field: the destructor leaves the owner null with
        // the flag set, and otherwise a waiter would take the mutex without hearing of the
        // abandonment.
        if (pstMutex->bAbandoned) {
            pstMutex->bAbandoned = false;
            eResult = HOST_WAIT_ABANDONED;
            break;
        }
        if (pstMutex->pvOwner == nullptr) {
            pstMutex->pvOwner = pvSelf;
            pstMutex->uiDepth = 1;
            HeldAdd(pstMutex);
            eResult = HOST_WAIT_OK;
            break;
        }
        if (uiTimeoutMs == 0) {
            eResult = HOST_WAIT_TIMEOUT;
            break;
        }
        int iRet = (uiTimeoutMs == HOST_WAIT_FOREVER)
                       ? pthread_cond_wait(&pstMutex->stFreed, &pstMutex->stLock)
                       : pthread_cond_timedwait(&pstMutex->stFreed, &pstMutex->stLock, &stDeadline);
        // With ETIMEDOUT on an abandoned mutex, this reports TIMEOUT and leaves the flag for the
        // next waiter. A return of 0 (including a spurious wake-up) loops back to recheck.
        if (iRet == ETIMEDOUT) {
            // The mutex may have come free together with the time-out; take it then.
            if (pstMutex->pvOwner == nullptr && !pstMutex->bAbandoned) {
                continue;
            }
            eResult = HOST_WAIT_TIMEOUT;
            break;
        }
        if (iRet != 0) {
            eResult = HOST_WAIT_FAILED;
            break;
        }
    }
    pthread_mutex_unlock(&pstMutex->stLock);
    return eResult;
}

int32_t HostMutexRelease(HostMutex *pstMutex) {
    if (pstMutex == nullptr) {
        return -1;
    }
    pthread_mutex_lock(&pstMutex->stLock);
    if (pstMutex->pvOwner != SelfMark()) {
        pthread_mutex_unlock(&pstMutex->stLock);
        return -1;
    }
    // Example: taken three times, the mutex is freed by the third release. Only one waiter can
    // take it, so a single signal suffices. HeldRemove runs after stLock is unlocked because the
    // list is thread-local and needs no lock.
    bool bFreed = --pstMutex->uiDepth == 0;
    if (bFreed) {
        pstMutex->pvOwner = nullptr;
        pthread_cond_signal(&pstMutex->stFreed);
    }
    pthread_mutex_unlock(&pstMutex->stLock);
    if (bFreed) {
        HeldRemove(pstMutex);
    }
    return 0;
}
