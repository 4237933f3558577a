/*
 * Runs a heap inside memory the caller hands over. A state record sits at the aligned start of the
 * base area, followed by a top chunk that serves new requests when nothing freed fits. One
 * remainder chunk is kept for splits, and size tries hold every other free chunk; mspace_add_piece
 * links more areas into the same heap. Every chunk carries a guard word and links are checked by
 * Trusted before being followed, so damaged chunks are cut out instead of written through.
 * qelHeapCheck walks all areas and tries without changing them and reports the first
 * inconsistency.
 */
#include "platform/core/q_dlmalloc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/qel_errno.h"

namespace {

constexpr char kSrcFile[] = "q_dlmalloc.c";
constexpr uint32_t kRefused = 1;  // last error of every refusal

// Head bits: bit 0 = the previous chunk is in use, bit 1 = this chunk is in use.
constexpr size_t PINUSE_BIT = 1;
constexpr size_t CINUSE_BIT = 2;
constexpr size_t INUSE_BITS = PINUSE_BIT | CINUSE_BIT;
// Sizes are multiples of the alignment, so the low three head bits are free for flags and
// ChunkSize masks all three off.
constexpr size_t FLAG_BITS = 7;

constexpr uint32_t kStateNonContiguous = 4;
constexpr uint32_t kSegExternal = 8;

// Every chunk, free or in use, carries all these words before its user area (sizeof(Chunk) is the
// user-area offset), so a free chunk's links never overlap the bytes a caller was given. A head's
// size is the distance to the next chunk's start. That next chunk's uvPrevFoot holds this size
// only while this chunk is free.
struct Chunk {
    size_t uvPrevFoot;  // size of the previous chunk while that one is free
    uint32_t uiMagic;   // CHUNK_MAGIC
    uint32_t uiIndex;   // tree bin of a free chunk
    size_t uvHead;      // size | CINUSE | PINUSE
    Chunk *pFd;         // ring of free chunks of the same size
    Chunk *pBk;
    Chunk *apChild[2];  // size trie
    void *pvParent;     // parent node, the bin slot of a root, or null for a ring member
};
static_assert(sizeof(Chunk) == QEL_HEAP_CHUNK_MEM_OFFSET, "chunk words precede the user area");
static_assert(offsetof(Chunk, uvHead) == QEL_HEAP_CHUNK_HEAD_OFFSET, "head word position");
static_assert(offsetof(Chunk, uiMagic) == QEL_HEAP_CHUNK_GUARD_OFFSET, "guard word position");

// One area the heap owns. The base area's record lives inside the state, and each added piece's
// record lives in the user area of that piece's closing chunk. pNext links them from the base
// record onward, newest piece first.
struct Segment {
    char *pcBase;
    size_t uvSize;
    Segment *pNext;
    uint32_t uiFlags;
};
static_assert(sizeof(Segment) == QEL_HEAP_SEGMENT_RECORD, "piece record size");

// The heap's shared record, kept in the user area of the first chunk of the base area; an mspace
// is a pointer to it. pRem is the remainder, a free chunk kept outside the tries for splitting.
// pTop is the free end of the base area. Bit i of uiTreeMap is set while apTreeBins[i] holds a
// trie.
struct State {
    uint32_t uiTreeMap;
    uint32_t uiMagic;
    size_t uvRemSize;
    Chunk *pRem;
    size_t uvTopSize;
    Chunk *pTop;
    char *pcLeast;    // chunks below it are never trusted
    char *pcHighest;  // nor chunks at or above it
    // Set to all ones at creation; the consistency check fails when it holds anything else.
    size_t uvTrimCheck;
    Chunk *apTreeBins[QEL_HEAP_TREE_BINS];
    uint32_t uiFlags;
    Segment stSeg;
};
static_assert(sizeof(State) == QEL_HEAP_STATE_SIZE, "state layout");
static_assert(offsetof(State, stSeg) + offsetof(Segment, uvSize) == QEL_HEAP_STATE_CAPACITY_OFFSET,
              "capacity read in place");
static_assert(QEL_HEAP_PAD_REQUEST(sizeof(State)) == QEL_HEAP_STATE_CHUNK, "state chunk");

inline Chunk *MemToChunk(const void *pvMem) {
    return reinterpret_cast<Chunk *>(const_cast<char *>(static_cast<const char *>(pvMem)) -
                                     QEL_HEAP_CHUNK_MEM_OFFSET);
}
inline void *ChunkToMem(Chunk *p) {
    return reinterpret_cast<char *>(p) + QEL_HEAP_CHUNK_MEM_OFFSET;
}
inline char *Bytes(const void *p) {
    return const_cast<char *>(static_cast<const char *>(p));
}
inline Chunk *ChunkAt(const void *p, size_t uvOffset) {
    return reinterpret_cast<Chunk *>(Bytes(p) + uvOffset);
}
inline Chunk *ChunkBefore(const void *p, size_t uvDistance) {
    return reinterpret_cast<Chunk *>(Bytes(p) - uvDistance);
}
inline size_t ChunkSize(const Chunk *p) {
    return p->uvHead & ~FLAG_BITS;
}
inline bool CInUse(const Chunk *p) {
    return (p->uvHead & CINUSE_BIT) != 0;
}
inline bool PInUse(const Chunk *p) {
    return (p->uvHead & PINUSE_BIT) != 0;
}
inline State *StateOf(mspace msp) {
    return static_cast<State *>(msp);
}

// The chunk start at or after an address whose user area is 8-byte aligned.
inline Chunk *AlignChunk(const void *p) {
    // With 8-byte alignment, a user area that would start 4 bytes past a multiple of 8 gets uAdj 4
    // and the chunk moves up 4 bytes; an already aligned area gets 0.
    uintptr_t uMem = reinterpret_cast<uintptr_t>(p) + QEL_HEAP_CHUNK_MEM_OFFSET;
    uintptr_t uAdj = (QEL_HEAP_ALIGN - (uMem & QEL_HEAP_ALIGN_MASK)) & QEL_HEAP_ALIGN_MASK;
    return ChunkAt(p, uAdj);
}

// The closing chunk of an added piece, derived from the piece's own start and size.
inline Chunk *ClosingChunkOf(const Segment *pSeg) {
    // Recomputing the closing chunk from the record's own base and size means a record whose base
    // or size was overwritten no longer lands on its own closing chunk, which the checker tests.
    return AlignChunk(pSeg->pcBase + pSeg->uvSize - QEL_HEAP_PIECE_TAIL);
}

// A link may be followed only when it points inside the heap's address range, is aligned, and
// the chunk there carries its guard word.
inline bool InRange(const State *m, const void *p) {
    const char *pc = static_cast<const char *>(p);
    // The third test leaves room for a whole chunk record before pcHighest, so reading any word of
    // the chunk stays inside the span from pcLeast to pcHighest.
    return pc >= m->pcLeast && pc < m->pcHighest &&
           static_cast<size_t>(m->pcHighest - pc) >= QEL_HEAP_CHUNK_MEM_OFFSET &&
           (reinterpret_cast<uintptr_t>(p) & QEL_HEAP_ALIGN_MASK) == 0;
}
inline bool Trusted(const State *m, const Chunk *p) {
    return p != nullptr && InRange(m, p) && p->uiMagic == CHUNK_MAGIC;
}

// Bound on any walk along links, so that a corrupted cycle of intact-looking chunks ends.
inline size_t WalkLimit(const State *m) {
    // No walk can meet more chunks than fit in the span at the minimum chunk size; a span 16
    // minimum chunks long allows 18 steps.
    return static_cast<size_t>(m->pcHighest - m->pcLeast) / QEL_HEAP_MIN_CHUNK + 2;
}
// Each trie level uses one key bit, so a path longer than the key's bit count can only come from a
// cycle or from damage.
constexpr unsigned kMaxTreeDepth = QEL_HEAP_WORD_BITS + 1;

// Bin of a size: 0 below 512, the last bin once size >> 8 passes 0xFFFF, otherwise two bins per
// power of two, chosen by the bit just below the leading one. Worked: 512 gives X 2, K 1 and bit 8
// clear, so bin 2; 768 has bit 8 set, so bin 3; 384 gives X 1, K 0 and bit 7 set, so bin 1.
unsigned TreeIndex(size_t uvSize) {
    size_t X = uvSize >> 8;
    if (X == 0) {
        return 0;
    }
    if (X > 0xFFFF) {
        return QEL_HEAP_TREE_BINS - 1;
    }
    unsigned K = 31u - static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(X)));
    return (K << 1) + static_cast<unsigned>((uvSize >> (K + 7)) & 1u);
}

