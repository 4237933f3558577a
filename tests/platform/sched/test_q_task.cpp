/*
 * Tests the four-character task layer through probe tasks. Each probe task runs ProbeEntry with a
 * Probe as argument 0, writes what it saw into the Probe, and then waits on the fixture's go
 * semaphore. This lets the test inspect a live task before a Go lets it end. The fixture sets the
 * start flag around each test, and at teardown it waits for the task count to return to its
 * starting value before it deletes the go semaphore.
 */
#include "platform/sched/q_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/qel_errno.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

using std::chrono::milliseconds;
// How many milliseconds a probe waits for Go before it gives up and fails.
constexpr uint32_t kWaitMs = 10000;

// Argument 0 of the layer's test tasks.
struct Probe {
    // When this is null, the probe ends right after recording. ProbeTaskCreate sets it to the
    // fixture's go semaphore.
    OsSema *pstGo = nullptr;
    std::atomic<bool> bRan{false};
    // The 0xDEAD starting values stay in place until the probe writes the real results.
    std::atomic<uint32_t> uiEventRet{0xDEAD};
    std::atomic<uint32_t> uiEventGot{0};
    std::atomic<uint32_t> uiVarSelfRet{0xDEAD};
    std::atomic<uintptr_t> uvVarRead{0};
    std::atomic<uintptr_t> uvArg1{0};
};

// Records that it ran, takes event 1 if it was sent, uses its own task variable, then waits for
// the go semaphore when one is given.
void ProbeEntry(uintptr_t uvProbe, uintptr_t uvArg1, uintptr_t, uintptr_t) {
    auto *pstProbe = reinterpret_cast<Probe *>(uvProbe);
    pstProbe->uvArg1 = uvArg1;
    uint32_t uiGot = 0;
    // The result and the events received are both stored as they are, for the test to check.
    pstProbe->uiEventRet = QEL_EventReceive(1, &uiGot, 0, 0);
    pstProbe->uiEventGot = uiGot;
    // Writes task variable 7 of the calling task through QEL_TASK_ID_SELF and reads it back. A
    // test can later read the same slot by the task's id.
    pstProbe->uiVarSelfRet = QEL_TaskVarSet(QEL_TASK_ID_SELF, 7, 0x77);
    uintptr_t uvRead = 0;
    (void)QEL_TaskVarGet(QEL_TASK_ID_SELF, 7, &uvRead);
    pstProbe->uvVarRead = uvRead;
    // Set last, so a test that sees it true can read every field written above it.
    pstProbe->bRan = true;
    if (pstProbe->pstGo != nullptr) {
        EXPECT_EQ(QEL_SemaP(pstProbe->pstGo, kWaitMs), 0u);
    }
}

class V1TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        SchedRuntimeUp();
        // Set so that a test's tasks start at once unless the test clears the flag. It is set
        // again in TearDown, so a test that clears it does not leave it cleared.
        QEL_TaskStartFlagSet();
        ASSERT_EQ(QEL_SemaCreate("go", 0, 0, &m_pstGo), 0u);
        m_uiTasksBefore = QEL_TaskNumGet();
    }
    void TearDown() override {
        QEL_TaskStartFlagSet();
        // Waits because tasks released by Go may still be ending. The go semaphore is deleted only
        // afterwards, because a probe may still be waiting on it.
        EXPECT_TRUE(SchedWaitFor([this] { return QEL_TaskNumGet() == m_uiTasksBefore; }));
        EXPECT_EQ(QEL_SemaDelete(m_pstGo), 0u);
    }
    void Go() { EXPECT_EQ(QEL_SemaV(m_pstGo), 0u); }
    // Creates a task that runs ProbeEntry with the probe and then waits for Go.
    uint32_t ProbeTaskCreate(const char *pscName, Probe *pstProbe, uint32_t *puiId,
                             uint32_t uiPriority = 0, uint32_t uiFlags = 0) {
        pstProbe->pstGo = m_pstGo;
        const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(pstProbe), 0, 0, 0};
        return QEL_V1TaskCreate(pscName, uiPriority, uiFlags, 0, auvArgs, ProbeEntry, puiId);
    }

    OsSema *m_pstGo = nullptr;
    uint32_t m_uiTasksBefore = 0;
};

TEST_F(V1TaskTest, EntryWaitsForTheStartedFlagAndRunsOnceItIsSet) {
    // Cleared so that a new task waits before its entry until the flag is set again.
    QEL_TaskStartFlagClear();
    Probe stProbe;
    // Built by hand with argument 1 set to 5 and no go semaphore, so this probe ends by itself
    // right after recording.
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(&stProbe), 5, 0, 0};
    uint32_t uiId = QEL_TASK_ID_INVALID;
    // The flag that would skip the wait is not taken from this layer's callers.
    ASSERT_EQ(QEL_V1TaskCreate("GATE", 0, QEL_TASK_FLAG_NOSTARTWAIT, 0, auvArgs, ProbeEntry, &uiId),
              0u);
    // Events can be sent at once and wait for the task.
    ASSERT_EQ(QEL_EventSend(uiId, 1), 0u);
    // After 60 ms the entry has not run, yet the id is still valid, so the task exists and is
    // being held.
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_FALSE(stProbe.bRan.load());
    EXPECT_EQ(tskTaskIdValid(uiId), 1u);

    QEL_TaskStartFlagSet();
    ASSERT_TRUE(SchedWaitFor([&] { return stProbe.bRan.load(); }));
    EXPECT_EQ(stProbe.uvArg1.load(), 5u);
    EXPECT_EQ(stProbe.uiEventRet.load(), 0u);
    EXPECT_EQ(stProbe.uiEventGot.load(), 1u);
    EXPECT_TRUE(SchedTaskGone(uiId));
}

