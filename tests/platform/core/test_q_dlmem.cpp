/*
 * Exercises the slice allocator that sits on the chunk heap. DLM_Format lays a control block into
 * an area. Small requests are then served as slices from pages of one type each, and requests past
 * the slice unit become big blocks in heap chunks. The Alloc and Free helpers wrap DLM_Alloc and
 * DLM_Free so that each test can read the granted and released sizes. Check runs qelDlmCheck after
 * each step of interest. The counters from DLM_GetFreeSize and DLM_GetUsedBlock are compared with
 * a snapshot taken right after formatting, so a test that frees everything it took must land back
 * on that snapshot.
 */
#include "platform/core/q_dlmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "common/scratch_area.h"
#include "platform/core/q_dlmalloc.h"
#include "platform/core/q_dlmem_internal.h"
#include "platform/core/qel_errno.h"

namespace {

// Fails the calling test with the checker's problem text when it reports damage, and returns the
// result either way so callers can read its counts.
QelDlmCheckResult Check(void *pvCtrl) {
    QelDlmCheckResult r;
    EXPECT_TRUE(qelDlmCheck(pvCtrl, &r)) << r.acProblem;
    return r;
}

// The slice sizes of types 47 to 85.
const uint32_t kLargeSlices[] = {204, 208, 212,  220,  224,  232,  240,  248,  256, 264,
                                 272, 280, 292,  300,  312,  324,  340,  356,  372, 388,
                                 408, 428, 452,  480,  512,  544,  584,  628,  680, 744,
                                 816, 908, 1024, 1168, 1364, 1636, 2048, 2728, 4096};

// Types 0 to 46 grow by 4 bytes from 12, so type 46 is 12 + 4 * 46 = 196. From type 47 the table
// takes over, starting at 204 and ending at 4096 for type 85.
uint32_t SliceSizeOfType(uint32_t t) {
    return t <= 46 ? 12 + 4 * t : kLargeSlices[t - 47];
}

// The four figures the allocator reports. Comparing all four at once lets a test assert that a
// sequence of calls left the bookkeeping exactly where it began.
struct Counters {
    size_t usable, free, usedBytes, usedCount;
    bool operator==(const Counters &o) const {
        return usable == o.usable && free == o.free && usedBytes == o.usedBytes &&
               usedCount == o.usedCount;
    }
};

// Reads usable and free bytes, then the bytes and count of blocks in use. The return codes are not
// checked here.
Counters CountersOf(void *pvCtrl) {
    Counters c{};
    DLM_GetFreeSize(pvCtrl, &c.usable, &c.free);
    DLM_GetUsedBlock(pvCtrl, &c.usedBytes, &c.usedCount);
    return c;
}

// Reads the 32-bit head word 8 bytes in front of a user pointer, the same word the damage tests
// overwrite.
uint32_t HeadOf(void *pvUser) {
    return *reinterpret_cast<uint32_t *>(static_cast<char *>(pvUser) - 8);
}

// The page header in front of the slice a user pointer belongs to.
char *PageOf(void *pvUser) {
    // Bits 4 to 15 of the head word hold the slice's offset inside the page in 4-byte units. For
    // example, a field of 18 means 72 bytes, which is the second slice on a 72-byte stride.
    const uint32_t uiOffset = ((HeadOf(pvUser) >> 4) & 0xFFF) * 4;
    // Stepping back over the block header gives the slice start. Subtracting the offset then gives
    // the first slice, and subtracting the page header gives the page start.
    return static_cast<char *>(pvUser) - QEL_DLM_BLOCK_HEADER - uiOffset - QEL_DLM_PAGE_HEADER;
}

// Fails the test when the pointer is not recognised as a block. The size that is also reported is
// dropped.
uint32_t TypeOf(void *pvUser) {
    uint32_t uiType = 0;
    size_t uvSize = 0;
    EXPECT_EQ(DLM_MemGetTypeAndSize(pvUser, &uiType, &uvSize), 0u);
    return uiType;
}

// Returns the reference count, failing the test if the query refuses the pointer.
uint32_t RefOf(void *pvUser) {
    uint32_t uiCount = 0;
    EXPECT_EQ(DLM_GetRef(pvUser, &uiCount), 0u);
    return uiCount;
}

// The request goes in through a pointer, and the granted size comes back through it. That size can
// be larger than the request: for example, 60 becomes a 68-byte slice.
void *Alloc(void *pvCtrl, size_t uvRequest, size_t *puvGranted = nullptr) {
    size_t uvSize = uvRequest;
    void *p = DLM_Alloc(pvCtrl, &uvSize);
    if (puvGranted != nullptr) {
        *puvGranted = uvSize;
    }
    return p;
}

// The released size comes back through the third argument. The return code tells released, still
// referenced, not in use and error apart.
uint32_t Free(void *pvCtrl, void *pvUser, size_t *puvSize = nullptr) {
    size_t uvSize = 0;
    uint32_t uiRet = DLM_Free(pvCtrl, pvUser, &uvSize);
    if (puvSize != nullptr) {
        *puvSize = uvSize;
    }
    return uiRet;
}

// Formats a 256 KB area, with the default configuration unless one is given, and records the
// starting counters in start_.
class DlmTest : public ::testing::Test {
protected:
    explicit DlmTest(size_t uvBytes = 256 * 1024, const DlmConfig *pstCfg = nullptr)
        : area_(uvBytes) {
        ctrl_ = DLM_Format(area_.Base(), area_.size, pstCfg);
        EXPECT_NE(ctrl_, nullptr);
        start_ = CountersOf(ctrl_);
    }
    Area area_;
    void *ctrl_;
    Counters start_;
};

class DlmWideUnitTest : public DlmTest {
protected:
    // 8 KB pages with a 4096-byte slice unit, so slices reach every type up to the 4096-byte one
    // instead of stopping at the default 1024.
    static constexpr DlmConfig kCfg{8192, 4096};
    DlmWideUnitTest() : DlmTest(256 * 1024, &kCfg) {}
};

}  // namespace

