// The user the runtime's tasks act for. Every task would take on the identity of the first
// running process named "Norvane.exe"; no such process exists to borrow from here, so every task
// keeps the identity of the process that runs it.
#ifndef NORVANE_PLATFORM_CORE_OSAL_USER_H
#define NORVANE_PLATFORM_CORE_OSAL_USER_H

#include <cstdint>

typedef uintptr_t OSAL_USER_TOKEN;

// A copy of the token of the first process named "Norvane.exe", or 0 when there is none (always).
OSAL_USER_TOKEN OSAL_UserTokenGet(void);
// Makes the calling thread act under that token; without one nothing changes. Every task calls
// this before its entry.
void OSAL_UserImpersonate(void);
// 1 when the process has the administrator's rights (effective user id 0), else 0.
uint32_t OSAL_UserIsAdmin(void);

#endif
