// The programs as scripts/run builds them, without the test-only overrides: this test program
// links the overrides' gate compiled without NORVANE_TEST_SEAMS (the folder's CMakeLists.txt) in
// place of the library's own, so every other line of the client and the service link under test
// is the shipped one. With each NORVANE_TEST_* variable set to a value a test build would take,
// every fixed value stays as designed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/test_override.h"
#include "client/core/worker_threads.h"
#include "client/mainwindow/ipsec_login_records.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"
#include "host/host_named_mutex.h"
#include "servicelink/link_overrides.h"
#include "servicelink/local_helpers.h"
#include "servicelink/test_seams.h"

namespace {

struct Variable {
    const char *pscName;
    const char *pscValue;
};

// Values inside every range, which a build for tests would take.
const Variable kVariables[] = {
    {"NORVANE_TEST_SERVICE_PORT", "39191"},        {"NORVANE_TEST_PLUGIN_PORT", "39192"},
    {"NORVANE_TEST_REPLY_WAIT_MS", "5"},           {"NORVANE_TEST_LOGOUT_WAIT_MS", "6"},
    {"NORVANE_TEST_IPSEC_LOGIN_DEADLINE_MS", "7"}, {"NORVANE_TEST_WORKER_PACE_MS", "8"},
    {"NORVANE_TEST_MUTEX_SCOPE", "scope-"},        {"NORVANE_TEST_FREE_DISK_BYTES", "9"},
    {"NORVANE_TEST_PLUGIN_QUIET_MS", "10"},
};

TEST(ReleaseBuild, TheTestVariablesChangeNothing) {
    TempDir stRuntime("release");
    ASSERT_TRUE(stRuntime.Made());
    // The client's mutexes of this run live in a folder of their own.
    EnvGuard stRuntimeDir("XDG_RUNTIME_DIR", stRuntime.Dir().c_str());
    std::vector<std::unique_ptr<EnvGuard>> vecSet;
    for (const Variable &stVar : kVariables) {
        vecSet.push_back(std::make_unique<EnvGuard>(stVar.pscName, stVar.pscValue));
        EXPECT_EQ(nullptr, TestSeamVariableGet(stVar.pscName)) << stVar.pscName;
    }

    LinkOverridesLoad();
    EXPECT_EQ(29191, LinkServicePort());
    EXPECT_EQ(29192, LinkPluginPort());
    EXPECT_EQ(40000u, LinkReplyWaitMs());
    EXPECT_EQ(90000u, LinkLogoutWaitMs());
    EXPECT_EQ(5000u, LinkPluginQuietMs());
    uint64_t ullFree = 0;
    EXPECT_FALSE(LinkFreeDiskOverride(&ullFree));
    EXPECT_EQ(IpsecLoginRecords::kLoginDeadlineMs, IpsecLoginRecords::LoginDeadlineMs());
    {
        UrgentThread stThread;
        EXPECT_EQ(WorkerThread::kPaceMs, stThread.paceMs());
    }
    EXPECT_EQ(1000, TestOverrideNumber("NORVANE_TEST_WORKER_PACE_MS", 0, 1000, 1000, "[t]"));
    // The client's mutexes keep their own names: no scope is put before them.
    ASSERT_EQ(0u, ProcessClientEnableMutex());
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    EXPECT_EQ(HOST_NAMED_MUTEX_EXISTS, HostNamedMutexCreate(PROCESS_CLIENT_MUTEX_1, &hMutex));
    ProcessClientDisableMutex();
}

}  // namespace