TEST(DlmFormat, MinimumAreaAndConfiguration) {
    struct Case {
        DlmConfig cfg;
        bool useCfg;
        size_t unit;  // the slice unit in force
    };
    // The default unit is 1024. A page size of 16384 allows a 256 unit and 8192 allows 4096, while
    // a 300-byte unit falls back to the defaults.
    const Case cases[] = {
        {{0, 0}, false, 1024},
        {{16384, 256}, true, 256},
        {{8192, 4096}, true, 4096},
        {{4096, 300}, true, 1024},  // values not allowed fall back to the defaults
    };
    for (const Case &c : cases) {
        // The smallest area that formats is one slice unit plus a fixed overhead. One byte less is
        // refused with QEL_EINVAL.
        const size_t uvMin = c.unit + QEL_DLM_MIN_AREA_OVERHEAD;
        Area area(uvMin + 64);
        QEL_ErrnoSet(0);
        EXPECT_EQ(DLM_Format(area.Base(), uvMin - 1, c.useCfg ? &c.cfg : nullptr), nullptr);
        EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
        void *ctrl = DLM_Format(area.Base(), uvMin, c.useCfg ? &c.cfg : nullptr);
        ASSERT_NE(ctrl, nullptr) << c.unit;
        size_t uvUsable = 0;
        size_t uvFree = 0;
        EXPECT_EQ(DLM_GetFreeSize(ctrl, &uvUsable, &uvFree), 0u);
        // Usable space is the area less the control block. Nothing has been taken yet, so free
        // equals usable.
        EXPECT_EQ(uvUsable, uvMin - QEL_DLM_CTRL_SIZE);
        EXPECT_EQ(uvFree, uvUsable);
        Check(ctrl);
        // The slice unit decides where big blocks begin.
        uint32_t uiType = 0;
        // With 8 bytes of overhead, unit - 8 exactly fills one unit and still gets a slice, while
        // one byte more needs a big block. With the default unit this means 1016 is a slice and
        // 1017 is big.
        EXPECT_EQ(DLM_SizeToType(ctrl, c.unit - 8, &uiType), 0u);
        EXPECT_LT(uiType, DLM_TYPE_BIG);
        EXPECT_EQ(DLM_SizeToType(ctrl, c.unit - 7, &uiType), 0u);
        EXPECT_EQ(uiType, DLM_TYPE_BIG);
    }
    // A null area is refused.
    EXPECT_EQ(DLM_Format(nullptr, 1 << 20, nullptr), nullptr);
}

TEST(DlmFormat, UnalignedAreaKeepsTheControlBlockAligned) {
    Area area(64 * 1024);
    // Starting 4 bytes in, the control block and later blocks still land on 8-byte boundaries.
    void *ctrl = DLM_Format(area.Base() + 4, area.size - 4, nullptr);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctrl) % 8, 0u);
    void *p = Alloc(ctrl, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    Check(ctrl);
}

TEST(DlmTypes, SliceSizesAndTypeCount) {
    // Types 0 to 85 are slice types. Type 86 is the big type that requests past the unit receive,
    // as the size cases below show.
    EXPECT_EQ(DLM_TypeNumGet(), 86u);
    for (uint32_t t = 0; t < 86; ++t) {
        EXPECT_EQ(DLM_SliceSizeByTypeGet(t), SliceSizeOfType(t)) << t;
    }
    // Out-of-range types, the big type included, answer with the largest slice size instead of an
    // error.
    EXPECT_EQ(DLM_SliceSizeByTypeGet(86), 4096u);
    EXPECT_EQ(DLM_SliceSizeByTypeGet(1000), 4096u);
    // The total adds 8 bytes, so 100 becomes 108. A request within 3 of SIZE_MAX saturates at
    // SIZE_MAX instead of wrapping.
    EXPECT_EQ(DLM_SizeUsrToTotal(100), 108u);
    EXPECT_EQ(DLM_SizeUsrToTotal(SIZE_MAX - 3), SIZE_MAX);
}

// The figures of each type that allocation and release read in one place, for both page sizes:
// the granted size, the slices of a page and the end of the last one, and the test that tells a
// slice's offset from any other offset of the page without a division.
TEST(DlmTypes, PerTypeFiguresAndSliceBoundaries) {
    struct Case {
        uint32_t uiPageSize;
        const qeldlm::SliceTypeInfo *pstInfo;
    };
    const Case astCases[] = {{8192, qeldlm::kTypeInfo8K.data()},
                             {16384, qeldlm::kTypeInfo16K.data()}};
    for (const Case &c : astCases) {
        for (uint32_t t = 0; t < 86; ++t) {
            const qeldlm::SliceTypeInfo &I = c.pstInfo[t];
            // Slices are laid out on 8-byte strides: a 68-byte slice takes 72 and a 204-byte one
            // takes 208.
            const uint32_t uiStride = (SliceSizeOfType(t) + 7) & ~7u;
            ASSERT_EQ(I.uiSize, SliceSizeOfType(t)) << t;
            ASSERT_EQ(I.uiStride, uiStride) << t;
            // Slices per page is a floor division, for example 8192 / 72 = 113. uiEnd is where the
            // last whole slice ends: 113 * 72 = 8136.
            ASSERT_EQ(I.uiCount, c.uiPageSize / uiStride) << t;
            ASSERT_EQ(I.uiEnd, I.uiCount * uiStride) << t;
            // The type, shifted into the upper 32 bits, is ORed onto the magic, so one 64-bit
            // compare checks both the mark and the type.
            ASSERT_EQ(I.ullMarkType, DLM_PAGE_MAGIC | (uint64_t{t} << 32)) << t;
            // Every offset in the page, plus 8 bytes past its end, must agree with a plain modulo
            // test.
            for (uint32_t uiOffset = 0; uiOffset <= c.uiPageSize + 8; ++uiOffset) {
                ASSERT_EQ(qeldlm::OnSliceBoundary(uiOffset, I), uiOffset % uiStride == 0)
                    << "type " << t << " offset " << uiOffset;
            }
            // Offsets far beyond a page, as a damaged link may hold them.
            for (uint32_t uiOffset : {0x7FFFFFF8u, 0xFFFFFFF8u, uiStride * 0x10000u}) {
                // The division-free test must also hold for offsets near 2^32 and for a 0x10000
                // multiple of the stride.
                ASSERT_EQ(qeldlm::OnSliceBoundary(uiOffset, I), uiOffset % uiStride == 0)
                    << "type " << t << " offset " << uiOffset;
            }
        }
    }
}

TEST_F(DlmTest, RequestSizeToTypeBoundaries) {
    struct Case {
        size_t request;
        uint32_t type;
        size_t slice;  // 0 for a big block
    };
    // Each request adds 8 bytes and takes the smallest slice that holds it. 4 + 8 = 12 fits type
    // 0, and 5 + 8 = 13 needs the 16 bytes of type 1. 188 + 8 = 196 is the last linear type, 46,
    // so 189 moves to 204. 1016 + 8 = 1024 is type 79, and 1017 passes the unit and becomes big.
    const Case cases[] = {
        {0, 0, 12},       {4, 0, 12},     {5, 1, 16},     {188, 46, 196},
        {189, 47, 204},   {196, 47, 204}, {197, 48, 208}, {500, 71, 512},
        {1016, 79, 1024}, {1017, 86, 0},  {5000, 86, 0},
    };
    for (const Case &c : cases) {
        size_t uvGranted = 0;
        void *p = Alloc(ctrl_, c.request, &uvGranted);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.request;
        uint32_t uiType = 0;
        size_t uvSize = 0;
        // The type and size read back from the head must match what the allocation granted.
        ASSERT_EQ(DLM_MemGetTypeAndSize(p, &uiType, &uvSize), 0u);
        EXPECT_EQ(uiType, c.type) << c.request;
        EXPECT_EQ(uvSize, uvGranted) << c.request;
        uint32_t uiByRequest = 0;
        EXPECT_EQ(DLM_SizeToType(ctrl_, c.request, &uiByRequest), 0u);
        EXPECT_EQ(uiByRequest, c.type) << c.request;
        // Usable size is the slice less its header, or for a big block the granted size less the
        // big-block overhead.
        const size_t uvUsable = DLM_UsableSizeGet(p);
        EXPECT_GE(uvUsable, c.request);
        if (c.slice != 0) {
            EXPECT_EQ(uvGranted, c.slice) << c.request;
            EXPECT_EQ(uvUsable, c.slice - QEL_DLM_BLOCK_HEADER);
        } else {
            EXPECT_EQ(uvUsable, uvGranted - QEL_DLM_BIG_OVERHEAD);
        }
        // Writing every usable byte and then running Check shows that the writes disturbed no
        // neighbouring header.
        std::memset(p, 0x3C, uvUsable);  // every usable byte can be written
    }
    Check(ctrl_);
}

