/*
 * Exercises task creation, name uniqueness, priorities, self-deletion, identity lookups, and the
 * create, delete and start hooks of the scheduler runtime. The TaskTest fixture brings the runtime
 * up and creates a "go" semaphore before the base SetUp, so the base's saved task and semaphore
 * counts already include it. Waiter starts a task that blocks on that semaphore until Go posts it,
 * and each test must call Go once per waiting task and then use SchedTaskGone to wait for each
 * task to end. Refusal tests compare QEL_TaskNumGet and qelSemaLiveNumGet against the saved counts
 * to check that nothing was left behind.
 */
#include "platform/sched/qel_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/core/osal_task.h"
#include "platform/core/qel_errno.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

// Every semaphore wait is bounded at 10 s, so a lost post fails the test instead of hanging it.
constexpr uint32_t kWaitMs = 10000;

class TaskTest : public SchedTaskTest {
protected:
    void SetUp() override {
        SchedRuntimeUp();
        ASSERT_EQ(QEL_SemaCreate("go", 0, 0, &m_pstGo), 0u);
        SchedTaskTest::SetUp();  // the go semaphore is counted among those already there
    }
    void TearDown() override {
        // The base TearDown runs first and the semaphore is deleted after it, mirroring the
        // creation order in SetUp.
        SchedTaskTest::TearDown();
        EXPECT_EQ(QEL_SemaDelete(m_pstGo), 0u);
    }
    // A task that waits for the go semaphore and then ends.
    uint32_t Waiter(const char *pscName, uint32_t uiPriority = 96) {
        uint32_t uiId = QEL_TASK_ID_INVALID;
        // The lambda copies the pointer instead of capturing this, so the task's body does not
        // depend on the fixture object.
        OsSema *pstGo = m_pstGo;
        EXPECT_EQ(
            SchedTaskSpawn(
                pscName, [pstGo] { EXPECT_EQ(QEL_SemaP(pstGo, kWaitMs), 0u); }, &uiId, uiPriority),
            0u);
        return uiId;
    }
    void Go() { EXPECT_EQ(QEL_SemaV(m_pstGo), 0u); }

    OsSema *m_pstGo = nullptr;
};

// Entry whose argument 0 points at this record.
struct ArgProbe {
    OsSema *pstGo;
    std::atomic<uintptr_t> auvSeen[4];
    std::atomic<bool> bRan{false};
};

void ProbeEntry(uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    auto *pstProbe = reinterpret_cast<ArgProbe *>(a0);
    // The entry records nothing until it is released, so the task stays alive while the test tries
    // duplicate names.
    EXPECT_EQ(QEL_SemaP(pstProbe->pstGo, kWaitMs), 0u);
    pstProbe->auvSeen[0] = a0;
    pstProbe->auvSeen[1] = a1;
    pstProbe->auvSeen[2] = a2;
    pstProbe->auvSeen[3] = a3;
    pstProbe->bRan = true;
}

// Both names share the 31-character prefix, so the second creation must be refused with
// QEL_TASK_ENAME_REPEATED. That code is also set as the last error, and no task or semaphore may
// be left over. A lookup by any name with the same prefix finds the first task.
TEST_F(TaskTest, NamesAreUniqueOnTheirFirst31CharactersAndARefusalLeavesTheFirstTaskAlone) {
    const std::string strBase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 characters
    ArgProbe stProbe{m_pstGo, {}, {}};
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(&stProbe), 11, 22, 33};
    uint32_t uiFirst = QEL_TASK_ID_INVALID;
    ASSERT_EQ(QEL_TaskCreate((strBase + "-first").c_str(), &uiFirst, ProbeEntry, 96, 0, 0, auvArgs),
              0u);
    const uint32_t uiTasks = QEL_TaskNumGet();
    const uint32_t uiSems = qelSemaLiveNumGet();

    uint32_t uiSecond = 0xABCD;
    EXPECT_EQ(
        QEL_TaskCreate((strBase + "-second").c_str(), &uiSecond, ProbeEntry, 96, 0, 0, auvArgs),
        QEL_TASK_ENAME_REPEATED);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_TASK_ENAME_REPEATED);
    EXPECT_EQ(QEL_TaskCreate(strBase.c_str(), &uiSecond, ProbeEntry, 96, 0, 0, auvArgs),
              QEL_TASK_ENAME_REPEATED);
    EXPECT_EQ(QEL_TaskNumGet(), uiTasks);
    EXPECT_EQ(qelSemaLiveNumGet(), uiSems);

    // A difference inside the first 31 characters makes another name.
    uint32_t uiOther = Waiter("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123X");
    EXPECT_NE(uiOther, QEL_TASK_ID_INVALID);

    EXPECT_EQ(QEL_TaskIdGet((strBase + "-anything").c_str()), uiFirst);
    EXPECT_EQ(QEL_TaskIsCreated(uiFirst), 1u);
    // Two posts are made, one for the probe task and one for the Waiter task.
    Go();
    Go();
    ASSERT_TRUE(SchedTaskGone(uiFirst));
    EXPECT_TRUE(stProbe.bRan.load());
    EXPECT_EQ(stProbe.auvSeen[1].load(), 11u);
    EXPECT_EQ(stProbe.auvSeen[2].load(), 22u);
    EXPECT_EQ(stProbe.auvSeen[3].load(), 33u);
    EXPECT_TRUE(SchedTaskGone(uiOther));
}