// The key's top bit picks the child, 0 for the left and 1 for the right; callers shift the key
// left one bit per level.
inline unsigned KeyBit(size_t uvKey) {
    return static_cast<unsigned>(uvKey >> (QEL_HEAP_WORD_BITS - 1));
}

inline void MarkBin(State *m, unsigned uiIdx) {
    m->uiTreeMap |= (1u << uiIdx);
}
// Clearing a bin drops its whole trie from view; the chunks in it are no longer reachable from the
// tries.
inline void ClearBin(State *m, unsigned uiIdx) {
    m->uiTreeMap &= ~(1u << uiIdx);
    m->apTreeBins[uiIdx] = nullptr;
}

// Writes the head and foot of a free chunk; the foot only when the next chunk may be written.
void SetFree(State *m, Chunk *p, size_t uvSize, bool bPrevInUse) {
    p->uvHead = uvSize | (bPrevInUse ? PINUSE_BIT : 0);
    Chunk *pNext = ChunkAt(p, uvSize);
    // The top has no guard word, so it is named explicitly; a successor whose guard word is gone
    // gets no foot.
    if (pNext == m->pTop || pNext->uiMagic == CHUNK_MAGIC) {
        pNext->uvPrevFoot = uvSize;
    }
}

// Marks the chunk behind an allocated chunk as having an in-use predecessor, unless it is
// damaged (nothing is written into a damaged chunk).
void SetNextPInUse(State *m, Chunk *p) {
    Chunk *pNext = ChunkAt(p, ChunkSize(p));
    if (pNext == m->pTop || pNext->uiMagic == CHUNK_MAGIC) {
        pNext->uvHead |= PINUSE_BIT;
    }
}

// Walks a same-size ring from X (backwards through pBk, or forwards through pFd) and returns the
// last intact member met before a damaged one, or before coming back to X; X itself when the
// very first step meets damage.
Chunk *LastIntact(const State *m, Chunk *X, bool bForward) {
    Chunk *pLast = X;
    // The limit ends the walk even when a damaged ring loops without ever returning to X.
    const size_t uvLimit = WalkLimit(m);
    for (size_t n = 0; n < uvLimit; ++n) {
        Chunk *pNext = bForward ? pLast->pFd : pLast->pBk;
        if (pNext == X || !Trusted(m, pNext)) {
            return pLast;
        }
        pLast = pNext;
    }
    return pLast;
}

// ---- size trees ------------------------------------------------------------------------------

void InsertChunk(State *m, Chunk *X, size_t S) {
    // Places free chunk X of size S into the bitwise trie of its bin. Equal sizes share one trie
    // node and hang on that node's ring. Damaged links met on the way are cut off rather than
    // followed, so the chunks behind them drop out of the tries.
    const unsigned uiIdx = TreeIndex(S);
    Chunk **ppBin = &m->apTreeBins[uiIdx];
    X->uiIndex = uiIdx;
    X->apChild[0] = nullptr;
    X->apChild[1] = nullptr;
    for (;;) {
        // A map bit without a root, or a root without its map bit, counts as an empty bin; marking
        // and setting the root makes them agree again.
        if ((m->uiTreeMap & (1u << uiIdx)) == 0 || *ppBin == nullptr) {
            MarkBin(m, uiIdx);
            *ppBin = X;
            X->pvParent = ppBin;
            X->pFd = X;
            X->pBk = X;
            return;
        }
        Chunk *T = *ppBin;
        if (!Trusted(m, T)) {
            // A damaged root takes its whole tree with it.
            ClearBin(m, uiIdx);
            // After the bin is cleared, the next pass takes the empty-bin branch and X becomes the
            // root.
            continue;
        }
        size_t uvKey = S << QEL_HEAP_TREE_KEY_SHIFT(uiIdx);
        for (unsigned uiDepth = 0;; ++uiDepth) {
            if (ChunkSize(T) != S) {
                // The current top key bit picks the child, and the key moves one bit left for the
                // next level.
                Chunk **ppChild = &T->apChild[KeyBit(uvKey)];
                uvKey <<= 1;
                Chunk *pChild = *ppChild;
                // The depth limit stops the descent even in a cycle of intact-looking nodes; X
                // then replaces whatever the slot held.
                if (pChild != nullptr && Trusted(m, pChild) && uiDepth < kMaxTreeDepth) {
                    T = pChild;
                    continue;
                }
                // An empty slot, or a damaged subtree that the new chunk replaces.
                *ppChild = X;
                X->pvParent = T;
                X->pFd = X;
                X->pBk = X;
                return;
            }
            // Same size: join T's ring right after T.
            Chunk *F = T->pFd;
            // A damaged forward link: F becomes the intact member found farthest back from T, so
            // the ring closes around X and skips the damaged members.
            if (!Trusted(m, F)) {
                F = LastIntact(m, T, false);
            }
            T->pFd = X;
            F->pBk = X;
            X->pFd = F;
            X->pBk = T;
            // A null parent marks a ring member that is not a trie node; UnlinkChunk returns early
            // for such members.
            X->pvParent = nullptr;
            return;
        }
    }
}

// Removes a free chunk from its ring and tree.
void UnlinkChunk(State *m, Chunk *X) {
    // R becomes the chunk that takes X's place in the trie. If X shares its size with others, R is
    // X's backward ring neighbour; if X is alone, R is a leaf of X's subtree; if X has no subtree,
    // R is null.
    void *pvXP = X->pvParent;
    Chunk *R = nullptr;
    bool bLone = (X->pBk == X);
    if (!bLone) {
        Chunk *F = X->pFd;
        Chunk *B = X->pBk;
        if (!Trusted(m, F)) {
            F = LastIntact(m, X, false);
        }
        if (!Trusted(m, B)) {
            B = LastIntact(m, X, true);
        }
        // Neither direction found an intact member other than X, so X is handled as alone in its
        // ring.
        if (F == X || B == X) {
            bLone = true;
        } else {
            F->pBk = B;
            B->pFd = F;
            // The backward neighbour is already on the same ring, so it can take X's trie position
            // without moving any other chunk.
            R = B;
        }
    }
    if (bLone) {
        // Replace X by the leaf reached by taking the right child, else the left one.
        Chunk **ppLeafSlot = nullptr;
        Chunk *pCur = X;
        for (unsigned uiDepth = 0; uiDepth <= kMaxTreeDepth; ++uiDepth) {
            Chunk **ppSlot = pCur->apChild[1] != nullptr   ? &pCur->apChild[1]
                             : pCur->apChild[0] != nullptr ? &pCur->apChild[0]
                                                           : nullptr;
            if (ppSlot == nullptr) {
                break;
            }
            if (!Trusted(m, *ppSlot)) {
                *ppSlot = nullptr;  // cut off the damaged child and look again
                continue;
            }
            ppLeafSlot = ppSlot;
            pCur = *ppSlot;
        }
        // Detaching the leaf clears its old slot, which can be one of X's own child slots; X's
        // children are read only after this, so that slot then reads as empty.
        if (ppLeafSlot != nullptr) {
            R = *ppLeafSlot;
            *ppLeafSlot = nullptr;
        }
    }
    if (pvXP == nullptr) {
        return;  // a ring member that was not a tree node
    }
    // uiIndex is used only when it names a real bin; otherwise the bin is recomputed from the
    // chunk's size.
    unsigned uiIdx = X->uiIndex < QEL_HEAP_TREE_BINS ? X->uiIndex : TreeIndex(ChunkSize(X));
    Chunk **ppBin = &m->apTreeBins[uiIdx];
    // X was the root of its bin, so the replacement becomes the root, and an empty bin also clears
    // its map bit.
    if (pvXP == static_cast<void *>(ppBin)) {
        *ppBin = R;
        if (R == nullptr) {
            ClearBin(m, uiIdx);
        }
    } else {
        Chunk *P = static_cast<Chunk *>(pvXP);
        // An untrusted parent is not written, and a parent whose children no longer include X is
        // left as it is.
        if (Trusted(m, P)) {
            if (P->apChild[0] == X) {
                P->apChild[0] = R;
            } else if (P->apChild[1] == X) {
                P->apChild[1] = R;
            }
        }
    }
    if (R != nullptr) {
        R->pvParent = pvXP;
        // R takes over X's intact children; a damaged child is dropped together with its subtree.
        for (int c = 0; c < 2; ++c) {
            Chunk *C = X->apChild[c];
            if (C != nullptr && Trusted(m, C)) {
                R->apChild[c] = C;
                C->pvParent = R;
            } else {
                R->apChild[c] = nullptr;
            }
        }
    }
}

