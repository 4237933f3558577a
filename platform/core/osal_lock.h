// The runtime's OS locks. A lock lives in a word that the caller owns (0 while no lock is in it).
// The thread that holds a lock may take it again; every take must be matched by a release.
// A lock whose holder ended while holding it passes to the next taker.
#ifndef NORVANE_PLATFORM_CORE_OSAL_LOCK_H
#define NORVANE_PLATFORM_CORE_OSAL_LOCK_H

#include <cstdint>

typedef uintptr_t OSAL_LOCK;

// Results of OSAL_LockP.
enum : uint32_t {
    OSAL_LOCKP_TAKEN = 0,
    OSAL_LOCKP_ABANDONED = 0x80,  // taken from a holder that ended while holding it
    OSAL_LOCKP_FAILED = 0xFFFFFFFFu,
};

// Creates a free lock into the word: 0, or 22 (null word pointer, no memory).
uint32_t OSAL_LockCreate(OSAL_LOCK *puvLock);
// Destroys the lock and empties the word: 0, or 14 (empty word, or another thread holds it).
uint32_t OSAL_LockDelete(OSAL_LOCK *puvLock);
// Waits for the lock as long as it takes; returns the key (0) that OSAL_LockUnlock takes back.
uint32_t OSAL_LockLock(OSAL_LOCK *puvLock);
// Releases one take (the key is not needed): 1, or 0 when the caller does not hold the lock.
uint32_t OSAL_LockUnlock(OSAL_LOCK *puvLock, uint32_t uiKey);
// Takes the lock without waiting: 0, or -1 when another thread holds it.
uint32_t OSAL_LockTryLock(OSAL_LOCK *puvLock);
// Take and release for the relative-timer kernel: OSAL_LockP gives OSAL_LOCKP_TAKEN,
// OSAL_LOCKP_ABANDONED or OSAL_LOCKP_FAILED; OSAL_LockV gives 1, or 0 when the caller does not
// hold the lock.
uint32_t OSAL_LockP(OSAL_LOCK *puvLock);
uint32_t OSAL_LockV(OSAL_LOCK *puvLock);

#endif
