/*
 * Exercises resource control-block tables. Each table is created with a record size, an initial
 * record count, a growth step and an optional append callback. It hands out records by index from
 * 1, looks them up by index, takes them back, and is finally destroyed. The fixture initialises
 * the handle, partition and table modules once per suite and notes the bytes in use in partition 0
 * before each test. After destroying every table the test registered, it checks that the same
 * number of bytes is in use again.
 */
#include "platform/core/qel_rescb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"

namespace {

std::vector<uint32_t> g_auiAppendCalls;
int32_t g_iAppendAnswer = 0;

int32_t RecordAppend(uint32_t uiStep) {
    g_auiAppendCalls.push_back(uiStep);
    return g_iAppendAnswer;
}

class Rescb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(qelHandleInit(), 0u);
        ASSERT_EQ(qelMemPtInit(), 0u);
        ASSERT_EQ(qelRescbinit(), 0u);
    }

    void SetUp() override {
        g_auiAppendCalls.clear();
        g_iAppendAnswer = 0;
        size_t uvCount = 0;
        // TearDown compares against this total, so a table that keeps a page after being destroyed
        // fails the test.
        ASSERT_EQ(QEL_MemPtUsedBlockGet(0, &m_uvBaseline, &uvCount), 0u);
    }

    void TearDown() override {
        // Every ID in m_auiTables must still name a live table here, since each destroy is
        // expected to succeed.
        for (uint32_t uiID : m_auiTables) {
            EXPECT_EQ(QEL_RescbTableDestroy(uiID), 0u);
        }
        size_t uvBytes = 0;
        size_t uvCount = 0;
        ASSERT_EQ(QEL_MemPtUsedBlockGet(0, &uvBytes, &uvCount), 0u);
        EXPECT_EQ(uvBytes, m_uvBaseline) << "every page went back to the partition";
    }

    uint32_t Create(uint32_t uiDataSize, uint32_t uiInitNum, uint32_t uiStep,
                    QEL_RescbAppendFunc pfnAppend) {
        uint32_t uiID = 0;
        EXPECT_EQ(QEL_RescbTableCreate(uiDataSize, uiInitNum, uiStep, pfnAppend, &uiID), 0u);
        m_auiTables.push_back(uiID);
        return uiID;
    }

    std::vector<uint32_t> m_auiTables;
    size_t m_uvBaseline = 0;
};

TEST_F(Rescb, TaskTableConfigurationGrowsToItsMaximum) {
    // Records are 184 bytes, 100 at first and 50 more per growth. The table stops at 1650 records,
    // which is 100 plus 31 growths of 50, and the next alloc fails with error 12.
    const uint32_t uiID = Create(184, 100, 50, RecordAppend);
    std::set<void *> setData;
    for (uint32_t i = 1; i <= 1650; ++i) {
        void *pvData = nullptr;
        ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), i);
        ASSERT_NE(pvData, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvData) % alignof(void *), 0u);
        // Each record is filled with the low byte of its index, so record 300 holds 44 (300 −
        // 256); the last loop uses this to catch records that overlap.
        memset(pvData, static_cast<int>(i & 0xFF), 184);
        EXPECT_TRUE(setData.insert(pvData).second);
        EXPECT_EQ(QEL_RescbValidate(uiID, i), pvData);
        if (i == 100) {
            EXPECT_TRUE(g_auiAppendCalls.empty());
            EXPECT_EQ(QEL_RescbTotalNumGet(uiID), 100u);
        }
        // The first growth comes only at the 101st alloc: the callback receives the step, 50, and
        // the total rises to 150.
        if (i == 101) {
            ASSERT_EQ(g_auiAppendCalls.size(), 1u);
            EXPECT_EQ(g_auiAppendCalls[0], 50u);
            EXPECT_EQ(QEL_RescbTotalNumGet(uiID), 150u);
        }
    }
    EXPECT_EQ(g_auiAppendCalls.size(), 31u);
    EXPECT_EQ(QEL_RescbTotalNumGet(uiID), 1650u);
    EXPECT_EQ(QEL_RescbUsedNumGet(uiID), 1650u);
    void *pvData = nullptr;
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), QEL_RESCB_INVALID_INDEX);
    EXPECT_EQ(QEL_ErrnoGet(), 12u);
    // No record was overwritten by another.
    for (uint32_t i = 1; i <= 1650; ++i) {
        auto *pucData = static_cast<unsigned char *>(QEL_RescbValidate(uiID, i));
        ASSERT_NE(pucData, nullptr);
        EXPECT_EQ(pucData[0], i & 0xFF);
        EXPECT_EQ(pucData[183], i & 0xFF);
    }
}

