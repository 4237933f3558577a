// Small entries beside the socket and file wrappers: the lock objects of the log writer, the
// pseudo-random generator and the placeholders of the multi-board interface.
#ifndef NORVANE_PLATFORM_CORE_QEL_SYSMISC_H
#define NORVANE_PLATFORM_CORE_QEL_SYSMISC_H

#include <cstdint>

#include "platform/core/osal_lock.h"

// A lock object: a lock word from QEL_Malloc holding an OS lock. Null when either step fails.
OSAL_LOCK *QEL_LockCreate(void);
// Forward to the OS lock (OSAL_LockLock, OSAL_LockTryLock, OSAL_LockUnlock with key 0,
// OSAL_LockDelete). QEL_LockDelete closes the OS lock but leaves the word allocated.
uint32_t QEL_LockLock(OSAL_LOCK *puvLock);
uint32_t QEL_LockTryLock(OSAL_LOCK *puvLock);
uint32_t QEL_LockUnlock(OSAL_LOCK *puvLock);
uint32_t QEL_LockDelete(OSAL_LOCK *puvLock);

// Pseudo-random generator (an additive lagged generator over 55 words). Thread-safe.
void qelRandomSeed(uint32_t uiSeed);
// A value in [0, uiRange); seeds with 0 first when never seeded.
uint32_t qelRandom(uint32_t uiRange);

// This host is one board: no other board takes part in distributing the system time.
// Sets *puiCount to 0 and returns 0 (a null count pointer is left alone).
uint32_t QEL_BoardIdListGet(uint32_t *puiBoardIds, uint32_t uiMaxIds, uint32_t *puiCount);

#endif