// Cuts the damaged node reached through a slot; a bin slot also clears its tree-map bit.
void CutSlot(State *m, Chunk **ppSlot) {
    *ppSlot = nullptr;
    // The slot address is only compared here, so a child slot never matches and leaves the map
    // alone.
    for (unsigned i = 0; i < QEL_HEAP_TREE_BINS; ++i) {
        if (ppSlot == &m->apTreeBins[i]) {
            ClearBin(m, i);
            return;
        }
    }
}

// Best fit from the trees for a padded size nb; the chunk is handed out (split when the rest is
// large enough) or null is returned when the trees have nothing better than the remainder.
void *TreeAlloc(State *m, size_t nb) {
// Best-fit search starting from nb's bin. v is the best chunk so far and uvRest is its excess over
// nb; starting uvRest at the wrapped value 0 - nb lets any fit count as better.
restart:
    Chunk *v = nullptr;
    size_t uvRest = 0 - nb;
    Chunk *t = nullptr;
    const unsigned uiIdx = TreeIndex(nb);
    {
        Chunk **ppBin = &m->apTreeBins[uiIdx];
        if ((m->uiTreeMap & (1u << uiIdx)) != 0 && *ppBin != nullptr) {
            t = *ppBin;
            if (!Trusted(m, t)) {
                ClearBin(m, uiIdx);
                goto restart;
            }
            size_t uvKey = nb << QEL_HEAP_TREE_KEY_SHIFT(uiIdx);
            Chunk *pRst = nullptr;
            Chunk **ppRstSlot = nullptr;
            for (unsigned uiDepth = 0;; ++uiDepth) {
                // A chunk of the same bin that is smaller than nb wraps to a huge rest and so
                // never wins.
                size_t uvTrem = ChunkSize(t) - nb;
                if (uvTrem < uvRest) {
                    v = t;
                    uvRest = uvTrem;
                    if (uvRest == 0) {
                        t = nullptr;  // exact fit
                        break;
                    }
                }
                Chunk **ppRt = &t->apChild[1];
                Chunk *pRt = *ppRt;
                Chunk **ppNext = &t->apChild[KeyBit(uvKey)];
                Chunk *pNext = *ppNext;
                // pRst remembers the deepest right subtree the key's path did not take. Its sizes
                // are all above nb, so it is the fallback when the path ends.
                if (pRt != nullptr && pRt != pNext) {
                    pRst = pRt;
                    ppRstSlot = ppRt;
                }
                // The path ended, or grew too deep: the search continues in the remembered right
                // subtree, if any.
                if (pNext == nullptr || uiDepth >= kMaxTreeDepth) {
                    t = pRst;
                    if (t != nullptr && !Trusted(m, t)) {
                        CutSlot(m, ppRstSlot);
                        // With no candidate yet the search starts over on the trimmed tries; with
                        // one, that candidate is used as it is.
                        if (v == nullptr) {
                            goto restart;
                        }
                        t = nullptr;
                        goto use;
                    }
                    break;
                }
                if (!Trusted(m, pNext)) {
                    CutSlot(m, ppNext);
                    if (v == nullptr) {
                        goto restart;
                    }
                    t = nullptr;
                    goto use;
                }
                t = pNext;
                uvKey <<= 1;
            }
        }
    }
    if (t == nullptr && v == nullptr) {
        // Nothing fits in nb's own bin, so the lowest non-empty bin above it is used, whose sizes
        // all exceed nb. For uiIdx 3, (2u << 3) - 1 is 15, which masks off bits 0 to 3. The last
        // bin has no bin above it.
        uint32_t uiLeft = uiIdx + 1 < 32 ? (m->uiTreeMap & ~((2u << uiIdx) - 1u)) : 0;
        if (uiLeft != 0) {
            unsigned i = static_cast<unsigned>(__builtin_ctz(uiLeft));
            t = m->apTreeBins[i];
            if (t != nullptr && !Trusted(m, t)) {
                ClearBin(m, i);
                goto restart;
            }
        }
    }
    // Follows the path that prefers the left child, where the smaller sizes of the subtree lie,
    // and keeps the tightest fit seen.
    for (unsigned uiDepth = 0; t != nullptr && uiDepth <= kMaxTreeDepth; ++uiDepth) {
        size_t uvTrem = ChunkSize(t) - nb;
        if (uvTrem < uvRest) {
            uvRest = uvTrem;
            v = t;
        }
        Chunk **ppNext = t->apChild[0] != nullptr ? &t->apChild[0] : &t->apChild[1];
        Chunk *pNext = *ppNext;
        if (pNext != nullptr && !Trusted(m, pNext)) {
            CutSlot(m, ppNext);
            if (v == nullptr) {
                goto restart;
            }
            break;
        }
        t = pNext;
    }
use:
    // A trie chunk is used only when it leaves less over than the remainder would. The subtraction
    // is unsigned: with a remainder smaller than nb, uvRemSize - nb wraps and any trie chunk wins.
    // Example: nb 64, remainder 96, trie chunk 80: 16 < 32, so the trie chunk is taken.
    if (v == nullptr || !(uvRest < m->uvRemSize - nb)) {
        return nullptr;
    }
    // A chunk below the heap's lowest address, or one whose end would wrap the address space, is
    // not handed out.
    if (Bytes(v) < m->pcLeast || Bytes(v) + nb < Bytes(v)) {
        return nullptr;
    }
    UnlinkChunk(m, v);
    const size_t uvPrevBit = v->uvHead & PINUSE_BIT;
    // A rest too small to stand as a chunk of its own goes to the caller with the chunk, and the
    // successor learns its predecessor is in use.
    if (uvRest < QEL_HEAP_SPLIT_MIN) {
        v->uvHead = (uvRest + nb) | CINUSE_BIT | uvPrevBit;
        SetNextPInUse(m, v);
    } else {
        v->uvHead = nb | CINUSE_BIT | uvPrevBit;
        Chunk *r = ChunkAt(v, nb);
        r->uiMagic = CHUNK_MAGIC;
        SetFree(m, r, uvRest, true);
        // The rest becomes the new remainder. The old remainder, when intact, goes into the tries
        // so that it stays reachable.
        if (m->pRem != nullptr && Trusted(m, m->pRem)) {
            InsertChunk(m, m->pRem, m->uvRemSize);
        }
        m->pRem = r;
        m->uvRemSize = uvRest;
    }
    return ChunkToMem(v);
}

// The segment (base area or piece) that holds [pc, pc + uvLen), or null.
const Segment *SegmentHolding(const State *m, const char *pc, size_t uvLen) {
    // Checks the base record first, then the pieces newest first. At most WalkLimit records are
    // visited, so a looping list ends.
    const size_t uvLimit = WalkLimit(m);
    size_t n = 0;
    for (const Segment *s = &m->stSeg; s != nullptr && n < uvLimit; s = s->pNext, ++n) {
        if (pc >= s->pcBase && pc < s->pcBase + s->uvSize &&
            static_cast<size_t>(s->pcBase + s->uvSize - pc) >= uvLen) {
            return s;
        }
        if (s->pNext != nullptr && !Trusted(m, MemToChunk(s->pNext))) {
            break;  // a piece record behind a damaged closing chunk is not followed
        }
    }
    return nullptr;
}

// First chunk and end of the chunk run of a segment: the base area runs from behind the state
// chunk to the top, a piece from its aligned start to its closing chunk.
void SegmentRun(const State *m, const Segment *s, Chunk **ppFirst, Chunk **ppEnd) {
    if (s == &m->stSeg) {
        Chunk *pState = MemToChunk(m);
        *ppFirst = ChunkAt(pState, QEL_HEAP_STATE_CHUNK);
        *ppEnd = m->pTop;
    } else {
        *ppFirst = AlignChunk(s->pcBase);
        *ppEnd = ClosingChunkOf(s);
    }
}

}  // namespace

