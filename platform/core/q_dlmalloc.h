// Heap allocator inside caller-given memory: one base area plus pieces the caller adds later.
//
// Every chunk carries the guard word CHUNK_MAGIC; no chunk is merged, followed or trusted unless
// its guard word is intact, and damaged chunks are cut out of the free structures (and so leaked)
// instead of being used. The heap never grows by itself: an exhausted heap returns null, and
// memory goes back only when the caller releases a whole added piece. There is no lock: the only
// caller (the DLM algorithm) serialises every call on one heap under its partition's lock.
#ifndef NORVANE_PLATFORM_CORE_Q_DLMALLOC_H
#define NORVANE_PLATFORM_CORE_Q_DLMALLOC_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/qel_memlayout.h"

typedef void *mspace;

constexpr uint32_t CHUNK_MAGIC = 0xFBADBEEF;
constexpr uint32_t QEL_HEAP_STATE_MAGIC = 0x58585858;

// Makes a heap over [pvBase, pvBase + uvCapacity); null (last error 1) when the capacity is out
// of range or too small for the state chunk and the top foot after alignment.
mspace create_mspace_with_base(void *pvBase, size_t uvCapacity);

// A block of at least uvBytes (8-byte aligned, not cleared), or null when nothing fits or the
// padded size would wrap (the latter with last error 1).
void *mspace_malloc(mspace msp, size_t uvBytes);

// 0 when the block was freed; 1 (last error 1) when the pointer is refused: null, outside the
// heap, broken guard word, not in use, or a damaged neighbour below the lowest address.
uint32_t mspace_free(mspace msp, void *pvMem);

// mspace_free for the one case that needs no search and never reports: a chunk in use of the
// base area with a chunk in use in front of it and the top behind it, all of them intact, goes
// into the top. 0 when done; 1 for anything else, with nothing changed and nothing reported.
uint32_t qelHeapFreeIntoTop(mspace msp, void *pvMem);

// Adds [pvPiece, pvPiece + uvSize) as one free chunk closed by a piece record. Returns 0, or 1
// when the piece is too small or overlaps memory the heap already has (then nothing changes).
uint32_t mspace_add_piece(mspace msp, void *pvPiece, size_t uvSize);

// Releases the added piece that starts at pvPiece (any piece when null) if nothing in it is in
// use; returns the piece size, or 0 when no such piece could be released.
size_t Release_unused_segments(mspace msp, void *pvPiece);

// The largest request mspace_malloc could serve now.
size_t mspace_max_usable(mspace msp);

// Chunk size of a block in use, 0 when the pointer does not lead to an intact chunk in use.
__attribute__((always_inline)) inline size_t qelHeapChunkSize(const void *pvMem) {
    if (pvMem == nullptr || (reinterpret_cast<uintptr_t>(pvMem) & QEL_HEAP_ALIGN_MASK) != 0) {
        return 0;
    }
    const char *pcChunk = static_cast<const char *>(pvMem) - QEL_HEAP_CHUNK_MEM_OFFSET;
    uint32_t uiGuard = 0;
    size_t uvHead = 0;
    memcpy(&uiGuard, pcChunk + QEL_HEAP_CHUNK_GUARD_OFFSET, sizeof(uiGuard));
    memcpy(&uvHead, pcChunk + QEL_HEAP_CHUNK_HEAD_OFFSET, sizeof(uvHead));
    constexpr size_t kInUse = 2;  // the chunk's own in-use bit
    return uiGuard == CHUNK_MAGIC && (uvHead & kInUse) != 0 ? uvHead & ~size_t{7} : 0;
}

// The capacity the heap was created with.
inline size_t qelHeapCapacity(mspace msp) {
    if (msp == nullptr) {
        return 0;
    }
    size_t uvCapacity = 0;
    memcpy(&uvCapacity, static_cast<const char *>(msp) + QEL_HEAP_STATE_CAPACITY_OFFSET,
           sizeof(uvCapacity));
    return uvCapacity;
}

// The first broken invariant a consistency check meets, kept in its result's verdict and text;
// later ones are not recorded. The checks of the heap and of DLM derive from it.
class QelCheckProblem {
protected:
    QelCheckProblem(bool *pbOk, char *pscText, size_t uvTextSize)
        : pbOk_(pbOk), pscText_(pscText), uvTextSize_(uvTextSize) {}
    void Fail(const char *pscFmt, ...) __attribute__((format(printf, 2, 3)));

private:
    bool *pbOk_;
    char *pscText_;
    size_t uvTextSize_;
};

// ---------------------------------------------------------------------------------------------
// Consistency check for tests and diagnostics. Walks every chunk of the base area and of each
// piece, and every tree, and checks: guard words, boundary tags (head bits, feet), that no two
// free chunks are neighbours, that chunk sizes add up to each area, that every free chunk (other
// than the remainder and the top) is in exactly the right tree once and nothing else is, the
// trie order, rings and parent links, the tree map, the state's fixed words and the fences.
// Chunks with a broken guard word are counted as damaged; next to them the merge rule is not
// required, and free chunks cut off with a damaged subtree are counted as lost instead of
// failing the check. The walk does not change the heap.
// ---------------------------------------------------------------------------------------------
struct QelHeapCheckResult {
    bool bOk;                // no invariant is broken
    char acProblem[256];     // the first broken invariant, empty when bOk
    size_t uvInUseChunks;    // chunks handed out (not the state or closing chunks)
    size_t uvInUseBytes;     // their chunk sizes
    size_t uvFreeChunks;     // free chunks, the remainder included, the top not
    size_t uvFreeBytes;      // their sizes
    size_t uvTreeChunks;     // chunks reached through the trees
    size_t uvTopSize;        // size of the top
    size_t uvRemainderSize;  // size of the remainder chunk
    size_t uvDamagedChunks;  // chunks met with a broken guard word
    size_t uvLostChunks;     // intact free chunks no longer reachable (only next to damage)
    size_t uvPieces;         // added pieces
};

// Called for every chunk met in the walk except the state chunk, closing chunks and the top.
typedef void (*QelHeapChunkVisitor)(void *pvCtx, void *pvMem, size_t uvChunkSize, bool bInUse,
                                    bool bDamaged);

bool qelHeapCheck(mspace msp, QelHeapCheckResult *pstResult, QelHeapChunkVisitor pfnVisit,
                  void *pvCtx);

#endif
