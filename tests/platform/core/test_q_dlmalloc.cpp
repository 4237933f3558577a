#include "platform/core/q_dlmalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "common/scratch_area.h"
#include "platform/core/qel_errno.h"

namespace {

QelHeapCheckResult Check(mspace h) {
    QelHeapCheckResult r;
    EXPECT_TRUE(qelHeapCheck(h, &r, nullptr, nullptr)) << r.acProblem;
    return r;
}

// Offsets of the chunk words from a user pointer.
uint32_t *GuardOf(void *pvMem) {
    return reinterpret_cast<uint32_t *>(static_cast<char *>(pvMem) - QEL_HEAP_CHUNK_MEM_OFFSET +
                                        QEL_MEM_WORD);
}

size_t PaddedSize(size_t uvBytes) {
    return std::max(QEL_HEAP_PAD_REQUEST(uvBytes), QEL_HEAP_MIN_CHUNK);
}

// A request whose padded size is exactly uvChunk.
size_t RequestFor(size_t uvChunk) {
    return uvChunk - QEL_HEAP_CHUNK_OVERHEAD;
}

bool Overlaps(const void *pvA, size_t uvA, const void *pvB, size_t uvB) {
    const char *a = static_cast<const char *>(pvA);
    const char *b = static_cast<const char *>(pvB);
    return a < b + uvB && b < a + uvA;
}

class HeapTest : public ::testing::Test {
protected:
    HeapTest() : area_(64 * 1024) {
        heap_ = create_mspace_with_base(area_.Base(), area_.size);
        EXPECT_NE(heap_, nullptr);
    }
    Area area_;
    mspace heap_;
};

}  // namespace

TEST(HeapCreate, CapacityBoundsAndAlignment) {
    Area area(4096);
    struct Case {
        size_t offset;
        size_t capacity;
        bool made;
    };
    // An unaligned base loses up to 7 bytes to alignment; an area that is then too small for
    // the state chunk and the top foot is refused instead of getting a wrapped top size.
    const Case cases[] = {
        {0, QEL_HEAP_MIN_CAPACITY, false},     {0, QEL_HEAP_MIN_CAPACITY + 1, true},
        {1, QEL_HEAP_MIN_CAPACITY + 1, false}, {1, QEL_HEAP_MIN_CAPACITY + 6, false},
        {1, QEL_HEAP_MIN_CAPACITY + 7, true},  {3, QEL_HEAP_MIN_CAPACITY + 20, true},
        {0, QEL_HEAP_MAX_CAPACITY, false},
    };
    for (const Case &c : cases) {
        QEL_ErrnoSet(0);
        mspace h = create_mspace_with_base(area.Base() + c.offset, c.capacity);
        ASSERT_EQ(h != nullptr, c.made) << c.offset << " " << c.capacity;
        if (!c.made) {
            EXPECT_EQ(QEL_ErrnoGet(), 1u);
            continue;
        }
        QelHeapCheckResult r = Check(h);
        EXPECT_LT(r.uvTopSize, 16u);  // nothing fits
        EXPECT_EQ(mspace_max_usable(h), 0u);
        EXPECT_EQ(mspace_malloc(h, 8), nullptr);
    }
    EXPECT_EQ(create_mspace_with_base(nullptr, 4096), nullptr);
    // A range that would run past the end of the address space.
    EXPECT_EQ(create_mspace_with_base(reinterpret_cast<void *>(UINTPTR_MAX - 4095), 8192), nullptr);
}

