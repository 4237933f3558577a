/*
 * Turns the runtime's lock calls into the host's lock functions. The caller's OSAL_LOCK word holds
 * the host lock's pointer. Each call turns the word back into that pointer and maps the host's
 * result onto the runtime's return codes.
 */
#include "platform/core/osal_lock.h"

#include "host/host_lock.h"
#include "platform/core/qel_errno.h"

namespace {

HostLock *LockOf(const OSAL_LOCK *puvLock) {
    // A null word pointer gives a null lock. The value inside the word is not checked here.
    return puvLock == nullptr ? nullptr : reinterpret_cast<HostLock *>(*puvLock);
}

}  // namespace

uint32_t OSAL_LockCreate(OSAL_LOCK *puvLock) {
    if (puvLock == nullptr) {
        return QEL_EINVAL;
    }
    HostLock *pstLock = HostLockCreate();
    if (pstLock == nullptr) {
        return QEL_EINVAL;
    }
    *puvLock = reinterpret_cast<OSAL_LOCK>(pstLock);
    return 0;
}

// The word is emptied only after the host has destroyed the lock; a failed host delete leaves the
// word as it was.
uint32_t OSAL_LockDelete(OSAL_LOCK *puvLock) {
    HostLock *pstLock = LockOf(puvLock);
    if (pstLock == nullptr || HostLockDelete(pstLock) != 0) {
        return QEL_ECLOSE;
    }
    // An emptied word makes a second delete fail instead of freeing the lock twice.
    *puvLock = 0;
    return 0;
}

// The host's result is not looked at, so the key is 0 whether or not the take worked.
uint32_t OSAL_LockLock(OSAL_LOCK *puvLock) {
    (void)HostLockLock(LockOf(puvLock));
    return 0;
}

uint32_t OSAL_LockUnlock(OSAL_LOCK *puvLock, uint32_t) {
    // Host success (0) becomes 1 and any other host result becomes 0. The key argument is never
    // read.
    return HostLockUnlock(LockOf(puvLock)) == 0 ? 1u : 0u;
}

uint32_t OSAL_LockTryLock(OSAL_LOCK *puvLock) {
    return HostLockTryLock(LockOf(puvLock)) == HOST_LOCK_FAILED ? QEL_ERROR : 0u;
}

// Abandoned is reported apart from taken; any other host result counts as failure.
uint32_t OSAL_LockP(OSAL_LOCK *puvLock) {
    switch (HostLockLock(LockOf(puvLock))) {
        case HOST_LOCK_TAKEN:
            return OSAL_LOCKP_TAKEN;
        case HOST_LOCK_ABANDONED:
            return OSAL_LOCKP_ABANDONED;
        default:
            return OSAL_LOCKP_FAILED;
    }
}

uint32_t OSAL_LockV(OSAL_LOCK *puvLock) {
    return OSAL_LockUnlock(puvLock, 0);
}
