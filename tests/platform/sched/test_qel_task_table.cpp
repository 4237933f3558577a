// The task table's growth and its limit, in a program of its own so that the table starts empty.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/q_task.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

constexpr uint32_t kSmallStack = 16 * 1024;
constexpr uint32_t kRelease = 1;

std::atomic<uint32_t> g_uiWaitFailures{0};

// Holds its slot in the table until event 1 arrives.
void HoldEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    uint32_t uiGot = 0;
    if (QEL_EventReceive(kRelease, &uiGot, QEL_WAIT, 0) != 0 || uiGot != kRelease) {
        ++g_uiWaitFailures;
    }
}

uint32_t Create(uint32_t uiNumber, uint32_t *puiId) {
    char acName[QEL_TASK_NAME_LEN];
    std::snprintf(acName, sizeof(acName), "hold%04u", uiNumber);
    const uintptr_t auvArgs[4] = {};
    return QEL_TaskCreate(acName, puiId, HoldEntry, 96, kSmallStack, 0, auvArgs);
}

TEST(TaskTable, GrowsAtThe101stTaskRefusesPastItsMaximumAndReusesAFreedId) {
    SchedRuntimeUp();
    ASSERT_EQ(QEL_TaskNumGet(), 0u);
    std::vector<uint32_t> vecIds;
    for (uint32_t i = 0; i < QEL_TASK_MAX_NUM; ++i) {
        uint32_t uiId = QEL_TASK_ID_INVALID;
        ASSERT_EQ(Create(i, &uiId), 0u) << "task " << i + 1;
        // A fresh table hands out its first page in order, then page after page.
        ASSERT_EQ(uiId, i + 1);
        vecIds.push_back(uiId);
    }
    EXPECT_EQ(QEL_TaskNumGet(), QEL_TASK_MAX_NUM);
    EXPECT_NE(TSK_TaskCbGet(QEL_TASK_PCB_INITNUM + 1), nullptr);

    // Only the first page's tasks have a four-character record.
    EXPECT_EQ(QEL_TaskVarSet(QEL_TASK_PCB_INITNUM, 0, 7), 0u);
    EXPECT_EQ(QEL_TaskVarSet(QEL_TASK_PCB_INITNUM + 1, 0, 7), QEL_EINVAL);

    const uint32_t uiSems = qelSemaLiveNumGet();
    uint32_t uiOver = 0;
    EXPECT_EQ(Create(QEL_TASK_MAX_NUM, &uiOver), QEL_ENOMEM);
    EXPECT_EQ(uiOver, QEL_TASK_ID_INVALID);
    EXPECT_EQ(QEL_TaskNumGet(), QEL_TASK_MAX_NUM);
    EXPECT_EQ(qelSemaLiveNumGet(), uiSems);

    // A task that ends gives its id back; in a full table it is the only one to be had.
    const uint32_t uiFreed = 77;
    ASSERT_EQ(QEL_EventSend(uiFreed, kRelease), 0u);
    ASSERT_TRUE(SchedTaskGone(uiFreed));
    uint32_t uiReused = 0;
    ASSERT_EQ(Create(QEL_TASK_MAX_NUM + 1, &uiReused), 0u);
    EXPECT_EQ(uiReused, uiFreed);

    for (uint32_t uiId : vecIds) {
        ASSERT_EQ(QEL_EventSend(uiId, kRelease), 0u) << uiId;
    }
    EXPECT_TRUE(SchedWaitFor([] { return QEL_TaskNumGet() == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(g_uiWaitFailures.load(), 0u);
}

}  // namespace