// The hook and the entry each take the next sequence number, so their values show which ran first.
std::atomic<uint32_t> g_uiSequence{0};
std::atomic<uint32_t> g_uiHookAt{0};
std::atomic<uint32_t> g_uiEntryAt{0};
uintptr_t g_auvHookArgs[4];

void RecordingHook(uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    // The start hook applies to every task, so only calls carrying the marker value 0x5EED in
    // argument 1 are recorded.
    if (a1 != 0x5EED) {
        return;  // another test's task
    }
    g_auvHookArgs[0] = a0;
    g_auvHookArgs[1] = a1;
    g_auvHookArgs[2] = a2;
    g_auvHookArgs[3] = a3;
    g_uiHookAt = ++g_uiSequence;
}

void SequencedEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    g_uiEntryAt = ++g_uiSequence;
}

TEST_F(TaskTest, StartHookSeesTheArgumentsBeforeTheEntryRuns) {
    ASSERT_EQ(QEL_TaskStartHookSet(RecordingHook), 0u);
    // The all-ones argument checks that full-width values reach the hook intact.
    const uintptr_t auvArgs[4] = {1, 0x5EED, ~static_cast<uintptr_t>(0), 4};
    uint32_t uiId = 0;
    ASSERT_EQ(QEL_TaskCreate("hooked", &uiId, SequencedEntry, 96, 0, 0, auvArgs), 0u);
    ASSERT_TRUE(SchedTaskGone(uiId));
    ASSERT_EQ(QEL_TaskStartHookSet(nullptr), 0u);
    EXPECT_NE(g_uiHookAt.load(), 0u);
    EXPECT_LT(g_uiHookAt.load(), g_uiEntryAt.load());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_auvHookArgs[i], auvArgs[i]) << i;
    }
}

// The read-back priority is the requested one rounded down to a multiple of 32, capped at 192. For
// example, 145 reads back as 128 and 255 reads back as 192.
TEST_F(TaskTest, PriorityReadsBackAsTheLowestOfItsBand) {
    struct Case {
        uint32_t uiPriority;
        uint32_t uiBand;
    };
    const Case astCases[] = {{0, 0},     {31, 0},    {32, 32},   {95, 64},   {96, 96},
                             {145, 128}, {160, 160}, {191, 160}, {192, 192}, {255, 192}};
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.uiPriority);
        const std::string strName = "prio" + std::to_string(stCase.uiPriority);
        uint32_t uiId = Waiter(strName.c_str(), stCase.uiPriority);
        uint32_t uiRead = 0xFFFF;
        EXPECT_EQ(OS_TaskPrioGet(QEL_TaskOsalIdGet(uiId), &uiRead), 0u);
        EXPECT_EQ(uiRead, stCase.uiBand);
        Go();
        EXPECT_TRUE(SchedTaskGone(uiId));
    }
}