TEST_F(HeapTest, BlocksAreAlignedAndSizedByTheirRequest) {
    for (size_t n : {0ul, 1ul, 7ul, 8ul, 9ul, 56ul, 57ul, 100ul, 1000ul, 4097ul}) {
        void *p = mspace_malloc(heap_, n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
        EXPECT_EQ(qelHeapChunkSize(p), PaddedSize(n)) << n;
        EXPECT_GE(qelHeapChunkSize(p) - QEL_HEAP_CHUNK_OVERHEAD, n);
        std::memset(p, 0xA5, n);  // the whole request is usable without touching the heap
    }
    Check(heap_);
}

TEST_F(HeapTest, PaddedSizeThatWrapsIsRefused) {
    for (size_t n : {SIZE_MAX, SIZE_MAX - QEL_HEAP_CHUNK_OVERHEAD, QEL_HEAP_MAX_REQUEST + 1}) {
        QEL_ErrnoSet(0);
        EXPECT_EQ(mspace_malloc(heap_, n), nullptr);
        EXPECT_EQ(QEL_ErrnoGet(), 1u);
    }
    // The largest request that does not wrap is simply too big: no record, like any exhaustion.
    QEL_ErrnoSet(0);
    EXPECT_EQ(mspace_malloc(heap_, QEL_HEAP_MAX_REQUEST), nullptr);
    EXPECT_EQ(QEL_ErrnoGet(), 0u);
    Check(heap_);
}

TEST_F(HeapTest, TopMustStayLargerThanTheRequest) {
    const size_t uvTop = Check(heap_).uvTopSize;
    EXPECT_EQ(mspace_malloc(heap_, RequestFor(uvTop)), nullptr);
    EXPECT_EQ(mspace_max_usable(heap_), RequestFor(uvTop - 8));
    void *p = mspace_malloc(heap_, RequestFor(uvTop - 8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Check(heap_).uvTopSize, 8u);
    EXPECT_EQ(mspace_max_usable(heap_), 0u);
    EXPECT_EQ(mspace_malloc(heap_, 0), nullptr);
    EXPECT_EQ(mspace_free(heap_, p), 0u);
    EXPECT_EQ(Check(heap_).uvTopSize, uvTop);
}

TEST_F(HeapTest, FreedNeighboursMergeIntoOneChunkAndIntoTheTop) {
    const size_t uvTop = Check(heap_).uvTopSize;
    void *a = mspace_malloc(heap_, 500);
    void *b = mspace_malloc(heap_, 700);
    void *c = mspace_malloc(heap_, 900);
    void *d = mspace_malloc(heap_, 100);  // keeps c away from the top
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(mspace_free(heap_, a), 0u);
    EXPECT_EQ(mspace_free(heap_, c), 0u);
    QelHeapCheckResult r = Check(heap_);
    EXPECT_EQ(r.uvFreeChunks, 2u);
    EXPECT_EQ(mspace_free(heap_, b), 0u);  // merges with both sides
    r = Check(heap_);
    EXPECT_EQ(r.uvFreeChunks, 1u);
    EXPECT_EQ(r.uvFreeBytes, PaddedSize(500) + PaddedSize(700) + PaddedSize(900));
    EXPECT_EQ(mspace_free(heap_, d), 0u);  // and everything reaches the top
    r = Check(heap_);
    EXPECT_EQ(r.uvFreeChunks, 0u);
    EXPECT_EQ(r.uvTopSize, uvTop);
}

// A free chunk of a known size, held between two blocks in use.
class HeapSplitTest : public HeapTest {
protected:
    void *MakeFreeChunk(size_t uvChunk) {
        void *p = mspace_malloc(heap_, RequestFor(uvChunk));
        guard_ = mspace_malloc(heap_, 8);
        EXPECT_TRUE(p != nullptr && guard_ != nullptr);
        EXPECT_EQ(mspace_free(heap_, p), 0u);
        return p;
    }
    void *guard_ = nullptr;
};

TEST_F(HeapSplitTest, RestBelowThresholdStaysWithTheChunk) {
    const size_t uvChunk = 4096;
    struct Case {
        size_t rest;
        bool split;
    };
    const Case cases[] = {{QEL_HEAP_SPLIT_MIN - 8, false},
                          {QEL_HEAP_SPLIT_MIN, true},
                          {QEL_HEAP_SPLIT_MIN + 8, true}};
    for (const Case &c : cases) {
        void *pvFree = MakeFreeChunk(uvChunk);
        void *p = mspace_malloc(heap_, RequestFor(uvChunk - c.rest));
        ASSERT_EQ(p, pvFree) << c.rest;
        QelHeapCheckResult r = Check(heap_);
        if (c.split) {
            EXPECT_EQ(qelHeapChunkSize(p), uvChunk - c.rest);
            EXPECT_EQ(r.uvRemainderSize, c.rest);
            // The next request that fits is cut from the remainder, right behind p.
            void *q = mspace_malloc(heap_, 8);
            EXPECT_EQ(static_cast<char *>(q), static_cast<char *>(p) + uvChunk - c.rest);
            EXPECT_EQ(mspace_free(heap_, q), 0u);
        } else {
            EXPECT_EQ(qelHeapChunkSize(p), uvChunk);
            EXPECT_EQ(r.uvRemainderSize, 0u);
        }
        EXPECT_EQ(mspace_free(heap_, p), 0u);
        EXPECT_EQ(mspace_free(heap_, guard_), 0u);
        r = Check(heap_);
        EXPECT_EQ(r.uvInUseChunks, 0u);
        EXPECT_EQ(r.uvFreeChunks, 0u);
    }
}

// A block released next to a free neighbour merges into it; a second release of the same pointer
// must then be refused, or the chunk would go into the trees again inside a free chunk and later
// requests would get overlapping blocks.
TEST(HeapMerge, SecondReleaseOfAMergedBlockIsRefused) {
    enum Shape { kFreeBefore, kRemainderBefore, kFreeOnBothSides, kFreeBeforeTopAfter };
    for (Shape eShape : {kFreeBefore, kRemainderBefore, kFreeOnBothSides, kFreeBeforeTopAfter}) {
        Area area(64 * 1024);
        mspace h = create_mspace_with_base(area.Base(), area.size);
        ASSERT_NE(h, nullptr);
        std::vector<void *> kept;  // blocks in use that shape the neighbourhood
        void *pvTwice = nullptr;   // released twice
        if (eShape == kRemainderBefore) {
            // A free chunk of 4096 bytes, from whose front a request takes 3584 bytes: the back
            // 512 bytes become the remainder, which the next block directly follows.
            void *pvSpace = mspace_malloc(h, RequestFor(4096));
            pvTwice = mspace_malloc(h, 8);
            kept.push_back(mspace_malloc(h, 8));
            ASSERT_EQ(mspace_free(h, pvSpace), 0u);
            kept.push_back(mspace_malloc(h, RequestFor(3584)));
            ASSERT_EQ(kept.back(), pvSpace);
            ASSERT_EQ(Check(h).uvRemainderSize, 512u);
        } else {
            void *pvBefore = mspace_malloc(h, 500);
            pvTwice = mspace_malloc(h, 700);
            void *pvAfter = eShape == kFreeBeforeTopAfter ? nullptr : mspace_malloc(h, 900);
            if (eShape != kFreeBeforeTopAfter) {
                kept.push_back(mspace_malloc(h, 100));
            }
            ASSERT_EQ(mspace_free(h, pvBefore), 0u);
            if (eShape == kFreeOnBothSides) {
                ASSERT_EQ(mspace_free(h, pvAfter), 0u);
            } else if (pvAfter != nullptr) {
                kept.push_back(pvAfter);
            }
        }
        ASSERT_NE(pvTwice, nullptr);
        ASSERT_EQ(mspace_free(h, pvTwice), 0u);
        Check(h);
        QEL_ErrnoSet(0);
        EXPECT_EQ(mspace_free(h, pvTwice), 1u) << eShape;
        EXPECT_EQ(QEL_ErrnoGet(), 1u);
        Check(h);
        // Whatever is handed out now never overlaps another block (only the last word of a block
        // may lie in the next chunk): fill the heap with blocks of mixed sizes.
        std::map<char *, size_t> live;
        for (void *p : kept) {
            live[static_cast<char *>(p)] = qelHeapChunkSize(p) - QEL_HEAP_CHUNK_OVERHEAD;
        }
        for (size_t n = 0;; ++n) {
            const size_t uvSize = n % 3 == 0 ? 600 : 150;
            char *p = static_cast<char *>(mspace_malloc(h, uvSize));
            if (p == nullptr) {
                break;
            }
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + uvSize, next->first - QEL_HEAP_CHUNK_OVERHEAD) << eShape;
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second, p - QEL_HEAP_CHUNK_OVERHEAD) << eShape;
            }
            live[p] = uvSize;
        }
        Check(h);
    }
}