// Lays out a new heap in [pvBase, pvBase + uvCapacity): the state chunk at the first aligned
// position, the top over the rest, and the top foot at the end. Nothing here allocates memory; all
// of it comes from the caller's area.
mspace create_mspace_with_base(void *pvBase, size_t uvCapacity) {
    char *pcBase = static_cast<char *>(pvBase);
    // Refuses a null base, a capacity outside the allowed range, and an area whose end would pass
    // the top of the address space.
    if (pcBase == nullptr || uvCapacity <= QEL_HEAP_MIN_CAPACITY ||
        uvCapacity >= QEL_HEAP_MAX_CAPACITY ||
        reinterpret_cast<uintptr_t>(pcBase) > UINTPTR_MAX - uvCapacity) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused,
                   " Inval Param base(0x%p), capacity(%ld).", pvBase,
                   static_cast<long>(uvCapacity));
        return nullptr;
    }
    char *pcEnd = pcBase + uvCapacity;
    Chunk *pStateChunk = AlignChunk(pcBase);
    Chunk *pTop = ChunkAt(pStateChunk, QEL_HEAP_STATE_CHUNK);
    // Signed, so that an area too small after alignment is refused instead of wrapping.
    ptrdiff_t iTopSize = (pcEnd - Bytes(pTop)) - static_cast<ptrdiff_t>(QEL_HEAP_TOP_FOOT);
    if (iTopSize < 0) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused,
                   " Inval Param base(0x%p), capacity(%ld).", pvBase,
                   static_cast<long>(uvCapacity));
        return nullptr;
    }
    // Rounded down to the alignment; up to ALIGN_MASK bytes between the top foot and the area's
    // end stay unused, and the checker allows for them.
    const size_t uvTopSize = static_cast<size_t>(iTopSize) & ~QEL_HEAP_ALIGN_MASK;

    pStateChunk->uvPrevFoot = 0;
    pStateChunk->uiMagic = CHUNK_MAGIC;
    // The state chunk is in use with an in-use predecessor, so no merge ever reaches back past it
    // into the state.
    pStateChunk->uvHead = QEL_HEAP_STATE_CHUNK | INUSE_BITS;
    State *m = static_cast<State *>(ChunkToMem(pStateChunk));
    // Zeroing leaves every bin empty, the tree map 0 and no remainder.
    std::memset(static_cast<void *>(m), 0, sizeof(State));
    m->uiMagic = QEL_HEAP_STATE_MAGIC;
    m->stSeg.pcBase = pcBase;
    m->stSeg.uvSize = uvCapacity;
    m->stSeg.pNext = nullptr;
    m->stSeg.uiFlags = kSegExternal;
    m->pcLeast = pcBase;
    m->pcHighest = pcEnd;
    m->uiFlags = kStateNonContiguous;
    m->uvTrimCheck = SIZE_MAX;  // trimming never happens

    m->pTop = pTop;
    m->uvTopSize = uvTopSize;
    pTop->uiMagic = 0;  // the top is known by the state, not by a guard word
    pTop->uvHead = uvTopSize | PINUSE_BIT;
    // The word behind the top gets the top foot as its head; WalkBase expects exactly this value
    // there.
    ChunkAt(pTop, uvTopSize)->uvHead = QEL_HEAP_TOP_FOOT;
    return m;
}

namespace {

// A chunk of nb bytes split off the front of the top, which is larger.
__attribute__((always_inline)) inline void *TakeFromTop(State *m, size_t nb) {
    // Callers guarantee nb < uvTopSize, so a top of some size always remains. The handed-out chunk
    // gets the guard word the top lacked, and the new top keeps PINUSE because the chunk before it
    // is now in use.
    Chunk *p = m->pTop;
    const size_t uvPrevBit = p->uvHead & PINUSE_BIT;
    const size_t uvRest = m->uvTopSize - nb;
    Chunk *r = ChunkAt(p, nb);
    m->pTop = r;
    m->uvTopSize = uvRest;
    r->uvHead = uvRest | PINUSE_BIT;
    p->uiMagic = CHUNK_MAGIC;
    p->uvHead = nb | CINUSE_BIT | uvPrevBit;
    return ChunkToMem(p);
}

// Full allocation path. It tries the tries, then the remainder, then the top, and returns null
// when none of them can serve the padded size.
__attribute__((noinline)) void *MallocFull(State *m, size_t uvBytes) {
    if (m == nullptr) {
        return nullptr;
    }
    if (uvBytes > QEL_HEAP_MAX_REQUEST) {
        // The padded size as it wrapped.
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused,
                   " The mem bytes(%lu) overflow(%lu).", static_cast<unsigned long>(uvBytes),
                   static_cast<unsigned long>(QEL_HEAP_PAD_REQUEST(uvBytes)));
        return nullptr;
    }
    // Never below QEL_HEAP_MIN_CHUNK, the smallest size FreeFull accepts back.
    size_t nb = std::max(QEL_HEAP_PAD_REQUEST(uvBytes), QEL_HEAP_MIN_CHUNK);
    for (;;) {
        // The tries go first because TreeAlloc only returns a chunk that fits more tightly than
        // the remainder.
        if (m->uiTreeMap != 0) {
            void *pvMem = TreeAlloc(m, nb);
            if (pvMem != nullptr) {
                return pvMem;
            }
        }
        if (m->pRem != nullptr && nb <= m->uvRemSize) {
            Chunk *p = m->pRem;
            // A damaged remainder is forgotten, and the loop tries again without it.
            if (!Trusted(m, p)) {
                m->pRem = nullptr;
                m->uvRemSize = 0;
                continue;
            }
            const size_t uvPrevBit = p->uvHead & PINUSE_BIT;
            const size_t uvRest = m->uvRemSize - nb;
            // A large enough rest stays the remainder, moved up behind the handed-out chunk; a
            // smaller rest goes out with the chunk.
            if (uvRest >= QEL_HEAP_SPLIT_MIN) {
                Chunk *r = ChunkAt(p, nb);
                m->pRem = r;
                m->uvRemSize = uvRest;
                r->uiMagic = CHUNK_MAGIC;
                SetFree(m, r, uvRest, true);
                p->uvHead = nb | CINUSE_BIT | uvPrevBit;
            } else {
                const size_t uvWhole = m->uvRemSize;
                m->pRem = nullptr;
                m->uvRemSize = 0;
                p->uvHead = uvWhole | CINUSE_BIT | uvPrevBit;
                SetNextPInUse(m, p);
            }
            return ChunkToMem(p);
        }
        // Strictly smaller, so the top is never used up entirely.
        if (nb < m->uvTopSize) {
            return TakeFromTop(m, nb);
        }
        return nullptr;
    }
}

}  // namespace

void *mspace_malloc(mspace msp, size_t uvBytes) {
    // With no free chunk in the trees and none kept as the remainder, the request comes from the
    // top (or from nowhere): taken here, without the search.
    State *m = StateOf(msp);
    // Only when the tries and remainder are both empty. Then MallocFull would also reach the top,
    // so both paths give the same chunk.
    if (m != nullptr && uvBytes <= QEL_HEAP_MAX_REQUEST && m->uiTreeMap == 0 &&
        m->pRem == nullptr) {
        const size_t nb = std::max(QEL_HEAP_PAD_REQUEST(uvBytes), QEL_HEAP_MIN_CHUNK);
        if (nb < m->uvTopSize) {
            return TakeFromTop(m, nb);
        }
    }
    return MallocFull(m, uvBytes);
}

