// The user a thread acts for. Threads here always act for the user who runs the process: there is
// no other process whose access token a thread could borrow, so the borrowing calls find none and
// every thread keeps the process's own identity.
#ifndef NORVANE_HOST_HOST_USER_H
#define NORVANE_HOST_HOST_USER_H

#include <cstdint>

typedef uintptr_t HostUserToken;
constexpr HostUserToken HOST_USER_NO_TOKEN = 0;

// A copy of the identity of the first running process with the given program name, for a thread
// to act under. There is no such token to take here: always HOST_USER_NO_TOKEN.
HostUserToken HostUserTokenOfProcess(const char *pscProgramName);
// Makes the calling thread act under the token: 0, or -1 (identity unchanged) for a token that
// does not exist, which is every token here.
int32_t HostUserImpersonate(HostUserToken uvToken);
// 1 when the process runs with the administrator's rights (effective user id 0), else 0.
uint32_t HostUserIsAdmin(void);

#endif
