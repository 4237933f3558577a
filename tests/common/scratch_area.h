// Zeroed, 8-byte aligned scratch memory that an allocator under test formats as its area.
#ifndef NORVANE_TESTS_COMMON_SCRATCH_AREA_H
#define NORVANE_TESTS_COMMON_SCRATCH_AREA_H

#include <cstddef>
#include <cstdint>
#include <memory>

struct Area {
    explicit Area(size_t uvBytes) : words(new uint64_t[uvBytes / 8 + 1]()), size(uvBytes) {}
    char *Base() { return reinterpret_cast<char *>(words.get()); }
    std::unique_ptr<uint64_t[]> words;
    size_t size;
};

#endif