namespace {

// Full release path. It checks the pointer, merges the chunk with its free neighbours, then gives
// the result to the top, the remainder or the tries. It returns 0 once the memory is back in the
// heap and 1 for a refusal. Every refusal happens before anything is written.
__attribute__((noinline)) uint32_t FreeFull(State *m, void *pvMem) {
    if (m == nullptr || pvMem == nullptr) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused, " Inval Param mem(0x%p).",
                   pvMem);
        return 1;
    }
    Chunk *p = MemToChunk(pvMem);
    // The chunk must lie inside the heap's own memory and before the end of its run; anything
    // else is a foreign pointer, and reading around it could fault.
    const Segment *pSeg = nullptr;
    Chunk *pRunFirst = nullptr;
    Chunk *pRunEnd = nullptr;
    // A pointer too small to have a chunk record before it, or one not aligned, is refused without
    // reading around it.
    if (reinterpret_cast<uintptr_t>(pvMem) >= QEL_HEAP_CHUNK_MEM_OFFSET &&
        (reinterpret_cast<uintptr_t>(pvMem) & QEL_HEAP_ALIGN_MASK) == 0) {
        // Most blocks lie in the base area, in front of the top: no walk of the pieces.
        Chunk *pBaseFirst = ChunkAt(MemToChunk(m), QEL_HEAP_STATE_CHUNK);
        if (p >= pBaseFirst && p < m->pTop) {
            pSeg = &m->stSeg;
            pRunFirst = pBaseFirst;
            pRunEnd = m->pTop;
        } else {
            pSeg = SegmentHolding(m, Bytes(p), QEL_HEAP_CHUNK_MEM_OFFSET);
            if (pSeg != nullptr) {
                SegmentRun(m, pSeg, &pRunFirst, &pRunEnd);
            }
        }
    }
    // The chunk must start inside the run of an area the heap owns; the top and anything after it
    // are outside every run.
    if (pSeg == nullptr || p < pRunFirst || p >= pRunEnd) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused, " The slice is damaged.");
        return 1;
    }
    if (p->uiMagic != CHUNK_MAGIC) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused,
                   " Mem magic(0x%lx) is not the CHUNK_MAGIC(0x%x).",
                   static_cast<unsigned long>(p->uiMagic), CHUNK_MAGIC);
        return 1;
    }
    size_t uvSize = ChunkSize(p);
    // The chunk must be in use, at least the minimum size, and end no later than its run.
    if (Bytes(p) < m->pcLeast || !CInUse(p) || uvSize < QEL_HEAP_MIN_CHUNK ||
        uvSize > static_cast<size_t>(Bytes(pRunEnd) - Bytes(p))) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused, " The slice is damaged.");
        return 1;
    }
    Chunk *pNext = ChunkAt(p, uvSize);
    bool bPrevInUse = PInUse(p);
    // The successor may take part in a merge only when it is intact (or the top), lies behind
    // the chunk and still shows the chunk in use.
    const bool bNextOk =
        (pNext == m->pTop || pNext->uiMagic == CHUNK_MAGIC) && pNext > p && PInUse(pNext);

    // Backward merge.
    if (!bPrevInUse) {
        // The predecessor's size comes from the foot, which is used only when it is a plausible
        // size that does not reach before the run's first chunk.
        const size_t uvPrevSize = p->uvPrevFoot;
        Chunk *pPrev = nullptr;
        if (uvPrevSize >= QEL_HEAP_MIN_CHUNK && (uvPrevSize & QEL_HEAP_ALIGN_MASK) == 0 &&
            uvPrevSize <= static_cast<size_t>(Bytes(p) - Bytes(pRunFirst))) {
            pPrev = ChunkBefore(p, uvPrevSize);
        }
        // A predecessor that cannot lie where the foot says refuses the whole release, not just
        // the merge.
        if (pPrev == nullptr || Bytes(pPrev) < m->pcLeast) {
            QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMALLOC, kRefused,
                       " The slice is damaged.");
            return 1;
        }
        // Merged only when the predecessor is intact, free and agrees with the foot about its
        // size.
        if (pPrev->uiMagic == CHUNK_MAGIC && !CInUse(pPrev) && ChunkSize(pPrev) == uvPrevSize) {
            // The released chunk's words now lie inside a free chunk: they must no longer say
            // "in use", or a second release of the same pointer would pass every check.
            p->uvHead &= ~CINUSE_BIT;
            uvSize += uvPrevSize;
            p = pPrev;
            bPrevInUse = true;  // a free chunk always follows one in use (or the area start)
            // The predecessor is either in the tries, where it is unlinked and later re-entered
            // merged, or it is the remainder.
            if (p != m->pRem) {
                UnlinkChunk(m, p);
            } else if (!bNextOk || CInUse(pNext)) {
                // The remainder grows over the freed chunk; a successor in use learns that its
                // predecessor is free, a damaged one is not written.
                m->uvRemSize = uvSize;
                if (bNextOk) {
                    pNext->uvHead &= ~PINUSE_BIT;
                }
                SetFree(m, p, uvSize, true);
                return 0;
            }
        }
        // A damaged or inconsistent predecessor is left alone: no merge on that side.
    }

    // Forward merge.
    if (bNextOk) {
        // The top never carries CINUSE, so a chunk right before the top always merges into it.
        if (!CInUse(pNext)) {
            if (pNext == m->pTop) {
                const size_t uvTopSize = m->uvTopSize + uvSize;
                m->pTop = p;
                m->uvTopSize = uvTopSize;
                p->uvHead = uvTopSize | (bPrevInUse ? PINUSE_BIT : 0);
                // The freed chunk had merged backwards into the remainder, and that remainder now
                // becomes part of the top.
                if (p == m->pRem) {
                    m->pRem = nullptr;
                    m->uvRemSize = 0;
                }
                // The top's growth is never measured against a trim threshold: the check word
                // is all ones, so no trimming happens.
                return 0;
            }
            // The remainder grows backwards to start at the freed chunk and stays out of the
            // tries.
            if (pNext == m->pRem) {
                const size_t uvRemSize = m->uvRemSize + uvSize;
                m->pRem = p;
                m->uvRemSize = uvRemSize;
                SetFree(m, p, uvRemSize, bPrevInUse);
                return 0;
            }
            const size_t uvNextSize = ChunkSize(pNext);
            UnlinkChunk(m, pNext);
            uvSize += uvNextSize;
            SetFree(m, p, uvSize, bPrevInUse);
            // The chunk had merged into the remainder and now also took in a free trie chunk, so
            // it stays the remainder and is not inserted.
            if (p == m->pRem) {
                m->uvRemSize = uvSize;
                return 0;
            }
        } else {
            // The successor in use learns that its predecessor is now free.
            pNext->uvHead &= ~PINUSE_BIT;
            SetFree(m, p, uvSize, bPrevInUse);
        }
    } else {
        // The successor is damaged: enter the chunk without merging and without touching it.
        p->uvHead = uvSize | (bPrevInUse ? PINUSE_BIT : 0);
    }
    // The guard word is written before insertion, because InsertChunk only follows links to chunks
    // that carry it.
    p->uiMagic = CHUNK_MAGIC;
    InsertChunk(m, p, uvSize);
    return 0;
}

}  // namespace

// Releases a chunk by moving the top's start down to it, for the one case needing no other merge.
// The chunk must lie in the base area directly before the top, be in use with an in-use
// predecessor, and not be the remainder. Returns 0 when done and 1, with nothing written, in every
// other case.
uint32_t qelHeapFreeIntoTop(mspace msp, void *pvMem) {
    State *m = StateOf(msp);
    if (m != nullptr && (reinterpret_cast<uintptr_t>(pvMem) & QEL_HEAP_ALIGN_MASK) == 0 &&
        reinterpret_cast<uintptr_t>(pvMem) >= QEL_HEAP_CHUNK_MEM_OFFSET) {
        Chunk *p = MemToChunk(pvMem);
        Chunk *pTop = m->pTop;
        const size_t uvHead = p->uvHead;
        const size_t uvSize = uvHead & ~FLAG_BITS;
        if (p >= ChunkAt(MemToChunk(m), QEL_HEAP_STATE_CHUNK) && p < pTop &&
            p->uiMagic == CHUNK_MAGIC && Bytes(p) >= m->pcLeast &&
            (uvHead & INUSE_BITS) == INUSE_BITS && uvSize >= QEL_HEAP_MIN_CHUNK &&
            uvSize == static_cast<size_t>(Bytes(pTop) - Bytes(p)) &&
            (pTop->uvHead & INUSE_BITS) == PINUSE_BIT && p != m->pRem) {
            const size_t uvTopSize = m->uvTopSize + uvSize;
            m->pTop = p;
            m->uvTopSize = uvTopSize;
            p->uvHead = uvTopSize | PINUSE_BIT;
            return 0;
        }
    }
    return 1;
}

