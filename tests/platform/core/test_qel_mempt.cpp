/*
 * Exercises the memory partition service through its public and internal calls: creation and
 * deletion of partitions, allocation and release with the block headers they write, refusal of
 * foreign, repeated and damaged releases, hooks, report texts, usage figures, appended and
 * automatic pieces, and releases under several threads. Every test in the suite shares one
 * process-wide state: the system partition (number 0), the handle table, the algorithm registry
 * and the hook and report-sink slots. Most tests therefore give back what they take, and many
 * compare used bytes against a baseline read at their start. Reports are caught with KeltaCapture
 * and compared by their text. DLM internals are reached by stepping back from a block pointer over
 * the partition header and then the DLM block header.
 */
#include "platform/core/qel_mempt.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/q_dlmem.h"
#include "platform/core/q_dlmem_internal.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt_internal.h"
#include "platform/core/support_kelta_capture.h"

namespace {

// Number of the system partition; the first test confirms that the name "SYSPT" resolves to it.
constexpr uint8_t kSys = 0;

// Fixture shared by every test: SetUpTestSuite runs once for the whole suite, so all tests work on
// the same system partition and see whatever earlier tests left registered.
class MemPt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The handle table is brought up first and the partition module second, both expected to
        // answer 0; the system partition test repeats the partition start-up to show that a second
        // call changes nothing.
        ASSERT_EQ(qelHandleInit(), 0u);
        ASSERT_EQ(qelMemPtInit(), 0u);
    }

    // Used bytes of a partition as its piece list reports them.
    static size_t UsedBytes(uint8_t ucPtNo) {
        // One entry for the partition's first piece plus one for each piece it can have appended.
        // uiNum goes in as the array's capacity and comes out as the number of entries written.
        MemptPieceInfo astInfo[QEL_MEMPT_MAX_APPEND + 1];
        uint32_t uiNum = QEL_MEMPT_MAX_APPEND + 1;
        EXPECT_EQ(QEL_MemPieceInfoGetByPtNo(ucPtNo, &uiNum, astInfo), 0u);
        size_t uvUsed = 0;
        // The partition's figure is the sum of its pieces' used sizes, so a block left unreleased
        // anywhere in the partition shows up as a difference from a test's baseline.
        for (uint32_t i = 0; i < uiNum; ++i) {
            uvUsed += astInfo[i].uiUsedSize;
        }
        return uvUsed;
    }

    // The partition's block header is the 32-bit word right in front of the block; for a block at
    // 0x1008 it is read from 0x1004. memcpy reads it without an unaligned or type-punned load.
    static uint32_t HeaderOf(const void *pvBlock) {
        uint32_t uiWord = 0;
        memcpy(&uiWord, static_cast<const char *>(pvBlock) - 4, sizeof(uiWord));
        return uiWord;
    }

    static void ExpectAlgorithmConsistent(uint8_t ucPtNo) {
        QelDlmCheckResult stResult{};
        // Runs DLM's own consistency walk over the algorithm handle kept in the partition's
        // control block; on failure the walk's problem text is streamed into the message.
        EXPECT_TRUE(qelDlmCheck(g_pstPtCB[ucPtNo].pvAlgoHandle, &stResult)) << stResult.acProblem;
    }
};

// A release of an address that no block of ours starts at: refused with EINVAL, and said once.
void ExpectReleaseRefusedAsForeign(void *pvAddr) {
    // The capture is opened before the release so that the single report it makes is caught. Both
    // the return value and the last error must be 22, and the expected text is built with the same
    // %p format, so the pointer prints identically on both sides.
    KeltaCapture cap;
    EXPECT_EQ(QEL_MemFree(0, pvAddr), 22u);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    ASSERT_EQ(cap.Lines().size(), 1u);
    char acText[128];
    QEL_sprintf_s(acText, sizeof(acText), "[KELTA-QEL_MemFree]: Inval Param pAddr(0x%p).", pvAddr);
    EXPECT_EQ(cap.Lines()[0].text, acText);
}

// A partition of its own for a test, deleted at the end.
class ScopedPartition {
public:
    // A null pvMem lets the partition take its own memory; otherwise the caller's memory is used
    // and stays the caller's. The result is kept rather than asserted so that each test can check
    // Result() itself.
    ScopedPartition(const char *pscName, size_t uvSize, void *pvMem = nullptr) {
        m_uiResult = QEL_MemPtCreateEx(pscName, DLM_ALGO_NAME, nullptr, pvMem, uvSize, &m_ucPtNo);
    }
    ~ScopedPartition() {
        // Deletion runs only after a successful creation. It is refused while blocks are still in
        // use (see the exhausted partition test), so a test must release its blocks before the
        // object goes out of scope, or this check fails.
        if (m_uiResult == 0) {
            EXPECT_EQ(QEL_MemPtDelete(m_ucPtNo), 0u);
        }
    }
    // Copying is forbidden so that each created partition is deleted exactly once.
    ScopedPartition(const ScopedPartition &) = delete;
    ScopedPartition &operator=(const ScopedPartition &) = delete;
    uint32_t Result() const { return m_uiResult; }
    uint8_t No() const { return m_ucPtNo; }

private:
    uint32_t m_uiResult = 0;
    // Stays invalid when creation fails, so No() then names no partition.
    uint8_t m_ucPtNo = QEL_MEMPT_INVALID_PTNO;
};

TEST_F(MemPt, SystemPartitionIsNumberZeroWith32MB) {
    // 99 is a value no lookup would leave behind, so the check below shows that the call wrote the
    // number.
    uint8_t ucPtNo = 99;
    ASSERT_EQ(QEL_MemPtNoGet("SYSPT", &ucPtNo), 0u);
    EXPECT_EQ(ucPtNo, 0u);
    EXPECT_EQ(qelMemPtSysPtNoGet(), 0u);
    EXPECT_EQ(qelMemPtExtPtNoGet(), 0u);
    // 33554432 bytes are 32 × 1024 × 1024, the 32 MB of the test's name.
    EXPECT_EQ(QEL_MemPtTotalSizeGet(0), 33554432u);
    char acText[QEL_MEM_SIZE_TEXT_LEN];
    QEL_MemSizeToText(QEL_MemPtTotalSizeGet(0), acText);
    EXPECT_STREQ(acText, "33,554,432");
    uint32_t uiTypes = 0;
    EXPECT_EQ(QEL_MemPtTypeNumGet(0, &uiTypes), 0u);
    // The system partition reports 86 slice types; the query test shows that types 0 to 86 are
    // accepted by the slice-size lookup.
    EXPECT_EQ(uiTypes, 86u);
    char acName[QEL_MEMPT_NAME_LEN];
    EXPECT_EQ(QEL_MemPtNameGetByPtNo(0, acName), 0u);
    EXPECT_STREQ(acName, "SYSPT");

    // A second start-up changes nothing.
    EXPECT_EQ(qelMemPtInit(), 0u);
    EXPECT_EQ(QEL_MemPtNoGet("SYSPT", &ucPtNo), 0u);
    EXPECT_EQ(ucPtNo, 0u);

    KeltaCapture cap;
    // An unknown name answers QEL_ERROR, sets the output to the invalid number and, as the empty
    // capture shows, makes no report.
    EXPECT_EQ(QEL_MemPtNoGet("EXTPT", &ucPtNo), QEL_ERROR);
    EXPECT_EQ(ucPtNo, QEL_MEMPT_INVALID_PTNO);
    EXPECT_TRUE(cap.Lines().empty());
}