TEST_F(DlmWideUnitTest, EveryBlockSizeGetsTheSmallestSliceThatHoldsIt) {
    // Walks block sizes (request plus the 8-byte header) in 4-byte steps and finds the expected
    // type by a linear scan. Each block is freed before the next is allocated.
    for (size_t uvBlock = 8; uvBlock <= 4096; uvBlock += 4) {
        size_t uvGranted = 0;
        void *p = Alloc(ctrl_, uvBlock - QEL_DLM_BLOCK_HEADER, &uvGranted);
        ASSERT_NE(p, nullptr);
        uint32_t t = 0;
        while (SliceSizeOfType(t) < uvBlock) {
            ++t;
        }
        ASSERT_EQ(TypeOf(p), t) << uvBlock;
        ASSERT_EQ(uvGranted, SliceSizeOfType(t)) << uvBlock;
        ASSERT_EQ(Free(ctrl_, p), 0u);
    }
    // 4089 + 8 = 4097 passes the 4096 unit, so the block is big.
    EXPECT_EQ(TypeOf(Alloc(ctrl_, 4089)), DLM_TYPE_BIG);
    Check(ctrl_);
}

TEST_F(DlmTest, RequestThatWrapsIsRefused) {
    // These three are refused as invalid with QEL_EINVAL set.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 4, SIZE_MAX - 8}) {
        QEL_ErrnoSet(0);
        EXPECT_EQ(Alloc(ctrl_, n), nullptr);
        EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL) << n;
    }
    // SIZE_MAX - 16 is only too large, and both cases leave the counters untouched.
    EXPECT_EQ(Alloc(ctrl_, SIZE_MAX - 16), nullptr);  // too large, like an exhausted area
    EXPECT_EQ(CountersOf(ctrl_), start_);
    Check(ctrl_);
}

TEST_F(DlmTest, PageGoesBackWhenItsLastSliceIsFreed) {
    const uint32_t uiType = 14;  // 68-byte slices, laid out every 72 bytes
    const size_t uvRequest = 60;
    // 8192 / 72 = 113 slices per page.
    const uint32_t uiPerPage = static_cast<uint32_t>(8192 / QEL_DLM_SLICE_STRIDE(68));
    uint32_t uiTotal = 0;
    uint32_t uiFree = 0;
    // Before any allocation the type owns no page, so its total is zero.
    ASSERT_EQ(DLM_FreeNumByTypeGet(ctrl_, uiType, &uiTotal, &uiFree), 0u);
    EXPECT_EQ(uiTotal, 0u);

    size_t uvGranted = 0;
    void *p = Alloc(ctrl_, uvRequest, &uvGranted);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(TypeOf(p), uiType);
    ASSERT_EQ(DLM_FreeNumByTypeGet(ctrl_, uiType, &uiTotal, &uiFree), 0u);
    // The first slice brings a whole page, giving a total of 113 and a free count of 112.
    EXPECT_EQ(uiTotal, uiPerPage);
    EXPECT_EQ(uiFree, uiPerPage - 1);
    Counters now = CountersOf(ctrl_);
    // Usable bytes drop only by the page header, while free bytes drop by the 68 bytes granted.
    EXPECT_EQ(now.usable, start_.usable - QEL_DLM_PAGE_HEADER);
    EXPECT_EQ(now.free, now.usable - uvGranted);
    EXPECT_EQ(now.usedBytes, uvGranted);
    EXPECT_EQ(Check(ctrl_).uvPages, 1u);

    size_t uvReleased = 0;
    // Freeing the only slice gives the page back and restores every counter.
    EXPECT_EQ(Free(ctrl_, p, &uvReleased), DLM_FREE_RELEASED);
    EXPECT_EQ(uvReleased, uvGranted);
    EXPECT_EQ(CountersOf(ctrl_), start_);
    ASSERT_EQ(DLM_FreeNumByTypeGet(ctrl_, uiType, &uiTotal, &uiFree), 0u);
    EXPECT_EQ(uiTotal, 0u);
    EXPECT_EQ(Check(ctrl_).uvPages, 0u);
    EXPECT_EQ(Free(ctrl_, p), DLM_FREE_NOT_IN_USE);  // the header still says "free"

    // The next request of the type makes a fresh page.
    ASSERT_NE(Alloc(ctrl_, uvRequest), nullptr);
    EXPECT_EQ(Check(ctrl_).uvPages, 1u);
}

// With spares kept, a page whose last slice is freed stays for its type's next slice, one per
// type; every figure is that of the page having gone back.
TEST_F(DlmTest, SparePageServesTheNextSliceOfItsType) {
    qelDlmSparePagesKeep(ctrl_, true);
    const uint32_t uiType = 14;
    const uint32_t uiPerPage = static_cast<uint32_t>(8192 / QEL_DLM_SLICE_STRIDE(68));
    std::vector<void *> slices;
    // 2 * 113 slices fill exactly two pages, so the last slice lies on a different page from the
    // first.
    for (uint32_t i = 0; i < 2 * uiPerPage; ++i) {  // two full pages
        slices.push_back(Alloc(ctrl_, 60));
        ASSERT_NE(slices.back(), nullptr);
    }
    char *pcFirstPage = PageOf(slices.front());
    char *pcSecondPage = PageOf(slices.back());
    ASSERT_NE(pcFirstPage, pcSecondPage);
    // Freeing in allocation order empties the first page before the second.
    for (void *p : slices) {
        ASSERT_EQ(Free(ctrl_, p), DLM_FREE_RELEASED);
    }
    // A kept spare does not show in the counters, which match a freshly formatted area.
    EXPECT_EQ(CountersOf(ctrl_), start_);
    uint32_t uiTotal = 0;
    uint32_t uiFree = 0;
    ASSERT_EQ(DLM_FreeNumByTypeGet(ctrl_, uiType, &uiTotal, &uiFree), 0u);
    EXPECT_EQ(uiTotal, 0u);
    MemAlgoBlockNum stNum{0, 0, 0};
    DLM_BlockNumGet(ctrl_, &stNum);
    EXPECT_EQ(stNum.uiTotal, 0u);
    QelDlmCheckResult r = Check(ctrl_);
    EXPECT_EQ(r.uvPages, 1u);  // the first emptied page stayed, the second went back
    EXPECT_EQ(r.uvSparePages, 1u);
    // The next slice of the type comes from the spare, which counts again.
    void *p = Alloc(ctrl_, 60);
    ASSERT_NE(p, nullptr);
    // The spare is reused rather than a new page being cut.
    EXPECT_EQ(PageOf(p), pcFirstPage);
    ASSERT_EQ(DLM_FreeNumByTypeGet(ctrl_, uiType, &uiTotal, &uiFree), 0u);
    EXPECT_EQ(uiTotal, uiPerPage);
    // Once a slice lives in it, the spare counts again and its header comes out of the usable
    // bytes.
    EXPECT_EQ(CountersOf(ctrl_).usable, start_.usable - QEL_DLM_PAGE_HEADER);
    r = Check(ctrl_);
    EXPECT_EQ(r.uvPages, 1u);
    EXPECT_EQ(r.uvSparePages, 0u);
    ASSERT_EQ(Free(ctrl_, p), DLM_FREE_RELEASED);
    EXPECT_EQ(Free(ctrl_, p), DLM_FREE_NOT_IN_USE);
    // Telling the largest grantable size gives the spares back first.
    EXPECT_EQ(Check(ctrl_).uvSparePages, 1u);
    const size_t uvMax = DLM_GetMaxUsableSize(ctrl_);
    // After the query no page is left, because the spare went back before the maximum was worked
    // out.
    EXPECT_EQ(Check(ctrl_).uvPages, 0u);
    // The announced maximum includes the spare's room and is granted as one block.
    ASSERT_NE(Alloc(ctrl_, uvMax), nullptr);
    // Switched off, no page stays.
    qelDlmSparePagesKeep(ctrl_, false);
}

