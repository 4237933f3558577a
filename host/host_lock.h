// Recursive locks for the runtime's own tables. The runtime takes its locks again from inside
// locked operations, so the thread that holds a lock may take it any number of times and must
// release it as often. Locks live on the C heap: they exist before any memory partition does.
#ifndef NORVANE_HOST_HOST_LOCK_H
#define NORVANE_HOST_HOST_LOCK_H

#include <pthread.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstdint>

struct HostLock;

// Results of taking a lock.
enum : int32_t {
    HOST_LOCK_TAKEN = 0,
    // Taken, but its previous owner ended while holding it: what it guarded may be half-changed.
    HOST_LOCK_ABANDONED = 1,
    HOST_LOCK_FAILED = -1,
};

// A new, free lock; null when the heap or the system refuses.
HostLock *HostLockCreate(void);
// Frees the lock: 0, or -1 (nothing changed) while another thread holds it. A lock the caller
// holds itself is released first. Nobody may use the lock afterwards.
int32_t HostLockDelete(HostLock *pstLock);
// Waits as long as it takes: HOST_LOCK_TAKEN, HOST_LOCK_ABANDONED or HOST_LOCK_FAILED.
int32_t HostLockLock(HostLock *pstLock);
// Takes the lock only when nobody else holds it; HOST_LOCK_FAILED when another thread does.
int32_t HostLockTryLock(HostLock *pstLock);
// Undoes one take: 0, or -1 when the calling thread does not hold the lock.
int32_t HostLockUnlock(HostLock *pstLock);

// ---------------------------------------------------------------------------------------------
// A light lock, for short stretches of work taken very often (one allocation, one release). A
// zeroed one is free; it needs no creation and holds nothing to give back. The thread that holds
// it may take it again and must release it as often. Taking and releasing it when nobody else
// holds it are one atomic operation each, and plain stores while the process has a single thread
// (no other thread can hold or wait for it then, and a thread created later sees the stores).
// A taker that finds it held watches it a little while, then sleeps until the holder lets go.
// It knows nothing of holders that end while holding it: the runtime never ends a thread inside
// one of these stretches.
// ---------------------------------------------------------------------------------------------
struct HostLightLock {
    std::atomic<uint32_t> uiState;   // 0 free, 1 held, 2 held while a taker sleeps on it
    uint32_t uiDepth;                // takes by the holder, written only by it
    std::atomic<uintptr_t> uvOwner;  // the holding thread (HostLightLockSelf), 0 when free
};

// What tells the calling thread apart from every other running thread: its thread pointer.
inline uintptr_t HostLightLockSelf(void) {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__aarch64__))
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

// The waits and wake-ups behind a light lock that another thread holds.
void HostLightLockWait(HostLightLock *pstLock);
void HostLightLockWake(HostLightLock *pstLock);

__attribute__((always_inline)) inline void HostLightLockTake(HostLightLock *pstLock) {
    const uintptr_t uvSelf = HostLightLockSelf();
    if (pstLock->uvOwner.load(std::memory_order_relaxed) == uvSelf) {
        ++pstLock->uiDepth;
        return;
    }
    if (__libc_single_threaded) {
        pstLock->uiState.store(1, std::memory_order_relaxed);
    } else {
        uint32_t uiFree = 0;
        if (!pstLock->uiState.compare_exchange_strong(uiFree, 1, std::memory_order_acquire,
                                                      std::memory_order_relaxed)) {
            HostLightLockWait(pstLock);
        }
    }
    pstLock->uiDepth = 1;
    pstLock->uvOwner.store(uvSelf, std::memory_order_relaxed);
}

// Only by the holder.
__attribute__((always_inline)) inline void HostLightLockRelease(HostLightLock *pstLock) {
    if (--pstLock->uiDepth != 0) {
        return;
    }
    pstLock->uvOwner.store(0, std::memory_order_relaxed);
    if (__libc_single_threaded) {
        pstLock->uiState.store(0, std::memory_order_release);
    } else if (pstLock->uiState.exchange(0, std::memory_order_release) == 2) {
        HostLightLockWake(pstLock);
    }
}

// A hold, for a stretch of work that makes no call and does not take the lock again (so that it
// needs no frame of its own): it takes the lock only when nobody holds it, the caller included,
// without waiting, and records no holder; while the process has one thread, taking and letting
// go are a store each. HostLightLockAdopt makes a hold an ordinary take by the calling thread,
// which the stretch may then hand on to code that calls, and that releases it as any take.
// HostLightLockLetGo ends a hold and tells whether a taker sleeps on the lock and is to be woken
// (HostLightLockWake), which it leaves to its caller.
__attribute__((always_inline)) inline bool HostLightLockHold(HostLightLock *pstLock) {
    if (__libc_single_threaded) {
        if (pstLock->uiState.load(std::memory_order_relaxed) != 0) {
            return false;
        }
        pstLock->uiState.store(1, std::memory_order_relaxed);
        return true;
    }
    uint32_t uiFree = 0;
    return pstLock->uiState.compare_exchange_strong(uiFree, 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed);
}

// Only by the one that holds it.
__attribute__((always_inline)) inline void HostLightLockAdopt(HostLightLock *pstLock) {
    pstLock->uiDepth = 1;
    pstLock->uvOwner.store(HostLightLockSelf(), std::memory_order_relaxed);
}

// Only by the one that holds it.
__attribute__((always_inline)) inline bool HostLightLockLetGo(HostLightLock *pstLock) {
    if (__libc_single_threaded) {
        pstLock->uiState.store(0, std::memory_order_release);
        return false;
    }
    return pstLock->uiState.exchange(0, std::memory_order_release) == 2;
}

// Whether the calling thread holds the lock.
inline bool HostLightLockHeld(const HostLightLock *pstLock) {
    return pstLock->uvOwner.load(std::memory_order_relaxed) == HostLightLockSelf();
}

#endif
