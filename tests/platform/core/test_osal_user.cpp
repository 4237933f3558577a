/*
 * Checks that the user token reads zero and impersonating leaves the effective user and admin
 * status unchanged.
 */
#include "platform/core/osal_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(OsalUser, TasksKeepTheProcessIdentity) {
    const uid_t uiBefore = geteuid();
    EXPECT_EQ(OSAL_UserTokenGet(), 0u);
    OSAL_UserImpersonate();
    EXPECT_EQ(geteuid(), uiBefore);
    EXPECT_EQ(OSAL_UserIsAdmin(), uiBefore == 0 ? 1u : 0u);
}