uint32_t mspace_free(mspace msp, void *pvMem) {
    // The release into the top needs no search; everything else, checks and reports included,
    // is FreeFull's.
    return qelHeapFreeIntoTop(msp, pvMem) == 0 ? 0 : FreeFull(StateOf(msp), pvMem);
}

// Adds [pvPiece, pvPiece + uvSize) to the heap as one free chunk ending at a closing chunk that
// holds the piece's record; fence words fill the tail. Returns 0, or 1 for a refusal, with nothing
// written.
uint32_t mspace_add_piece(mspace msp, void *pvPiece, size_t uvSize) {
    State *m = StateOf(msp);
    char *pcStart = static_cast<char *>(pvPiece);
    // Smallest piece: the tail, one minimum chunk, and two alignments of slack for aligning both
    // ends.
    if (m == nullptr || pcStart == nullptr ||
        uvSize < QEL_HEAP_PIECE_TAIL + QEL_HEAP_MIN_CHUNK + 2 * QEL_HEAP_ALIGN ||
        reinterpret_cast<uintptr_t>(pcStart) > UINTPTR_MAX - uvSize) {
        return 1;
    }
    char *pcEnd = pcStart + uvSize;
    const size_t uvLimit = WalkLimit(m);
    size_t n = 0;
    // The new piece must not overlap any area already listed; the walk stops at a record behind a
    // damaged closing chunk.
    for (const Segment *s = &m->stSeg; s != nullptr && n < uvLimit; s = s->pNext, ++n) {
        if (pcStart < s->pcBase + s->uvSize && s->pcBase < pcEnd) {
            return 1;  // overlaps memory the heap already has
        }
        if (s->pNext != nullptr && !Trusted(m, MemToChunk(s->pNext))) {
            break;
        }
    }
    // The bounds only widen, so that Trusted accepts chunks in the new piece; the span may then
    // include gaps that belong to no area.
    if (pcStart < m->pcLeast) {
        m->pcLeast = pcStart;
    }
    if (pcEnd > m->pcHighest) {
        m->pcHighest = pcEnd;
    }

    Chunk *pFirst = AlignChunk(pcStart);
    Segment stProbe{pcStart, uvSize, nullptr, 0};
    Chunk *pClosing = ClosingChunkOf(&stProbe);
    const size_t uvFreeSize = static_cast<size_t>(Bytes(pClosing) - Bytes(pFirst));

    pClosing->uiMagic = CHUNK_MAGIC;
    // The closing chunk is marked in use so no merge ever runs past it. PINUSE is clear because
    // the chunk before it starts free.
    pClosing->uvHead = QEL_HEAP_CLOSING_CHUNK | CINUSE_BIT;
    Segment *pRecord = static_cast<Segment *>(ChunkToMem(pClosing));
    pRecord->pcBase = pcStart;
    pRecord->uvSize = uvSize;
    pRecord->pNext = m->stSeg.pNext;
    pRecord->uiFlags = 0;
    // The record goes to the front of the piece list, right behind the base record.
    m->stSeg.pNext = pRecord;
    // Fence heads every QEL_HEAP_FENCE_STEP bytes from behind the closing chunk to the end;
    // WalkPieces fails when one has changed.
    for (char *pcFence = Bytes(pClosing) + QEL_HEAP_CLOSING_CHUNK;
         pcFence + QEL_HEAP_CHUNK_HEAD_OFFSET + QEL_MEM_WORD <= pcEnd;
         pcFence += QEL_HEAP_FENCE_STEP) {
        reinterpret_cast<Chunk *>(pcFence)->uvHead = QEL_HEAP_FENCE_HEAD;
    }

    pFirst->uiMagic = CHUNK_MAGIC;
    // PINUSE is set because nothing lies before the first chunk to merge with.
    pFirst->uvHead = uvFreeSize | PINUSE_BIT;
    pClosing->uvPrevFoot = uvFreeSize;
    // The free piece goes into the tries; it becomes neither the remainder nor the top.
    InsertChunk(m, pFirst, uvFreeSize);
    return 0;
}

// Unhooks at most one piece per call: the named piece, or the first qualifying one when pvPiece is
// null. A piece qualifies only when a single free chunk covers its whole run. Returns the piece's
// size, or 0 when nothing was released.
size_t Release_unused_segments(mspace msp, void *pvPiece) {
    State *m = StateOf(msp);
    if (m == nullptr) {
        return 0;
    }
    Segment *pPrev = &m->stSeg;
    const size_t uvLimit = WalkLimit(m);
    for (size_t n = 0; pPrev->pNext != nullptr && n < uvLimit; ++n) {
        Segment *s = pPrev->pNext;
        // A record is trusted only when its closing chunk is, and then nothing beyond it is
        // examined.
        if (!Trusted(m, MemToChunk(s))) {
            return 0;  // a damaged closing chunk: its record is not trusted, nor what follows
        }
        if (pvPiece == nullptr || s->pcBase == pvPiece) {
            Chunk *pFirst = AlignChunk(s->pcBase);
            Chunk *pClosing = ClosingChunkOf(s);
            const size_t uvRun = static_cast<size_t>(Bytes(pClosing) - Bytes(pFirst));
            // Released only when one free chunk covers the whole piece: nothing in it is in use.
            if (Trusted(m, pFirst) && !CInUse(pFirst) && ChunkSize(pFirst) == uvRun) {
                // The top is never taken out of the heap this way.
                if (pFirst == m->pTop) {
                    return 0;
                }
                if (pFirst == m->pRem) {
                    m->pRem = nullptr;
                    m->uvRemSize = 0;
                } else {
                    UnlinkChunk(m, pFirst);
                }
                // The base record is never removed, since pPrev starts at it and only records
                // after it are unhooked.
                pPrev->pNext = s->pNext;
                return s->uvSize;
            }
        }
        pPrev = s;
    }
    return 0;
}

// Estimates the largest request that can be served now, in user bytes, from the top, the remainder
// and the highest non-empty trie.
size_t mspace_max_usable(mspace msp) {
    State *m = StateOf(msp);
    if (m == nullptr) {
        return 0;
    }
    // One less than the top because a request is served from the top only when its padded size is
    // strictly smaller.
    size_t uvBest = m->uvTopSize > 0 ? m->uvTopSize - 1 : 0;
    if (m->pRem != nullptr && m->uvRemSize > uvBest) {
        uvBest = m->uvRemSize;
    }
    const unsigned uiLow = TreeIndex(uvBest);
    // Scans from the last bin down to the bin of the best so far and stops at the first non-empty
    // one, whose sizes exceed every lower bin's.
    for (unsigned i = QEL_HEAP_TREE_BINS; i-- > uiLow;) {
        if ((m->uiTreeMap & (1u << i)) == 0 || m->apTreeBins[i] == nullptr) {
            continue;
        }
        Chunk *t = m->apTreeBins[i];
        for (unsigned uiDepth = 0; uiDepth <= kMaxTreeDepth && Trusted(m, t); ++uiDepth) {
            uvBest = std::max(uvBest, ChunkSize(t));
            // The largest size of a bitwise trie lies on the path that prefers the right child, so
            // only that path is read.
            t = t->apChild[1] != nullptr ? t->apChild[1] : t->apChild[0];
        }
        break;
    }
    uvBest &= ~QEL_HEAP_ALIGN_MASK;
    // Rounded down to the alignment, then the per-chunk overhead is taken off; a best size below
    // the overhead gives 0.
    return uvBest < QEL_HEAP_CHUNK_OVERHEAD ? 0 : uvBest - QEL_HEAP_CHUNK_OVERHEAD;
}

// ---- consistency check -----------------------------------------------------------------------

void QelCheckProblem::Fail(const char *pscFmt, ...) {
    // Only the first problem is kept: later calls leave the flag and text as they are.
    if (!*pbOk_) {
        return;
    }
    *pbOk_ = false;
    va_list args;
    va_start(args, pscFmt);
    vsnprintf(pscText_, uvTextSize_, pscFmt, args);
    va_end(args);
}

