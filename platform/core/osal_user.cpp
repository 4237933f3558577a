#include "platform/core/osal_user.h"

#include "host/host_user.h"

namespace {
constexpr const char *kClientProcess = "Norvane.exe";
}

OSAL_USER_TOKEN OSAL_UserTokenGet(void) {
    return HostUserTokenOfProcess(kClientProcess);
}

void OSAL_UserImpersonate(void) {
    // A missing token is not an error: the task keeps the process's own identity.
    (void)HostUserImpersonate(OSAL_UserTokenGet());
}

uint32_t OSAL_UserIsAdmin(void) {
    return HostUserIsAdmin();
}
