// Layout constants of the heap allocator (q_dlmalloc) and the DLM memory algorithm (q_dlmem).
//
// The allocators were first laid out for 32-bit words. Everything that follows from the size of
// a word is named here once, worked out for this build (chunk, page and control-block links are
// pointer-sized, sizes are size_t); each comment says how the value derives and what it was with
// 4-byte words. Values that do not depend on the word size (guard words, marks, the slice sizes
// and their count, page and unit sizes, codes) stay as literals in their modules. The structures
// in q_dlmalloc.cpp and q_dlmem.cpp assert that they match these numbers.
#ifndef NORVANE_PLATFORM_CORE_QEL_MEMLAYOUT_H
#define NORVANE_PLATFORM_CORE_QEL_MEMLAYOUT_H

#include <cstddef>
#include <cstdint>

constexpr size_t QEL_MEM_WORD = sizeof(size_t);  // a size or link word (was 4)
constexpr size_t QEL_MEM_PTR = sizeof(void *);   // a link word (was 4)
static_assert(QEL_MEM_WORD == QEL_MEM_PTR, "sizes and links share one word size");

// ---------------------------------------------------------------------------------------------
// Heap chunks
// ---------------------------------------------------------------------------------------------

// Chunk sizes and user areas are multiples of 8.
constexpr size_t QEL_HEAP_ALIGN = 8;
constexpr size_t QEL_HEAP_ALIGN_MASK = QEL_HEAP_ALIGN - 1;

// A chunk starts with: previous size (word), guard word (32 bits), tree bin index (32 bits, kept
// beside the guard so the pair fills one word), head (word), forward and backward ring links,
// left and right child, parent (five links). The user area follows: 8 + 4 + 4 + 8 + 5 * 8 = 64
// bytes after the chunk start (was 36 with nine 4-byte words).
constexpr size_t QEL_HEAP_CHUNK_MEM_OFFSET = QEL_MEM_WORD + 4 + 4 + QEL_MEM_WORD + 5 * QEL_MEM_PTR;

// Offset of the guard word inside a chunk: behind the previous size (was 4).
constexpr size_t QEL_HEAP_CHUNK_GUARD_OFFSET = QEL_MEM_WORD;

// Offset of the head word inside a chunk (was 8).
constexpr size_t QEL_HEAP_CHUNK_HEAD_OFFSET = QEL_MEM_WORD + 4 + 4;

// A chunk in use lends its last word to the next chunk's previous-size word, so a request of n
// bytes needs n + (user-area offset - one word) = n + 56 bytes, rounded up to 8 (was n + 32).
constexpr size_t QEL_HEAP_CHUNK_OVERHEAD = QEL_HEAP_CHUNK_MEM_OFFSET - QEL_MEM_WORD;

// The smallest chunk holds every word of a free chunk: the user-area offset rounded up to 8
// (64; was 40). It serves requests of up to 8 bytes.
constexpr size_t QEL_HEAP_MIN_CHUNK =
    (QEL_HEAP_CHUNK_MEM_OFFSET + QEL_HEAP_ALIGN_MASK) & ~QEL_HEAP_ALIGN_MASK;

// How far a chunk start moves so that its user area is 8-byte aligned: the user-area offset is
// itself a multiple of 8 now, so the slack is 0 (was 4, with the user area at 36).
constexpr size_t QEL_HEAP_MEM_ALIGN_SLACK =
    (QEL_HEAP_ALIGN - (QEL_HEAP_CHUNK_MEM_OFFSET & QEL_HEAP_ALIGN_MASK)) & QEL_HEAP_ALIGN_MASK;

// Padded chunk size of a request, without the wrap-around check the allocator makes first.
constexpr size_t QEL_HEAP_PAD_REQUEST(size_t uvBytes) {
    return (uvBytes + QEL_HEAP_CHUNK_OVERHEAD + QEL_HEAP_ALIGN_MASK) & ~QEL_HEAP_ALIGN_MASK;
}

// A remainder below this stays with the chunk handed out (not a word-size value).
constexpr size_t QEL_HEAP_SPLIT_MIN = 256;