TEST(HeapSearch, EveryFittingFreeChunkIsFound) {
    // A few free chunks of sizes in tree bin 0 (whose key must cover bits 8 and 7 of the size)
    // between blocks in use, with the top used up: each request must get the smallest chunk
    // that fits, as long as one does.
    std::vector<size_t> all;
    // Sizes with bit 8, bit 7 or neither set, all below the smallest size plus the split
    // threshold, so that every chunk is handed out whole.
    for (size_t s = QEL_HEAP_MIN_CHUNK; s < QEL_HEAP_MIN_CHUNK + QEL_HEAP_SPLIT_MIN; s += 8) {
        all.push_back(s);
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::shuffle(all.begin(), all.end(), rng);
        std::vector<size_t> sizes(all.begin(), all.begin() + 2 + rng() % 8);
        if (round == 0) {
            sizes = {72, 184};  // 184 hangs left of 72 when bits 7 and 8 are ignored
        }
        Area area(16 * 1024);
        mspace h = create_mspace_with_base(area.Base(), area.size);
        std::vector<void *> freeable;
        for (size_t s : sizes) {
            freeable.push_back(mspace_malloc(h, RequestFor(s)));
            ASSERT_NE(mspace_malloc(h, 8), nullptr);
        }
        ASSERT_NE(mspace_malloc(h, mspace_max_usable(h)), nullptr);
        for (void *p : freeable) {
            ASSERT_EQ(mspace_free(h, p), 0u);
        }
        std::multiset<size_t> model(sizes.begin(), sizes.end());
        for (int i = 0; i < 12 && !model.empty(); ++i) {
            const size_t s = round == 0 ? 104 : all[rng() % all.size()];
            auto it = model.lower_bound(s);
            void *p = mspace_malloc(h, RequestFor(s));
            ASSERT_EQ(p != nullptr, it != model.end()) << "round " << round << " size " << s;
            if (p == nullptr) {
                continue;
            }
            ASSERT_EQ(qelHeapChunkSize(p), *it) << "round " << round;
            model.erase(it);
        }
        Check(h);
    }
}

