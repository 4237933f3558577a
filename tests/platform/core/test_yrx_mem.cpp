/*
 * Checks the runtime allocator's public entry points: the allocation variants, the free variants,
 * realloc, reference counts with their pre-hooks, and the mapping of module IDs to handles. Each
 * block carries a 32-bit header word in the four bytes before the returned address. HeaderOf reads
 * that word, and the QEL_MemBlockHeader* accessors take the pool number and handle from it. Tests
 * compare pool 0's used bytes before and after to show every block was returned. A module-ID
 * table, once built, lasts for the life of the process, so those checks run in a child process
 * through a death test.
 */
#include "platform/core/yrx_mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/allocator_env.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/support_kelta_capture.h"

namespace {

class YrxMem : public ::testing::Test {
protected:
    // Starts the allocator once for the whole suite, before any test allocates.
    static void SetUpTestSuite() { AllocatorStart(); }

    static uint32_t HeaderOf(const void *pvBlock) {
        uint32_t uiWord = 0;
        // memcpy reads the header word without casting the block address to a uint32_t pointer.
        memcpy(&uiWord, static_cast<const char *>(pvBlock) - 4, sizeof(uiWord));
        return uiWord;
    }

    static size_t UsedBytes() {
        size_t uvBytes = 0;
        size_t uvCount = 0;
        // Reads pool 0 only; the block count is discarded.
        EXPECT_EQ(QEL_MemPtUsedBlockGet(0, &uvBytes, &uvCount), 0u);
        return uvBytes;
    }
};

TEST_F(YrxMem, AllocatorContract) {
    const size_t uvBaseline = UsedBytes();
    // A size of zero is refused, with errno set to 22.
    EXPECT_EQ(QEL_Malloc(0, 0), nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    // Never truncated to a smaller size.
    EXPECT_EQ(QEL_Malloc(0, 0x100000010ull), nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);

    void *pvBlock = QEL_Malloc(0, 100);
    ASSERT_NE(pvBlock, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pvBlock) % 8, 0u);
    uint32_t uiHeader = HeaderOf(pvBlock);
    EXPECT_TRUE(QEL_MemBlockHeaderIs(uiHeader));
    EXPECT_EQ(QEL_MemBlockHeaderPtNo(uiHeader), 0u);
    // Module ID 0 maps to handle 0.
    EXPECT_EQ(QEL_MemBlockHeaderHandle(uiHeader), 0u);
    EXPECT_GE(QEL_MemUsableSizeGet(0, pvBlock), 100u);
    memset(pvBlock, 0x11, 100);
    EXPECT_EQ(QEL_Free(pvBlock), 0u);
    // A second free of the same block returns one error code and leaves a different one in errno.
    EXPECT_EQ(QEL_Free(pvBlock), 0x2118272Cu);
    EXPECT_EQ(QEL_ErrnoGet(), 0x21182732u);

    // The capture collects log lines while it is alive. A null free logs exactly one line, at
    // level 3.
    KeltaCapture cap;
    EXPECT_EQ(QEL_Free(nullptr), 22u);
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_EQ(cap.Lines()[0].text, "[KELTA-QEL_MemFree]:The Param pAddr is null.");
    EXPECT_EQ(cap.Lines()[0].level, 3u);
    char acForeign[64] = {};
    // An address inside a stack array is not an allocator block, so it is refused with 22 and the
    // used-byte count is unchanged.
    EXPECT_EQ(QEL_Free(acForeign + 16), 22u);
    EXPECT_EQ(UsedBytes(), uvBaseline);
}

TEST_F(YrxMem, ModuleIdBecomesSwappedHandleWithoutTable) {
    struct Case {
        uint32_t uiMid;
        uint32_t uiHandle;
    };
    // Without the table, the handle is the ID with its 16-bit halves swapped. The header keeps
    // only the handle's low 16 bits: 0x34560012 & 0xFFFF = 0x0012, the ID's upper half.
    const Case astCases[] = {
        {0, 0},
        {0x00123456, 0x34560012},
        {0xFFFF0000, 0x0000FFFF},
        {0x00000001, 0x00010000},
    };
    for (const Case &c : astCases) {
        EXPECT_EQ(QEL_ConverMIDTOHandle(c.uiMid), c.uiHandle);
        void *pvBlock = QEL_Malloc(c.uiMid, 8);
        ASSERT_NE(pvBlock, nullptr);
        EXPECT_EQ(QEL_MemBlockHeaderHandle(HeaderOf(pvBlock)), c.uiHandle & 0xFFFF);
        EXPECT_EQ(QEL_Free(pvBlock), 0u);
    }
    // The handle variant passes the module ID on unconverted while the table is off.
    void *pvBlock = QEL_MallocHandle_F(7, 8, "m.c", 1);
    ASSERT_NE(pvBlock, nullptr);
    EXPECT_EQ(QEL_MemBlockHeaderHandle(HeaderOf(pvBlock)), 7u);
    EXPECT_EQ(QEL_Free_F(pvBlock, "m.c", 2), 0u);

    uint32_t uiHandle = 0;
    uint16_t usMid = 0;
    // Lookups in either direction, and a null output pointer, are refused with 22 while no table
    // exists.
    EXPECT_EQ(QEL_GetHandleByMid(0x00050000, &uiHandle), 22u);
    EXPECT_EQ(QEL_GetMidByHandle(0, &usMid), 22u);
    EXPECT_EQ(QEL_GetHandleByMid(0x00050000, nullptr), 22u);
    EXPECT_EQ(qelMemHandleOfMid(0x00050000, &uiHandle), 22u);
}

TEST_F(YrxMem, FreeWithClearing) {
    void *pvBlock = QEL_Malloc(0, 32);
    ASSERT_NE(pvBlock, nullptr);
    EXPECT_EQ(QEL_Free_X(&pvBlock), 0u);
    EXPECT_EQ(pvBlock, nullptr);
    char acForeign[32] = {};
    void *pvForeign = acForeign + 8;
    // A refused clearing free leaves the caller's pointer unchanged; passing no pointer address at
    // all is also refused.
    EXPECT_EQ(QEL_Free_X(&pvForeign), 22u);
    EXPECT_EQ(pvForeign, acForeign + 8);
    EXPECT_EQ(QEL_Free_X(nullptr), 22u);
}

TEST_F(YrxMem, VariantsAllocateWhatTheyPromise) {
    const size_t uvBaseline = UsedBytes();
    // Dirty a block first so that the cleared variants have something to clear.
    void *pvDirty = QEL_Malloc(0, 300);
    ASSERT_NE(pvDirty, nullptr);
    memset(pvDirty, 0xCC, 300);
    EXPECT_EQ(QEL_Free(pvDirty), 0u);
    for (int iVariant = 0; iVariant < 2; ++iVariant) {
        auto *pucZero = static_cast<unsigned char *>(
            iVariant == 0 ? QEL_MallocZero(0, 0, 300) : QEL_MallocZero_F(0, 0, 300, "z.c", 9));
        ASSERT_NE(pucZero, nullptr);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(pucZero[i], 0) << i;
        }
        EXPECT_EQ(QEL_Free(pucZero), 0u);
    }
    // The zeroing variant also refuses a size of zero.
    EXPECT_EQ(QEL_MallocZero(0, 0, 0), nullptr);