TEST_F(V1TaskTest, FourCharacterNameIsTheTaskNameAndTheWholeNameIsKept) {
    Probe stProbe;
    const std::string strLong = "RECVing from the service and the engine, and a lot more text";
    uint32_t uiId = QEL_TASK_ID_INVALID;
    ASSERT_EQ(ProbeTaskCreate(strLong.c_str(), &stProbe, &uiId), 0u);
    // Only the first four characters name the task. A longer name that starts with them still
    // finds the task through QEL_V1TaskNameExist.
    EXPECT_STREQ(QEL_V1TaskNameStrGet(uiId), "RECV");
    uint32_t uiFound = 0;
    EXPECT_EQ(QEL_V1TaskIdGet("RECV", &uiFound), uiId);
    EXPECT_EQ(uiFound, uiId);
    uint32_t uiExist = 0;
    EXPECT_EQ(QEL_V1TaskNameExist("RECVxyz", &uiExist), 0u);
    EXPECT_EQ(uiExist, 1u);
    // Four bytes with no terminator, so they are compared with memcmp.
    char acFour[4];
    EXPECT_EQ(QEL_V1TaskNameGet(uiId, acFour), 0u);
    EXPECT_EQ(std::memcmp(acFour, "RECV", 4), 0);

    V1TaskCb *pstRec = TSK_V1TaskCbGet(uiId);
    ASSERT_NE(pstRec, nullptr);
    // The whole name is kept, cut to the buffer length less one byte for the terminator.
    EXPECT_EQ(std::string(pstRec->acLongName), strLong.substr(0, QEL_V1TASK_LONGNAME_LEN - 1));
    EXPECT_EQ(QEL_V1TaskSettingAGet(uiId), QEL_V1TASK_SETTING_A);
    EXPECT_EQ(QEL_V1TaskSettingBGet(uiId), QEL_V1TASK_SETTING_B);

    uint32_t uiOther = 0xABCD;
    // RECV2 has the same four-character name, so it is refused, and the task count shows that no
    // task was added.
    EXPECT_EQ(QEL_V1TaskCreate("RECV2", 0, 0, 0, nullptr, ProbeEntry, &uiOther),
              QEL_TASK_ENAME_REPEATED);
    EXPECT_EQ(QEL_TaskNumGet(), m_uiTasksBefore + 1);
    Go();
    ASSERT_TRUE(SchedTaskGone(uiId));
    // Once the task is gone, every lookup by its name fails.
    EXPECT_EQ(QEL_V1TaskNameExist("RECV", &uiExist), QEL_ERROR);
    EXPECT_EQ(uiExist, 0u);
    EXPECT_EQ(QEL_V1TaskIdGet("RECV", &uiFound), QEL_TASK_ID_INVALID);
    EXPECT_EQ(TSK_V1TaskCbGet(uiId), nullptr);
}