TEST_F(HeapTest, MaxUsableIsServedAndOneMoreIsNot) {
    std::vector<void *> frees;
    for (size_t n : {3000ul, 20000ul, 100ul, 9000ul}) {
        frees.push_back(mspace_malloc(heap_, n));
        ASSERT_NE(mspace_malloc(heap_, 8), nullptr);  // keeps the free chunks apart
    }
    for (void *p : frees) {
        ASSERT_EQ(mspace_free(heap_, p), 0u);
    }
    ASSERT_NE(mspace_malloc(heap_, Check(heap_).uvTopSize - 200), nullptr);
    const size_t uvMax = mspace_max_usable(heap_);
    EXPECT_EQ(uvMax, RequestFor(PaddedSize(20000)));
    EXPECT_EQ(mspace_malloc(heap_, uvMax + 1), nullptr);
    EXPECT_NE(mspace_malloc(heap_, uvMax), nullptr);
    Check(heap_);
}

TEST_F(HeapTest, RefusedReleasesChangeNothing) {
    void *a = mspace_malloc(heap_, 200);
    void *b = mspace_malloc(heap_, 300);
    ASSERT_TRUE(a && b);
    std::memset(a, 0x5A, 200);
    ASSERT_EQ(mspace_free(heap_, b), 0u);
    Area foreign(4096);
    void *pvForeign = foreign.Base() + 1024;
    const std::vector<void *> refused = {
        nullptr,
        b,                               // released already
        static_cast<char *>(a) + 64,     // inside a block
        heap_,                           // the heap state itself
        pvForeign,                       // another area
        static_cast<char *>(a) + 3,      // unaligned
        area_.Base() + area_.size - 16,  // the top foot
    };
    std::vector<uint64_t> before(area_.words.get(), area_.words.get() + area_.size / 8);
    for (void *p : refused) {
        QEL_ErrnoSet(0);
        EXPECT_EQ(mspace_free(heap_, p), 1u) << p;
        EXPECT_EQ(QEL_ErrnoGet(), 1u);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), area_.words.get()));
    Check(heap_);
}

TEST_F(HeapTest, BrokenGuardOfABlockInUseIsRefusedAndLeaked) {
    void *a = mspace_malloc(heap_, 120);
    void *b = mspace_malloc(heap_, 120);
    void *c = mspace_malloc(heap_, 120);
    ASSERT_TRUE(a && b && c);
    // An overrun of a by 8 bytes: past b's previous-size word (a's to use) into b's guard.
    std::memset(a, 0xEE, qelHeapChunkSize(a) - QEL_HEAP_CHUNK_OVERHEAD + 8);
    QEL_ErrnoSet(0);
    EXPECT_EQ(mspace_free(heap_, b), 1u);
    EXPECT_EQ(QEL_ErrnoGet(), 1u);
    // Its neighbours are still released; neither merges with the damaged chunk.
    EXPECT_EQ(mspace_free(heap_, a), 0u);
    EXPECT_EQ(mspace_free(heap_, c), 0u);
    QelHeapCheckResult r = Check(heap_);
    EXPECT_EQ(r.uvDamagedChunks, 1u);
    // The damaged chunk is never handed out again.
    const char *pcDamaged = static_cast<char *>(b) - QEL_HEAP_CHUNK_MEM_OFFSET;
    for (int i = 0; i < 200; ++i) {
        void *p = mspace_malloc(heap_, 8 + i * 8);
        if (p == nullptr) {
            break;
        }
        EXPECT_FALSE(Overlaps(static_cast<char *>(p) - QEL_HEAP_CHUNK_MEM_OFFSET,
                              qelHeapChunkSize(p), pcDamaged, PaddedSize(120)));
    }
    Check(heap_);
}

