// A destination buffer with guard bytes on both sides, for catching writes past either end.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

inline constexpr unsigned char kGuard = 0xA5;

struct GuardedBuf {
    static constexpr size_t kGuardLen = 16;

    std::vector<unsigned char> bytes;  // guards, the size bytes of the destination, guards
    size_t size;

    explicit GuardedBuf(size_t uSize) : bytes(uSize + 2 * kGuardLen, kGuard), size(uSize) {}
    // The destination starts with pscInit and its terminator.
    GuardedBuf(size_t uSize, const char *pscInit) : GuardedBuf(uSize) {
        memcpy(Dest(), pscInit, strlen(pscInit) + 1);
    }
    char *Dest() { return reinterpret_cast<char *>(bytes.data() + kGuardLen); }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardLen; ++i) {
            if (bytes[i] != kGuard || bytes[kGuardLen + size + i] != kGuard) {
                return false;
            }
        }
        return true;
    }
};