// A heap short of memory gets the spares back before it fails a request: a big block that needs
// their room, and a page of a type that has none.
TEST(DlmSpares, GoBackWhenTheHeapRunsShort) {
    // Runs once with a big block as the short request and once with a slice of a type that has no
    // page.
    for (bool bBigBlock : {true, false}) {
        SCOPED_TRACE(bBigBlock ? "big block" : "page");
        Area area(160 * 1024);
        void *ctrl = DLM_Format(area.Base(), area.size, nullptr);
        ASSERT_NE(ctrl, nullptr);
        qelDlmSparePagesKeep(ctrl, true);
        // One page for each type in turn until the heap has no room for another.
        std::vector<void *> slices;
        uint32_t uiType = 0;
        // Allocates one slice-filling request per type from 0 upward, each needing a fresh page,
        // until one fails. uiType is left at the first type that failed.
        for (; uiType < 80; ++uiType) {
            void *p = Alloc(ctrl, SliceSizeOfType(uiType) - QEL_DLM_BLOCK_HEADER);
            if (p == nullptr) {
                break;
            }
            slices.push_back(p);
        }
        // At least 10 pages were made and the loop stopped before type 80, so the area really ran
        // out.
        ASSERT_GE(slices.size(), 10u);
        ASSERT_LT(uiType, 80u);
        for (void *p : slices) {
            ASSERT_EQ(Free(ctrl, p), DLM_FREE_RELEASED);
        }
        // Each page held a single slice, so every page is now a spare, one per type.
        ASSERT_EQ(Check(ctrl).uvSparePages, slices.size());
        // Either 100 KB, or SliceSizeOfType(uiType) - 8, which exactly fills one slice of the type
        // that failed before.
        void *p = Alloc(ctrl, bBigBlock ? 100 * 1024 : SliceSizeOfType(uiType) - 8);
        EXPECT_NE(p, nullptr);
        // Meeting the request needed at least one spare given back.
        EXPECT_LT(Check(ctrl).uvSparePages, slices.size());
        EXPECT_EQ(Free(ctrl, p), DLM_FREE_RELEASED);
        Check(ctrl);
    }
}

TEST_F(DlmTest, FullPageLeavesItsListAndComesBackFirst) {
    // 500 + 8 = 508 takes type 71's 512-byte slices. 512 is already a multiple of 8, so there are
    // 8192 / 512 = 16 per page.
    const uint32_t uiPerPage = 8192 / 512;  // request 500 -> 512-byte slices
    std::vector<void *> first;
    for (uint32_t i = 0; i < uiPerPage; ++i) {
        first.push_back(Alloc(ctrl_, 500));
        ASSERT_NE(first.back(), nullptr);
        // A fresh page hands out all 16 slices before another page is made.
        ASSERT_EQ(PageOf(first.back()), PageOf(first.front()));
    }
    QelDlmCheckResult r = Check(ctrl_);
    EXPECT_EQ(r.uvPages, 1u);
    // The 17th slice needs a second page because the first is full.
    void *other = Alloc(ctrl_, 500);
    ASSERT_NE(PageOf(other), PageOf(first.front()));
    EXPECT_EQ(Check(ctrl_).uvPages, 2u);
    // A freed slice of the full page is reused first, last freed first.
    ASSERT_EQ(Free(ctrl_, first[3]), 0u);
    ASSERT_EQ(Free(ctrl_, first[7]), 0u);
    Check(ctrl_);
    // first[7] was freed last and comes back first, then first[3]. The full page serves before the
    // second page's unused slices.
    EXPECT_EQ(Alloc(ctrl_, 500), first[7]);
    EXPECT_EQ(Alloc(ctrl_, 500), first[3]);
    Check(ctrl_);
}

// A page hands its slices out in address order, except that freed ones come first, last freed
// first; it does so to its very last slice, in a 16 KB page as in an 8 KB one.
TEST(DlmPages, SlicesComeInAddressOrderAfterTheFreedOnes) {
    const DlmConfig cfg16K{16384, 1024};
    // Runs with the default 8 KB page and with a 16 KB page using a 1024 unit.
    for (const DlmConfig *pstCfg : {static_cast<const DlmConfig *>(nullptr), &cfg16K}) {
        Area area(256 * 1024);
        void *ctrl = DLM_Format(area.Base(), area.size, pstCfg);
        ASSERT_NE(ctrl, nullptr);
        const size_t uvPage = pstCfg != nullptr ? pstCfg->usPageSize : 8192;
        // 12 + 8 = 20 bytes is type 2, on a 24-byte stride, giving 8192 / 24 = 341 slices per 8 KB
        // page and 682 per 16 KB page.
        const size_t uvStride = QEL_DLM_SLICE_STRIDE(20);  // request 12 -> 20-byte slices
        const size_t uvPerPage = uvPage / uvStride;
        std::vector<char *> slices;
        // The first five come back to back.
        for (size_t i = 0; i < 5; ++i) {
            slices.push_back(static_cast<char *>(Alloc(ctrl, 12)));
            ASSERT_NE(slices.back(), nullptr);
            EXPECT_EQ(slices[i], slices[0] + i * uvStride) << i;
        }
        ASSERT_EQ(Free(ctrl, slices[3]), 0u);
        ASSERT_EQ(Free(ctrl, slices[1]), 0u);
        Check(ctrl);
        // slices[1] was freed last and returns first, then slices[3].
        EXPECT_EQ(Alloc(ctrl, 12), slices[1]);
        EXPECT_EQ(Alloc(ctrl, 12), slices[3]);
        // The rest continue in address order to the last slot. Only every 64th slice and the final
        // one are checked, to keep the run short.
        for (size_t i = 5; i < uvPerPage; ++i) {
            char *p = static_cast<char *>(Alloc(ctrl, 12));
            ASSERT_EQ(p, slices[0] + i * uvStride) << i;
            if (i % 64 == 0 || i + 1 == uvPerPage) {
                Check(ctrl);
            }
        }
        // The page is full now: the next slice comes from a new page.
        EXPECT_EQ(Check(ctrl).uvPages, 1u);
        ASSERT_NE(PageOf(Alloc(ctrl, 12)), PageOf(slices[0]));
        EXPECT_EQ(Check(ctrl).uvPages, 2u);
    }
}

