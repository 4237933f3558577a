/*
 * Token lookup and impersonation always fail; administrator rights come from the effective user id
 * alone.
 */
#include "host/host_user.h"

#include <unistd.h>

HostUserToken HostUserTokenOfProcess(const char *) {
    return HOST_USER_NO_TOKEN;
}

int32_t HostUserImpersonate(HostUserToken) {
    return -1;
}

uint32_t HostUserIsAdmin(void) {
    return geteuid() == 0 ? 1u : 0u;
}