namespace {

// Walks the heap without writing to it, collecting counts into the result and the first problem
// into its text. Free chunks found by walking and chunks found in the tries are gathered
// separately and matched at the end.
class HeapChecker : private QelCheckProblem {
public:
    HeapChecker(State *m, QelHeapCheckResult *r, QelHeapChunkVisitor pfnVisit, void *pvCtx)
        : QelCheckProblem(&r->bOk, r->acProblem, sizeof(r->acProblem)),
          m_(m),
          r_(r),
          pfnVisit_(pfnVisit),
          pvCtx_(pvCtx) {}

    // The order matters: MatchFreeChunks relies on the lists and on bRemMet_ filled by the walks
    // and the trie check.
    void Run() {
        CheckState();
        Chunk *pFirst = nullptr;
        Chunk *pEnd = nullptr;
        SegmentRun(m_, &m_->stSeg, &pFirst, &pEnd);
        WalkBase(pFirst);
        WalkPieces();
        CheckTrees();
        MatchFreeChunks();
    }

private:
    void CheckState() {
        Chunk *pStateChunk = MemToChunk(m_);
        if (pStateChunk->uiMagic != CHUNK_MAGIC ||
            pStateChunk->uvHead != (QEL_HEAP_STATE_CHUNK | INUSE_BITS)) {
            Fail("state chunk %p is damaged", static_cast<void *>(pStateChunk));
        }
        // The state chunk must start no more than ALIGN_MASK bytes after the base, where
        // AlignChunk would put it.
        if (Bytes(pStateChunk) < m_->stSeg.pcBase ||
            Bytes(pStateChunk) > m_->stSeg.pcBase + QEL_HEAP_ALIGN_MASK) {
            Fail("state chunk %p is not at the aligned base", static_cast<void *>(pStateChunk));
        }
        if (m_->uiMagic != QEL_HEAP_STATE_MAGIC || m_->uvTrimCheck != SIZE_MAX) {
            Fail("state words changed");
        }
        if ((m_->pRem == nullptr) != (m_->uvRemSize == 0)) {
            Fail("remainder %p with size %zu", static_cast<void *>(m_->pRem), m_->uvRemSize);
        }
        r_->uvTopSize = m_->uvTopSize;
        r_->uvRemainderSize = m_->uvRemSize;
    }

    // Walks [pFirst, pEnd) chunk by chunk. Returns whether the last chunk was free and whether
    // it was damaged, for the check of the chunk at pEnd.
    bool WalkRun(Chunk *pFirst, Chunk *pEnd, bool *pbLastFree, bool *pbLastDamaged) {
        // Chunk sizes are checked before being followed, so a bad size ends the walk instead of
        // jumping outside the run.
        Chunk *p = pFirst;
        bool bPrevFree = false;
        bool bPrevDamaged = false;
        bool bFirst = true;
        while (p != pEnd) {
            if (p > pEnd || static_cast<size_t>(Bytes(pEnd) - Bytes(p)) < QEL_HEAP_MIN_CHUNK) {
                Fail("chunk run passes its end at %p", static_cast<void *>(p));
                return false;
            }
            const size_t uvSize = ChunkSize(p);
            if (uvSize < QEL_HEAP_MIN_CHUNK || (uvSize & QEL_HEAP_ALIGN_MASK) != 0 ||
                uvSize > static_cast<size_t>(Bytes(pEnd) - Bytes(p))) {
                Fail("chunk %p has an impossible size %zu", static_cast<void *>(p), uvSize);
                return false;
            }
            const bool bDamaged = p->uiMagic != CHUNK_MAGIC;
            const bool bInUse = CInUse(p);
            Chunk *pNext = ChunkAt(p, uvSize);
            if (!bDamaged) {
                if (bFirst && !PInUse(p)) {
                    Fail("first chunk %p claims a free predecessor", static_cast<void *>(p));
                }
                // PINUSE must be the opposite of whether the previous chunk is free; it is not
                // checked behind a damaged chunk, whose state is unknown.
                if (!bFirst && !bPrevDamaged && PInUse(p) == bPrevFree) {
                    Fail("chunk %p: previous-in-use bit disagrees", static_cast<void *>(p));
                }
                if (!bInUse) {
                    ++r_->uvFreeChunks;
                    r_->uvFreeBytes += uvSize;
                    // The foot is checked unless the successor is damaged; the top and the run's
                    // end are always checked.
                    const bool bNextDamaged =
                        pNext != m_->pTop && pNext != pEnd && pNext->uiMagic != CHUNK_MAGIC;
                    if (!bNextDamaged && pNext->uvPrevFoot != uvSize) {
                        Fail("free chunk %p: foot %zu, size %zu", static_cast<void *>(p),
                             pNext->uvPrevFoot, uvSize);
                    }
                    if (bPrevFree && !bPrevDamaged) {
                        Fail("free chunks %p and its predecessor were not merged",
                             static_cast<void *>(p));
                    }
                    // A free chunk right before the top should have merged into it on release.
                    if (pNext == m_->pTop) {
                        Fail("free chunk %p was not merged into the top", static_cast<void *>(p));
                    }
                    // The remainder is met by the walk but is not expected in the tries.
                    if (p == m_->pRem) {
                        bRemMet_ = true;
                        if (uvSize != m_->uvRemSize) {
                            Fail("remainder %p: size %zu, state says %zu", static_cast<void *>(p),
                                 uvSize, m_->uvRemSize);
                        }
                    } else {
                        walkFree_.push_back(p);
                    }
                } else {
                    ++r_->uvInUseChunks;
                    r_->uvInUseBytes += uvSize;
                }
            } else {
                ++r_->uvDamagedChunks;
            }
            // The visitor receives the user address, the size, whether the chunk counts as in use
            // (damaged chunks do), and whether it is damaged.
            if (pfnVisit_ != nullptr) {
                pfnVisit_(pvCtx_, ChunkToMem(p), uvSize, bDamaged || bInUse, bDamaged);
            }
            bPrevFree = !bDamaged && !bInUse;
            bPrevDamaged = bDamaged;
            bFirst = false;
            p = pNext;
        }
        *pbLastFree = bPrevFree;
        *pbLastDamaged = bPrevDamaged;
        return true;
    }

    void WalkBase(Chunk *pFirst) {
        char *pcEnd = m_->stSeg.pcBase + m_->stSeg.uvSize;
        Chunk *pTop = m_->pTop;
        // The top must lie between the first chunk and the base area's end before anything is read
        // from it.
        if (Bytes(pTop) < Bytes(pFirst) || Bytes(pTop) > pcEnd) {
            Fail("top %p lies outside the base area", static_cast<void *>(pTop));
            return;
        }
        bool bLastFree = false;
        bool bLastDamaged = false;
        if (!WalkRun(pFirst, pTop, &bLastFree, &bLastDamaged)) {
            return;
        }
        // A top of size 0 (an area just large enough) shares its head word with the foot.
        if (m_->uvTopSize != 0 && !bLastDamaged &&
            pTop->uvHead != (m_->uvTopSize | (bLastFree ? 0 : PINUSE_BIT))) {
            Fail("top head %zx does not match size %zu", pTop->uvHead, m_->uvTopSize);
        }
        char *pcTopEnd = Bytes(pTop) + m_->uvTopSize;
        const size_t uvTail = static_cast<size_t>(pcEnd - pcTopEnd);
        // What follows the top must be the top foot plus at most ALIGN_MASK bytes of alignment
        // slack.
        if (pcTopEnd > pcEnd || uvTail < QEL_HEAP_TOP_FOOT ||
            uvTail > QEL_HEAP_TOP_FOOT + QEL_HEAP_ALIGN_MASK) {
            Fail("chunk sizes do not add up to the capacity: %zu bytes after the top", uvTail);
            return;
        }
        if (reinterpret_cast<Chunk *>(pcTopEnd)->uvHead != QEL_HEAP_TOP_FOOT) {
            Fail("head behind the top is not the top foot");
        }
    }