// What a page's memory held before is no slice of it: the check, too, reads only the slices the
// page has handed out, even where old contents look like slices in use.
TEST(DlmPages, OldContentsOfAPageAreNotTakenForSlices) {
    Area area(64 * 1024);
    std::memset(area.Base(), 0xBD, area.size);  // every word carries the slice mark and a count
    void *ctrl = DLM_Format(area.Base(), area.size, nullptr);
    ASSERT_NE(ctrl, nullptr);
    const size_t uvStride = QEL_DLM_SLICE_STRIDE(68);
    char *a = static_cast<char *>(Alloc(ctrl, 60));
    ASSERT_NE(a, nullptr);
    // The second slice follows at one 72-byte stride, so the fill pattern was not read as slices
    // already in use.
    ASSERT_EQ(Alloc(ctrl, 60), a + uvStride);
    // Check counts only the two slices that were handed out.
    EXPECT_EQ(Check(ctrl).uvSlicesInUse, 2u);
    ASSERT_EQ(Free(ctrl, a), 0u);
    EXPECT_EQ(Check(ctrl).uvSlicesInUse, 1u);
    // The freed slice returns first, then the page moves on to its third slot.
    EXPECT_EQ(Alloc(ctrl, 60), a);
    EXPECT_EQ(Alloc(ctrl, 60), a + 2 * uvStride);
    EXPECT_EQ(Check(ctrl).uvSlicesInUse, 3u);
}

TEST_F(DlmTest, ReferenceCountsUpTo255) {
    // The two cases are a slice (40 + 8 = 48, type 9) and a big block (3000 bytes passes the 1024
    // unit).
    for (size_t uvRequest : {40ul, 3000ul}) {  // a slice and a big block
        void *p = Alloc(ctrl_, uvRequest);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(RefOf(p), 1u);
        // Starting from 1, the count is raised 254 times to reach DLM_REF_MAX, which is 255.
        for (uint32_t i = 2; i <= DLM_REF_MAX; ++i) {
            ASSERT_EQ(DLM_IncRef(p), 0u);
        }
        EXPECT_EQ(RefOf(p), 255u);
        QEL_ErrnoSet(0);
        // A 256th reference is refused with the overload code, which is also set as errno, and the
        // count stays at 255.
        EXPECT_EQ(DLM_IncRef(p), DLM_ERR_REF_OVERLOAD);
        EXPECT_EQ(QEL_ErrnoGet(), DLM_ERR_REF_OVERLOAD);
        EXPECT_EQ(RefOf(p), 255u);
        // While references remain, frees only drop the count and the counters do not move.
        const Counters held = CountersOf(ctrl_);
        for (uint32_t i = 255; i > 1; --i) {
            ASSERT_EQ(Free(ctrl_, p), DLM_FREE_REFERENCED);
        }
        EXPECT_EQ(CountersOf(ctrl_), held);
        EXPECT_EQ(Free(ctrl_, p), DLM_FREE_RELEASED);
        EXPECT_EQ(Free(ctrl_, p), DLM_FREE_NOT_IN_USE);
        QEL_ErrnoSet(0);
        // Once released the count is zero, so a new reference is refused instead of reviving the
        // block.
        EXPECT_EQ(DLM_IncRef(p), DLM_ERR_REF_ZERO);
        EXPECT_EQ(QEL_ErrnoGet(), DLM_ERR_REF_ZERO);
        EXPECT_EQ(CountersOf(ctrl_), start_);
    }
    // A pointer into an unformatted 64-byte buffer is not a block, and both reference calls refuse
    // it.
    Area junk(64);
    uint32_t uiCount = 0;
    QEL_ErrnoSet(0);
    EXPECT_EQ(DLM_IncRef(junk.Base() + 16), QEL_EINVAL);
    EXPECT_EQ(DLM_GetRef(junk.Base() + 16, &uiCount), QEL_EINVAL);
    EXPECT_EQ(DLM_IncRef(nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    Check(ctrl_);
}

TEST_F(DlmTest, BigBlocksAreCountedAndGivenBack) {
    size_t uvA = 0;
    size_t uvB = 0;
    void *a = Alloc(ctrl_, 2000, &uvA);
    void *b = Alloc(ctrl_, 30000, &uvB);
    ASSERT_TRUE(a && b);
    // A big block's granted size is the size of the heap chunk it sits in, whose user pointer lies
    // 8 bytes before the block's.
    EXPECT_EQ(uvA, qelHeapChunkSize(static_cast<char *>(a) - 8));
    Counters now = CountersOf(ctrl_);
    EXPECT_EQ(now.usedCount, 2u);
    EXPECT_EQ(now.usedBytes, uvA + uvB);
    EXPECT_EQ(now.free, start_.free - uvA - uvB);
    // Preset with nonzero values so the assertions see what the query wrote.
    MemAlgoBlockNum stNum{0, 5, 5};
    DLM_BlockNumGet(ctrl_, &stNum);
    EXPECT_EQ(stNum.uiTotal, 7u);
    EXPECT_EQ(stNum.uiUsed, 7u);
    QelDlmCheckResult r = Check(ctrl_);
    EXPECT_EQ(r.uvBigBlocks, 2u);
    size_t uvReleased = 0;
    // Freeing a big block reports its granted size.
    EXPECT_EQ(Free(ctrl_, b, &uvReleased), 0u);
    EXPECT_EQ(uvReleased, uvB);
    EXPECT_EQ(Free(ctrl_, a), 0u);
    EXPECT_EQ(CountersOf(ctrl_), start_);
    Check(ctrl_);
}

TEST_F(DlmTest, MaxUsableSizeIsGrantable) {
    // On a fresh 256 KB area, most of the room can go to a single big block.
    const size_t uvMax = DLM_GetMaxUsableSize(ctrl_);
    EXPECT_GT(uvMax, 200u * 1024);
    EXPECT_EQ(Alloc(ctrl_, uvMax + 1), nullptr);
    void *p = Alloc(ctrl_, uvMax);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TypeOf(p), DLM_TYPE_BIG);
    // With the heap used up, the answer comes from the largest type that has a free slice.
    EXPECT_EQ(DLM_GetMaxUsableSize(ctrl_), 0u);
    ASSERT_EQ(Free(ctrl_, p), 0u);
    // 100 + 8 = 108 is type 24's slice size. Its page takes room first, and the maximum block then
    // takes the rest.
    void *s = Alloc(ctrl_, 100);  // a page of 108-byte slices
    ASSERT_NE(s, nullptr);
    void *big = Alloc(ctrl_, DLM_GetMaxUsableSize(ctrl_));
    ASSERT_NE(big, nullptr);
    // With the heap used up, the answer is that type's free slice: 108 less the 8-byte header.
    EXPECT_EQ(DLM_GetMaxUsableSize(ctrl_), 108u - 8);
    // A null control answers zero.
    EXPECT_EQ(DLM_GetMaxUsableSize(nullptr), 0u);
    Check(ctrl_);
}

// Whatever size an area has, the size announced as the largest grantable one is granted: on a
// fresh area, and again once a page of small slices took its share.
TEST(DlmMaxUsable, AnnouncedSizeIsGrantedForEveryAreaSize) {
    const size_t uvMin = DLM_DEF_SLICE_UNIT + QEL_DLM_MIN_AREA_OVERHEAD;
    Area area(uvMin + 24 * 1024);
    size_t uvSliceOnly = 0;  // areas whose heap cannot give a big block
    // Formats the same buffer at every size, byte by byte, from the minimum up to 24 KB more.
    for (size_t uvSize = uvMin; uvSize <= area.size; ++uvSize) {
        void *ctrl = DLM_Format(area.Base(), uvSize, nullptr);
        ASSERT_NE(ctrl, nullptr) << uvSize;
        // The second round repeats after a page of 28-byte slices (request 20, type 4) has taken
        // its share.
        for (int iRound = 0; iRound < 2; ++iRound) {
            const size_t uvMax = DLM_GetMaxUsableSize(ctrl);
            // Zero means the heap cannot give any big block, and such areas are counted.
            if (uvMax == 0) {
                ++uvSliceOnly;
                break;
            }
            void *p = Alloc(ctrl, uvMax);
            ASSERT_NE(p, nullptr) << "area " << uvSize << " round " << iRound << " max " << uvMax;
            ASSERT_GE(DLM_UsableSizeGet(p), uvMax);
            ASSERT_EQ(Free(ctrl, p), DLM_FREE_RELEASED);
            // The small slice is kept, so the next round has less room. If no page fits, this area
            // is done.
            if (Alloc(ctrl, 20) == nullptr) {
                break;  // no room for a page
            }
        }
    }
    EXPECT_GT(uvSliceOnly, 0u);  // the smallest areas were among them
}

TEST_F(DlmTest, OverwrittenPageMarkIsSkippedAndCounted) {
    void *a = Alloc(ctrl_, 60);
    ASSERT_NE(a, nullptr);
    char *pcPage = PageOf(a);
    const size_t uvPageBytes = QEL_DLM_PAGE_HEADER + 8192;
    *reinterpret_cast<uint32_t *>(pcPage) = 0x11111111;
    const uint32_t uiDamage = qelDlmDamageCountGet();

    QEL_ErrnoSet(0);
    // The next slice of this type meets the bad mark. The page is cut out, the request is served
    // elsewhere, DLM_ERR_PAGE_DAMAGED is reported and one damage is counted.
    void *b = Alloc(ctrl_, 60);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), DLM_ERR_PAGE_DAMAGED);
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 1);
    // Over 300 more allocations, none lands in the damaged page.
    for (int i = 0; i < 300; ++i) {
        char *p = static_cast<char *>(Alloc(ctrl_, 60));
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p >= pcPage && p < pcPage + uvPageBytes) << "slice of the damaged page";
    }
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 1);  // cut out once, never met again

    // A slice of the damaged page cannot be released: it stays in use.
    QEL_ErrnoSet(0);
    EXPECT_EQ(Free(ctrl_, a), DLM_ERR_PAGE_DAMAGED);
    EXPECT_EQ(QEL_ErrnoGet(), DLM_ERR_PAGE_DAMAGED);
    // The refused free is counted as a second damage.
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 2);
    EXPECT_EQ(RefOf(a), 1u);
    QelDlmCheckResult r = Check(ctrl_);
    // The checker counts the cut-out page as one chunk of unknown kind and still passes.
    EXPECT_EQ(r.uvUnknownChunks, 1u);
}