// Tree bins and their search keys. The key of a size in bin i is the size shifted left so that
// the bit below the bin's leading bit becomes the top bit of a word: (word bits - 1) - (i / 2 +
// 8 - 2) = 57 - i / 2 (was 25 - i / 2). Bin 31 (16 MB and more) uses the size itself. Bin 0
// holds every size below 384 (there are no small bins), so its key starts at bit 8 instead, the
// highest bit such a size can have: shift (word bits - 1) - 8 = 55.
constexpr unsigned QEL_HEAP_TREE_BINS = 32;
constexpr unsigned QEL_HEAP_WORD_BITS = 8 * sizeof(size_t);
constexpr unsigned QEL_HEAP_TREE_KEY_SHIFT(unsigned uiBin) {
    return uiBin == QEL_HEAP_TREE_BINS - 1 ? 0
           : uiBin == 0                    ? QEL_HEAP_WORD_BITS - 1 - 8
                                           : QEL_HEAP_WORD_BITS - 1 - (uiBin / 2 + 8 - 2);
}

// The piece record kept in a closing chunk (and the base record in the heap state): base
// address, size, next record (three words) and flags (32 bits, padded to a word): 32 bytes (was
// 16).
constexpr size_t QEL_HEAP_SEGMENT_RECORD = 3 * QEL_MEM_WORD + QEL_MEM_WORD;

// The closing chunk of an added piece: the padded size of a request for the piece record, 88
// bytes (was 48).
constexpr size_t QEL_HEAP_CLOSING_CHUNK = QEL_HEAP_PAD_REQUEST(QEL_HEAP_SEGMENT_RECORD);

// The closing chunk starts at the first chunk start at or after the piece end less (closing
// chunk + four words + alignment mask) = 88 + 32 + 7 = 127 (was 48 + 16 + 7 = 71).
constexpr size_t QEL_HEAP_PIECE_TAIL =
    QEL_HEAP_CLOSING_CHUNK + 4 * QEL_MEM_WORD + QEL_HEAP_ALIGN_MASK;

// Behind the closing chunk a fence head word (7) stands at every word step whose head position
// still lies inside the piece (the step was 4).
constexpr size_t QEL_HEAP_FENCE_STEP = QEL_MEM_WORD;
constexpr size_t QEL_HEAP_FENCE_HEAD = 7;

// Bytes kept free at the end of the base area, and the value of the head word behind the top:
// alignment slack of the user area + a closing chunk + four words = 0 + 88 + 32 = 120 (was
// 4 + 48 + 16 = 68). It always holds the words of the position just behind the top.
constexpr size_t QEL_HEAP_TOP_FOOT =
    QEL_HEAP_MEM_ALIGN_SLACK + QEL_HEAP_CLOSING_CHUNK + 4 * QEL_MEM_WORD;
static_assert(QEL_HEAP_TOP_FOOT >= QEL_HEAP_CHUNK_HEAD_OFFSET + QEL_MEM_WORD,
              "the head word behind the top lies inside the area");

// The heap state, the user area of the first chunk of the base area: tree map and heap magic
// (two 32-bit words), remainder size and chunk, top size and chunk, lowest and highest address,
// trim check (seven words), the 32 tree bin roots, flags (32 bits, padded to a word) and the base
// segment record: 8 + 56 + 256 + 8 + 32 = 360 bytes.
constexpr size_t QEL_HEAP_STATE_SIZE = 8 + 7 * QEL_MEM_WORD + QEL_HEAP_TREE_BINS * QEL_MEM_PTR +
                                       QEL_MEM_WORD + QEL_HEAP_SEGMENT_RECORD;

// Where the heap state keeps its capacity (the size of its base segment record): behind the
// first eight words, the 32 bin roots and the flags word, at the record's second word: 8 + 56 +
// 256 + 8 + 8 = 336 bytes into the state. Read on every release, so it is read in place.
constexpr size_t QEL_HEAP_STATE_CAPACITY_OFFSET =
    8 + 7 * QEL_MEM_WORD + QEL_HEAP_TREE_BINS * QEL_MEM_PTR + QEL_MEM_WORD + QEL_MEM_WORD;

// The chunk that holds the heap state: its padded request size, 416 bytes (was 488).
constexpr size_t QEL_HEAP_STATE_CHUNK = QEL_HEAP_PAD_REQUEST(QEL_HEAP_STATE_SIZE);

// A base area must exceed the state chunk plus the top foot: 536 bytes (was 556).
constexpr size_t QEL_HEAP_MIN_CAPACITY = QEL_HEAP_STATE_CHUNK + QEL_HEAP_TOP_FOOT;