TEST_F(MemPt, BlockHeaderReadsBackPartitionAndHandle) {
    ScopedPartition pt("HDRPT", 65536);
    ASSERT_EQ(pt.Result(), 0u);
    struct Case {
        uint8_t ucPtNo;
        uint32_t uiHandle;
        size_t uvSize;
    };
    // The handle 0x34560012 keeps only its low 16 bits, 0x0012, in the header, as the check
    // against uiHandle & 0xFFFF shows; 0xFFFF is the largest handle kept whole; the last case uses
    // a partition of its own to check the number field.
    const Case astCases[] = {
        {kSys, 0, 100},
        {kSys, 0x1234, 1},
        {kSys, 0x34560012, 5000},
        {pt.No(), 0xFFFF, 64},
    };
    for (const Case &c : astCases) {
        void *pvBlock = QEL_MemAlloc(c.uiHandle, c.ucPtNo, c.uvSize);
        ASSERT_NE(pvBlock, nullptr);
        // Blocks come back 8-byte aligned for every size and partition here.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvBlock) % 8, 0u);
        uint32_t uiHeader = HeaderOf(pvBlock);
        // The top four bits must be 0xB and the bottom four 0xD; the partition number and handle
        // between them are read back only through the accessor functions.
        EXPECT_EQ(uiHeader & 0xF000000Fu, 0xB000000Du);
        EXPECT_EQ(QEL_MemBlockHeaderPtNo(uiHeader), c.ucPtNo);
        EXPECT_EQ(QEL_MemBlockHeaderHandle(uiHeader), c.uiHandle & 0xFFFF);
        EXPECT_EQ(QEL_MemBlockCheck(pvBlock), 0u);
        EXPECT_GE(QEL_MemUsableSizeGet(c.ucPtNo, pvBlock), c.uvSize);
        // Every requested byte is written before the release, so a usable size smaller than
        // claimed would overwrite the next block's headers, and the release after it would not
        // answer 0.
        memset(pvBlock, 0xA5, c.uvSize);
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
}

TEST_F(MemPt, SliceAndBigBlockBoundary) {
    struct Case {
        size_t uvSize;
        uint32_t uiType;
    };
    // The largest slice (1,024 bytes, type 79) holds the algorithm's and the partition's headers.
    const Case astCases[] = {
        {QEL_MEMPT_MAX_SLICE_REQUEST, 79}, {QEL_MEMPT_MAX_SLICE_REQUEST + 1, DLM_TYPE_BIG}, {1, 2}};
    // A one-byte request lands in type 2, and one byte more than the largest slice request is
    // served as a big block.
    for (const Case &c : astCases) {
        void *pvBlock = QEL_MemAlloc(0, kSys, c.uvSize);
        ASSERT_NE(pvBlock, nullptr);
        uint32_t uiType = 0;
        size_t uvSize = 0;
        // The type and granted size are found from the address alone, within partition kSys.
        EXPECT_EQ(qelMemTypeAndSizeByAddrGet(pvBlock, &uiType, &uvSize, kSys), 0u);
        EXPECT_EQ(uiType, c.uiType) << c.uvSize;
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
}

TEST_F(MemPt, SecondReleaseIsReportedAndRefused) {
    // The plain and the file-and-line release are both checked, because their reports differ in
    // their tails.
    for (bool bFileVariant : {false, true}) {
        void *pvBlock = QEL_MemAlloc(0, kSys, 40);
        ASSERT_NE(pvBlock, nullptr);
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
        KeltaCapture cap;
        uint32_t uiRet =
            bFileVariant ? QEL_MemFree_F(0, pvBlock, "x.c", 7) : QEL_MemFree(0, pvBlock);
        // The return value and the last error are different codes; the hook test shows the error
        // hook receiving the second one, 0x21182732.
        EXPECT_EQ(uiRet, 0x2118272Cu);
        EXPECT_EQ(QEL_ErrnoGet(), 0x21182732u);
        ASSERT_EQ(cap.Lines().size(), 1u);
        const KeltaLine stLine = cap.Lines()[0];
        EXPECT_EQ(stLine.module, "KELTA");
        EXPECT_EQ(stLine.level, 3u);
        char acHead[128];
        QEL_sprintf_s(acHead, sizeof(acHead), "[KELTA-%s]:pAddress(0x%p) repeatly free memory.\r\n",
                      bFileVariant ? "QEL_MemFree_F" : "QEL_MemFree", pvBlock);
        // rfind(acHead, 0) == 0 tests that the report starts with the expected head; the rest of
        // the report holds the figures checked below.
        EXPECT_EQ(stLine.text.rfind(acHead, 0), 0u) << stLine.text;
        EXPECT_NE(stLine.text.find("                      Pt SYSPT has totalsize "),
                  std::string::npos);
        EXPECT_NE(stLine.text.find("handle = 0, Handle Name = qel.sys, Ptno = 0,"),
                  std::string::npos);
        // The file variant's tail names the last release's and this release's file and line; the
        // plain one names only the partition. Neither caller here passed a file that the tail
        // would show, so both read null[0].
        const char *pscTail = bFileVariant ? "Last free File[line] = null[0], Refree File[line] = "
                                             "null[0]"
                                           : "Ptno = 0,Refree File[line] = null[0]";
        EXPECT_NE(stLine.text.find(pscTail), std::string::npos) << stLine.text;
    }
}

TEST_F(MemPt, ReleaseOfForeignPointersIsRefused) {
    // Memory of the test's own vector, which belongs to no partition.
    std::vector<uint64_t> aullStack(8, 0);
    void *pvHeap = malloc(64);
    ASSERT_NE(pvHeap, nullptr);
    char *pcBlock = static_cast<char *>(QEL_MemAlloc(0, kSys, 256));
    ASSERT_NE(pcBlock, nullptr);
    // The block is zeroed so that the pointer 64 bytes inside it finds zeros, not a header, in
    // front of it.
    memset(pcBlock, 0, 256);
    void *const apvForeign[] = {
        &aullStack[4],                 // memory outside every partition
        pvHeap,                        // the C library's block
        pcBlock + 64,                  // inside a block, no header in front
        pcBlock + 3,                   // misaligned
        reinterpret_cast<void *>(8),   // below every partition, close to null
        reinterpret_cast<void *>(16),  // the same, with room for both headers in front
    };
    for (void *pvForeign : apvForeign) {
        ASSERT_NO_FATAL_FAILURE(ExpectReleaseRefusedAsForeign(pvForeign));
    }
    KeltaCapture cap;
    // A null address gets its own report text, different from the one for an address that is
    // merely foreign.
    EXPECT_EQ(QEL_MemFree(0, nullptr), 22u);
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_EQ(cap.Lines()[0].text, "[KELTA-QEL_MemFree]:The Param pAddr is null.");
    // The real block still releases normally after the refusals, so none of them changed its
    // header.
    EXPECT_EQ(QEL_MemFree(0, pcBlock), 0u);
    free(pvHeap);
    // The other operations that look for the header in front of a pointer refuse them as well.
    for (void *pvForeign : apvForeign) {
        EXPECT_EQ(QEL_MemBlockCheck(pvForeign), 22u);
        // SIZE_MAX is the usable-size query's answer for an address it refuses.
        EXPECT_EQ(QEL_MemUsableSizeGet(kSys, pvForeign), SIZE_MAX);
    }
}

// The DLM words of a partition block: its head word (the link word follows it), and the page of
// a slice.
uint32_t *DlmHeadOf(void *pvBlock) {
    // Steps back from the block over the partition's header and then DLM's block header to reach
    // DLM's head word; the link word is the next 4 bytes.
    return reinterpret_cast<uint32_t *>(static_cast<char *>(pvBlock) - QEL_MEMPT_BLOCK_HDR_SIZE -
                                        QEL_DLM_BLOCK_HEADER);
}

char *DlmPageOf(void *pvBlock) {
    // Bits 4 to 15 of the head word give the slice's distance from the page's first slice in
    // 4-byte units; a field of 0x20 puts the slice 128 bytes in. Subtracting that and the page
    // header gives the page start. Only meaningful for slices, not big blocks.
    const uint32_t uiOffset = ((*DlmHeadOf(pvBlock) >> 4) & 0xFFF) * 4;
    return reinterpret_cast<char *>(DlmHeadOf(pvBlock)) - uiOffset - QEL_DLM_PAGE_HEADER;
}

// Damage that an allocation meets in a page, judged where the partition takes its slices itself
// as DLM judges it: the page is set aside, counted once and reported, and the allocation is
// served from another page; the blocks still in use are released as before, nothing more comes
// from the page, and every figure agrees with the blocks in use. The page's first two slices a
// and b are taken first; its third slice is the next to be handed out.
TEST_F(MemPt, DamageMetByAnAllocationSetsThePageAside) {
    struct Case {
        const char *pscWhat;
        bool bFreeA;
        bool bFreeB;
        uint32_t uiError;
        // pfnWord finds the word to damage from the page start and the stride between slices;
        // uiWord is the value written over it.
        uint32_t *(*pfnWord)(char *pcPage, size_t uvStride);
        uint32_t uiWord;
    };
    const Case astCases[] = {
        {"the mark of the type's spare page", true, true, DLM_ERR_PAGE_DAMAGED,
         [](char *pcPage, size_t) { return reinterpret_cast<uint32_t *>(pcPage); }, 0x11111111},
        {"the head of the next slice", false, false, DLM_ERR_HEAD_DAMAGED,
         [](char *pcPage, size_t uvStride) {
             // The next slice to be handed out is the third: the page header plus two strides.
             return reinterpret_cast<uint32_t *>(pcPage + QEL_DLM_PAGE_HEADER + 2 * uvStride);
         },
         0x11111111},
        {"the link of the next slice to the untouched rest", false, false, DLM_ERR_HEAD_DAMAGED,
         [](char *pcPage, size_t uvStride) {
             // The link word just after that slice's head is given qeldlm::kLinkFresh rather than
             // arbitrary bytes, and the case still expects DLM_ERR_HEAD_DAMAGED.
             return reinterpret_cast<uint32_t *>(pcPage + QEL_DLM_PAGE_HEADER + 2 * uvStride + 4);
         },
         qeldlm::kLinkFresh},
        {"the link of a released slice", true, false, DLM_ERR_HEAD_DAMAGED,
         [](char *pcPage, size_t) {
             // Slice a is the page's first, so its link word lies 4 bytes past the page header;
             // only a is released in this case, and its link is set to 3.
             return reinterpret_cast<uint32_t *>(pcPage + QEL_DLM_PAGE_HEADER + 4);
         },
         3},
    };
    for (const Case &c : astCases) {
        SCOPED_TRACE(c.pscWhat);
        // Each case gets a fresh partition, so damage from one case cannot be met by the next.
        ScopedPartition pt("DAMAGEPT", 256 * 1024);
        ASSERT_EQ(pt.Result(), 0u);
        void *a = QEL_MemAlloc(0, pt.No(), 60);
        void *b = QEL_MemAlloc(0, pt.No(), 60);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        char *pcPage = DlmPageOf(a);
        ASSERT_EQ(DlmPageOf(b), pcPage);
        // Slice a must be the page's first slice for the offsets in the cases to hold: the page
        // header, DLM's block header and the partition header lie in front of it.
        ASSERT_EQ(static_cast<char *>(a),
                  pcPage + QEL_DLM_PAGE_HEADER + QEL_DLM_BLOCK_HEADER + QEL_MEMPT_BLOCK_HDR_SIZE);
        // The stride is the distance between two consecutive slices of this type, both headers
        // included.
        const size_t uvStride =
            static_cast<size_t>(static_cast<char *>(b) - static_cast<char *>(a));
        std::vector<void *> apvLive;
        if (c.bFreeA) {
            ASSERT_EQ(QEL_MemFree(0, a), 0u);
        } else {
            apvLive.push_back(a);
        }
        if (c.bFreeB) {
            ASSERT_EQ(QEL_MemFree(0, b), 0u);
        } else {
            apvLive.push_back(b);
        }
        *c.pfnWord(pcPage, uvStride) = c.uiWord;
        // The damage count is read first so that exactly one increment can be checked after the
        // allocation.
        const uint32_t uiDamage = qelDlmDamageCountGet();

        // The last error is cleared so that the value read after the allocation can only come from
        // it.
        QEL_ErrnoSet(0);
        void *pvNext = QEL_MemAlloc(0, pt.No(), 60);
        ASSERT_NE(pvNext, nullptr);
        EXPECT_NE(DlmPageOf(pvNext), pcPage);
        EXPECT_EQ(QEL_ErrnoGet(), c.uiError);
        EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 1);
        ExpectAlgorithmConsistent(pt.No());
        apvLive.push_back(pvNext);
        // Two hundred more allocations of the same size must all come from other pages, and the
        // count checked after them has not moved, so the damaged page is never searched again.
        for (int i = 0; i < 200; ++i) {
            void *pvBlock = QEL_MemAlloc(0, pt.No(), 60);
            ASSERT_NE(pvBlock, nullptr);
            ASSERT_NE(DlmPageOf(pvBlock), pcPage);
            apvLive.push_back(pvBlock);
        }
        EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 1);  // set aside once, never met again
        for (void *pvBlock : apvLive) {
            ASSERT_EQ(QEL_MemFree(0, pvBlock), 0u);
        }
        // Used bytes reach zero once the live blocks go, so the page set aside is not counted as
        // in use.
        EXPECT_EQ(UsedBytes(pt.No()), 0u);
        ExpectAlgorithmConsistent(pt.No());
    }
}

// A release that finds the block or its page damaged is refused and reported, whichever path
// the partition takes for the block, and changes no figure; once the damage is mended the block
// is released.
TEST_F(MemPt, ReleaseOfADamagedBlockIsRefused) {
    // The head word of the block, the mark of a slice's page, and the guard word of the heap chunk
    // that holds a big block.
    enum Word { kHead, kPageMark, kChunkGuard };
    struct Case {
        const char *pscWhat;
        size_t uvSize;
        Word eWord;
    };
    const Case astCases[] = {
        {"head word of a slice", 60, kHead},
        {"head word of a big block", 5000, kHead},
        {"mark of a slice's page", 60, kPageMark},
        {"guard word of a big block's heap chunk", 5000, kChunkGuard},
    };
    for (const Case &c : astCases) {
        for (bool bFileVariant : {false, true}) {
            SCOPED_TRACE(c.pscWhat);
            // The baseline is read on each pass because the system partition is shared and its
            // figure can differ between passes.
            const size_t uvBaseline = UsedBytes(kSys);
            void *pvBlock = QEL_MemAlloc(0, kSys, c.uvSize);
            ASSERT_NE(pvBlock, nullptr);
            const size_t uvHeld = UsedBytes(kSys);
            char *pcHead = reinterpret_cast<char *>(DlmHeadOf(pvBlock));
            // For the chunk guard, the walk goes back from DLM's head word by the chunk's memory
            // offset to the chunk start and forward by the guard offset.
            char *pcWord = c.eWord == kPageMark ? DlmPageOf(pvBlock)
                           : c.eWord == kChunkGuard
                               ? pcHead - QEL_HEAP_CHUNK_MEM_OFFSET + QEL_HEAP_CHUNK_GUARD_OFFSET
                               : pcHead;
            uint32_t *puiWord = reinterpret_cast<uint32_t *>(pcWord);
            // The word is saved so it can be put back later; 0x01020304 fits none of the header
            // patterns checked above.
            const uint32_t uiSaved = *puiWord;
            *puiWord = 0x01020304;
            {
                KeltaCapture cap;
                const char *pscFunc = bFileVariant ? "QEL_MemFree_F" : "QEL_MemFree";
                EXPECT_EQ(
                    bFileVariant ? QEL_MemFree_F(0, pvBlock, "x.c", 3) : QEL_MemFree(0, pvBlock),
                    0x21182733u);
                EXPECT_EQ(QEL_ErrnoGet(), 0x21182733u);
                char acHead[128];
                QEL_sprintf_s(acHead, sizeof(acHead),
                              "[KELTA-%s]: memory free pAddress(0x%p) fail.", pscFunc, pvBlock);
                bool bReported = false;
                // The report may span several lines; it is enough that one of them starts with the
                // expected head.
                for (const KeltaLine &stLine : cap.Lines()) {
                    bReported = bReported || stLine.text.rfind(acHead, 0) == 0;
                }
                EXPECT_TRUE(bReported);
            }
            // The refused release leaves the partition's used bytes as they were with the block
            // held.
            EXPECT_EQ(UsedBytes(kSys), uvHeld);
            *puiWord = uiSaved;
            // With the word restored the same block releases with 0, so the refusal left the block
            // itself untouched.
            EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
            EXPECT_EQ(UsedBytes(kSys), uvBaseline);
        }
    }
    ExpectAlgorithmConsistent(kSys);
}

// The hooks see every allocation and every refused release, whatever path the partition takes
// for the block: the check hook with the partition's lock held and the request as asked, the
// error hook with the refusal.
struct HookSeen {
    int iCalls = 0;
    uint8_t ucPtNo = 0;
    uint32_t uiHandle = 0;
    size_t uvSize = 0;
    const char *pscFile = nullptr;
    uint32_t uiLine = 0;
    bool bLockHeld = false;
    const void *pvAddr = nullptr;
    uint32_t uiCode = 0;
};
// Globals, because the hooks are plain function pointers and receive no context of their own.
HookSeen g_stCheckSeen;
HookSeen g_stErrSeen;

void CheckHookNoting(uint8_t ucPtNo, uint32_t uiHandle, size_t uvSize, const char *pscFile,
                     uint32_t uiLine) {
    g_stCheckSeen.iCalls++;
    g_stCheckSeen.ucPtNo = ucPtNo;
    g_stCheckSeen.uiHandle = uiHandle;
    g_stCheckSeen.uvSize = uvSize;
    g_stCheckSeen.pscFile = pscFile;
    g_stCheckSeen.uiLine = uiLine;
    // Notes whether the partition's lock is held during the call; the partition number the hook
    // receives selects the control block.
    g_stCheckSeen.bLockHeld = HostLightLockHeld(&g_pstPtCB[ucPtNo].stLock);
}