TEST_F(DlmTest, OverwrittenSliceHeadSetsThePageAside) {
    void *a = Alloc(ctrl_, 60);  // first slice of a fresh page; the next one is free
    ASSERT_NE(a, nullptr);
    char *pcPage = PageOf(a);
    const size_t uvPageBytes = QEL_DLM_PAGE_HEADER + 8192;
    // An overrun of a reaches the head word of the next (free) slice.
    std::memset(a, 0xEE, QEL_DLM_SLICE_STRIDE(68) - QEL_DLM_BLOCK_HEADER + 4);
    const uint32_t uiDamage = qelDlmDamageCountGet();

    QEL_ErrnoSet(0);
    // The head of the slice about to be handed out is found overwritten. The page is set aside and
    // a new page serves the request.
    void *b = Alloc(ctrl_, 60);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), DLM_ERR_HEAD_DAMAGED);
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 1);
    EXPECT_NE(PageOf(b), pcPage);
    QelDlmCheckResult r = Check(ctrl_);
    EXPECT_EQ(r.uvDamagedPages, 1u);
    // There are two pages: the one set aside and the new one.
    EXPECT_EQ(r.uvPages, 2u);

    // The block that was in use is still released; the page stays aside, empty.
    EXPECT_EQ(Free(ctrl_, a), 0u);
    for (int i = 0; i < 300; ++i) {
        char *p = static_cast<char *>(Alloc(ctrl_, 60));
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p >= pcPage && p < pcPage + uvPageBytes) << "slice of the damaged page";
    }
    r = Check(ctrl_);
    EXPECT_EQ(r.uvDamagedPages, 1u);
    // Releasing a and the later allocations add no damage, because the page is not visited again.
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 1);
}

TEST_F(DlmTest, ReleaseOfADamagedHeaderIsRefused) {
    void *s = Alloc(ctrl_, 60);
    void *big = Alloc(ctrl_, 5000);
    ASSERT_TRUE(s && big);
    const Counters held = CountersOf(ctrl_);
    const uint32_t uiDamage = qelDlmDamageCountGet();
    for (void *p : {s, big}) {
        // A slice and a big block both keep their head word 8 bytes before the user pointer.
        uint32_t *puiHead = reinterpret_cast<uint32_t *>(static_cast<char *>(p) - 8);
        const uint32_t uiSaved = *puiHead;
        *puiHead = 0x01020304;
        QEL_ErrnoSet(0);
        // A head that matches no block is refused as damaged. The type queries report a non-block
        // with all-ones outputs.
        EXPECT_EQ(Free(ctrl_, p), DLM_ERR_HEAD_DAMAGED);
        EXPECT_EQ(QEL_ErrnoGet(), DLM_ERR_HEAD_DAMAGED);
        uint32_t uiType = 0;
        size_t uvSize = 0;
        EXPECT_EQ(DLM_MemGetTypeAndSize(p, &uiType, &uvSize), DLM_ERR_NOT_BLOCK);
        EXPECT_EQ(uiType, UINT32_MAX);
        EXPECT_EQ(DLM_UsableSizeGet(p), SIZE_MAX);
        *puiHead = uiSaved;
    }
    // Each refused free counts one damage, while the queries count none.
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage + 2);
    EXPECT_EQ(CountersOf(ctrl_), held);
    Check(ctrl_);
}

