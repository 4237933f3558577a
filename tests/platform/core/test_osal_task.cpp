/*
 * Tests the task layer over host threads: priority bands mapped both ways, a minimum stack,
 * priority set and read per task, refusal to stop another thread, creation refusals and their log
 * line, thread identity and stack address, and the seam that answers for the task table. The test
 * and a task running RunnerEntry share a Runner: the task records its stack, id and a local's
 * address, raises bStarted, loops on one-tick delays until bRelease, and then raises bDone. Start
 * and Finish bracket each runner, so every task ends by itself before its Runner goes out of
 * scope.
 */
#include "platform/core/osal_task.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/wait_for.h"
#include "host/host_thread.h"
#include "platform/core/qel_errno.h"
#include "platform/core/support_kelta_capture.h"

namespace {

// The plain fields are written before the atomic bStarted is set, so the test may read them once
// Start has seen bStarted.
struct Runner {
    std::atomic<bool> bStarted{false};
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bDone{false};
    size_t uvStack = 0;
    uint32_t uiThreadId = 0;
    uintptr_t uvStackAddr = 0;
    uintptr_t uvLocal = 0;
};

void RunnerEntry(void *pvArg) {
    auto *pstRun = static_cast<Runner *>(pvArg);
    int iLocal = 0;
    pstRun->uvLocal = reinterpret_cast<uintptr_t>(&iLocal);
    pstRun->uvStackAddr = OS_TaskStackAddrGet();
    pstRun->uvStack = HostThreadStackSizeGet();
    pstRun->uiThreadId = OSAL_TaskThreadIdGet();
    pstRun->bStarted = true;
    // The loop keeps the thread alive, so its priority can be read and changed while it runs.
    while (!pstRun->bRelease) {
        OSAL_TaskDelay(1);
    }
    pstRun->bDone = true;
}

// Starts a runner and waits until it runs.
OSAL_TASK_HANDLE Start(Runner *pstRun, uint32_t uiPrio, uint32_t uiStack) {
    OSAL_TASK_HANDLE uvHandle = OSAL_TASK_HANDLE_NONE;
    // The handle stays OSAL_TASK_HANDLE_NONE if creation fails.
    EXPECT_EQ(OSAL_TaskCreate("runner", RunnerEntry, uiPrio, 0, &uiStack, pstRun, &uvHandle), 0u);
    EXPECT_TRUE(WaitFor([&] { return pstRun->bStarted.load(); }));
    return uvHandle;
}

void Finish(Runner *pstRun) {
    pstRun->bRelease = true;
    // An ASSERT in a void helper only returns from Finish; the calling test goes on.
    ASSERT_TRUE(WaitFor([&] { return pstRun->bDone.load(); }));
}

}  // namespace

TEST(OsalTask, PriorityBandsMapBothWays) {
    struct Case {
        uint32_t uiPrio;
        int32_t iLevel;
        uint32_t uiReadBack;
    };
    // Bands are 32 wide and read back as their lowest priority, and all priorities from 192 up
    // share the top level. Example: 145 is in band 145/32 = 4, ABOVE_NORMAL, and reads back as
    // 128; 250 would be band 7 but is TIME_CRITICAL, read back as 192.
    const Case cases[] = {
        {0, HOST_THREAD_LEVEL_IDLE, 0},
        {31, HOST_THREAD_LEVEL_IDLE, 0},
        {32, HOST_THREAD_LEVEL_LOWEST, 32},
        {63, HOST_THREAD_LEVEL_LOWEST, 32},
        {64, HOST_THREAD_LEVEL_BELOW_NORMAL, 64},
        {95, HOST_THREAD_LEVEL_BELOW_NORMAL, 64},
        {96, HOST_THREAD_LEVEL_NORMAL, 96},
        {127, HOST_THREAD_LEVEL_NORMAL, 96},
        {128, HOST_THREAD_LEVEL_ABOVE_NORMAL, 128},
        {145, HOST_THREAD_LEVEL_ABOVE_NORMAL, 128},
        {159, HOST_THREAD_LEVEL_ABOVE_NORMAL, 128},
        {160, HOST_THREAD_LEVEL_HIGHEST, 160},
        {191, HOST_THREAD_LEVEL_HIGHEST, 160},
        {192, HOST_THREAD_LEVEL_TIME_CRITICAL, 192},
        {250, HOST_THREAD_LEVEL_TIME_CRITICAL, 192},
        {255, HOST_THREAD_LEVEL_TIME_CRITICAL, 192},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qelPrioToOsPrio(c.uiPrio), c.iLevel) << c.uiPrio;
        EXPECT_EQ(qelOsPrioToPrio(c.iLevel), c.uiReadBack) << c.uiPrio;
    }
    // Levels that are not one of the band levels map to 0xFFFFFFFF.
    for (int32_t iOther : {-16, -3, 3, 14, 16, -1000}) {
        EXPECT_EQ(qelOsPrioToPrio(iOther), 0xFFFFFFFFu) << iOther;
    }
}

TEST(OsalTask, SmallAndZeroStacksRunWithTheMinimum) {
    for (uint32_t uiStack : {0u, 1u, 0x8000u, 0x20000u}) {
        Runner stRun;
        OSAL_TASK_HANDLE uvHandle = Start(&stRun, 145, uiStack);
        EXPECT_NE(uvHandle, OSAL_TASK_HANDLE_NONE);
        // Every size, 0 and 1 included, gives at least 256 KiB.
        EXPECT_GE(stRun.uvStack, 256u * 1024u) << uiStack;
        Finish(&stRun);
    }
}

