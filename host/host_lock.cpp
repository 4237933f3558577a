#include "host/host_lock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/host_thread.h"

// The mutex itself is a plain one: depth and owner are kept here, so that a release by a thread
// that does not hold the lock is refused before it reaches the mutex. A thread that ends while it
// still holds locks lets go of them on its way out (see ExitRelease), so that they are not
// blocked for ever, and the next taker learns that what they guarded may be half-changed. The
// runtime never ends a thread from outside, so that is the only way a holder can go; keeping the
// end of a thread off the path of every take and release keeps them as cheap as the mutex.
struct HostLock {
    pthread_mutex_t stMutex;
    std::atomic<uint64_t> ullOwner;  // serial of the holding thread, 0 when free
    uint32_t uiDepth;                // written only by the holder
    bool bAbandoned;                 // left by a holder that ended; read and cleared by the next
    HostLock *pstNext;               // every lock that exists, for the end of a thread
    HostLock *pstPrev;
};

namespace {

// Every lock that exists. Locks are created and deleted rarely, and threads end rarely.
pthread_mutex_t g_stAllLock = PTHREAD_MUTEX_INITIALIZER;
HostLock *g_pstAll = nullptr;

void AllAdd(HostLock *pstLock) {
    pthread_mutex_lock(&g_stAllLock);
    pstLock->pstPrev = nullptr;
    pstLock->pstNext = g_pstAll;
    if (g_pstAll != nullptr) {
        g_pstAll->pstPrev = pstLock;
    }
    g_pstAll = pstLock;
    pthread_mutex_unlock(&g_stAllLock);
}

void AllRemove(HostLock *pstLock) {
    pthread_mutex_lock(&g_stAllLock);
    if (pstLock->pstPrev != nullptr) {
        pstLock->pstPrev->pstNext = pstLock->pstNext;
    } else {
        g_pstAll = pstLock->pstNext;
    }
    if (pstLock->pstNext != nullptr) {
        pstLock->pstNext->pstPrev = pstLock->pstPrev;
    }
    pthread_mutex_unlock(&g_stAllLock);
}

// Armed by a thread's first take: at the thread's end it releases, as abandoned, every lock the
// thread still holds. Nobody else can delete or release such a lock meanwhile.
struct ExitRelease {
    uint64_t ullSelf = 0;
    ~ExitRelease() {
        pthread_mutex_lock(&g_stAllLock);
        for (HostLock *pstLock = g_pstAll; pstLock != nullptr; pstLock = pstLock->pstNext) {
            if (pstLock->ullOwner.load(std::memory_order_relaxed) == ullSelf) {
                pstLock->bAbandoned = true;
                pstLock->uiDepth = 0;
                pstLock->ullOwner.store(0, std::memory_order_relaxed);
                pthread_mutex_unlock(&pstLock->stMutex);
            }
        }
        pthread_mutex_unlock(&g_stAllLock);
    }
};

thread_local uint64_t t_ullSelf = 0;  // the calling thread's serial, once it used a lock

uint64_t Self() {
    if (t_ullSelf == 0) {
        static thread_local ExitRelease s_stExit;
        t_ullSelf = HostThreadSerialGet();
        s_stExit.ullSelf = t_ullSelf;
    }
    return t_ullSelf;
}

// Becomes the holder after the mutex was acquired; the result tells whether an ended holder left
// it.
int32_t Acquired(HostLock *pstLock, int iRc, uint64_t ullSelf) {
    if (iRc != 0) {
        return HOST_LOCK_FAILED;
    }
    const int32_t iResult = pstLock->bAbandoned ? HOST_LOCK_ABANDONED : HOST_LOCK_TAKEN;
    pstLock->bAbandoned = false;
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
    if (pthread_mutex_init(&pstLock->stMutex, nullptr) != 0) {
        std::free(pstLock);
        return nullptr;
    }
    new (&pstLock->ullOwner) std::atomic<uint64_t>(0);
    pstLock->uiDepth = 0;
    pstLock->bAbandoned = false;
    AllAdd(pstLock);
    return pstLock;
}

int32_t HostLockDelete(HostLock *pstLock) {
    if (pstLock == nullptr) {
        return -1;
    }
    const uint64_t ullSelf = Self();
    if (pstLock->ullOwner.load(std::memory_order_relaxed) != ullSelf) {
        // Holding it ourselves proves that no other thread does.
        if (Acquired(pstLock, pthread_mutex_trylock(&pstLock->stMutex), ullSelf) ==
            HOST_LOCK_FAILED) {
            return -1;
        }
    }
    AllRemove(pstLock);
    pstLock->ullOwner.store(0, std::memory_order_relaxed);
    pstLock->uiDepth = 0;
    pthread_mutex_unlock(&pstLock->stMutex);
    pthread_mutex_destroy(&pstLock->stMutex);
    pstLock->ullOwner.~atomic();
    std::free(pstLock);
    return 0;
}

namespace {

// A take by the holder only counts; anyone else takes the mutex, waiting for it or not.
inline int32_t Take(HostLock *pstLock, bool bWait) {
    if (pstLock == nullptr) {
        return HOST_LOCK_FAILED;
    }
    const uint64_t ullSelf = Self();
    if (pstLock->ullOwner.load(std::memory_order_relaxed) == ullSelf) {
        ++pstLock->uiDepth;
        return HOST_LOCK_TAKEN;
    }
    if (!bWait) {
        return Acquired(pstLock, pthread_mutex_trylock(&pstLock->stMutex), ullSelf);
    }
    // The runtime's locks guard short stretches of work, such as one allocation: a taker that
    // finds one held watches it a little while before it goes to sleep on the mutex.
    constexpr int kWatches = 200;
    for (int i = 0; i < kWatches && pstLock->ullOwner.load(std::memory_order_relaxed) != 0; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return Acquired(pstLock, pthread_mutex_lock(&pstLock->stMutex), ullSelf);
}

}  // namespace

int32_t HostLockLock(HostLock *pstLock) {
    return Take(pstLock, true);
}

int32_t HostLockTryLock(HostLock *pstLock) {
    return Take(pstLock, false);
}

int32_t HostLockUnlock(HostLock *pstLock) {
    if (pstLock == nullptr || pstLock->ullOwner.load(std::memory_order_relaxed) != Self()) {
        return -1;
    }
    if (--pstLock->uiDepth > 0) {
        return 0;
    }
    pstLock->ullOwner.store(0, std::memory_order_relaxed);
    return pthread_mutex_unlock(&pstLock->stMutex) == 0 ? 0 : -1;
}

// The kernel waits on the state word itself.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a light lock's state is a plain 32-bit word");

void HostLightLockWait(HostLightLock *pstLock) {
    // Held for a short while as a rule: watch it first.
    constexpr int kWatches = 200;
    for (int i = 0; i < kWatches; ++i) {
        uint32_t uiFree = 0;
        if (pstLock->uiState.load(std::memory_order_relaxed) == 0 &&
            pstLock->uiState.compare_exchange_weak(uiFree, 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // From here on the lock is marked as having a sleeper, so that its release wakes one; a taker
    // that gets it this way keeps the mark, which may cost one needless wake-up.
    while (pstLock->uiState.exchange(2, std::memory_order_acquire) != 0) {
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(&pstLock->uiState), FUTEX_WAIT_PRIVATE, 2,
                nullptr, nullptr, 0);
    }
}

void HostLightLockWake(HostLightLock *pstLock) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&pstLock->uiState), FUTEX_WAKE_PRIVATE, 1,
            nullptr, nullptr, 0);
}