TEST_F(DlmTest, BigBlockTheHeapRefusesStaysInUse) {
    void *a = Alloc(ctrl_, 5000);
    ASSERT_NE(a, nullptr);
    const Counters held = CountersOf(ctrl_);
    // Overwrite the guard word of the heap chunk under the block.
    uint32_t *puiGuard = reinterpret_cast<uint32_t *>(static_cast<char *>(a) - 8 -
                                                      QEL_HEAP_CHUNK_MEM_OFFSET + QEL_MEM_WORD);
    *puiGuard = 0;
    // The heap refuses the chunk, so the result is none of 0, 1 and 2.
    const uint32_t uiRet = Free(ctrl_, a);
    EXPECT_NE(uiRet, 0u);
    EXPECT_NE(uiRet, 1u);
    EXPECT_NE(uiRet, 2u);
    // The block stays in use with one reference, and the counters do not move.
    EXPECT_EQ(RefOf(a), 1u);
    EXPECT_EQ(CountersOf(ctrl_), held);
}

TEST_F(DlmTest, DoubleAndForeignReleasesChangeNothing) {
    void *a = Alloc(ctrl_, 60);
    void *b = Alloc(ctrl_, 2000);
    void *c = Alloc(ctrl_, 60);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(Free(ctrl_, a), 0u);
    ASSERT_EQ(Free(ctrl_, b), 0u);
    Area foreign(4096);
    *reinterpret_cast<uint32_t *>(foreign.Base() + 1016) = DLM_BIG_HEAD;  // looks like a block
    // A word-by-word snapshot of the whole area, to show that the refused frees write nothing.
    std::vector<uint64_t> before(area_.words.get(), area_.words.get() + area_.size / 8);
    const uint32_t uiDamage = qelDlmDamageCountGet();
    // a and b were already freed.
    EXPECT_EQ(Free(ctrl_, a), DLM_FREE_NOT_IN_USE);
    EXPECT_EQ(Free(ctrl_, b), DLM_FREE_NOT_IN_USE);
    // The foreign buffer holds DLM_BIG_HEAD where a head would sit, 8 bytes before the pointer,
    // yet the pointer is still refused.
    EXPECT_EQ(Free(ctrl_, foreign.Base() + 1024), QEL_EINVAL);
    EXPECT_EQ(Free(ctrl_, nullptr), QEL_EINVAL);
    EXPECT_EQ(Free(ctrl_, static_cast<char *>(c) + 4), QEL_EINVAL);  // unaligned
    EXPECT_EQ(Free(nullptr, c), QEL_EINVAL);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), area_.words.get()));
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage);
    Check(ctrl_);
}