TEST_F(V1TaskTest, TaskVariablesHaveEightSlotsAndIdZeroIsTheCaller) {
    Probe stProbe;
    uint32_t uiId = QEL_TASK_ID_INVALID;
    ASSERT_EQ(ProbeTaskCreate("VARS", &stProbe, &uiId), 0u);
    ASSERT_TRUE(SchedWaitFor([&] { return stProbe.bRan.load(); }));
    EXPECT_EQ(stProbe.uiVarSelfRet.load(), 0u);
    EXPECT_EQ(stProbe.uvVarRead.load(), 0x77u);

    uintptr_t uvValue = 0;
    EXPECT_EQ(QEL_TaskVarGet(uiId, 7, &uvValue), 0u);
    EXPECT_EQ(uvValue, 0x77u);
    // Slots 0 and 7 are both valid. QEL_V1TASK_VAR_NUM is one past the last slot and is refused.
    EXPECT_EQ(QEL_TaskVarSet(uiId, 0, 12), 0u);
    EXPECT_EQ(QEL_TaskVarGet(uiId, 0, &uvValue), 0u);
    EXPECT_EQ(uvValue, 12u);
    EXPECT_EQ(QEL_TaskVarSet(uiId, QEL_V1TASK_VAR_NUM, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskVarGet(uiId, QEL_V1TASK_VAR_NUM, &uvValue), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskVarGet(uiId, 0, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskVarSet(QEL_TASK_ID_SELF, 0, 1), QEL_EINVAL);  // the test thread is no task
    Go();
    ASSERT_TRUE(SchedTaskGone(uiId));
    // After the task is gone, its id's variables are refused.
    EXPECT_EQ(QEL_TaskVarSet(uiId, 0, 1), QEL_EINVAL);
}

TEST_F(V1TaskTest, OnlyTheLayersFlagsAreKeptAndTheHiddenOneIsNotShown) {
    Probe stProbe;
    uint32_t uiId = QEL_TASK_ID_INVALID;
    // Every flag bit is requested, but the mode reports only the bits in QEL_V1TASK_FLAG_MASK.
    ASSERT_EQ(ProbeTaskCreate("FLAG", &stProbe, &uiId, 0, 0xFFFFFFFFu), 0u);
    uint32_t uiMode = 0;
    EXPECT_EQ(QEL_V1TaskModeGet(uiId, &uiMode), 0u);
    EXPECT_EQ(uiMode, QEL_V1TASK_FLAG_MASK);
    EXPECT_EQ(QEL_V1TaskModeGet(uiId, nullptr), QEL_EINVAL);

    // A second task on the same probe, created below this layer's flag mask.
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(&stProbe), 0, 0, 0};
    uint32_t uiHidden = QEL_TASK_ID_INVALID;
    // This task is created with the hidden flag. Its mode reports NOLOCK and leaves the hidden
    // flag out.
    ASSERT_EQ(QEL_CreateTaskEx("HIDE", nullptr, &uiHidden, ProbeEntry, 0, 0, auvArgs,
                               QEL_TASK_FLAG_HIDDEN | QEL_TASK_FLAG_NOLOCK),
              0u);
    EXPECT_EQ(QEL_V1TaskModeGet(uiHidden, &uiMode), 0u);
    EXPECT_EQ(uiMode, QEL_TASK_FLAG_NOLOCK);
    // One Go for each of the two tasks, since both wait on the shared probe's go semaphore.
    Go();
    Go();
    EXPECT_TRUE(SchedTaskGone(uiId));
    EXPECT_TRUE(SchedTaskGone(uiHidden));
}

TEST_F(V1TaskTest, PriorityQueryGivesTheLowestOfTheBand) {
    struct Case {
        uint32_t uiPriority;
        uint32_t uiBand;
    };
    // Each priority reads back as the lowest priority of its band. For example, 127 reads as 96
    // and 145 reads as 128.
    const Case astCases[] = {{0, 0}, {64, 64}, {127, 96}, {145, 128}, {250, 192}};
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.uiPriority);
        Probe stProbe;
        uint32_t uiId = QEL_TASK_ID_INVALID;
        ASSERT_EQ(ProbeTaskCreate("PRIO", &stProbe, &uiId, stCase.uiPriority), 0u);
        EXPECT_EQ(QEL_GetTaskPrio(uiId), stCase.uiBand);
        uint32_t uiRead = 0;
        EXPECT_EQ(QEL_V1TaskPrioGet(uiId, &uiRead), 0u);
        EXPECT_EQ(uiRead, stCase.uiBand);
        Go();
        ASSERT_TRUE(SchedTaskGone(uiId));
    }
    // QEL_TASK_MAX_NUM is past the last task id.
    EXPECT_EQ(QEL_GetTaskPrio(QEL_TASK_MAX_NUM), QEL_ERROR);
    EXPECT_EQ(QEL_GetTaskPrio(QEL_TASK_ID_SELF), QEL_ERROR);  // the test thread is no task
}

TEST_F(V1TaskTest, ListingShowsEveryLiveTask) {
    Probe stProbe;
    uint32_t uiId = QEL_TASK_ID_INVALID;
    ASSERT_EQ(ProbeTaskCreate("SHOW", &stProbe, &uiId), 0u);
    char acAll[4096];
    EXPECT_EQ(QEL_V1TaskShowAll(acAll, sizeof(acAll)), 0u);
    // In the listing, the name is padded to ten characters and followed by a tab.
    EXPECT_NE(std::strstr(acAll, "\r\nSHOW      \t"), nullptr);
    EXPECT_NE(std::strstr(acAll, "unknown"), nullptr);
    char acOne[1024];
    EXPECT_EQ(QEL_V1TaskShowOne(uiId, acOne, sizeof(acOne)), 0u);
    EXPECT_NE(std::strstr(acOne, "\r\nTask name               : SHOW"), nullptr);
    EXPECT_EQ(QEL_V1TaskShowOne(QEL_TASK_MAX_NUM, acOne, sizeof(acOne)), QEL_ERROR);
    // When the index is bad, the buffer holds only this error text.
    EXPECT_STREQ(acOne, "\r\nTask Index error!");
    // A small buffer holds what fits and stays terminated.
    char acSmall[40];
    // A 40-byte buffer still returns success, holding as much of the listing as fits, with a
    // terminator.
    EXPECT_EQ(QEL_V1TaskShowAll(acSmall, sizeof(acSmall)), 0u);
    EXPECT_LT(std::strlen(acSmall), sizeof(acSmall));
    Go();
    EXPECT_TRUE(SchedTaskGone(uiId));
}

}  // namespace