// The previous priority is returned as it was requested (145), not as its band (128). A new
// priority of 200 reads back as 192.
TEST_F(TaskTest, PriorityChangeReturnsThePreviousOneAndRefuses256) {
    uint32_t uiId = Waiter("reprio", 145);
    uint32_t uiPrev = 0;
    EXPECT_EQ(QEL_TaskPrioSet(uiId, 200, &uiPrev), 0u);
    EXPECT_EQ(uiPrev, 145u);
    uint32_t uiRead = 0;
    EXPECT_EQ(OS_TaskPrioGet(QEL_TaskOsalIdGet(uiId), &uiRead), 0u);
    EXPECT_EQ(uiRead, 192u);
    // QEL_TASK_MAX_PRIO is 256 here, one past the highest accepted priority.
    EXPECT_EQ(QEL_TaskPrioSet(uiId, QEL_TASK_MAX_PRIO, &uiPrev), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskPrioSet(uiId, 10, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskPrioSet(QEL_TASK_MAX_NUM + 1, 10, &uiPrev), QEL_EINVAL);
    Go();
    EXPECT_TRUE(SchedTaskGone(uiId));
}

TEST_F(TaskTest, RefusedCreationsLeaveNoIdNoTaskAndNoSemaphore) {
    const uintptr_t auvArgs[4] = {};
    struct Case {
        const char *pscWhat;
        const char *pscName;
        bool bOutId;
        QEL_TaskEntryFunc pfnEntry;
        uint32_t uiPriority;
        const uintptr_t *puvArgs;
        uint32_t uiExpect;
    };
    const Case astCases[] = {
        {"null name", nullptr, true, SequencedEntry, 96, auvArgs, QEL_EINVAL},
        {"null out id", "n1", false, SequencedEntry, 96, auvArgs, QEL_EINVAL},
        {"null entry", "n2", true, nullptr, 96, auvArgs, QEL_EINVAL},
        {"null arguments", "n3", true, SequencedEntry, 96, nullptr, QEL_EINVAL},
        {"priority 256", "n4", true, SequencedEntry, QEL_TASK_MAX_PRIO, auvArgs, QEL_EINVAL},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // The id is preset so the test does not depend on what a refused call leaves in it. Only
        // counts and name lookups are checked.
        uint32_t uiId = 0xABCD;
        EXPECT_EQ(QEL_TaskCreate(stCase.pscName, stCase.bOutId ? &uiId : nullptr, stCase.pfnEntry,
                                 stCase.uiPriority, 0, 0, stCase.puvArgs),
                  stCase.uiExpect);
        EXPECT_EQ(QEL_TaskNumGet(), m_uiTasksBefore);
        EXPECT_EQ(qelSemaLiveNumGet(), m_uiSemsBefore);
        if (stCase.pscName != nullptr) {
            EXPECT_EQ(QEL_TaskIdGet(stCase.pscName), QEL_TASK_ID_INVALID);
        }
    }
}

// After deleting itself, the task at once loses its id, its name and its place in the count, and
// any task-only call such as sending itself an event fails. Its thread keeps running until the
// lambda returns.
TEST_F(TaskTest, SelfDeleteReleasesTheIdAndTheNameAtOnce) {
    OsSema *pstDeleted = nullptr;
    ASSERT_EQ(QEL_SemaCreate("deleted", 0, 0, &pstDeleted), 0u);
    OsSema *pstGo = m_pstGo;
    std::atomic<uint32_t> uiDeleteRet{0xDEAD};
    std::atomic<uint32_t> uiIdAfter{0};
    std::atomic<uint32_t> uiSendAfter{0};
    std::atomic<bool> bBodyDone{false};
    uint32_t uiId = 0;
    // The lambda captures the locals by reference, so the test waits for bBodyDone before
    // returning and ending their lifetime.
    ASSERT_EQ(SchedTaskSpawn(
                  "selfdel",
                  [&, pstGo, pstDeleted] {
                      uiDeleteRet = QEL_TaskDelete(QEL_TASK_ID_SELF);
                      uiIdAfter = QEL_TaskCurrentIdGet();
                      uiSendAfter = QEL_EventSend(QEL_TASK_ID_SELF, 1);
                      EXPECT_EQ(QEL_SemaV(pstDeleted), 0u);
                      // The thread itself goes on until its entry returns.
                      EXPECT_EQ(QEL_SemaP(pstGo, kWaitMs), 0u);
                      bBodyDone = true;
                  },
                  &uiId),
              0u);
    ASSERT_EQ(QEL_SemaP(pstDeleted, kWaitMs), 0u);
    EXPECT_EQ(uiDeleteRet.load(), 0u);
    EXPECT_EQ(uiIdAfter.load(), QEL_TASK_ID_INVALID);  // no longer a task
    EXPECT_EQ(uiSendAfter.load(), QEL_EINVAL);
    EXPECT_EQ(tskTaskIdValid(uiId), 0u);
    EXPECT_EQ(QEL_TaskIdGet("selfdel"), QEL_TASK_ID_INVALID);
    EXPECT_EQ(QEL_TaskNumGet(), m_uiTasksBefore);
    // The name is free for a new task while the old thread still runs.
    uint32_t uiAgain = Waiter("selfdel");
    EXPECT_NE(uiAgain, QEL_TASK_ID_INVALID);
    // Two posts free both waiters, the new "selfdel" task and the old thread, whichever order they
    // take them in.
    Go();
    Go();
    EXPECT_TRUE(SchedTaskGone(uiAgain));
    // No longer a task, the old thread is not counted: wait for it by hand.
    EXPECT_TRUE(SchedWaitFor([&] { return bBodyDone.load(); }));
    EXPECT_EQ(QEL_SemaDelete(pstDeleted), 0u);
}

// A task can delete only itself. Deleting another task fails from the test thread and from a task
// alike, and the victim stays registered under its name.
TEST_F(TaskTest, AnotherTaskCannotBeDeleted) {
    uint32_t uiId = Waiter("victim");
    EXPECT_EQ(QEL_TaskDelete(uiId), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskDelete(QEL_TASK_ID_SELF), QEL_EINVAL);  // the test thread is no task
    EXPECT_EQ(QEL_TaskDelete(QEL_TASK_MAX_NUM), QEL_EINVAL);
    std::atomic<uint32_t> uiFromTask{0};
    uint32_t uiDeleter = 0;
    ASSERT_EQ(SchedTaskSpawn(
                  "deleter", [&, uiId] { uiFromTask = QEL_TaskDelete(uiId); }, &uiDeleter),
              0u);
    ASSERT_TRUE(SchedTaskGone(uiDeleter));
    EXPECT_EQ(uiFromTask.load(), QEL_EINVAL);
    EXPECT_EQ(tskTaskIdValid(uiId), 1u);
    EXPECT_EQ(QEL_TaskIdGet("victim"), uiId);
    Go();
    EXPECT_TRUE(SchedTaskGone(uiId));
}

// Inside a task, the current-id calls, the OSAL handle and the OS thread id all map to the same
// task id. qelTaskOsalHandleGet is expected to return the thread id. On the test thread, each
// lookup gives the invalid or none value.
TEST_F(TaskTest, ATaskKnowsItselfAndOtherThreadsAreNoTask) {
    std::atomic<uint32_t> uiCurrent{0};
    std::atomic<uint32_t> uiLookup{0};
    std::atomic<OSAL_TASK_HANDLE> uvSelf{0};
    std::atomic<uint32_t> uiThreadId{0};
    OsSema *pstGo = m_pstGo;
    uint32_t uiId = 0;
    ASSERT_EQ(SchedTaskSpawn(
                  "knowself",
                  [&, pstGo] {
                      uiCurrent = QEL_TaskCurrentIdGet();
                      uiLookup = QEL_TaskCurrentIdLookup();
                      uvSelf = OSAL_TaskSelf();
                      // The thread id is stored last, so once it reads as nonzero the earlier
                      // atomic stores are visible too.
                      uiThreadId = OSAL_TaskThreadIdGet();
                      EXPECT_EQ(QEL_SemaP(pstGo, kWaitMs), 0u);
                  },
                  &uiId),
              0u);
    ASSERT_TRUE(SchedWaitFor([&] { return uiThreadId.load() != 0; }));
    EXPECT_EQ(uiCurrent.load(), uiId);
    EXPECT_EQ(uiLookup.load(), uiId);
    EXPECT_NE(uvSelf.load(), OSAL_TASK_HANDLE_NONE);
    EXPECT_EQ(uvSelf.load(), QEL_TaskOsalIdGet(uiId));
    EXPECT_EQ(QEL_TaskIdByHandleGet(uvSelf.load()), uiId);
    EXPECT_EQ(qelTaskOsalHandleGet(uiId), uiThreadId.load());
    EXPECT_EQ(QEL_TaskIdByThreadIdGet(uiThreadId.load()), uiId);

    EXPECT_EQ(QEL_TaskCurrentIdGet(), QEL_TASK_ID_INVALID);
    EXPECT_EQ(QEL_TaskCurrentIdLookup(), QEL_TASK_ID_INVALID);
    EXPECT_EQ(OSAL_TaskSelf(), OSAL_TASK_HANDLE_NONE);
    EXPECT_EQ(QEL_TaskNameSet("renamed"), QEL_EINVAL);
    Go();
    EXPECT_TRUE(SchedTaskGone(uiId));
}

// Join and Restart are refused even for a live task, so the waiter still has to be released.
TEST_F(TaskTest, JoinAndRestartAreNotSupported) {
    uint32_t uiId = Waiter("nojoin");
    EXPECT_EQ(QEL_TaskJoin(uiId), QEL_EINVAL);
    const uintptr_t auvArgs[4] = {9, 9, 9, 9};
    EXPECT_EQ(QEL_TaskRestart(uiId, auvArgs), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskJoin(QEL_TASK_MAX_NUM), QEL_EINVAL);
    Go();
    EXPECT_TRUE(SchedTaskGone(uiId));
}

std::vector<std::pair<char, uint32_t>> g_vecHookCalls;

// Each hook must see the task's id exactly once. A second unregistration and a null registration
// are both refused. The lambdas capture nothing, so they convert to plain function pointers.
TEST_F(TaskTest, CreateAndDeleteHooksSeeEveryTaskId) {
    g_vecHookCalls.clear();
    auto pfnCreate = [](uint32_t uiId) { g_vecHookCalls.emplace_back('c', uiId); };
    auto pfnDelete = [](uint32_t uiId) { g_vecHookCalls.emplace_back('d', uiId); };
    ASSERT_EQ(QEL_TaskCreateHookReg(pfnCreate), 0u);
    ASSERT_EQ(QEL_TaskDeleteHookReg(pfnDelete), 0u);
    uint32_t uiId = Waiter("hooks");
    Go();
    ASSERT_TRUE(SchedTaskGone(uiId));
    EXPECT_EQ(QEL_TaskCreateHookUnreg(pfnCreate), 0u);
    EXPECT_EQ(QEL_TaskDeleteHookUnreg(pfnDelete), 0u);
    EXPECT_EQ(QEL_TaskDeleteHookUnreg(pfnDelete), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskCreateHookReg(nullptr), QEL_EINVAL);
    const std::vector<std::pair<char, uint32_t>> vecExpect = {{'c', uiId}, {'d', uiId}};
    EXPECT_EQ(g_vecHookCalls, vecExpect);
}

// uiCount is the array's capacity on input and the number of ids on output. The ids must be sorted
// ascending, with each live task listed once, and a capacity of 0 is refused.
TEST_F(TaskTest, IdListAndWalkShowTheLiveTasksInIdOrder) {
    uint32_t uiA = Waiter("listA");
    uint32_t uiB = Waiter("listB");
    uint32_t auiIds[8] = {};
    uint32_t uiCount = 8;
    ASSERT_EQ(QEL_TaskIdListGet(&uiCount, auiIds), 0u);
    std::vector<uint32_t> vecIds(auiIds, auiIds + uiCount);
    EXPECT_EQ(std::count(vecIds.begin(), vecIds.end(), uiA), 1);
    EXPECT_EQ(std::count(vecIds.begin(), vecIds.end(), uiB), 1);
    EXPECT_TRUE(std::is_sorted(vecIds.begin(), vecIds.end()));
    uiCount = 0;
    EXPECT_EQ(QEL_TaskIdListGet(&uiCount, auiIds), QEL_EINVAL);
    EXPECT_EQ(QEL_TaskIdListGet(nullptr, auiIds), QEL_EINVAL);
    Go();
    Go();
    EXPECT_TRUE(SchedTaskGone(uiA));
    EXPECT_TRUE(SchedTaskGone(uiB));
}

}  // namespace
