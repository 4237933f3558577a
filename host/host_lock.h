// Recursive locks for the runtime's own tables. The runtime takes its locks again from inside
// locked operations, so the thread that holds a lock may take it any number of times and must
// release it as often. Locks live on the C heap: they exist before any memory partition does.
#ifndef NORVANE_HOST_HOST_LOCK_H
#define NORVANE_HOST_HOST_LOCK_H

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

#endif