// Page size used only in the capacity bound of creation.
constexpr size_t QEL_HEAP_PAGE_SIZE = 4096;

// A base area must stay below the top of the address space less (top foot + page size + state
// chunk), so that no end address computed from it wraps (was 2^32 - 4652).
constexpr size_t QEL_HEAP_MAX_CAPACITY =
    SIZE_MAX - (QEL_HEAP_TOP_FOOT + QEL_HEAP_PAGE_SIZE + QEL_HEAP_STATE_CHUNK);

// The largest request whose padded size does not wrap.
constexpr size_t QEL_HEAP_MAX_REQUEST = SIZE_MAX - (QEL_HEAP_CHUNK_OVERHEAD + QEL_HEAP_ALIGN_MASK);

// ---------------------------------------------------------------------------------------------
// DLM
// ---------------------------------------------------------------------------------------------

// Block header in front of every DLM block: head word and link word, both 32 bits. The link of a
// free slice holds the byte offset of the next free slice from the page's first slice (its own
// offset ends the list), so the header keeps its 8 bytes and the smallest slice (12) still
// holds it.
constexpr size_t QEL_DLM_BLOCK_HEADER = 8;

// Page header: mark, size type, slice count, slices in use (32 bits each), first free slice,
// next and previous page (three links): 16 + 24 = 40 bytes (was 28). List heads share it.
constexpr size_t QEL_DLM_PAGE_HEADER = 4 * 4 + 3 * QEL_MEM_PTR;

// Appended-piece header: own address, size, next piece (three words): 24 bytes (was 12).
constexpr size_t QEL_DLM_PIECE_HEADER = 3 * QEL_MEM_WORD;

// Size types 0 to 85, plus list 86 for damaged pages (86 also names a big block).
constexpr unsigned QEL_DLM_TYPE_NUM = 86;
constexpr unsigned QEL_DLM_LIST_NUM = QEL_DLM_TYPE_NUM + 1;

// Control block: mark (32 bits, padded), own address, area size, piece list, usable bytes, free
// bytes (five words), page size and slice unit (two 16-bit fields, padded to a word), big-block
// count and bytes, the heap (three words), then the 87 list heads: 8 + 40 + 8 + 24 + 87 * 40 =
// 3560 bytes.
constexpr size_t QEL_DLM_CTRL_SIZE = QEL_MEM_WORD + 5 * QEL_MEM_WORD + QEL_MEM_WORD +
                                     3 * QEL_MEM_WORD + QEL_DLM_LIST_NUM * QEL_DLM_PAGE_HEADER;

// An area must hold the control block, the smallest heap and one slice unit: slice unit +
// control block + heap minimum = slice unit + 4096 (was slice unit + 3004).
constexpr size_t QEL_DLM_MIN_AREA_OVERHEAD = QEL_DLM_CTRL_SIZE + QEL_HEAP_MIN_CAPACITY;

// An appended piece must hold its header, the heap's tail reserve and one slice unit: slice unit
// + piece header + top foot = slice unit + 144 (was slice unit + 12 + 68 = slice unit + 80).
constexpr size_t QEL_DLM_MIN_PIECE_OVERHEAD = QEL_DLM_PIECE_HEADER + QEL_HEAP_TOP_FOOT;

// Usable bytes of a big block: its heap chunk size less the heap's overhead and the block
// header: chunk size - 64 (was chunk size - 40).
constexpr size_t QEL_DLM_BIG_OVERHEAD = QEL_HEAP_CHUNK_OVERHEAD + QEL_DLM_BLOCK_HEADER;

// Slices lie in their page at this stride: the slice size rounded up to 8, so that every block
// header and user pointer is 8-byte aligned (the page's first slice is). The slice size itself
// stays the size of its type (the granted size); a page holds page size / stride slices.
constexpr size_t QEL_DLM_SLICE_ALIGN = 8;
constexpr size_t QEL_DLM_SLICE_STRIDE(size_t uvSliceSize) {
    return (uvSliceSize + QEL_DLM_SLICE_ALIGN - 1) & ~(QEL_DLM_SLICE_ALIGN - 1);
}
static_assert(QEL_DLM_PAGE_HEADER % QEL_DLM_SLICE_ALIGN == 0, "first slice stays aligned");
static_assert(QEL_DLM_BLOCK_HEADER % QEL_DLM_SLICE_ALIGN == 0, "user pointer stays aligned");

#endif