void ErrHookNoting(uint8_t ucPtNo, const void *pvAddr, uint32_t uiHandle, uint32_t uiCode) {
    g_stErrSeen.iCalls++;
    g_stErrSeen.ucPtNo = ucPtNo;
    g_stErrSeen.pvAddr = pvAddr;
    g_stErrSeen.uiHandle = uiHandle;
    g_stErrSeen.uiCode = uiCode;
}

TEST_F(MemPt, HooksSeeEveryAllocationAndRefusedRelease) {
    ASSERT_EQ(QEL_MemAllocCheckHookReg(CheckHookNoting), 0u);
    ASSERT_EQ(QEL_MemErrHookReg(ErrHookNoting), 0u);
    // Sizes from a small slice to a large big block, so both allocation paths reach the hooks.
    for (size_t uvSize : {size_t{24}, size_t{1008}, size_t{1009}, size_t{70000}}) {
        for (bool bFileVariant : {false, true}) {
            // Both records are reset on each pass, so the counts checked below belong to this pass
            // alone.
            g_stCheckSeen = HookSeen{};
            g_stErrSeen = HookSeen{};
            void *pvBlock = bFileVariant ? QEL_MemAlloc_F(0x2345, kSys, uvSize, "h.c", 42)
                                         : QEL_MemAlloc(0x2345, kSys, uvSize);
            ASSERT_NE(pvBlock, nullptr);
            EXPECT_EQ(g_stCheckSeen.iCalls, 1) << uvSize;
            EXPECT_EQ(g_stCheckSeen.ucPtNo, kSys);
            EXPECT_EQ(g_stCheckSeen.uiHandle, 0x2345u);
            EXPECT_EQ(g_stCheckSeen.uvSize, uvSize);
            EXPECT_STREQ(g_stCheckSeen.pscFile, bFileVariant ? "h.c" : nullptr);
            EXPECT_EQ(g_stCheckSeen.uiLine, bFileVariant ? 42u : 0u);
            EXPECT_TRUE(g_stCheckSeen.bLockHeld);
            EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
            EXPECT_EQ(g_stErrSeen.iCalls, 0);
            {
                KeltaCapture cap;  // the report of the second release
                // The capture only swallows the repeated-release report; the error hook is what is
                // checked.
                EXPECT_EQ(QEL_MemFree(0, pvBlock), 0x2118272Cu);
            }
            EXPECT_EQ(g_stErrSeen.iCalls, 1);
            EXPECT_EQ(g_stErrSeen.pvAddr, pvBlock);
            EXPECT_EQ(g_stErrSeen.uiHandle, 0x2345u);
            // The error hook receives the last-error code, not the value the release returned.
            EXPECT_EQ(g_stErrSeen.uiCode, 0x21182732u);
        }
    }
    // Registering null removes both hooks, after which an allocation no longer reaches the check
    // hook.
    EXPECT_EQ(QEL_MemAllocCheckHookReg(nullptr), 0u);
    EXPECT_EQ(QEL_MemErrHookReg(nullptr), 0u);
    g_stCheckSeen = HookSeen{};
    EXPECT_EQ(QEL_MemFree(0, QEL_MemAlloc(0, kSys, 24)), 0u);
    EXPECT_EQ(g_stCheckSeen.iCalls, 0);
}

// Every partition number: a release finds the block's own partition, whose counters alone
// change, whether the block is plain or aligned, and a second release is reported for it.
TEST_F(MemPt, ReleaseFindsTheOwnerInEveryPartition) {
    std::vector<std::unique_ptr<ScopedPartition>> apstOwn;
    // Creates partitions named OWNPT0, OWNPT1 and so on until every partition number is taken,
    // each 8 KiB larger than the one before.
    for (int i = 0; QEL_MemPtNumGet() < QEL_MEMPT_MAX_PT_NUM; ++i) {
        const std::string strName = "OWNPT" + std::to_string(i);
        apstOwn.push_back(std::make_unique<ScopedPartition>(strName.c_str(), 65536 + i * 8192));
        ASSERT_EQ(apstOwn.back()->Result(), 0u);
    }
    size_t auvBaseline[QEL_MEMPT_MAX_PT_NUM];
    for (uint8_t p = 0; p < QEL_MEMPT_MAX_PT_NUM; ++p) {
        // A baseline for every partition, because the check below requires that only the owner's
        // figure moves.
        auvBaseline[p] = UsedBytes(p);
    }
    for (uint8_t p = 0; p < QEL_MEMPT_MAX_PT_NUM; ++p) {
        for (int iAligned = 0; iAligned < 2; ++iAligned) {
            // Each partition is tried with a plain block and one aligned to 64 bytes.
            void *pvBlock =
                iAligned != 0 ? QEL_MemAllocAlignN(0, p, 300, 64) : QEL_MemAlloc(0, p, 300);
            ASSERT_NE(pvBlock, nullptr) << unsigned(p);
            ASSERT_GT(UsedBytes(p), auvBaseline[p]);
            ASSERT_EQ(QEL_MemFree(0, pvBlock), 0u) << unsigned(p);
            // After the release every partition's used bytes equal its baseline, so only the
            // owner's counters changed.
            for (uint8_t q = 0; q < QEL_MEMPT_MAX_PT_NUM; ++q) {
                ASSERT_EQ(UsedBytes(q), auvBaseline[q]) << unsigned(p) << " " << unsigned(q);
            }
            KeltaCapture cap;
            EXPECT_EQ(QEL_MemFree(0, pvBlock), 0x2118272Cu);
            ASSERT_EQ(cap.Lines().size(), 1u);
            // The repeated-release report names the owner as ", Ptno = p,".
            EXPECT_NE(cap.Lines()[0].text.find(", Ptno = " + std::to_string(p) + ","),
                      std::string::npos)
                << cap.Lines()[0].text;
        }
    }
}