TEST_F(Rescb, FreedRecordOnAnEarlierPageWaitsForTheCurrentPage) {
    // No callback is given, yet the table still grows: page 0 holds records 1 to 100 and page 1
    // holds 101 to 150.
    const uint32_t uiID = Create(16, 100, 50, nullptr);
    void *pvData = nullptr;
    for (uint32_t i = 1; i <= 101; ++i) {
        ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), i);
    }
    // Records 5 and 7 join page 0's free chain while page 1 still has untouched records, so allocs
    // 102 to 150 pass over them.
    ASSERT_EQ(QEL_RescbFree(uiID, 5), 0u);
    ASSERT_EQ(QEL_RescbFree(uiID, 7), 0u);
    for (uint32_t i = 102; i <= 150; ++i) {
        ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), i);
    }
    // Page 1 ran out: page 0's chain, last freed first.
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 7u);
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 5u);
    // Both pages full: the next record comes from a new page.
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 151u);
    // A record freed on the current page is used after that page's untouched records.
    ASSERT_EQ(QEL_RescbFree(uiID, 151), 0u);
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 152u);
    // Records 1 to 150 and 152 are in use; 151 was freed and not taken back.
    EXPECT_EQ(QEL_RescbUsedNumGet(uiID), 151u);
}

TEST_F(Rescb, ReleaseRefusals) {
    const uint32_t uiID = Create(8, 10, 5, nullptr);
    void *pvData = nullptr;
    ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), 1u);
    EXPECT_EQ(QEL_RescbFree(uiID, 1), 0u);
    // A second free of the same index is refused, and QEL_ErrnoGet then reports the same code.
    EXPECT_EQ(QEL_RescbFree(uiID, 1), 22u);  // not in use
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    EXPECT_EQ(QEL_RescbFree(uiID, 0), 22u);
    EXPECT_EQ(QEL_RescbFree(uiID, 11), 22u);  // above the total
    EXPECT_EQ(QEL_RescbFree(uiID, 2), 22u);   // never handed out
    EXPECT_EQ(QEL_RescbValidate(uiID, 0), nullptr);
    EXPECT_EQ(QEL_RescbValidate(uiID, 1), nullptr);
    EXPECT_EQ(QEL_RescbValidate(uiID, 11), nullptr);
    // Table numbers outside the directory, or of no table, are refused.
    for (uint32_t uiBad : {12u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(QEL_RescbAlloc(uiBad, &pvData), QEL_RESCB_INVALID_INDEX);
        EXPECT_EQ(QEL_RescbFree(uiBad, 1), 22u);
        EXPECT_EQ(QEL_RescbValidate(uiBad, 1), nullptr);
        EXPECT_EQ(QEL_RescbTotalNumGet(uiBad), 0u);
        EXPECT_EQ(QEL_RescbUsedNumGet(uiBad), 0u);
        EXPECT_EQ(QEL_RescbTableDestroy(uiBad), 22u);
        EXPECT_EQ(qelRescbNextPageAlloc(uiBad), nullptr);
    }
    EXPECT_EQ(QEL_RescbAlloc(uiID, nullptr), QEL_RESCB_INVALID_INDEX);
}