TEST(OsalTask, PriorityIsSetAndReadBackByBand) {
    Runner stRun;
    OSAL_TASK_HANDLE uvHandle = Start(&stRun, 145, 0);
    uint32_t uiPrio = 7;
    ASSERT_EQ(OS_TaskPrioGet(uvHandle, &uiPrio), 0u);
    // 145 reads back as 128, the lowest priority of its band.
    EXPECT_EQ(uiPrio, 128u);
    EXPECT_EQ(OS_TaskPrioSet(uvHandle, 250), 0u);
    ASSERT_EQ(OS_TaskPrioGet(uvHandle, &uiPrio), 0u);
    EXPECT_EQ(uiPrio, 192u);
    // 256 is outside 0..255 and is refused with 22.
    EXPECT_EQ(OS_TaskPrioSet(uvHandle, 256), 22u);
    EXPECT_EQ(OS_TaskPrioSet(uvHandle, 0), 0u);
    ASSERT_EQ(OS_TaskPrioGet(uvHandle, &uiPrio), 0u);
    EXPECT_EQ(uiPrio, 0u);
    EXPECT_EQ(OS_TaskPrioGet(uvHandle, nullptr), 22u);

    // Another thread cannot be stopped, frozen or killed; it runs on and ends by itself.
    EXPECT_EQ(OS_TaskSuspend(uvHandle), 0xFFFFFFFFu);
    EXPECT_EQ(OS_TaskResume(uvHandle), 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_TaskDelete(uvHandle), 0xFFFFFFFFu);
    Finish(&stRun);
    // Once the thread has ended the handle no longer answers, which takes a moment, hence the
    // wait.
    EXPECT_TRUE(WaitFor([&] { return OS_TaskPrioGet(uvHandle, &uiPrio) == 0xFFFFFFFFu; }));
    EXPECT_EQ(OS_TaskPrioSet(uvHandle, 100), 0xFFFFFFFFu);
}

TEST(OsalTask, CreationRefusals) {
    KeltaCapture stCap;
    OSAL_TASK_HANDLE uvHandle = 5;
    uint32_t uiStack = 0;
    // A priority of 256, a null entry or a null handle output is refused with 22 and, unlike the
    // null stack pointer below, logs nothing.
    EXPECT_EQ(OSAL_TaskCreate("t", RunnerEntry, 256, 0, &uiStack, nullptr, &uvHandle), 22u);
    EXPECT_EQ(OSAL_TaskCreate("t", nullptr, 1, 0, &uiStack, nullptr, &uvHandle), 22u);
    EXPECT_EQ(OSAL_TaskCreate("t", RunnerEntry, 1, 0, &uiStack, nullptr, nullptr), 22u);
    EXPECT_TRUE(stCap.Lines().empty());

    EXPECT_EQ(OSAL_TaskCreate("t", RunnerEntry, 1, 0, nullptr, nullptr, &uvHandle), 22u);
    ASSERT_EQ(stCap.Lines().size(), 1u);
    EXPECT_EQ(stCap.Lines()[0].module, "KELTA");
    EXPECT_EQ(stCap.Lines()[0].level, QEL_LEVEL_ERROR + 1);
    EXPECT_EQ(stCap.Lines()[0].text, "Create task error,puiStackSize is null.\n");
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    // Refusals leave the handle output untouched.
    EXPECT_EQ(uvHandle, 5u);
}

TEST(OsalTask, ThreadIdentityAndStackAddress) {
    Runner stRun;
    Start(&stRun, 96, 0);
    EXPECT_NE(stRun.uiThreadId, OSAL_TaskThreadIdGet());
    // The id is the calling thread's kernel id, so the runner's differs from the test thread's.
    EXPECT_EQ(OSAL_TaskThreadIdGet(), static_cast<uint32_t>(gettid()));
    // Within the thread's own stack, a few frames from the entry's locals.
    const uintptr_t uvDistance = stRun.uvStackAddr > stRun.uvLocal
                                     ? stRun.uvStackAddr - stRun.uvLocal
                                     : stRun.uvLocal - stRun.uvStackAddr;
    // The address lies within 4 KiB of a local in RunnerEntry, in either direction.
    EXPECT_LT(uvDistance, 4096u);
    Finish(&stRun);
}

namespace {
std::atomic<int> g_iReleases{0};
OSAL_TASK_HANDLE FakeSelf(void) {
    return 42;
}
void FakeRelease(void) {
    ++g_iReleases;
}
}  // namespace

TEST(OsalTask, TaskTableSeamAnswersUntilTheTableExists) {
    g_iReleases = 0;
    // With no seam set there is no self handle, and deleting self releases nothing.
    EXPECT_EQ(OSAL_TaskSelf(), OSAL_TASK_HANDLE_NONE);
    OS_TaskDeleteSelf(0, OSAL_TASK_HANDLE_NONE);  // nothing to release, nothing happens

    const OsalTaskTableSeam stSeam{FakeSelf, FakeRelease};
    osalTaskTableSeamSet(&stSeam);
    EXPECT_EQ(OSAL_TaskSelf(), 42u);
    OS_TaskDeleteSelf(0, OSAL_TASK_HANDLE_NONE);
    EXPECT_EQ(g_iReleases.load(), 1);

    // A seam without a release function leaves the count at 1.
    const OsalTaskTableSeam stHalf{FakeSelf, nullptr};
    osalTaskTableSeamSet(&stHalf);
    OS_TaskDeleteSelf(0, OSAL_TASK_HANDLE_NONE);
    EXPECT_EQ(g_iReleases.load(), 1);

    // Clearing the seam restores the answers seen without one, for later tests.
    osalTaskTableSeamSet(nullptr);
    EXPECT_EQ(OSAL_TaskSelf(), OSAL_TASK_HANDLE_NONE);
}
