/*
 * Checks that with no token found for the named process, impersonation fails with -1 and the
 * effective user, and so the admin answer, stays the process's own.
 */
#include "host/host_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(HostUser, NoTokenToBorrowSoTheIdentityStays) {
    const uid_t uiBefore = geteuid();
    const HostUserToken uvToken = HostUserTokenOfProcess("Norvane.exe");
    EXPECT_EQ(uvToken, HOST_USER_NO_TOKEN);
    EXPECT_EQ(HostUserImpersonate(uvToken), -1);
    EXPECT_EQ(geteuid(), uiBefore);
    EXPECT_EQ(HostUserIsAdmin(), uiBefore == 0 ? 1u : 0u);
}