TEST_F(Rescb, FixedTableNeverGrows) {
    // A step of 0 fixes the table at three records: the callback is never asked, and only a freed
    // record can be handed out again.
    const uint32_t uiID = Create(32, 3, 0, RecordAppend);
    void *pvData = nullptr;
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), i);
    }
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), QEL_RESCB_INVALID_INDEX);
    EXPECT_EQ(QEL_ErrnoGet(), 12u);
    EXPECT_TRUE(g_auiAppendCalls.empty());
    ASSERT_EQ(QEL_RescbFree(uiID, 2), 0u);
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 2u);
}

TEST_F(Rescb, RefusingCallbackStopsGrowthAndKeepsTheTable) {
    const uint32_t uiID = Create(24, 4, 4, RecordAppend);
    void *pvData = nullptr;
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), i);
    }
    // A negative answer blocks growth after one call to the callback; the total stays 4 and freed
    // records can still be reused.
    g_iAppendAnswer = -1;
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), QEL_RESCB_INVALID_INDEX);
    EXPECT_EQ(g_auiAppendCalls.size(), 1u);
    EXPECT_EQ(QEL_RescbTotalNumGet(uiID), 4u);
    ASSERT_EQ(QEL_RescbFree(uiID, 3), 0u);
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 3u);
    g_iAppendAnswer = 0;
    // Record 3 was just retaken, so this alloc needs growth; with the callback agreeing again, the
    // table grows by 4 to 8.
    EXPECT_EQ(QEL_RescbAlloc(uiID, &pvData), 5u);
    EXPECT_EQ(QEL_RescbTotalNumGet(uiID), 8u);
}

TEST_F(Rescb, PointerTableKeepsTheCallersPointers) {
    // With a record size of 0, alloc stores the pointer already in pvData and leaves it there, and
    // validate returns it. Two growths of 2 cover the five allocs.
    const uint32_t uiID = Create(0, 2, 2, nullptr);
    int aiTargets[5] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        void *pvData = &aiTargets[i];
        ASSERT_EQ(QEL_RescbAlloc(uiID, &pvData), i + 1);
        EXPECT_EQ(pvData, &aiTargets[i]);
    }
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(QEL_RescbValidate(uiID, i + 1), &aiTargets[i]);
    }
}

TEST_F(Rescb, CreationRefusalsAndTheFullDirectory) {
    uint32_t uiID = 0;
    // Each of these shapes is refused with error 22, and uiID then holds QEL_ERROR.
    EXPECT_EQ(QEL_RescbTableCreate(8, 0, 1, nullptr, &uiID), 22u);
    EXPECT_EQ(QEL_RescbTableCreate(8, 1, 1, nullptr, nullptr), 22u);
    EXPECT_EQ(QEL_RescbTableCreate(0xFFFFFFFFu, 1, 1, nullptr, &uiID), 22u);
    EXPECT_EQ(uiID, QEL_ERROR);
    EXPECT_EQ(QEL_RescbTableCreate(0x10000, 0x10000, 1, nullptr, &uiID), 22u);
    // Larger than the system partition: the partition refuses it.
    EXPECT_EQ(QEL_RescbTableCreate(0x100000, 64, 1, nullptr, &uiID), 12u);

    uint32_t uiRet = 0;
    // Fills the directory with one-record tables until a create fails; the ASSERT_LE keeps the
    // loop bounded.
    while (uiRet == 0) {
        uiRet = QEL_RescbTableCreate(8, 1, 0, nullptr, &uiID);
        if (uiRet == 0) {
            m_auiTables.push_back(uiID);
        }
        ASSERT_LE(m_auiTables.size(), QEL_RESCB_MAX_TABLE);
    }
    EXPECT_EQ(uiRet, 12u);
    EXPECT_EQ(QEL_ErrnoGet(), 12u);
    // The lowest free slot is taken again.
    uint32_t uiReused = m_auiTables[3];
    ASSERT_EQ(QEL_RescbTableDestroy(uiReused), 0u);
    EXPECT_EQ(QEL_RescbTableDestroy(uiReused), 22u);
    ASSERT_EQ(QEL_RescbTableCreate(8, 1, 0, nullptr, &uiID), 0u);
    EXPECT_EQ(uiID, uiReused);
}

}  // namespace