TEST_F(HeapTest, DamagedFreeChunkIsCutOutOfTheTreesAndNeverHandedOut) {
    std::vector<void *> frees;
    std::vector<void *> guards;
    for (size_t n : {600ul, 600ul, 800ul, 1600ul, 3000ul}) {
        frees.push_back(mspace_malloc(heap_, n));
        guards.push_back(mspace_malloc(heap_, 8));
    }
    for (void *p : frees) {
        ASSERT_EQ(mspace_free(heap_, p), 0u);
    }
    // Damage one of the two 600-byte chunks (a ring member) and the 1600-byte one (a node).
    *GuardOf(frees[1]) = 0;
    *GuardOf(frees[3]) = 0;
    QelHeapCheckResult r;
    EXPECT_FALSE(qelHeapCheck(heap_, &r, nullptr, nullptr));  // damage still in the trees
    const size_t uvTop = r.uvTopSize;
    ASSERT_NE(mspace_malloc(heap_, uvTop - 100), nullptr);  // only the trees are left
    std::vector<void *> got;
    for (void *p = mspace_malloc(heap_, 500); p != nullptr; p = mspace_malloc(heap_, 500)) {
        got.push_back(p);
    }
    for (void *p : got) {
        EXPECT_NE(p, frees[1]);
        EXPECT_NE(p, frees[3]);
        EXPECT_FALSE(Overlaps(p, 500, frees[1], 600));
        EXPECT_FALSE(Overlaps(p, 500, frees[3], 1600));
    }
    // The intact chunks served requests: the other 600, the 800 and the 3000 (cut in pieces).
    EXPECT_GE(got.size(), 3u);
    qelHeapCheck(heap_, &r, nullptr, nullptr);
    EXPECT_EQ(r.uvDamagedChunks, 2u);
    EXPECT_TRUE(r.bOk) << r.acProblem;
}

TEST_F(HeapTest, DamagedRemainderIsForgotten) {
    void *p = mspace_malloc(heap_, 3000);
    void *guard = mspace_malloc(heap_, 8);
    ASSERT_EQ(mspace_free(heap_, p), 0u);
    void *q = mspace_malloc(heap_, 500);  // leaves the rest as the remainder
    ASSERT_EQ(q, p);
    char *pcRem = static_cast<char *>(q) + qelHeapChunkSize(q);
    ASSERT_GT(Check(heap_).uvRemainderSize, 0u);
    *GuardOf(pcRem) = 0x12345678;
    void *r = mspace_malloc(heap_, 500);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(static_cast<void *>(r), guard);  // served by the top, not the damaged remainder
    QelHeapCheckResult res = Check(heap_);
    EXPECT_EQ(res.uvRemainderSize, 0u);
    EXPECT_EQ(res.uvDamagedChunks, 1u);
}

