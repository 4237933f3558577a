// The bytes the process's heap holds for live allocations, as the allocator in use counts them:
// the sanitizers' own allocator when a sanitizer replaced malloc (freed blocks wait in its
// quarantine and would look alive to any outside count), else glibc's in-use and mapped bytes.
// For comparing the heap before and after work that should give back what it took.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NV_HEAP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NV_HEAP_SANITIZED 1
#endif

#ifdef NV_HEAP_SANITIZED
// The sanitizers' runtime answers it; not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

inline size_t HeapInUse() {
#ifdef NV_HEAP_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 stInfo = mallinfo2();
    return stInfo.uordblks + stInfo.hblkhd;
#endif
}

constexpr size_t kMiB = 1024 * 1024;