    void WalkPieces() {
        const size_t uvLimit = WalkLimit(m_);
        size_t n = 0;
        // Each record must lie in the heap's span before it is read, and the count bounds a
        // looping list.
        for (Segment *s = m_->stSeg.pNext; s != nullptr; s = s->pNext, ++n) {
            if (n > uvLimit || !InRange(m_, MemToChunk(s))) {
                Fail("piece list leaves the heap at %p", static_cast<void *>(s));
                return;
            }
            ++r_->uvPieces;
            Chunk *pClosing = MemToChunk(s);
            // The closing chunk must be the one recomputed from the record, intact, in use, of the
            // closing size, and its record flags 0.
            if (pClosing != ClosingChunkOf(s) || pClosing->uiMagic != CHUNK_MAGIC ||
                ChunkSize(pClosing) != QEL_HEAP_CLOSING_CHUNK || !CInUse(pClosing) ||
                s->uiFlags != 0) {
                Fail("piece %p: closing chunk or record damaged", static_cast<void *>(s->pcBase));
                return;
            }
            bool bLastFree = false;
            bool bLastDamaged = false;
            if (!WalkRun(AlignChunk(s->pcBase), pClosing, &bLastFree, &bLastDamaged)) {
                return;
            }
            // The closing chunk's PINUSE must match whether the last chunk of the run is free.
            if (!bLastDamaged && PInUse(pClosing) == bLastFree) {
                Fail("piece %p: closing chunk's previous-in-use bit disagrees",
                     static_cast<void *>(s->pcBase));
            }
            char *pcEnd = s->pcBase + s->uvSize;
            // Checks the fence heads written by mspace_add_piece.
            for (char *pcFence = Bytes(pClosing) + QEL_HEAP_CLOSING_CHUNK;
                 pcFence + QEL_HEAP_CHUNK_HEAD_OFFSET + QEL_MEM_WORD <= pcEnd;
                 pcFence += QEL_HEAP_FENCE_STEP) {
                if (reinterpret_cast<Chunk *>(pcFence)->uvHead != QEL_HEAP_FENCE_HEAD) {
                    Fail("piece %p: fence word at %p changed", static_cast<void *>(s->pcBase),
                         static_cast<void *>(pcFence));
                    break;
                }
            }
        }
    }

    // One pending trie node of the depth-first walk: where it was reached from and by which key
    // bits.
    struct Visit {
        Chunk *pNode;
        void *pvParent;
        unsigned uiDepth;
        size_t uvPath;  // the key bits taken to reach the node, newest in bit 0
    };

    void CheckTrees() {
        for (unsigned i = 0; i < QEL_HEAP_TREE_BINS; ++i) {
            const bool bMapped = (m_->uiTreeMap & (1u << i)) != 0;
            Chunk *pRoot = m_->apTreeBins[i];
            if (bMapped != (pRoot != nullptr)) {
                Fail("tree map bit %u disagrees with its bin", i);
                continue;
            }
            if (pRoot == nullptr) {
                continue;
            }
            // Iterative walk with its own stack; CheckNode's depth limit bounds it even in a
            // cycle.
            std::vector<Visit> stack{{pRoot, &m_->apTreeBins[i], 0, 0}};
            while (!stack.empty()) {
                Visit v = stack.back();
                stack.pop_back();
                // The first bad node ends every further trie check.
                if (!CheckNode(i, v)) {
                    return;
                }
                for (unsigned c = 0; c < 2; ++c) {
                    if (v.pNode->apChild[c] != nullptr) {
                        stack.push_back(
                            {v.pNode->apChild[c], v.pNode, v.uiDepth + 1, (v.uvPath << 1) | c});
                    }
                }
            }
        }
    }

    bool CheckNode(unsigned uiBin, const Visit &v) {
        Chunk *X = v.pNode;
        if (!InRange(m_, X) || X->uiMagic != CHUNK_MAGIC) {
            Fail("tree %u reaches damaged or foreign chunk %p", uiBin, static_cast<void *>(X));
            return false;
        }
        if (v.uiDepth > kMaxTreeDepth) {
            Fail("tree %u is deeper than its key", uiBin);
            return false;
        }
        const size_t uvSize = ChunkSize(X);
        // A trie node must be free, be neither remainder nor top, sit in the bin of its size,
        // record that bin, and point back at the node or slot it was reached from.
        if (CInUse(X) || X == m_->pRem || X == m_->pTop || TreeIndex(uvSize) != uiBin ||
            X->uiIndex != uiBin || X->pvParent != v.pvParent) {
            Fail("tree %u node %p (size %zu) is misplaced or in use", uiBin, static_cast<void *>(X),
                 uvSize);
            return false;
        }
        // A node at depth d was reached by d key bits, so the top d bits of its own key must equal
        // the path; the root is not constrained. Example: reached right then left, path 0b10, so
        // its key must start with bits 1 and 0.
        if (v.uiDepth > 0 && v.uiDepth < QEL_HEAP_WORD_BITS) {
            const size_t uvKey = uvSize << QEL_HEAP_TREE_KEY_SHIFT(uiBin);
            if ((uvKey >> (QEL_HEAP_WORD_BITS - v.uiDepth)) != v.uvPath) {
                Fail("tree %u node %p breaks the key order", uiBin, static_cast<void *>(X));
                return false;
            }
        }
        // The node's ring.
        Chunk *pMember = X;
        const size_t uvLimit = WalkLimit(m_);
        // Walks the node's ring with the same bounds; each member must match the node's size, be
        // free, link back correctly and have no parent unless it is the node.
        for (size_t n = 0;; ++n) {
            if (n > uvLimit || !InRange(m_, pMember) || pMember->uiMagic != CHUNK_MAGIC) {
                Fail("ring of %p is broken", static_cast<void *>(X));
                return false;
            }
            if (ChunkSize(pMember) != uvSize || CInUse(pMember) || pMember == m_->pRem ||
                pMember->pFd == nullptr || pMember->pFd->pBk != pMember ||
                (pMember != X && pMember->pvParent != nullptr)) {
                Fail("ring member %p of %p is inconsistent", static_cast<void *>(pMember),
                     static_cast<void *>(X));
                return false;
            }
            treeChunks_.push_back(pMember);
            ++r_->uvTreeChunks;
            pMember = pMember->pFd;
            if (pMember == X) {
                return true;
            }
        }
    }

    void MatchFreeChunks() {
        // A remainder that the walk never met fails the check, unless damaged chunks could hide
        // it.
        if (m_->pRem != nullptr && !bRemMet_ && r_->uvDamagedChunks == 0) {
            Fail("remainder %p is not a free chunk of the heap", static_cast<void *>(m_->pRem));
        }
        // Sorted so that duplicates sit side by side and binary_search can be used.
        std::sort(treeChunks_.begin(), treeChunks_.end());
        if (std::adjacent_find(treeChunks_.begin(), treeChunks_.end()) != treeChunks_.end()) {
            Fail("a chunk is in the trees twice");
        }
        std::sort(walkFree_.begin(), walkFree_.end());
        for (Chunk *p : walkFree_) {
            if (!std::binary_search(treeChunks_.begin(), treeChunks_.end(), p)) {
                ++r_->uvLostChunks;
            }
        }
        for (Chunk *p : treeChunks_) {
            if (!std::binary_search(walkFree_.begin(), walkFree_.end(), p)) {
                Fail("tree chunk %p is not a free chunk of any area", static_cast<void *>(p));
                break;
            }
        }
        // Free chunks missing from the tries fail the check only without damage, because cutting
        // damaged links drops free chunks from the tries.
        if (r_->uvLostChunks != 0 && r_->uvDamagedChunks == 0) {
            Fail("%zu free chunks are missing from the trees", r_->uvLostChunks);
        }
    }

    State *m_;
    QelHeapCheckResult *r_;
    QelHeapChunkVisitor pfnVisit_;
    void *pvCtx_;
    bool bRemMet_ = false;
    std::vector<Chunk *> walkFree_;
    std::vector<Chunk *> treeChunks_;
};

}  // namespace

// Returns whether the heap passed. With no result given, a local one collects the counts and is
// dropped afterwards.
bool qelHeapCheck(mspace msp, QelHeapCheckResult *pstResult, QelHeapChunkVisitor pfnVisit,
                  void *pvCtx) {
    QelHeapCheckResult stLocal;
    QelHeapCheckResult *r = pstResult != nullptr ? pstResult : &stLocal;
    // The result is zeroed and marked as passing first, so a run that finds nothing leaves bOk
    // true and the counts start at 0.
    std::memset(r, 0, sizeof(*r));
    r->bOk = true;
    if (msp == nullptr) {
        r->bOk = false;
        std::snprintf(r->acProblem, sizeof(r->acProblem), "no heap");
        return false;
    }
    HeapChecker(StateOf(msp), r, pfnVisit, pvCtx).Run();
    return r->bOk;
}