    void *(*const apfnFixed[])(uint32_t) = {QEL_Malloc32,   QEL_Malloc64,  QEL_Malloc128,
                                            QEL_Malloc256,  QEL_Malloc512, QEL_Malloc1024,
                                            QEL_Malloc2048, QEL_Malloc4096};
    // The fixed-size allocators are listed in doubling order, so uvSize goes 32, 64 and so on up
    // to 4096 alongside them.
    size_t uvSize = 32;
    for (auto pfnFixed : apfnFixed) {
        void *pvBlock = pfnFixed(0);
        ASSERT_NE(pvBlock, nullptr);
        EXPECT_GE(QEL_MemUsableSizeGet(0, pvBlock), uvSize);
        // Writing the full promised size checks that the block really holds it.
        memset(pvBlock, 0x7E, uvSize);
        EXPECT_EQ(QEL_Free(pvBlock), 0u);
        uvSize *= 2;
    }
    for (uint32_t uiAlign : {8u, 16u, 32u, 64u, 128u}) {
        // The same 77-byte request is made at each alignment from 8 to 128.
        void *pvBlock = QEL_MallocAlignN_F(0, 77, uiAlign, "a.c", 4);
        ASSERT_NE(pvBlock, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvBlock) % uiAlign, 0u);
        EXPECT_EQ(QEL_Free(pvBlock), 0u);
    }
    void *apvOthers[] = {QEL_Malloc_F(0, 10, "f.c", 1), QEL_MallocHandleEx_F(0, 0, 10, "f.c", 2),
                         QEL_MallocSecond(0, 0, 10), QEL_MallocThird(0, 10)};
    for (void *pvBlock : apvOthers) {
        ASSERT_NE(pvBlock, nullptr);
        // Each of these variants, given module 0, allocates from pool 0.
        EXPECT_EQ(QEL_MemBlockHeaderPtNo(HeaderOf(pvBlock)), 0u);
        EXPECT_EQ(QEL_Free(pvBlock), 0u);
    }
    EXPECT_EQ(UsedBytes(), uvBaseline);
}