TEST_F(HeapTest, AddedPieceServesRequestsAndIsReleasedOnlyWhenEmpty) {
    Area piece(16 * 1024);
    EXPECT_EQ(mspace_add_piece(heap_, piece.Base(), piece.size), 0u);
    QelHeapCheckResult r = Check(heap_);
    EXPECT_EQ(r.uvPieces, 1u);
    EXPECT_EQ(r.uvFreeChunks, 1u);
    const size_t uvPieceChunk = r.uvFreeBytes;
    EXPECT_GT(uvPieceChunk, piece.size - QEL_HEAP_PIECE_TAIL - 2 * QEL_HEAP_ALIGN);

    // Exhaust the base area; then the piece serves.
    ASSERT_NE(mspace_malloc(heap_, Check(heap_).uvTopSize - 200), nullptr);
    void *a = mspace_malloc(heap_, 4000);
    void *b = mspace_malloc(heap_, 4000);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(Overlaps(a, 4000, piece.Base(), piece.size));
    EXPECT_TRUE(Overlaps(b, 4000, piece.Base(), piece.size));
    Check(heap_);

    EXPECT_EQ(Release_unused_segments(heap_, piece.Base()), 0u);
    EXPECT_EQ(Release_unused_segments(heap_, nullptr), 0u);
    EXPECT_EQ(mspace_free(heap_, a), 0u);
    EXPECT_EQ(Release_unused_segments(heap_, piece.Base()), 0u);  // b still in use
    EXPECT_EQ(mspace_free(heap_, b), 0u);
    EXPECT_EQ(Release_unused_segments(heap_, piece.Base() + 8), 0u);  // not a piece start
    EXPECT_EQ(Release_unused_segments(heap_, piece.Base()), piece.size);
    r = Check(heap_);
    EXPECT_EQ(r.uvPieces, 0u);
    // Its memory is gone from the heap.
    EXPECT_EQ(mspace_malloc(heap_, 4000), nullptr);
    EXPECT_EQ(Release_unused_segments(heap_, piece.Base()), 0u);
}

TEST_F(HeapTest, PieceBelowTheBaseIsTrustedAndAnyEmptyPieceMayBeReleased) {
    Area both(64 * 1024);
    mspace h = create_mspace_with_base(both.Base() + 32 * 1024, 32 * 1024);
    ASSERT_EQ(mspace_add_piece(h, both.Base() + 8 * 1024, 8 * 1024), 0u);
    ASSERT_EQ(mspace_add_piece(h, both.Base() + 1001, 6000), 0u);  // unaligned start
    ASSERT_NE(mspace_malloc(h, Check(h).uvTopSize - 200), nullptr);
    void *p = mspace_malloc(h, 7000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Overlaps(p, 7000, both.Base() + 8 * 1024, 8 * 1024));
    EXPECT_EQ(mspace_free(h, p), 0u);
    Check(h);
    EXPECT_EQ(Release_unused_segments(h, nullptr), 6000u);  // the newest empty piece first
    EXPECT_EQ(Release_unused_segments(h, nullptr), 8u * 1024);
    EXPECT_EQ(Release_unused_segments(h, nullptr), 0u);
    EXPECT_EQ(Check(h).uvPieces, 0u);
}

TEST_F(HeapTest, PieceThatOverlapsOrIsTooSmallIsRefused) {
    Area piece(8192);
    EXPECT_EQ(mspace_add_piece(heap_, area_.Base() + 1024, 4096), 1u);
    EXPECT_EQ(mspace_add_piece(heap_, piece.Base(), QEL_HEAP_PIECE_TAIL + 40), 1u);
    EXPECT_EQ(mspace_add_piece(heap_, nullptr, 4096), 1u);
    ASSERT_EQ(mspace_add_piece(heap_, piece.Base(), 4096), 0u);
    EXPECT_EQ(mspace_add_piece(heap_, piece.Base() + 2048, 4096), 1u);
    EXPECT_EQ(Check(heap_).uvPieces, 1u);
}

TEST_F(HeapTest, DamagedClosingChunkStopsThePieceFromBeingReleased) {
    Area piece(8192);
    ASSERT_EQ(mspace_add_piece(heap_, piece.Base(), piece.size), 0u);
    // The closing chunk sits right before the piece's tail.
    char *pcClosing = piece.Base() + piece.size - QEL_HEAP_PIECE_TAIL;
    pcClosing += (8 - reinterpret_cast<uintptr_t>(pcClosing) % 8) % 8;
    *reinterpret_cast<uint32_t *>(pcClosing + QEL_MEM_WORD) = 0;
    EXPECT_EQ(Release_unused_segments(heap_, piece.Base()), 0u);
    QelHeapCheckResult r;
    EXPECT_FALSE(qelHeapCheck(heap_, &r, nullptr, nullptr));
}