// A partition grown by pieces that lie in no particular address order: every piece's bytes in
// use are those of the blocks inside it, while blocks come and go and pieces leave.
TEST_F(MemPt, PiecesOfAGrownPartitionCountTheirOwnBlocks) {
    constexpr size_t kPiece = 20000;
    constexpr size_t kPieces = 6;
    // Backing for six pieces of 20000 bytes; a uint64_t vector keeps them 8-byte aligned.
    std::vector<uint64_t> aullArea(kPieces * kPiece / 8);
    ScopedPartition pt("GROWNPT", 40000);
    ASSERT_EQ(pt.Result(), 0u);
    // Pieces are appended out of address order, so the piece list's order and the address order
    // differ.
    const size_t auvOrder[kPieces] = {3, 0, 5, 1, 4, 2};
    for (size_t uvAt : auvOrder) {
        ASSERT_EQ(QEL_MemPtAppend(
                      pt.No(), reinterpret_cast<char *>(aullArea.data()) + uvAt * kPiece, kPiece),
                  0u);
    }
    std::mt19937 rng(99);
    std::vector<void *> apvLive;
    // Counted over every look, not reset between them.
    size_t uvFurtherInUse = 0;  // further pieces found holding blocks, over all looks
    // For every piece, sums the granted size of each live block lying in [pvStart, pvEnd) and
    // expects the piece's own used figure to match.
    auto expectPieceFigures = [&]() {
        MemptPieceInfo astPieces[kPieces + 1];
        uint32_t uiNum = kPieces + 1;
        ASSERT_EQ(QEL_MemPieceInfoGetByPtNo(pt.No(), &uiNum, astPieces), 0u);
        for (uint32_t i = 0; i < uiNum; ++i) {
            size_t uvExpected = 0;
            for (void *pvBlock : apvLive) {
                if (pvBlock >= astPieces[i].pvStart && pvBlock < astPieces[i].pvEnd) {
                    uint32_t uiType = 0;
                    size_t uvGranted = 0;
                    EXPECT_EQ(qelMemTypeAndSizeByAddrGet(pvBlock, &uiType, &uvGranted, pt.No()),
                              0u);
                    uvExpected += uvGranted;
                }
            }
            EXPECT_EQ(astPieces[i].uiUsedSize, uvExpected) << "piece " << i;
            // Index 0 is the partition's first piece; only later pieces holding blocks are
            // counted.
            uvFurtherInUse += i > 0 && uvExpected > 0 ? 1 : 0;
        }
    };
    for (int iStep = 0; iStep < 3000; ++iStep) {
        // When blocks exist, 55 in 100 steps allocate; one allocation in 8 asks 1500 to 4499
        // bytes, the rest 1 to 900. A null result is tolerated because the partition can fill.
        if (apvLive.empty() || rng() % 100 < 55) {
            void *pvBlock =
                QEL_MemAlloc(0, pt.No(), rng() % 8 == 0 ? 1500 + rng() % 3000 : 1 + rng() % 900);
            if (pvBlock != nullptr) {
                apvLive.push_back(pvBlock);
            }
        } else {
            const size_t uvAt = rng() % apvLive.size();
            ASSERT_EQ(QEL_MemFree(0, apvLive[uvAt]), 0u);
            // Removes the entry by moving the last one into its place; the order of live blocks
            // does not matter.
            apvLive[uvAt] = apvLive.back();
            apvLive.pop_back();
        }
        // Checks every 250 steps, the first at step 0.
        if (iStep % 250 == 0) {
            expectPieceFigures();
        }
        if (iStep == 1500) {
            // Two pieces are emptied and leave; the others keep their figures.
            for (size_t uvAt : {0ul, 5ul}) {
                char *pcPiece = reinterpret_cast<char *>(aullArea.data()) + uvAt * kPiece;
                for (size_t k = 0; k < apvLive.size();) {
                    if (apvLive[k] >= pcPiece && apvLive[k] < pcPiece + kPiece) {
                        ASSERT_EQ(QEL_MemFree(0, apvLive[k]), 0u);
                        apvLive[k] = apvLive.back();
                        apvLive.pop_back();
                    } else {
                        ++k;
                    }
                }
                EXPECT_EQ(QEL_MemPtShrink(pt.No(), pcPiece), 1u) << uvAt;
            }
            expectPieceFigures();
        }
    }
    expectPieceFigures();
    // More than 20 of the looks must find a later piece holding blocks, so the run really spread
    // blocks across pieces.
    EXPECT_GT(uvFurtherInUse, 20u);
    for (void *pvBlock : apvLive) {
        ASSERT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
    EXPECT_EQ(UsedBytes(pt.No()), 0u);
    ExpectAlgorithmConsistent(pt.No());
    // Gives back the remaining appended pieces; results are ignored because pieces 0 and 5 have
    // already left.
    for (size_t uvAt : auvOrder) {
        QEL_MemPtShrink(pt.No(), reinterpret_cast<char *>(aullArea.data()) + uvAt * kPiece);
    }
    // Only the partition's original 40000 bytes remain.
    EXPECT_EQ(QEL_MemPtTotalSizeGet(pt.No()), 40000u);
}

TEST_F(MemPt, RefusedRequestsGiveNullWithLastError) {
    struct Case {
        uint8_t ucPtNo;
        size_t uvSize;
        const char *pscText;
    };
    // Size 0, partition number 8 past the last one, number 6 not installed, and sizes of 2^32 and
    // 2^32 − 1 bytes.
    const Case astCases[] = {
        {kSys, 0, "[KELTA-QEL_MemAlloc]:Invalid param ucPtNo(0) or uvSize(0)."},
        {8, 16, "[KELTA-QEL_MemAlloc]:Invalid param ucPtNo(8) or uvSize(16)."},
        {6, 16, "[KELTA-QEL_MemAlloc]: MemPt(6) is not installed or PT may be damaged."},
        {kSys, 0x100000000ull, "[KELTA-QEL_MemAlloc]: uvSize(4294967296) is too big."},
        {kSys, 0xFFFFFFFFull, "[KELTA-QEL_MemAlloc]: uvSize(4294967295) is too big."},
    };
    for (const Case &c : astCases) {
        KeltaCapture cap;
        EXPECT_EQ(QEL_MemAlloc(0, c.ucPtNo, c.uvSize), nullptr);
        // Every refusal sets the last error to 22 and makes exactly one report.
        EXPECT_EQ(QEL_ErrnoGet(), 22u);
        ASSERT_EQ(cap.Lines().size(), 1u);
        EXPECT_EQ(cap.Lines()[0].text, c.pscText);
    }
}

TEST_F(MemPt, AlignedAllocationsForEachAlignment) {
    const size_t uvBaseline = UsedBytes(kSys);
    std::vector<void *> apvBlocks;
    // Five alignments by four sizes by two variants give 40 blocks, all held at once before any
    // release.
    for (uint32_t uiAlign : {8u, 16u, 32u, 64u, 128u}) {
        for (size_t uvSize : {1ul, 24ul, 1000ul, 3000ul}) {
            for (int iVariant = 0; iVariant < 2; ++iVariant) {
                void *pvBlock = iVariant == 0
                                    ? QEL_MemAllocAlignN(5, kSys, uvSize, uiAlign)
                                    : QEL_MemAllocAlignN_F(5, kSys, uvSize, uiAlign, "f.c", 1);
                ASSERT_NE(pvBlock, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(pvBlock) % uiAlign, 0u);
                EXPECT_EQ(QEL_MemBlockCheck(pvBlock), 0u);
                EXPECT_GE(QEL_MemUsableSizeGet(kSys, pvBlock), uvSize);
                memset(pvBlock, 0x5A, uvSize);
                apvBlocks.push_back(pvBlock);
            }
        }
    }
    for (void *pvBlock : apvBlocks) {
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
    EXPECT_EQ(UsedBytes(kSys), uvBaseline);

    // Refused: 0, 4 below 8, 12 and 24 that are not powers of two, and 256 above the largest
    // accepted 128.
    for (uint32_t uiAlign : {0u, 4u, 12u, 24u, 256u}) {
        EXPECT_EQ(QEL_MemAllocAlignN(0, kSys, 16, uiAlign), nullptr);
        EXPECT_EQ(QEL_ErrnoGet(), 22u);
    }
    EXPECT_EQ(QEL_MemAllocAlignN(0, kSys, 0, 16), nullptr);
    // A size just under 4 GiB is refused even with an accepted alignment.
    EXPECT_EQ(QEL_MemAllocAlignN(0, kSys, 0xFFFFFFF0u, 64), nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
}

TEST_F(MemPt, ReallocationGrowsShrinksAndReleases) {
    const size_t uvBaseline = UsedBytes(kSys);
    // With a null block the reallocation allocates a new block.
    unsigned char *pucBlock = static_cast<unsigned char *>(QEL_MemReAlloc(0, kSys, nullptr, 100));
    ASSERT_NE(pucBlock, nullptr);
    for (int i = 0; i < 100; ++i) {
        pucBlock[i] = static_cast<unsigned char>(i);
    }
    unsigned char *pucGrown = static_cast<unsigned char *>(QEL_MemReAlloc(0, kSys, pucBlock, 5000));
    ASSERT_NE(pucGrown, nullptr);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(pucGrown[i], i);
    }
    // The old block went back inside the reallocation, so releasing it again gives the
    // repeated-release code.
    EXPECT_EQ(QEL_MemFree(0, pucBlock), 0x2118272Cu);  // the old block went back
    memset(pucGrown + 100, 0xEE, 4900);
    // The tail beyond the first 100 bytes is overwritten so that only the kept prefix can match
    // after the shrink.
    unsigned char *pucShrunk = static_cast<unsigned char *>(QEL_MemReAlloc(0, kSys, pucGrown, 10));
    ASSERT_NE(pucShrunk, nullptr);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(pucShrunk[i], i);
    }
    EXPECT_GE(QEL_MemUsableSizeGet(kSys, pucShrunk), 10u);
    // A usable size under 100 shows the shrunk block is not the 5000-byte one.
    EXPECT_LT(QEL_MemUsableSizeGet(kSys, pucShrunk), 100u);
    // Size 0 releases the block and answers null; the release after it is refused as repeated.
    EXPECT_EQ(QEL_MemReAlloc_F(0, kSys, pucShrunk, 0, "r.c", 3), nullptr);
    EXPECT_EQ(QEL_MemFree(0, pucShrunk), 0x2118272Cu);
    EXPECT_EQ(UsedBytes(kSys), uvBaseline);

    uint64_t ullLocal = 0;
    // A block that is no partition's block is refused with 22.
    EXPECT_EQ(QEL_MemReAlloc(0, kSys, &ullLocal, 10), nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
}

TEST_F(MemPt, UsedBytesReturnToBaseline) {
    const size_t uvBaseline = UsedBytes(kSys);
    const uint32_t uiFreeBaseline = QEL_MemPtFreeSizeGet(kSys);
    std::mt19937 rng(7);
    std::vector<void *> apvBlocks;
    size_t uvAsked = 0;
    for (int i = 0; i < 2000; ++i) {
        // One request in 50 asks 20000 to 119999 bytes, the rest 1 to 1500.
        size_t uvSize = i % 50 == 0 ? 20000 + rng() % 100000 : 1 + rng() % 1500;
        void *pvBlock = QEL_MemAlloc(static_cast<uint32_t>(i), kSys, uvSize);
        ASSERT_NE(pvBlock, nullptr);
        uvAsked += uvSize;
        apvBlocks.push_back(pvBlock);
    }
    // At least the requested bytes are in use, since granted sizes round up.
    EXPECT_GE(UsedBytes(kSys), uvBaseline + uvAsked);
    EXPECT_LT(QEL_MemPtFreeSizeGet(kSys), uiFreeBaseline);
    // Shuffled so that release order differs from allocation order.
    std::shuffle(apvBlocks.begin(), apvBlocks.end(), rng);
    for (void *pvBlock : apvBlocks) {
        ASSERT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
    EXPECT_EQ(UsedBytes(kSys), uvBaseline);
    // The free size returns exactly, so no memory stays held after the releases.
    EXPECT_EQ(QEL_MemPtFreeSizeGet(kSys), uiFreeBaseline);
    ExpectAlgorithmConsistent(kSys);
}

TEST_F(MemPt, EightThreadsFreeEachOthersBlocks) {
    const size_t uvBaseline = UsedBytes(kSys);
    constexpr int kThreads = 8;
    constexpr int kBlocksPerThread = 3000;
    struct Block {
        unsigned char *pucData;
        size_t uvSize;
        unsigned char ucPattern;
    };
    std::mutex mtx;
    std::deque<Block> aqShared;
    std::atomic<int> iBad{0};
    // Each worker allocates, fills and queues its blocks; once the queue holds more than 64, it
    // takes the oldest, checks its pattern and releases it, so blocks are mostly released by
    // threads that did not allocate them.
    auto worker = [&](int iThread) {
        std::mt19937 rng(static_cast<unsigned>(iThread) + 11);
        for (int i = 0; i < kBlocksPerThread; ++i) {
            size_t uvSize = i % 97 == 0 ? 2000 + rng() % 60000 : 1 + rng() % 1200;
            auto *pucData = static_cast<unsigned char *>(
                QEL_MemAlloc(static_cast<uint32_t>(iThread), kSys, uvSize));
            if (pucData == nullptr) {
                iBad++;
                continue;
            }
            // The pattern depends on the thread and the step, so a block overwritten by another
            // thread's data no longer matches.
            unsigned char ucPattern = static_cast<unsigned char>(iThread * 31 + i);
            memset(pucData, ucPattern, uvSize);
            Block stOther{};
            bool bHaveOther = false;
            {
                std::lock_guard<std::mutex> lock(mtx);
                aqShared.push_back({pucData, uvSize, ucPattern});
                // The new block is already queued, so the queue holds 65 here, back to 64 after
                // the pop.
                if (aqShared.size() > 64) {
                    // Take a block from the front: mostly another thread's.
                    stOther = aqShared.front();
                    aqShared.pop_front();
                    bHaveOther = true;
                }
            }
            if (bHaveOther) {
                for (size_t j = 0; j < stOther.uvSize; ++j) {
                    if (stOther.pucData[j] != stOther.ucPattern) {
                        iBad++;
                        break;
                    }
                }
                if (QEL_MemFree(0, stOther.pucData) != 0) {
                    iBad++;
                }
            }
        }
    };
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t) {
        aThreads.emplace_back(worker, t);
    }
    for (std::thread &th : aThreads) {
        th.join();
    }
    // Runs after every thread has joined, so the blocks left in the queue can be checked and
    // released without the mutex.
    for (const Block &stBlock : aqShared) {
        for (size_t j = 0; j < stBlock.uvSize; ++j) {
            ASSERT_EQ(stBlock.pucData[j], stBlock.ucPattern);
        }
        EXPECT_EQ(QEL_MemFree(0, stBlock.pucData), 0u);
    }
    EXPECT_EQ(iBad.load(), 0);
    EXPECT_EQ(UsedBytes(kSys), uvBaseline);
    ExpectAlgorithmConsistent(kSys);
}

TEST_F(MemPt, ExhaustedPartitionReportsItsFailureRecord) {
    ScopedPartition pt("SMALLPT", 65536);
    ASSERT_EQ(pt.Result(), 0u);
    std::vector<void *> apvBlocks;
    for (;;) {
        KeltaCapture cap;
        // A fresh capture on each pass, so only the failing allocation's lines are examined.
        void *pvBlock = QEL_MemAlloc(100, pt.No(), 4000);
        if (pvBlock == nullptr) {
            EXPECT_EQ(QEL_ErrnoGet(), 0x21182731u);
            ASSERT_EQ(cap.Lines().size(), 1u);
            const std::string strText = cap.Lines()[0].text;
            EXPECT_EQ(
                strText.rfind("[KELTA-QEL_MemAlloc]:alloc size(4000) failed info.\r\nPtNo=", 0), 0u)
                << strText;
            EXPECT_NE(strText.find(",PtName=SMALLPT,PtTotalSize="), std::string::npos);
            EXPECT_NE(strText.find("\r\nAppendSwitch=0,AppendNum=0,AppendedSize=0\r\n"
                                   "Handle=100,HandleName=qel.handle.invalid,"
                                   "AllocFile[Line]=null[0]"),
                      std::string::npos)
                << strText;
            break;
        }
        apvBlocks.push_back(pvBlock);
        // Bounds the loop in case allocations never fail.
        ASSERT_LT(apvBlocks.size(), 100u);
    }
    // At 4000 bytes each, a 65536-byte partition must hold at least 10 blocks before it fails.
    EXPECT_GE(apvBlocks.size(), 10u);
    // A partition with blocks in use is not deleted.
    EXPECT_EQ(QEL_MemPtDelete(pt.No()), 0x21182729u);
    for (void *pvBlock : apvBlocks) {
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
}

// The record of a failed allocation is formatted and reported once the partition is unlocked:
// whatever the report's sink does cannot hold up the partition's other users.
uint8_t g_ucSinkPtNo = QEL_MEMPT_INVALID_PTNO;
// Counts reports that arrive while the lock of partition g_ucSinkPtNo is held, against all
// reports.
std::atomic<int> g_iReportsUnderLock{0};
std::atomic<int> g_iReports{0};
void SinkNotingTheLock(const char *, uint32_t, const char *) {
    g_iReports++;
    if (HostLightLockHeld(&g_pstPtCB[g_ucSinkPtNo].stLock)) {
        g_iReportsUnderLock++;
    }
}

TEST_F(MemPt, FailedAllocationIsReportedOutsideThePartitionLock) {
    ScopedPartition pt("FAILPT", 32768);
    ASSERT_EQ(pt.Result(), 0u);
    g_ucSinkPtNo = pt.No();
    g_iReports = 0;
    g_iReportsUnderLock = 0;
    qelKeltaSinkSet(SinkNotingTheLock);
    // 100000 bytes cannot fit the 32768-byte partition, so both forms fail and report.
    EXPECT_EQ(QEL_MemAlloc(0, pt.No(), 100000), nullptr);
    EXPECT_EQ(QEL_MemAlloc_F(0, pt.No(), 100000, "f.c", 9), nullptr);
    // Headerless blocks come from the system partition, so its lock is the one to watch for the
    // third failure.
    g_ucSinkPtNo = kSys;  // headerless blocks come from the system partition
    EXPECT_EQ(qelMemAllocNoDbgInfo(0x7FFFFFFF), nullptr);
    // The sink is cleared so later tests' reports are not counted here.
    qelKeltaSinkSet(nullptr);
    EXPECT_EQ(g_iReports.load(), 3);
    EXPECT_EQ(g_iReportsUnderLock.load(), 0);
}

TEST_F(MemPt, CreationRefusals) {
    struct Case {
        const char *pscName;
        size_t uvSize;
        uint32_t uiResult;
    };
    const Case astCases[] = {
        {"TINYPT", 32767, 0x21182724u},
        {"HUGEPT", 0x100000000ull, 0x21182724u},
        {"SYSPT", 65536, 0x21182716u},  // the heap memory it took goes back
    };
    for (const Case &c : astCases) {
        uint8_t ucPtNo = 0;
        EXPECT_EQ(QEL_MemPtCreateEx(c.pscName, DLM_ALGO_NAME, nullptr, nullptr, c.uvSize, &ucPtNo),
                  c.uiResult)
            << c.pscName;
        // On refusal the output number is set to the invalid one.
        EXPECT_EQ(ucPtNo, QEL_MEMPT_INVALID_PTNO);
    }
    uint8_t ucPtNo = 0;
    // An unregistered algorithm name and a null partition name get their own codes.
    EXPECT_EQ(QEL_MemPtCreateEx("NOALGO", "NONE", nullptr, nullptr, 65536, &ucPtNo), 0x21182725u);
    EXPECT_EQ(QEL_MemPtCreateEx(nullptr, DLM_ALGO_NAME, nullptr, nullptr, 65536, &ucPtNo),
              0x21182723u);
    {
        ScopedPartition pt("MINPT", 32768);
        EXPECT_EQ(pt.Result(), 0u);
    }
    // Caller memory: kept by the caller, and refused when it overlaps a partition.
    std::vector<uint64_t> aullMem(65536 / 8);
    {
        ScopedPartition pt("USERPT", 65536, aullMem.data());
        ASSERT_EQ(pt.Result(), 0u);
        EXPECT_EQ(
            QEL_MemPtCreateEx("OVERPT", DLM_ALGO_NAME, nullptr, &aullMem[1024], 40000, &ucPtNo),
            0x21182711u);
    }
    // The system partition cannot be deleted; 8 is past the last number, and 7 is refused as well.
    EXPECT_EQ(QEL_MemPtDelete(kSys), 22u);
    EXPECT_EQ(QEL_MemPtDelete(8), 22u);
    EXPECT_EQ(QEL_MemPtDelete(7), 22u);

    // Every control block taken: the next creation is refused.
    std::vector<uint8_t> aucMade;
    uint32_t uiRet = 0;
    // Creates until a creation is refused or the loop runs out; the code expected at the end is
    // the one for no free control block.
    for (int i = 0; i < QEL_MEMPT_MAX_PT_NUM && uiRet == 0; ++i) {
        char acName[16];
        snprintf(acName, sizeof(acName), "FILL%d", i);
        uiRet = QEL_MemPtCreateEx(acName, DLM_ALGO_NAME, nullptr, nullptr, 32768, &ucPtNo);
        if (uiRet == 0) {
            aucMade.push_back(ucPtNo);
        }
    }
    EXPECT_EQ(uiRet, 0x21182712u);
    EXPECT_EQ(QEL_MemPtNumGet(), QEL_MEMPT_MAX_PT_NUM);
    for (uint8_t ucMade : aucMade) {
        EXPECT_EQ(QEL_MemPtDelete(ucMade), 0u);
    }
}

TEST_F(MemPt, AlgorithmRegistry) {
    // DLM is already registered, so registering it again is refused; an extra name for it is
    // accepted; ops lacking pfnFree and a null name are refused.
    EXPECT_EQ(QEL_MemAlgoReg(DLM_ALGO_NAME, DLM_MemAlgoOpsGet()), 0x2118271Du);
    EXPECT_EQ(qelMemAlgoRegDlm("qel_memdlm.DLM", DLM_ALGO_NAME), 0u);
    MemAlgoOps stBroken = *DLM_MemAlgoOpsGet();
    stBroken.pfnFree = nullptr;
    EXPECT_EQ(QEL_MemAlgoReg("BROKEN", &stBroken), 0x21182722u);
    EXPECT_EQ(QEL_MemAlgoReg(nullptr, DLM_MemAlgoOpsGet()), 0x21182723u);
    // The registry holds ten algorithms and never shrinks.
    uint32_t uiRet = 0;
    int iRegistered = 0;
    // Registers names until the full-registry code comes back; at most 9 succeed since DLM already
    // takes one place.
    for (int i = 0; i < 20 && uiRet != 0x2118271Eu; ++i) {
        char acName[16];
        snprintf(acName, sizeof(acName), "ALG%d", i);
        uiRet = QEL_MemAlgoReg(acName, DLM_MemAlgoOpsGet());
        if (uiRet == 0) {
            ++iRegistered;
        }
    }
    EXPECT_EQ(uiRet, 0x2118271Eu);
    EXPECT_LE(iRegistered, 9);
}

TEST_F(MemPt, ReferenceCountNeedsOneMoreRelease) {
    void *pvBlock = QEL_MemAlloc(0, kSys, 64);
    ASSERT_NE(pvBlock, nullptr);
    uint32_t uiCount = 0;
    // A fresh block has one reference; an increment makes two, and the first release only drops it
    // back to one.
    EXPECT_EQ(QEL_MemRefGet(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 1u);
    EXPECT_EQ(QEL_MemRefInc(pvBlock), 0u);
    EXPECT_EQ(QEL_MemRefGet(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 2u);
    EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    EXPECT_EQ(QEL_MemRefGet(pvBlock, &uiCount), 0u);
    EXPECT_EQ(uiCount, 1u);
    EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    // The third release is refused as repeated, and an increment on a released block gives its own
    // code.
    EXPECT_EQ(QEL_MemFree(0, pvBlock), 0x2118272Cu);
    EXPECT_EQ(QEL_MemRefInc(pvBlock), 0x2118272Bu);

    uint64_t ullLocal = 0;
    // Addresses of no block, and null, are refused with 22.
    EXPECT_EQ(QEL_MemRefInc(&ullLocal), 22u);
    EXPECT_EQ(QEL_MemRefInc(nullptr), 22u);
    EXPECT_EQ(QEL_MemRefGet(&ullLocal, &uiCount), 22u);
}

TEST_F(MemPt, UsageRule) {
    struct Case {
        uint32_t uiTotal;
        uint32_t uiFree;
        uint32_t uiUsage;
    };
    // Each case's usage follows (total − free) × 100 / total when the difference is small enough
    // to multiply in 32 bits, else the difference divided by total / 100: 1000 and 250 give 75;
    // 200 and 300 give a wrapped difference of 4294967196, divided by 2, 2147483598. Totals of 0
    // give 100, and more free than a total below 100 gives 0xFFFFFFFF.
    const Case astCases[] = {
        {0, 0, 100},
        {0, 5, 100},
        {1000, 0, 100},
        {1000, 250, 75},
        {1000, 1000, 0},
        {33554432, 33554432 - 335545, 1},
        {42949672u + 1000u, 1000, 99},  // the largest difference multiplied directly
        {50000000, 1, 99},              // a larger one divided by a hundredth of the total
        {0xFFFFFFFFu, 1, 100},
        {99, 100, 0xFFFFFFFFu},  // more free than total with a total below 100
        {1, 2, 0xFFFFFFFFu},
        {200, 300, 2147483598u},  // more free than total: above 100, illegal
    };
    for (const Case &c : astCases) {
        EXPECT_EQ(qelMemUseRateCalc(c.uiTotal, c.uiFree), c.uiUsage)
            << c.uiTotal << " " << c.uiFree;
    }
    // An out-of-range partition gives 0xFFFFFFFF and sets the last error to 22.
    EXPECT_EQ(qelMemPtGetUseRate(8), 0xFFFFFFFFu);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    EXPECT_LE(qelMemPtGetUseRate(kSys), 100u);
    uint32_t uiUsable = 0;
    uint32_t uiFree = 0;
    uint32_t uiRate = 0;
    EXPECT_EQ(qelMemPtGetPTUsedInfo(kSys, &uiUsable, &uiFree, &uiRate), 0u);
    EXPECT_EQ(uiRate, qelMemUseRateCalc(uiUsable, uiFree));
    // A partition that is not installed answers 0 with a rate of 100.
    EXPECT_EQ(qelMemPtGetPTUsedInfo(5, &uiUsable, &uiFree, &uiRate), 0u);  // not installed
    EXPECT_EQ(uiRate, 100u);
}

TEST_F(MemPt, SizeToText) {
    struct Case {
        uint32_t uiNum;
        const char *pscText;
    };
    // The longest text, "4,294,967,295", is 13 characters, so the buffer must hold 14 bytes.
    const Case astCases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1001, "1,001"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {1002003, "1,002,003"},
        {33554432, "33,554,432"},
        {999999999, "999,999,999"},
        {1000000000, "1,000,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (const Case &c : astCases) {
        char acText[QEL_MEM_SIZE_TEXT_LEN];
        // The buffer starts filled with 'x', so a missing terminator or leftover byte shows in the
        // comparison.
        memset(acText, 'x', sizeof(acText));
        QEL_MemSizeToText(c.uiNum, acText);
        EXPECT_STREQ(acText, c.pscText);
    }
}

TEST_F(MemPt, PartitionQueries) {
    MemptInfo stInfo{};
    ASSERT_EQ(QEL_MemInfoGetByPtNo(kSys, &stInfo), 0u);
    EXPECT_EQ(stInfo.uiPtNo, 0u);
    EXPECT_STREQ(stInfo.acPtName, "SYSPT");
    EXPECT_STREQ(stInfo.acAlgoName, "DLM");
    // The system partition is a single piece of 32 MB.
    EXPECT_EQ(stInfo.uiPieceNum, 1u);
    EXPECT_EQ(stInfo.uiTotalSize, 33554432u);
    EXPECT_GT(stInfo.uiFreeSize, 30000000u);
    EXPECT_GT(stInfo.uiMaxUsableSize, 30000000u);
    EXPECT_EQ(stInfo.uiUsage, qelMemUseRateCalc(stInfo.uiTotalSize, stInfo.uiFreeSize));
    EXPECT_EQ(QEL_MemInfoGetByPtNo(8, &stInfo), 22u);
    EXPECT_EQ(QEL_MemInfoGetByPtNo(kSys, nullptr), 22u);
    // A number that is not installed gives a different code from one out of range.
    EXPECT_EQ(QEL_MemInfoGetByPtNo(6, &stInfo), 0x2118271Cu);
    EXPECT_EQ(QEL_MemMaxPtNumGet(), 8u);

    uint32_t uiNum = 0;
    MemptPieceInfo astPieces[4];
    // A capacity of 0 and a null count are both refused.
    EXPECT_EQ(QEL_MemPieceInfoGetByPtNo(kSys, &uiNum, astPieces), 22u);
    EXPECT_EQ(QEL_MemPieceInfoGetByPtNo(kSys, nullptr, astPieces), 22u);

    // Slice sizes by type: 0 to 86 accepted, 86 answering the size of type 85.
    uint32_t uiSlice = 0;
    // Type 0 is 12 bytes, type 79 is 1024, type 86 is 4096, and 87 is refused.
    EXPECT_EQ(QEL_MemSliceByTypeGet(kSys, 0, &uiSlice), 0u);
    EXPECT_EQ(uiSlice, 12u);
    EXPECT_EQ(QEL_MemSliceByTypeGet(kSys, 79, &uiSlice), 0u);
    EXPECT_EQ(uiSlice, 1024u);
    EXPECT_EQ(QEL_MemSliceByTypeGet(kSys, 86, &uiSlice), 0u);
    EXPECT_EQ(uiSlice, 4096u);
    EXPECT_EQ(QEL_MemSliceByTypeGet(kSys, 87, &uiSlice), 22u);
    EXPECT_EQ(QEL_MemSliceByTypeGet(kSys, 0, nullptr), 22u);

    uint32_t uiTotal = 0;
    uint32_t uiFree = 0;
    void *pvBlock = QEL_MemAlloc(0, kSys, 100);
    ASSERT_NE(pvBlock, nullptr);
    uint32_t uiType = 0;
    size_t uvSliceSize = 0;
    ASSERT_EQ(qelMemTypeAndSizeByAddrGet(pvBlock, &uiType, &uvSliceSize, kSys), 0u);
    EXPECT_EQ(QEL_MemPtFreeNumByTypeGet(kSys, uiType, &uiTotal, &uiFree), 0u);
    // The block just allocated is in use, so this type's total exceeds its free count.
    EXPECT_GT(uiTotal, uiFree);
    EXPECT_EQ(QEL_MemPtFreeNumByTypeGet(kSys, uiType, nullptr, &uiFree), 22u);
    size_t uvBytes = 0;
    size_t uvCount = 0;
    EXPECT_EQ(QEL_MemPtUsedBlockGet(kSys, &uvBytes, &uvCount), 0u);
    EXPECT_GE(uvCount, 1u);
    EXPECT_EQ(QEL_MemPtUsedBlockGet(kSys, nullptr, &uvCount), 22u);

    // The block lies in a partition's range; a local variable and null do not.
    EXPECT_EQ(QEL_MemAddrInKeltaRangeIs(pvBlock), 1u);
    uint64_t ullLocal = 0;
    EXPECT_EQ(QEL_MemAddrInKeltaRangeIs(&ullLocal), 0u);
    EXPECT_EQ(QEL_MemAddrInKeltaRangeIs(nullptr), 0u);
    void *pvStart = nullptr;
    uint32_t uiSize = 0;
    EXPECT_EQ(QEL_MemPtPieceStartAddrGet(kSys, pvBlock, &pvStart, &uiSize), 0u);
    // The piece holding the block is the system partition's single 32 MB piece.
    EXPECT_EQ(uiSize, 33554432u);
    EXPECT_EQ(QEL_MemPtPieceStartAddrGet(kSys, &ullLocal, &pvStart, &uiSize), 22u);
    EXPECT_EQ(qelMemPtAddrCheck(pvBlock, kSys), 0u);
    EXPECT_EQ(qelMemPtAddrCheck(&ullLocal, kSys), 22u);
    EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);

    uint8_t aucFlags[QEL_MEMPT_MAX_PT_NUM] = {};
    EXPECT_EQ(QEL_MemPtCfgFlagsGet(aucFlags), 0u);
    // Entry 0, the system partition, carries flag 1.
    EXPECT_EQ(aucFlags[0], 1u);
    EXPECT_EQ(QEL_MemPtCfgFlagsGet(nullptr), 22u);
    EXPECT_GE(QEL_MemTotalSizeGet(), 33554432u);
    // Only a loose lower bound on the total free figure: half of the system partition's free size.
    EXPECT_GE(QEL_MemFreeSizeGet(), stInfo.uiFreeSize / 2);
    EXPECT_EQ(QEL_MemPtTotalSizeGet(8), 0xFFFFFFFFu);
    EXPECT_EQ(QEL_MemPtFreeSizeGet(6), 0xFFFFFFFFu);
    QEL_MemAllPtShow(nullptr);
}

TEST_F(MemPt, RangeTestAgainstPieceEnd) {
    MemptPieceInfo stPiece{};
    uint32_t uiNum = 1;
    ASSERT_EQ(QEL_MemPieceInfoGetByPtNo(kSys, &uiNum, &stPiece), 0u);
    ASSERT_EQ(uiNum, 1u);
    const char *pcEnd = static_cast<const char *>(stPiece.pvEnd);
    // pvEnd is one past the piece's last byte, so pcBegin is 100 bytes below it.
    const char *pcBegin = pcEnd - 100;
    uint32_t uiRemain = 0;
    EXPECT_EQ(QEL_MemInKELTARange(pcBegin, pcBegin, &uiRemain), 1u);
    EXPECT_EQ(QEL_MemInKELTARange(pcBegin, pcEnd - 1, &uiRemain), 1u);
    // A range whose end byte is pcEnd − 1 lies in the piece and one ending at pcEnd does not; the
    // remainder is the 100 bytes from pcBegin to the piece end.
    EXPECT_EQ(QEL_MemInKELTARange(pcBegin, pcEnd, &uiRemain), 0u);
    EXPECT_EQ(uiRemain, 100u);
    EXPECT_EQ(QEL_MemInKELTARange(pcBegin, pcEnd, nullptr), 0u);
    // A range given end before start is refused with 22.
    EXPECT_EQ(QEL_MemInKELTARange(pcEnd - 1, pcBegin, &uiRemain), 0u);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    EXPECT_EQ(QEL_MemInKELTARange(nullptr, pcBegin, &uiRemain), 0u);
}

TEST_F(MemPt, AppendedPiecesAndShrinking) {
    std::vector<uint64_t> aullFirst(65536 / 8);
    std::vector<uint64_t> aullSecond(16384 / 8);
    std::vector<uint64_t> aullThird(16384 / 8);
    ScopedPartition pt("PIECEPT", 65536, aullFirst.data());
    ASSERT_EQ(pt.Result(), 0u);
    // A 4095-byte piece, a piece overlapping the first, and a partition not installed are each
    // refused.
    EXPECT_EQ(QEL_MemPtAppend(pt.No(), aullSecond.data(), 4095), 0x21182715u);
    EXPECT_EQ(QEL_MemPtAppend(pt.No(), &aullFirst[16], 8192), 0x21182711u);
    EXPECT_EQ(QEL_MemPtAppend(6, aullSecond.data(), 16384), 22u);
    ASSERT_EQ(QEL_MemPtAppend(pt.No(), aullSecond.data(), 16384), 0u);
    ASSERT_EQ(QEL_MemPtAppend(pt.No(), aullThird.data(), 16384), 0u);
    EXPECT_EQ(QEL_MemPtTotalSizeGet(pt.No()), 65536u + 2 * 16384u);

    // Fill the partition so that blocks land in the appended pieces too.
    std::vector<void *> apvBlocks;
    // Allocates until the partition is full, so blocks land in the appended pieces too.
    while (void *pvBlock = QEL_MemAlloc(1, pt.No(), 900)) {
        apvBlocks.push_back(pvBlock);
    }
    // A piece holding blocks is not given back: the shrink answers 0.
    EXPECT_EQ(QEL_MemPtShrink(pt.No(), aullSecond.data()), 0u);  // holds blocks

    MemptPieceInfo astPieces[3];
    // A capacity of 1 returns only the first piece.
    uint32_t uiNum = 1;
    ASSERT_EQ(QEL_MemPieceInfoGetByPtNo(pt.No(), &uiNum, astPieces), 0u);
    EXPECT_EQ(uiNum, 1u);
    EXPECT_EQ(astPieces[0].uiUsedSize, UsedBytes(pt.No()));
    EXPECT_EQ(astPieces[0].pvStart, aullFirst.data());
    EXPECT_EQ(astPieces[0].ucSource, QEL_MEMPT_SRC_CALLER);
    uiNum = 3;
    ASSERT_EQ(QEL_MemPieceInfoGetByPtNo(pt.No(), &uiNum, astPieces), 0u);
    EXPECT_EQ(uiNum, 3u);
    EXPECT_EQ(astPieces[2].uiIndex, 2u);
    EXPECT_EQ(astPieces[2].pvStart, aullThird.data());
    EXPECT_GT(astPieces[1].uiUsedSize + astPieces[2].uiUsedSize, 0u);

    for (void *pvBlock : apvBlocks) {
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
    EXPECT_EQ(UsedBytes(pt.No()), 0u);
    // Once empty, the piece is given back with 1; a second shrink of the same address answers 0
    // since it is no longer a piece.
    EXPECT_EQ(QEL_MemPtShrink(pt.No(), aullSecond.data()), 1u);
    EXPECT_EQ(QEL_MemPtShrink(pt.No(), aullSecond.data()), 0u);
    EXPECT_EQ(QEL_MemPtTotalSizeGet(pt.No()), 65536u + 16384u);
    ExpectAlgorithmConsistent(pt.No());
}

// Every automatic piece of the flexible partition is asked to be 8192 bytes.
size_t AppendSizeSmall(uint8_t) {
    return 8192;
}

std::atomic<uint32_t> g_uiDataReportCode{0};
// Keeps the first four bytes of the report's data as its code; shorter data leaves 0.
void DataReportCapture(uint32_t, uint16_t, uint16_t, const char *, uint16_t, const void *pvData,
                       uint32_t uiLen) {
    uint32_t uiCode = 0;
    if (uiLen >= sizeof(uiCode)) {
        memcpy(&uiCode, pvData, sizeof(uiCode));
    }
    g_uiDataReportCode = uiCode;
}

TEST_F(MemPt, AutomaticAppendGrowsAndGivesBack) {
    ScopedPartition pt("FLEXPT", 40000);
    ASSERT_EQ(pt.Result(), 0u);
    // Mode 7 is refused with 22.
    EXPECT_EQ(QEL_MemPtAutoFlexSetEx(pt.No(), 1, 7, nullptr, nullptr, nullptr), 22u);
    ASSERT_EQ(QEL_MemPtAutoFlexSet(pt.No(), 1, QEL_MEMPT_APPEND_ON_FAIL, AppendSizeSmall, nullptr),
              0u);
    std::vector<void *> apvBlocks;
    // 60 blocks of 1500 bytes need about 90000 bytes, more than 40000, so pieces must be added.
    for (int i = 0; i < 60; ++i) {
        void *pvBlock = QEL_MemAlloc(0, pt.No(), 1500);
        ASSERT_NE(pvBlock, nullptr) << i;
        apvBlocks.push_back(pvBlock);
    }
    MemptInfo stInfo{};
    ASSERT_EQ(QEL_MemInfoGetByPtNo(pt.No(), &stInfo), 0u);
    EXPECT_GT(stInfo.uiPieceNum, 1u);
    EXPECT_GT(stInfo.uiTotalSize, 40000u);
    // The append size also bounds the request a piece is made for...
    ASSERT_EQ(OSAL_DataReportHookReg(DataReportCapture), 0u);
    // A request larger than the 8192-byte append size gets no piece; the data report carries code
    // 0x21182737.
    EXPECT_EQ(QEL_MemAlloc(0, pt.No(), 50000), nullptr);
    EXPECT_EQ(g_uiDataReportCode.load(), 0x21182737u);
    // The default report hook is restored before the next part.
    ASSERT_EQ(OSAL_DataReportHookReg(OSAL_DataReportDefault), 0u);
    // ...unless there is no maximum: then a larger request gets a piece of its own size.
    ASSERT_EQ(QEL_MemPtAutoFlexSetEx(pt.No(), 1, QEL_MEMPT_APPEND_ON_FAIL, AppendSizeSmall, nullptr,
                                     nullptr),
              0u);
    void *pvBig = QEL_MemAlloc(0, pt.No(), 50000);
    EXPECT_NE(pvBig, nullptr);
    if (pvBig != nullptr) {
        apvBlocks.push_back(pvBig);
    }
    for (void *pvBlock : apvBlocks) {
        EXPECT_EQ(QEL_MemFree(0, pvBlock), 0u);
    }
    ASSERT_EQ(QEL_MemInfoGetByPtNo(pt.No(), &stInfo), 0u);
    // After every release the automatic pieces are given back, leaving the original single
    // 40000-byte piece.
    EXPECT_EQ(stInfo.uiPieceNum, 1u);
    EXPECT_EQ(stInfo.uiTotalSize, 40000u);
    EXPECT_EQ(UsedBytes(pt.No()), 0u);
}

TEST_F(MemPt, HeaderlessBlocksAreCounted) {
    MemDbgCBInfo stBefore{};
    ASSERT_EQ(QEL_MemDbgCBInfoGet(&stBefore), 0u);
    void *pvBlock = qelMemAllocNoDbgInfo(200);
    ASSERT_NE(pvBlock, nullptr);
    MemDbgCBInfo stDuring{};
    ASSERT_EQ(QEL_MemDbgCBInfoGet(&stDuring), 0u);
    EXPECT_EQ(stDuring.uiNum, stBefore.uiNum + 1);
    // At least 200 more bytes, since the granted size can round up.
    EXPECT_GE(stDuring.uvBytes, stBefore.uvBytes + 200);
    EXPECT_EQ(qelMemFreeNoDbgInfo(pvBlock), 0u);
    MemDbgCBInfo stAfter{};
    ASSERT_EQ(QEL_MemDbgCBInfoGet(&stAfter), 0u);
    EXPECT_EQ(stAfter.uiNum, stBefore.uiNum);
    EXPECT_EQ(stAfter.uvBytes, stBefore.uvBytes);
    EXPECT_EQ(QEL_MemDbgCBInfoGet(nullptr), 22u);
}

// What the partition queries say about one partition, as text, so that a run can be compared with
// the figures recorded for it. Counts follow from the blocks and pages in use alone; placed
// figures also depend on where the heap put pages and big blocks (a big block is granted its
// heap chunk, which keeps a rest below 256 bytes, the largest free chunk is wherever it is, a
// block lands in one piece or another).
struct Figures {
    std::string strCounts;
    std::string strPlaced;
    uint32_t uiFree;
    uint32_t uiUsable;
    uint32_t uiMax;
    size_t uvUsed;
    size_t uvPiecesUsed;
};

// Gathers every partition query; strCounts depends only on the blocks and pages in use, strPlaced
// also on where they lie.
Figures PartitionFigures(uint8_t ucPtNo) {
    Figures stOut{};
    char acLine[160];
    MemptInfo stInfo{};
    EXPECT_EQ(QEL_MemInfoGetByPtNo(ucPtNo, &stInfo), 0u);
    size_t uvBytes = 0;
    size_t uvCount = 0;
    EXPECT_EQ(QEL_MemPtUsedBlockGet(ucPtNo, &uvBytes, &uvCount), 0u);
    uint32_t uiUsable = 0;
    uint32_t uiFree = 0;
    uint32_t uiRate = 0;
    EXPECT_EQ(qelMemPtGetPTUsedInfo(ucPtNo, &uiUsable, &uiFree, &uiRate), 0u);
    QEL_sprintf_s(acLine, sizeof(acLine), "pieces %u total %u usable %u blocks %zu\n",
                  stInfo.uiPieceNum, stInfo.uiTotalSize, uiUsable, uvCount);
    stOut.strCounts += acLine;
    stOut.strCounts += "types";
    // Only types with slices are listed, as type:free/total.
    for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
        uint32_t uiTotal = 0;
        uint32_t uiTypeFree = 0;
        EXPECT_EQ(QEL_MemPtFreeNumByTypeGet(ucPtNo, t, &uiTotal, &uiTypeFree), 0u);
        if (uiTotal != 0) {
            QEL_sprintf_s(acLine, sizeof(acLine), " %u:%u/%u", t, uiTypeFree, uiTotal);
            stOut.strCounts += acLine;
        }
    }
    stOut.strCounts += "\n";
    // The rate appears from both the used-info query and the rate query so the two can be
    // compared.
    QEL_sprintf_s(acLine, sizeof(acLine), "free %u max %u usage %u bytes %zu free %u rate %u/%u\n",
                  stInfo.uiFreeSize, stInfo.uiMaxUsableSize, stInfo.uiUsage, uvBytes, uiFree,
                  uiRate, qelMemPtGetUseRate(ucPtNo));
    stOut.strPlaced += acLine;
    // Four entries are enough for the two pieces of the mixed run.
    MemptPieceInfo astPieces[4];
    uint32_t uiNum = 4;
    EXPECT_EQ(QEL_MemPieceInfoGetByPtNo(ucPtNo, &uiNum, astPieces), 0u);
    for (uint32_t i = 0; i < uiNum; ++i) {
        QEL_sprintf_s(acLine, sizeof(acLine), "piece %u size %u used %u\n", astPieces[i].uiIndex,
                      astPieces[i].uiSize, astPieces[i].uiUsedSize);
        stOut.strPlaced += acLine;
        stOut.uvPiecesUsed += astPieces[i].uiUsedSize;
    }
    stOut.uiFree = stInfo.uiFreeSize;
    stOut.uiUsable = uiUsable;
    stOut.uiMax = stInfo.uiMaxUsableSize;
    stOut.uvUsed = uvBytes;
    return stOut;
}

// A fixed mixed run (plain, aligned and reallocated blocks, extra references, releases in random
// order) over a partition with a caller's piece; the figures of every query are those this
// sequence always gave: the counts while blocks are still in use, and every figure once all are
// released. While blocks are in use the placed figures keep agreeing with the counts.
TEST_F(MemPt, MixedRunGivesItsRecordedFigures) {
    std::vector<uint64_t> aullPiece(65536 / 8);
    ScopedPartition pt("MIXPT", 1048576);
    ASSERT_EQ(pt.Result(), 0u);
    ASSERT_EQ(QEL_MemPtAppend(pt.No(), aullPiece.data(), 65536), 0u);
    struct Live {
        void *pvBlock;
        uint32_t uiRefs;
    };
    std::vector<Live> astLive;
    // Fixed seed, so the sequence and its recorded figures repeat from run to run.
    std::mt19937 rng(20240611);
    uint32_t uiFailures = 0;
    {
        KeltaCapture cap;  // exhaustion is part of the run
        for (int iStep = 0; iStep < 6000; ++iStep) {
            // Blocks pile up to about a hundred and then mostly go: the partition fills at times.
            const uint32_t uiWhat = rng() % 100 + (astLive.size() > 100 ? 15 : 0);
            const size_t uvSize = rng() % 16 == 0 ? 1100 + rng() % 12000 : 1 + rng() % 1100;
            void *pvNew = nullptr;
            // Below 50 a plain block, 50 to 54 a block aligned to 8, 16, 32, 64 or 128, 55 to 59 a
            // reallocation, 60 to 62 an extra reference, the rest a release.
            if (astLive.empty() || uiWhat < 50) {
                pvNew = QEL_MemAlloc(static_cast<uint32_t>(iStep % 7), pt.No(), uvSize);
            } else if (uiWhat < 55) {
                pvNew = QEL_MemAllocAlignN(3, pt.No(), uvSize % 600 + 1, 8u << (rng() % 5));
            } else {
                const size_t uvAt = rng() % astLive.size();
                Live &stLive = astLive[uvAt];
                // Only a block with a single reference is reallocated, since its address may
                // change.
                if (uiWhat < 60 && stLive.uiRefs == 1) {
                    void *pvMoved = QEL_MemReAlloc(0, pt.No(), stLive.pvBlock, uvSize % 3000 + 1);
                    if (pvMoved != nullptr) {
                        stLive.pvBlock = pvMoved;
                    } else {
                        ++uiFailures;
                    }
                } else if (uiWhat < 63) {
                    ASSERT_EQ(QEL_MemRefInc(stLive.pvBlock), 0u);
                    ++stLive.uiRefs;
                } else {
                    ASSERT_EQ(QEL_MemFree(0, stLive.pvBlock), 0u);
                    // Each release drops one reference; the entry leaves only at zero.
                    if (--stLive.uiRefs == 0) {
                        astLive[uvAt] = astLive.back();
                        astLive.pop_back();
                    }
                }
                // These branches create no block, so the null check below is skipped.
                continue;
            }
            if (pvNew == nullptr) {
                ++uiFailures;
            } else {
                astLive.push_back({pvNew, 1});
            }
        }
    }
    const Figures stWhileInUse = PartitionFigures(pt.No());
    for (Live &stLive : astLive) {
        for (; stLive.uiRefs > 0; --stLive.uiRefs) {
            ASSERT_EQ(QEL_MemFree(0, stLive.pvBlock), 0u);
        }
    }
    const Figures stReleased = PartitionFigures(pt.No());
    EXPECT_EQ(uiFailures, 0u);
    EXPECT_EQ(astLive.size(), 116u);
    EXPECT_EQ(stWhileInUse.strCounts,
              "pieces 2 total 1114112 usable 1108560 blocks 116\n"
              "types 5:255/256 6:203/204 11:145/146 12:127/128 13:127/128 16:101/102 18:92/93 "
              "20:84/85 21:84/85 22:77/78 24:71/73 27:67/68 31:58/60 32:55/56 33:55/56 34:52/53 "
              "37:50/51 39:47/48 43:43/44 48:38/39 49:36/37 52:33/35 54:32/33 55:31/32 56:30/31 "
              "59:26/27 60:24/26 61:24/26 62:23/24 63:22/23 64:19/22 65:18/21 66:19/20 68:15/18 "
              "69:16/17 70:14/17 71:13/16 72:11/15 73:11/14 74:5/12 75:7/12 76:4/11 77:0/10 78:3/8 "
              "79:2/16\n");
    // While blocks are held the free figure equals usable minus used bytes, and the pieces'
    // figures add up to the used bytes.
    EXPECT_EQ(stWhileInUse.uiFree, stWhileInUse.uiUsable - stWhileInUse.uvUsed);
    EXPECT_EQ(stWhileInUse.uvPiecesUsed, stWhileInUse.uvUsed);
    // The largest free chunk is smaller than the free total, since free memory is split.
    EXPECT_LT(stWhileInUse.uiMax, stWhileInUse.uiFree);
    EXPECT_EQ(stReleased.strCounts,
              "pieces 2 total 1114112 usable 1110400 blocks 0\n"
              "types\n");
    EXPECT_EQ(stReleased.strPlaced,
              "free 1110400 max 1044336 usage 0 bytes 0 free 1110400 rate 0/0\n"
              "piece 0 size 1048576 used 0\n"
              "piece 1 size 65536 used 0\n");
    ExpectAlgorithmConsistent(pt.No());
    // Once empty, the caller's piece leaves with 1.
    EXPECT_EQ(QEL_MemPtShrink(pt.No(), aullPiece.data()), 1u);
}

// A second release of a block whose piece has left its partition (an automatic piece given back
// by the first release, or a caller's piece given back by a shrink and then returned to the C
// heap by its owner) is refused as a pointer of no partition; the memory in front of it is not
// read, as it is no longer the partition's.
TEST_F(MemPt, SecondReleaseAfterThePieceLeftIsRefused) {
    struct Case {
        const char *pscName;
        bool bShrink;  // a caller's piece given back by a shrink; else an automatic piece
    };
    const Case astCases[] = {{"automatic piece", false}, {"caller piece, shrunk", true}};
    for (const Case &c : astCases) {
        SCOPED_TRACE(c.pscName);
        std::vector<uint64_t> aullFirst(200000 / 8);
        ScopedPartition pt("LEFTPT", aullFirst.size() * 8, aullFirst.data());
        ASSERT_EQ(pt.Result(), 0u);
        void *pvPiece = nullptr;
        if (c.bShrink) {
            pvPiece = malloc(300000);
            ASSERT_NE(pvPiece, nullptr);
            ASSERT_EQ(QEL_MemPtAppend(pt.No(), pvPiece, 300000), 0u);
        } else {
            ASSERT_EQ(QEL_MemPtAutoFlexSet(pt.No(), 1, QEL_MEMPT_APPEND_ON_FAIL, nullptr, nullptr),
                      0u);
        }
        // 277160 bytes exceed the first piece's 200000, so the block must lie in a second piece.
        void *pvBlock = QEL_MemAlloc(0, pt.No(), 277160);
        ASSERT_NE(pvBlock, nullptr);
        ASSERT_GT(QEL_MemPtTotalSizeGet(pt.No()), 200000u);  // the block got a piece
        ASSERT_EQ(QEL_MemFree(0, pvBlock), 0u);
        if (c.bShrink) {
            ASSERT_EQ(QEL_MemPtShrink(pt.No(), pvPiece), 1u);
            // The piece is given back and its memory returned to the C heap, so the memory in
            // front of pvBlock is no partition's any more.
            free(pvPiece);
        }
        ASSERT_EQ(QEL_MemPtTotalSizeGet(pt.No()), 200000u);  // the piece is gone
        ASSERT_NO_FATAL_FAILURE(ExpectReleaseRefusedAsForeign(pvBlock));
        EXPECT_EQ(QEL_MemBlockCheck(pvBlock), 22u);
    }
}

// Memory between two partitions that belongs to neither (here: no longer mapped at all) is no
// block, wherever in that gap a pointer lies: near either partition or in the middle.
TEST_F(MemPt, PointersBetweenPartitionsAreRefusedUnread) {
    constexpr size_t kPart = 256 * 1024;
    // Three adjacent areas: low and high partitions at the ends, the middle one appended to the
    // low partition.
    char *pcArea = static_cast<char *>(
        mmap(nullptr, 3 * kPart, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pcArea, MAP_FAILED);
    {
        ScopedPartition ptLow("GAPLOW", kPart, pcArea);
        ScopedPartition ptHigh("GAPHIGH", kPart, pcArea + 2 * kPart);
        ASSERT_EQ(ptLow.Result(), 0u);
        ASSERT_EQ(ptHigh.Result(), 0u);
        // A block that lived in the gap as a caller's piece of the low partition.
        ASSERT_EQ(QEL_MemPtAppend(ptLow.No(), pcArea + kPart, kPart), 0u);
        void *pvBlock = QEL_MemAlloc(0, ptLow.No(), 200000);
        ASSERT_NE(pvBlock, nullptr);
        // The block lies in the middle area, the low partition's appended piece.
        ASSERT_GE(static_cast<char *>(pvBlock), pcArea + kPart);
        ASSERT_EQ(QEL_MemFree(0, pvBlock), 0u);
        ASSERT_EQ(QEL_MemPtShrink(ptLow.No(), pcArea + kPart), 1u);
        // The gap is full of words that look like block headers of both partitions, then it
        // goes away.
        for (size_t i = 0; i < kPart / 4; ++i) {
            const uint32_t uiWord = QEL_MemBlockHeaderMake(i % 2 ? ptLow.No() : ptHigh.No(), 0);
            memcpy(pcArea + kPart + i * 4, &uiWord, sizeof(uiWord));
        }
        // Unmapped, so any read in the gap would fault; a refusal that returns 22 did not read
        // there.
        ASSERT_EQ(munmap(pcArea + kPart, kPart), 0);
        // Offsets near the gap's start, near a page boundary, in its middle and near its end.
        const size_t auvOffsets[] = {8, 16, 24, 4096, 4104, kPart / 2, kPart - 8};
        std::vector<void *> apvGap{pvBlock};
        for (size_t uvOffset : auvOffsets) {
            apvGap.push_back(pcArea + kPart + uvOffset);
        }
        for (void *pvGap : apvGap) {
            KeltaCapture cap;
            EXPECT_EQ(QEL_MemFree(0, pvGap), 22u) << pvGap;
            EXPECT_EQ(QEL_MemFree_F(0, pvGap, "g.c", 1), 22u) << pvGap;
            EXPECT_EQ(cap.Lines().size(), 2u);
            EXPECT_EQ(QEL_MemBlockCheck(pvGap), 22u);
            EXPECT_EQ(QEL_MemUsableSizeGet(ptLow.No(), pvGap), SIZE_MAX);
            uint32_t uiCount = 0;
            EXPECT_EQ(qelMemRefGet(pvGap, &uiCount, ptLow.No()), 22u);
        }
        // Blocks on both sides of the gap are still found.
        for (uint8_t ucPtNo : {ptLow.No(), ptHigh.No()}) {
            // Both partitions still serve blocks, and a repeated release there is still reported
            // as repeated.
            void *pvOwn = QEL_MemAlloc(0, ucPtNo, 100);
            ASSERT_NE(pvOwn, nullptr);
            EXPECT_EQ(QEL_MemFree(0, pvOwn), 0u);
            EXPECT_EQ(QEL_MemFree(0, pvOwn), 0x2118272Cu);
        }
    }
    // The outer areas are unmapped only after both partitions were deleted at the end of the scope
    // above.
    munmap(pcArea, kPart);
    munmap(pcArea + 2 * kPart, kPart);
}

// A seeded random run over partitions that grow and shrink by automatic pieces: releases of
// live blocks succeed, and releases of blocks already released, of pointers into pieces the
// partitions gave back and of pointers into C-heap blocks beside them (full of words that look
// like block headers) are refused, leaving every live block and every C-heap block as it was.
// Run under AddressSanitizer, it also shows that no refusal reads memory the partitions gave
// back.
TEST_F(MemPt, RandomReleasesOfLiveReleasedAndForeignPointers) {
    constexpr int kPartitions = 3;
    constexpr size_t kFirst = 200000;
    // At least kMinRounds rounds, then more while the time allows.
    constexpr int kMinRounds = 12;
    constexpr int kRounds = 40;
    constexpr uint32_t kSeed = 4407;
    std::mt19937 rng(kSeed);
    std::vector<std::vector<uint64_t>> aaullFirst;
    std::vector<std::unique_ptr<ScopedPartition>> apstPts;
    for (int i = 0; i < kPartitions; ++i) {
        aaullFirst.emplace_back(kFirst / 8);
        apstPts.push_back(std::make_unique<ScopedPartition>(("RNDPT" + std::to_string(i)).c_str(),
                                                            kFirst, aaullFirst.back().data()));
        ASSERT_EQ(apstPts.back()->Result(), 0u);
        ASSERT_EQ(QEL_MemPtAutoFlexSet(apstPts.back()->No(), 1, QEL_MEMPT_APPEND_ON_FAIL, nullptr,
                                       nullptr),
                  0u);
    }
    struct Live {
        uint8_t ucPtNo;
        uint8_t ucFill;  // never a header's pattern: bits 28-31 and 0-3 differ from 0xB, 0xD
        unsigned char *pucData;
        size_t uvSize;
    };
    struct Neighbour {
        std::vector<uint32_t> auiCopy;
        uint32_t *puiData;
    };
    auto pieceRanges = [](uint8_t ucPtNo) {
        MemptPieceInfo astInfo[QEL_MEMPT_MAX_APPEND + 1];
        uint32_t uiNum = QEL_MEMPT_MAX_APPEND + 1;
        EXPECT_EQ(QEL_MemPieceInfoGetByPtNo(ucPtNo, &uiNum, astInfo), 0u);
        std::vector<std::pair<char *, char *>> aRanges;
        for (uint32_t i = 0; i < uiNum; ++i) {
            aRanges.emplace_back(static_cast<char *>(astInfo[i].pvStart),
                                 static_cast<char *>(astInfo[i].pvEnd));
        }
        return aRanges;
    };
    std::vector<Live> astLive;
    size_t uvGivenBackSeen = 0;
    size_t uvStaleRefused = 0;
    // Rounds beyond the minimum run only within three seconds.
    const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int iRound = 0;
         iRound < kMinRounds || (iRound < kRounds && std::chrono::steady_clock::now() < tmEnd);
         ++iRound) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(iRound));
        // Blocks come: mostly slices, some big blocks, some that need a piece of their own.
        for (int i = 0; i < 40; ++i) {
            const uint32_t uiKind = rng() % 20;
            // One request in 20 asks 150000 to 349999 bytes and needs a piece of its own, three
            // ask 1100 to 41099 bytes, the rest 1 to 1000; kind 5 is aligned to 64.
            const size_t uvSize = uiKind == 0  ? 150000 + rng() % 200000
                                  : uiKind < 4 ? 1100 + rng() % 40000
                                               : 1 + rng() % 1000;
            const uint8_t ucPtNo = apstPts[rng() % kPartitions]->No();
            void *pvBlock = uiKind == 5 ? QEL_MemAllocAlignN(0, ucPtNo, uvSize, 64)
                                        : QEL_MemAlloc(0, ucPtNo, uvSize);
            ASSERT_NE(pvBlock, nullptr) << uvSize;
            // Fill values run from 0x21 to 0x70.
            const uint8_t ucFill = static_cast<uint8_t>(0x21 + rng() % 0x50);
            memset(pvBlock, ucFill, uvSize);
            astLive.push_back({ucPtNo, ucFill, static_cast<unsigned char *>(pvBlock), uvSize});
        }
        // C-heap blocks beside the pieces, every word a block header of some partition.
        std::vector<Neighbour> astNeighbours(4);
        for (Neighbour &stN : astNeighbours) {
            // Each neighbour is 64 to 575 words or 30000 to 89999 words; a copy is kept to check
            // afterwards that no refusal wrote into it.
            const size_t uvWords = (rng() % 2 ? 64 + rng() % 512 : 30000 + rng() % 60000);
            stN.auiCopy.resize(uvWords);
            for (uint32_t &uiWord : stN.auiCopy) {
                uiWord = QEL_MemBlockHeaderMake(apstPts[rng() % kPartitions]->No(), rng());
            }
            stN.puiData = static_cast<uint32_t *>(malloc(uvWords * 4));
            ASSERT_NE(stN.puiData, nullptr);
            memcpy(stN.puiData, stN.auiCopy.data(), uvWords * 4);
        }
        // Then most of them go, with refused releases among them. No block is handed out
        // meanwhile, so the memory of a released block is not anybody's block again.
        std::vector<void *> apvStale;
        std::vector<void *> apvGivenBack;
        // Releases continue until a quarter of the blocks remain.
        const size_t uvKeep = astLive.size() / 4;
        while (astLive.size() > uvKeep) {
            const uint32_t uiWhat = rng() % 10;
            if (uiWhat < 5) {
                const size_t uvAt = rng() % astLive.size();
                const Live stLive = astLive[uvAt];
                astLive[uvAt] = astLive.back();
                astLive.pop_back();
                // Piece ranges before and after the release; a range that vanished is a piece the
                // release gave back.
                const auto aBefore = pieceRanges(stLive.ucPtNo);
                ASSERT_EQ(QEL_MemFree(0, stLive.pucData), 0u);
                apvStale.push_back(stLive.pucData);
                const auto aAfter = pieceRanges(stLive.ucPtNo);
                for (const auto &stRange : aBefore) {
                    if (std::find(aAfter.begin(), aAfter.end(), stRange) == aAfter.end()) {
                        ++uvGivenBackSeen;
                        // Pointers into a given-back piece at several offsets and 8 bytes before
                        // its end.
                        for (size_t uvOffset : {16ul, 64ul, 96ul, 200ul, 4096ul}) {
                            apvGivenBack.push_back(stRange.first + uvOffset);
                        }
                        apvGivenBack.push_back(stRange.second - 8);
                    }
                }
            } else if (uiWhat < 7 && !apvStale.empty()) {
                void *pvStale = apvStale[rng() % apvStale.size()];
                uint8_t ucOwner = QEL_MEMPT_INVALID_PTNO;
                // Whether the stale pointer still lies in some piece; if so the release may be
                // refused as repeated or as damaged, otherwise it must be 22.
                const bool bInPiece = QEL_MemPtFind(pvStale, &ucOwner, QEL_MEMPT_INVALID_PTNO) == 0;
                KeltaCapture cap;
                const uint32_t uiRet = QEL_MemFree(0, pvStale);
                if (bInPiece) {
                    EXPECT_TRUE(uiRet == 0x2118272Cu || uiRet == 0x21182733u) << uiRet;
                } else {
                    EXPECT_EQ(uiRet, 22u) << pvStale;
                }
                ++uvStaleRefused;
            } else if (uiWhat < 8 && !apvGivenBack.empty()) {
                KeltaCapture cap;
                EXPECT_EQ(QEL_MemFree(0, apvGivenBack[rng() % apvGivenBack.size()]), 22u);
            } else {
                Neighbour &stN = astNeighbours[rng() % astNeighbours.size()];
                // Word index 4 or more, rounded to an even number, gives an offset of at least 16
                // bytes that is a multiple of 8.
                const size_t uvWord = 4 + rng() % (stN.auiCopy.size() - 4);
                KeltaCapture cap;
                EXPECT_EQ(QEL_MemFree(0, stN.puiData + (uvWord & ~size_t{1})), 22u);
            }
        }
        // Every live block still holds its fill, so no refusal wrote into one.
        for (const Live &stLive : astLive) {
            for (size_t i = 0; i < stLive.uvSize; ++i) {
                ASSERT_EQ(stLive.pucData[i], stLive.ucFill) << static_cast<void *>(stLive.pucData);
            }
        }
        for (Neighbour &stN : astNeighbours) {
            // Each neighbour matches its copy before it is freed.
            EXPECT_EQ(memcmp(stN.puiData, stN.auiCopy.data(), stN.auiCopy.size() * 4), 0);
            free(stN.puiData);
        }
    }
    for (const Live &stLive : astLive) {
        ASSERT_EQ(QEL_MemFree(0, stLive.pucData), 0u);
    }
    for (const auto &pstPt : apstPts) {
        EXPECT_EQ(UsedBytes(pstPt->No()), 0u);
        ExpectAlgorithmConsistent(pstPt->No());
    }
    // The run must have met at least 10 given-back pieces and 100 stale releases, or the refusals
    // checked were too few.
    EXPECT_GE(uvGivenBackSeen, 10u);
    EXPECT_GE(uvStaleRefused, 100u);
}

// Partitions come and go in one thread while others release blocks of the system partition and
// pointers into a C-heap block full of words that look like block headers of every partition:
// the releases of blocks succeed and the others are refused throughout.
TEST_F(MemPt, ReleasesWhilePartitionsComeAndGo) {
    constexpr int kCycles = 300;
    constexpr int kReleasers = 2;
    constexpr size_t kArea = 65536;
    // Two areas used in turn, so each new partition lies where the previous one did not.
    std::vector<uint64_t> aullAreas(2 * kArea / 8);
    std::vector<uint32_t> auiForeign(4096);
    for (size_t i = 0; i < auiForeign.size(); ++i) {
        // Word i is a header naming partition i modulo the partition count, so every number
        // appears.
        auiForeign[i] = QEL_MemBlockHeaderMake(static_cast<uint8_t>(i % QEL_MEMPT_MAX_PT_NUM), 0);
    }
    const std::vector<uint32_t> auiCopy = auiForeign;
    std::atomic<bool> bDone{false};
    std::atomic<int> iBad{0};
    // One capture for all threads catches the refusal reports.
    KeltaCapture cap;  // the refusals' reports
    std::thread thChurn([&] {
        for (int i = 0; i < kCycles; ++i) {
            char *pcArea = reinterpret_cast<char *>(aullAreas.data()) + (i % 2) * kArea;
            uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
            if (QEL_MemPtCreateEx("CHURNPT", DLM_ALGO_NAME, nullptr, pcArea, kArea, &ucPtNo) != 0) {
                iBad++;
                continue;
            }
            void *pvBlock = QEL_MemAlloc(0, ucPtNo, 100 + i);
            if (pvBlock == nullptr || QEL_MemFree(0, pvBlock) != 0 ||
                QEL_MemPtDelete(ucPtNo) != 0) {
                iBad++;
            }
        }
        bDone = true;
    });
    std::vector<std::thread> athReleasers;
    for (int t = 0; t < kReleasers; ++t) {
        athReleasers.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) + 5);
            while (!bDone.load()) {
                void *pvBlock = QEL_MemAlloc(0, kSys, 1 + rng() % 2000);
                if (pvBlock == nullptr || QEL_MemFree(0, pvBlock) != 0) {
                    iBad++;
                }
                // Index 4 plus an even number: an offset of at least 16 bytes that is a multiple
                // of 8 within the array.
                void *pvForeign = &auiForeign[4 + 2 * (rng() % (auiForeign.size() / 2 - 2))];
                if (QEL_MemFree(0, pvForeign) != 22 || QEL_MemBlockCheck(pvForeign) != 22) {
                    iBad++;
                }
            }
        });
    }
    thChurn.join();
    for (std::thread &th : athReleasers) {
        th.join();
    }
    EXPECT_EQ(iBad.load(), 0);
    // The array is unchanged, so no refusal wrote into the foreign memory.
    EXPECT_EQ(auiForeign, auiCopy);
}

}  // namespace