TEST_F(YrxMem, ReallocationKeepsContents) {
    const size_t uvBaseline = UsedBytes();
    // Reallocating null allocates. Growing to 4000 bytes keeps "hello" with its terminator, and
    // shrinking to 3 keeps the first three bytes.
    auto *pcText = static_cast<char *>(QEL_Realloc(nullptr, 6));
    ASSERT_NE(pcText, nullptr);
    memcpy(pcText, "hello", 6);
    pcText = static_cast<char *>(QEL_Realloc(pcText, 4000));
    ASSERT_NE(pcText, nullptr);
    EXPECT_STREQ(pcText, "hello");
    pcText = static_cast<char *>(QEL_Realloc(pcText, 3));
    ASSERT_NE(pcText, nullptr);
    EXPECT_EQ(memcmp(pcText, "hel", 3), 0);
    // A size of zero frees the block and returns null, which brings the used bytes back to the
    // baseline.
    EXPECT_EQ(QEL_Realloc(pcText, 0), nullptr);
    EXPECT_EQ(UsedBytes(), uvBaseline);
}

uint32_t VetoFree(void **) {
    return 0;
}
uint32_t AnswerRefGet(void *, uint32_t *puiCount) {
    *puiCount = 42;
    return 0;
}
uint32_t VetoRefInc(void *) {
    return 0;
}