TEST(HeapRandom, LongRunAgainstAModel) {
    Area area(512 * 1024);
    Area piece(128 * 1024);
    mspace h = create_mspace_with_base(area.Base(), area.size);
    ASSERT_NE(h, nullptr);
    const size_t uvTop = Check(h).uvTopSize;
    ASSERT_EQ(mspace_add_piece(h, piece.Base(), piece.size), 0u);

    struct Block {
        size_t size;
        size_t chunk;
        uint8_t pattern;
    };
    std::map<char *, Block> live;
    std::mt19937 rng(12345);
    auto pickSize = [&rng]() -> size_t {
        switch (rng() % 10) {
            case 0:
                return rng() % 32768;
            case 1:
            case 2:
                return rng() % 4096;
            default:
                return rng() % 300;
        }
    };
    auto patternOk = [](char *p, const Block &b) {
        for (size_t i = 0; i < b.size; ++i) {
            if (static_cast<uint8_t>(p[i]) != static_cast<uint8_t>(b.pattern + i)) {
                return false;
            }
        }
        return true;
    };
    // Whether a live block's chunk covers the chunk words in front of p (a pointer released
    // before), which then belong to that block's owner.
    auto covered = [&live](char *p) {
        auto next = live.lower_bound(p - QEL_HEAP_CHUNK_MEM_OFFSET);
        if (next != live.end() && next->first < p + QEL_HEAP_CHUNK_MEM_OFFSET) {
            return true;
        }
        return next != live.begin() && std::prev(next)->first + std::prev(next)->second.chunk >
                                           p - QEL_HEAP_CHUNK_MEM_OFFSET;
    };
    std::vector<char *> released;  // the latest released pointers
    size_t uvFailures = 0;
    size_t uvRefused = 0;
    for (int step = 0; step < 20000; ++step) {
        const unsigned uiWhat = rng() % 100;
        if (!released.empty() && uiWhat < 8) {
            // A second release of a pointer whose chunk words nobody got since: refused.
            char *p = released[rng() % released.size()];
            if (!covered(p)) {
                QEL_ErrnoSet(0);
                ASSERT_EQ(mspace_free(h, p), 1u) << "step " << step;
                ASSERT_EQ(QEL_ErrnoGet(), 1u);
                ++uvRefused;
            }
        } else if (live.empty() || uiWhat < 60) {
            const size_t n = pickSize();
            char *p = static_cast<char *>(mspace_malloc(h, n));
            if (p == nullptr) {
                ++uvFailures;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + n, next->first) << "overlaps the next block";
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, p) << "overlaps the previous block";
            }
            // A chunk is at least the padded request; a rest below the split threshold stays.
            const size_t uvChunk = qelHeapChunkSize(p);
            ASSERT_GE(uvChunk, PaddedSize(n));
            ASSERT_LT(uvChunk, PaddedSize(n) + QEL_HEAP_SPLIT_MIN);
            Block b{n, uvChunk, static_cast<uint8_t>(rng())};
            for (size_t i = 0; i < n; ++i) {
                p[i] = static_cast<char>(b.pattern + i);
            }
            live[p] = b;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_TRUE(patternOk(it->first, it->second));
            ASSERT_EQ(mspace_free(h, it->first), 0u);
            if (rng() % 4 == 0) {
                ASSERT_EQ(mspace_free(h, it->first), 1u) << "step " << step;
                ++uvRefused;
            }
            released.push_back(it->first);
            if (released.size() > 64) {
                released.erase(released.begin());
            }
            live.erase(it);
        }
        {
            QelHeapCheckResult r = Check(h);
            ASSERT_TRUE(r.bOk) << "step " << step;
            ASSERT_EQ(r.uvInUseChunks, live.size());
            size_t uvBytes = 0;
            for (auto &kv : live) {
                uvBytes += kv.second.chunk;
            }
            ASSERT_EQ(r.uvInUseBytes, uvBytes);
        }
    }
    EXPECT_GT(uvFailures, 0u);  // the run reached exhaustion at times
    EXPECT_GT(uvRefused, 1000u);
    for (auto &kv : live) {
        ASSERT_TRUE(patternOk(kv.first, kv.second));
        ASSERT_EQ(mspace_free(h, kv.first), 0u);
    }
    QelHeapCheckResult r = Check(h);
    EXPECT_EQ(r.uvInUseChunks, 0u);
    EXPECT_EQ(r.uvTopSize, uvTop);
    EXPECT_EQ(r.uvFreeChunks, 1u);  // the piece, whole again
    EXPECT_EQ(Release_unused_segments(h, piece.Base()), piece.size);
    r = Check(h);
    EXPECT_EQ(r.uvFreeChunks, 0u);
}