TEST_F(DlmTest, AppendedPieceIsUsedAndRemovedOnlyWhenEmpty) {
    // The smallest piece is one default unit plus the piece overhead.
    const size_t uvMinPiece = 1024 + QEL_DLM_MIN_PIECE_OVERHEAD;
    Area piece(64 * 1024);
    QEL_ErrnoSet(0);
    EXPECT_EQ(DLM_Append(ctrl_, piece.Base(), uvMinPiece - 1), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    // Overlapping the formatted area is refused.
    EXPECT_EQ(DLM_Append(ctrl_, area_.Base() + 4096, uvMinPiece), QEL_EINVAL);  // overlaps
    EXPECT_EQ(CountersOf(ctrl_), start_);

    char *pcPiece = piece.Base() + 4;  // any start will do
    const size_t uvPiece = piece.size - 8;
    ASSERT_EQ(DLM_Append(ctrl_, pcPiece, uvPiece), 0u);
    Counters now = CountersOf(ctrl_);
    // The gain is the piece less its header, less up to 7 bytes lost to aligning the start.
    const size_t uvAdded = now.usable - start_.usable;
    EXPECT_GE(uvAdded, uvPiece - QEL_DLM_PIECE_HEADER - 7);
    EXPECT_LE(uvAdded, uvPiece - QEL_DLM_PIECE_HEADER);
    // Free bytes grow by the same amount.
    EXPECT_EQ(now.free, start_.free + uvAdded);
    Check(ctrl_);

    // Use up the area, then a big block must come from the piece.
    void *base = Alloc(ctrl_, DLM_GetMaxUsableSize(ctrl_));
    ASSERT_NE(base, nullptr);
    // 40000 bytes no longer fit the base area, so the block must lie inside the piece.
    void *p = Alloc(ctrl_, 40000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(static_cast<char *>(p) > pcPiece && static_cast<char *>(p) < pcPiece + uvPiece);
    Check(ctrl_);
    // The piece still holds a block, so it cannot be removed.
    EXPECT_EQ(DLM_UnAppend(ctrl_, pcPiece), QEL_EINVAL);
    ASSERT_EQ(Free(ctrl_, p), 0u);
    EXPECT_EQ(DLM_UnAppend(ctrl_, pcPiece + 8), QEL_EINVAL);  // not a piece start
    // Now empty, the piece is removed and its room leaves the counters.
    EXPECT_EQ(DLM_UnAppend(ctrl_, pcPiece), 0u);
    ASSERT_EQ(Free(ctrl_, base), 0u);
    EXPECT_EQ(CountersOf(ctrl_), start_);
    Check(ctrl_);
    // A second removal finds no such piece.
    EXPECT_EQ(DLM_UnAppend(ctrl_, pcPiece), QEL_EINVAL);
}

TEST(DlmOps, TableSlots) {
    const MemAlgoOps *o = DLM_MemAlgoOpsGet();
    // Each slot points at its DLM_ entry and the empty slots are null. The two accessors answer
    // 1024 for type 79 and 108 for a request of 100.
    EXPECT_EQ(o->pfnFormat, &DLM_Format);
    EXPECT_EQ(o->pfnAppend, &DLM_Append);
    EXPECT_EQ(o->pfnUnAppend, &DLM_UnAppend);
    EXPECT_EQ(o->pfnAlloc, &DLM_Alloc);
    EXPECT_EQ(o->pfnFree, &DLM_Free);
    EXPECT_EQ(o->pfnIncRef, &DLM_IncRef);
    EXPECT_EQ(o->pfnGetRef, &DLM_GetRef);
    EXPECT_EQ(o->pfnGetFreeSize, &DLM_GetFreeSize);
    EXPECT_EQ(o->pfnGetMaxUsableSize, &DLM_GetMaxUsableSize);
    EXPECT_EQ(o->pfnGetUsedBlock, &DLM_GetUsedBlock);
    EXPECT_EQ(o->pfnTypeNumGet, &DLM_TypeNumGet);
    EXPECT_EQ(o->pfnSizeToType, &DLM_SizeToType);
    EXPECT_EQ(o->pfnFreeNumByTypeGet, &DLM_FreeNumByTypeGet);
    EXPECT_EQ(o->pfnGetTypeAndSize, &DLM_MemGetTypeAndSize);
    EXPECT_EQ(o->pfnBlockNumGet, &DLM_BlockNumGet);
    EXPECT_EQ(o->pfnUsableSizeGet, &DLM_UsableSizeGet);
    EXPECT_EQ(o->pfnEmpty3, nullptr);
    EXPECT_EQ(o->pfnEmpty6, nullptr);
    EXPECT_EQ(o->pfnEmpty10, nullptr);
    EXPECT_EQ(MemAlgoSliceSizeByTypeGetOf(o)(79), 1024u);
    EXPECT_EQ(MemAlgoSizeUsrToTotalOf(o)(100), 108u);
    for (unsigned i = 2; i < MEM_ALGO_RESERVED_NUM; ++i) {
        EXPECT_EQ(o->pfReserved[i], nullptr) << i;
    }
    uint32_t uiTotal = 0;
    uint32_t uiFree = 0;
    // A null control is refused, and both outputs are set to all ones.
    EXPECT_EQ(DLM_FreeNumByTypeGet(nullptr, 3, &uiTotal, &uiFree), QEL_EINVAL);
    EXPECT_EQ(uiTotal, UINT32_MAX);
    EXPECT_EQ(uiFree, UINT32_MAX);
}

namespace {

// A long random run, with or without spare pages: the walkers hold after every step and the
// counters follow the blocks in use.
void LongRunAgainstAModel(bool bKeepSpares) {
    Area area(384 * 1024);
    Area piece(96 * 1024);
    void *ctrl = DLM_Format(area.Base(), area.size, nullptr);
    ASSERT_NE(ctrl, nullptr);
    qelDlmSparePagesKeep(ctrl, bKeepSpares);
    // Two baselines: without the piece, for after it is removed, and with it, for after every
    // block is freed.
    const Counters start = CountersOf(ctrl);
    ASSERT_EQ(DLM_Append(ctrl, piece.Base(), piece.size), 0u);
    const Counters withPiece = CountersOf(ctrl);
    const uint32_t uiDamage = qelDlmDamageCountGet();

    struct Block {
        size_t size;
        size_t granted;
        uint32_t refs;
        uint8_t pattern;
    };
    std::map<char *, Block> live;
    std::mt19937 rng(4242);
    // One draw in 12 asks for 1000 to 20999 bytes, two ask for up to 1099 bytes, and the rest ask
    // for under 200 bytes.
    auto pickSize = [&rng]() -> size_t {
        switch (rng() % 12) {
            case 0:
                return 1000 + rng() % 20000;
            case 1:
            case 2:
                return rng() % 1100;
            default:
                return rng() % 200;
        }
    };
    auto patternOk = [](char *p, const Block &b) {
        for (size_t i = 0; i < b.size; ++i) {
            // The byte is the pattern XOR the index, so an overlapping write by another block
            // shows up.
            if (static_cast<uint8_t>(p[i]) != static_cast<uint8_t>(b.pattern ^ i)) {
                return false;
            }
        }
        return true;
    };
    size_t uvFailures = 0;
    for (int step = 0; step < 20000; ++step) {
        const unsigned uiWhat = rng() % 100;
        // 52 draws in 100 allocate, and allocation always happens when nothing is live. Of the
        // rest, draws below 60 add a reference when the count is under 255, and the others free.
        if (live.empty() || uiWhat < 52) {
            const size_t n = pickSize();
            size_t uvGranted = 0;
            char *p = static_cast<char *>(Alloc(ctrl, n, &uvGranted));
            if (p == nullptr) {
                ++uvFailures;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            ASSERT_GE(DLM_UsableSizeGet(p), n);
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                // The new bytes must end before the next live block's header and start after the
                // previous block's requested bytes plus this block's header.
                ASSERT_LE(p + n, next->first - QEL_DLM_BLOCK_HEADER);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, p - QEL_DLM_BLOCK_HEADER);
            }
            Block b{n, uvGranted, 1, static_cast<uint8_t>(rng())};
            for (size_t i = 0; i < n; ++i) {
                p[i] = static_cast<char>(b.pattern ^ i);
            }
            live[p] = b;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            if (uiWhat < 60 && it->second.refs < DLM_REF_MAX) {
                ASSERT_EQ(DLM_IncRef(it->first), 0u);
                ++it->second.refs;
                continue;
            }
            ASSERT_TRUE(patternOk(it->first, it->second));
            size_t uvReleased = 0;
            const uint32_t uiRet = Free(ctrl, it->first, &uvReleased);
            // Each free drops one model reference. Only the last one must release, and it must
            // report the granted size.
            if (--it->second.refs > 0) {
                ASSERT_EQ(uiRet, DLM_FREE_REFERENCED);
            } else {
                ASSERT_EQ(uiRet, DLM_FREE_RELEASED);
                ASSERT_EQ(uvReleased, it->second.granted);
                // A second release finds the block's count at 0 and changes nothing.
                if (rng() % 4 == 0) {
                    ASSERT_EQ(Free(ctrl, it->first), DLM_FREE_NOT_IN_USE);
                }
                live.erase(it);
            }
        }
        {
            QelDlmCheckResult r = Check(ctrl);
            ASSERT_TRUE(r.bOk) << "step " << step;
            // Slices in use plus big blocks must match the live count.
            ASSERT_EQ(r.uvSlicesInUse + r.uvBigBlocks, live.size());
            size_t uvGrantedSum = 0;
            for (auto &kv : live) {
                uvGrantedSum += kv.second.granted;
            }
            Counters c = CountersOf(ctrl);
            ASSERT_EQ(c.usedCount, live.size());
            ASSERT_EQ(c.usedBytes, uvGrantedSum);
        }
    }
    EXPECT_GT(uvFailures, 0u);
    for (auto &kv : live) {
        ASSERT_TRUE(patternOk(kv.first, kv.second));
        // Extra references are dropped first, each free returning REFERENCED, and the final free
        // releases.
        while (kv.second.refs-- > 1) {
            ASSERT_EQ(Free(ctrl, kv.first), DLM_FREE_REFERENCED);
        }
        ASSERT_EQ(Free(ctrl, kv.first), DLM_FREE_RELEASED);
    }
    // With everything freed, the counters match the state with the piece, since spares are not
    // counted.
    EXPECT_EQ(CountersOf(ctrl), withPiece);
    const QelDlmCheckResult r = Check(ctrl);
    EXPECT_EQ(r.uvPages, r.uvSparePages);  // no page holds a slice
    // Spares remain exactly when keeping them was on.
    EXPECT_EQ(r.uvSparePages != 0, bKeepSpares);
    EXPECT_EQ(DLM_UnAppend(ctrl, piece.Base()), 0u);  // also when a spare lay in the piece
    EXPECT_EQ(CountersOf(ctrl), start);
    // The whole run recorded no damage.
    EXPECT_EQ(qelDlmDamageCountGet(), uiDamage);
}

}  // namespace

TEST(DlmRandom, LongRunAgainstAModel) {
    // Runs the model once giving pages back and once keeping spares.
    for (bool bKeepSpares : {false, true}) {
        SCOPED_TRACE(bKeepSpares ? "keeping spare pages" : "giving pages back");
        LongRunAgainstAModel(bKeepSpares);
    }
}