TEST_F(YrxMem, PreHooksMayAnswerOrVeto) {
    void *pvBlock = QEL_Malloc(0, 16);
    ASSERT_NE(pvBlock, nullptr);
    ASSERT_EQ(QEL_FreeHookReg(VetoFree), 0u);
    // The veto hook makes QEL_Free report success without releasing the block, so its count is
    // still 1 after the hook is removed.
    EXPECT_EQ(QEL_Free(pvBlock), 0u);  // vetoed: the block is still in use
    // Registering null removes the hook.
    ASSERT_EQ(QEL_FreeHookReg(nullptr), 0u);
    uint32_t uiCount = 0;
    EXPECT_EQ(QEL_MemRefGetPlain(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 1u);

    ASSERT_EQ(QEL_MemRefGetHookReg(AnswerRefGet), 0u);
    EXPECT_EQ(QEL_MemRefGetHooked(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 42u);
    ASSERT_EQ(QEL_MemRefGetHookReg(nullptr), 0u);

    ASSERT_EQ(QEL_MemRefIncHookReg(VetoRefInc), 0u);
    // The veto hook blocks the increment, so the count stays 1.
    EXPECT_EQ(QEL_MemRefIncHooked(pvBlock), 0u);
    EXPECT_EQ(QEL_MemRefGetHooked(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 1u);
    ASSERT_EQ(QEL_MemRefIncHookReg(nullptr), 0u);
    // With no hook, the increment raises the count to 2. Two frees then release the block, and a
    // third returns the double-free code.
    EXPECT_EQ(QEL_MemRefIncPlain(pvBlock), 0u);
    EXPECT_EQ(QEL_MemRefGetPlain(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 2u);
    EXPECT_EQ(QEL_Free(pvBlock), 0u);
    EXPECT_EQ(QEL_Free(pvBlock), 0u);
    EXPECT_EQ(QEL_Free(pvBlock), 0x2118272Cu);
}

// Building the module-ID table is for the life of the process, so it is checked in a process of
// its own; the child reports the first failed check through its exit code and output.
int ModuleIdTableChecks() {
    // Prints which check failed and gives exit code 1.
    auto fail = [](const char *pscWhat) {
        fprintf(stderr, "check failed: %s\n", pscWhat);
        return 1;
    };
    // The handle, pool and hook services are started before the table is created.
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0) {
        return fail("start-up");
    }
    // Creating the table a second time also succeeds.
    if (qelMemMidBitMapCreate() != 0 || qelMemMidBitMapCreate() != 0) {
        return fail("table");
    }
    if (QEL_ConverMIDTOHandle(0x00001234) != 0x1234) {
        return fail("upper half 0 is its own handle");
    }
    // Module 5 gets a named handle "YRXS.MID.5" numbered at least 101. Any ID with the same upper
    // half maps to that same handle.
    uint32_t uiHandle = QEL_ConverMIDTOHandle(0x00050001);
    char acName[QEL_HANDLE_NAME_LEN] = {};
    if (uiHandle < 101 || QEL_HandleNameGet(uiHandle, acName) != 0 ||
        strcmp(acName, "YRXS.MID.5") != 0) {
        return fail("named handle of module 5");
    }
    if (QEL_ConverMIDTOHandle(0x0005FFFF) != uiHandle) {
        return fail("same module, same handle");
    }
    uint32_t uiFound = 0;
    if (QEL_GetHandleByMid(0x00050000, &uiFound) != 0 || uiFound != uiHandle ||
        qelMemHandleOfMid(0x00050003, &uiFound) != 0 || uiFound != uiHandle) {
        return fail("handle by module");
    }
    uint16_t usMid = 0;
    if (QEL_GetMidByHandle(uiHandle, &usMid) != 0 || usMid != 5) {
        return fail("module by handle");
    }
    // Refused: an ID whose upper half is 0, module 9 that was never converted, and handles 0 and
    // 60000.
    if (QEL_GetHandleByMid(0x1234, &uiFound) != 22 ||
        QEL_GetHandleByMid(0x00090000, &uiFound) != 22 || QEL_GetMidByHandle(0, &usMid) != 22 ||
        QEL_GetMidByHandle(60000, &usMid) != 22) {
        return fail("refusals");
    }
    // A name registered by someone else first is looked up, not stored.
    uint32_t uiOther = 0;
    // Conversion returns the handle already registered under the module's name, but the table does
    // not record it, so the reverse lookup is refused.
    if (QEL_HandleInitialize("YRXS.MID.a", &uiOther) != 0 ||
        QEL_ConverMIDTOHandle(0x000A0000) != uiOther ||
        QEL_GetHandleByMid(0x000A0000, &uiFound) != 22) {
        return fail("name registered elsewhere");
    }
    void *pvBlock = QEL_Malloc(0x00050002, 24);
    if (pvBlock == nullptr) {
        return fail("allocation");
    }
    uint32_t uiHeader = 0;
    memcpy(&uiHeader, static_cast<char *>(pvBlock) - 4, sizeof(uiHeader));
    // The allocation is tagged with the module's handle rather than the swapped ID.
    if (QEL_MemBlockHeaderHandle(uiHeader) != uiHandle || QEL_Free(pvBlock) != 0) {
        return fail("block tagged with the module's handle");
    }
    return 0;
}

TEST(YrxMemDeathTest, ModuleIdTableGivesNamedHandles) {
    // The table is built only in the child process. Exit code 0 means every check passed, and the
    // empty pattern accepts any output.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(ModuleIdTableChecks()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
