// QEL_Malloc/QEL_Free against the C library's malloc/free: single-thread pairs of 16 to 1024
// bytes, random sizes with big blocks among them, and four threads that free each other's
// blocks. Prints the ratio of our time to the C library's for each case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"

namespace {

struct QelAlloc {
    static void *Alloc(size_t uvSize) { return QEL_Malloc(0, uvSize); }
    static void Free(void *pvBlock) { QEL_Free(pvBlock); }
};

struct LibcAlloc {
    static void *Alloc(size_t uvSize) { return malloc(uvSize); }
    static void Free(void *pvBlock) { free(pvBlock); }
};

template <class A, size_t kSize>
void Pair(benchmark::State &state) {
    for (auto _ : state) {
        void *pvBlock = A::Alloc(kSize);
        // Kept as a value: the writable form lets GCC give a damaged pointer to the release.
        benchmark::DoNotOptimize(static_cast<const void *>(pvBlock));
        A::Free(pvBlock);
    }
}

// Pairs with 64 blocks alive at a time: the steady state of a queue of packets, where a page of
// slices is not emptied (and given back) by every release.
template <class A, size_t kSize>
void Batch64(benchmark::State &state) {
    constexpr size_t kLive = 64;
    void *apvBlocks[kLive];
    for (auto _ : state) {
        for (void *&pvBlock : apvBlocks) {
            pvBlock = A::Alloc(kSize);
        }
        benchmark::DoNotOptimize(apvBlocks);
        for (void *pvBlock : apvBlocks) {
            A::Free(pvBlock);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}

// Sizes of the random case: mostly small, every 16th between 1 KB and 64 KB (big blocks).
const std::vector<size_t> &RandomSizes() {
    static const std::vector<size_t> s_auvSizes = [] {
        std::mt19937 rng(2024);
        std::vector<size_t> auvSizes(4096);
        for (size_t i = 0; i < auvSizes.size(); ++i) {
            auvSizes[i] = i % 16 == 0 ? 1024 + rng() % (64 * 1024) : 1 + rng() % 1024;
        }
        return auvSizes;
    }();
    return s_auvSizes;
}

// A window of live blocks: each step frees the oldest and allocates a new one.
template <class A>
void RandomSizesWindow(benchmark::State &state) {
    const std::vector<size_t> &auvSizes = RandomSizes();
    constexpr size_t kWindow = 256;
    std::vector<void *> apvLive(kWindow, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        void *&pvSlot = apvLive[i % kWindow];
        if (pvSlot != nullptr) {
            A::Free(pvSlot);
        }
        pvSlot = A::Alloc(auvSizes[i % auvSizes.size()]);
        benchmark::DoNotOptimize(static_cast<const void *>(pvSlot));
        ++i;
    }
    for (void *pvBlock : apvLive) {
        if (pvBlock != nullptr) {
            A::Free(pvBlock);
        }
    }
}

// Four threads allocate blocks at the same time, then each frees the blocks of its neighbour.
template <class A>
void FourThreadsCrossFree(benchmark::State &state) {
    constexpr int kThreads = 4;
    constexpr size_t kBlocks = 20000;
    std::vector<std::vector<void *>> aapvBlocks(kThreads, std::vector<void *>(kBlocks));
    for (auto _ : state) {
        std::vector<std::thread> aThreads;
        for (int t = 0; t < kThreads; ++t) {
            aThreads.emplace_back([&, t] {
                for (size_t i = 0; i < kBlocks; ++i) {
                    aapvBlocks[t][i] = A::Alloc(16 + (i * 37 + t) % 1000);
                }
            });
        }
        for (std::thread &th : aThreads) {
            th.join();
        }
        aThreads.clear();
        for (int t = 0; t < kThreads; ++t) {
            aThreads.emplace_back([&, t] {
                for (void *pvBlock : aapvBlocks[(t + 1) % kThreads]) {
                    A::Free(pvBlock);
                }
            });
        }
        for (std::thread &th : aThreads) {
            th.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kBlocks);
}

struct Case {
    const char *label;  // what the ratio line names
    void (*ours)(benchmark::State &);
    void (*ref)(benchmark::State &);
    bool single;  // single-thread case (target 2.00 or less)
};

const Case kCases[] = {
    {"pair 16 B", Pair<QelAlloc, 16>, Pair<LibcAlloc, 16>, true},
    {"pair 64 B", Pair<QelAlloc, 64>, Pair<LibcAlloc, 64>, true},
    {"pair 256 B", Pair<QelAlloc, 256>, Pair<LibcAlloc, 256>, true},
    {"pair 1024 B", Pair<QelAlloc, 1024>, Pair<LibcAlloc, 1024>, true},
    {"batch of 64 x 64 B", Batch64<QelAlloc, 64>, Batch64<LibcAlloc, 64>, true},
    {"batch of 64 x 512 B", Batch64<QelAlloc, 512>, Batch64<LibcAlloc, 512>, true},
    {"random sizes with big blocks", RandomSizesWindow<QelAlloc>, RandomSizesWindow<LibcAlloc>,
     true},
    {"4 threads freeing each other's blocks", FourThreadsCrossFree<QelAlloc>,
     FourThreadsCrossFree<LibcAlloc>, false},
};

}  // namespace

int main(int argc, char **argv) {
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0) {
        fprintf(stderr, "memory start-up failed\n");
        return 1;
    }
    for (const Case &c : kCases) {
        auto *pstOurs =
            benchmark::RegisterBenchmark((std::string("QEL_Malloc ") + c.label).c_str(), c.ours);
        auto *pstRef =
            benchmark::RegisterBenchmark((std::string("malloc ") + c.label).c_str(), c.ref);
        if (!c.single) {
            pstOurs->UseRealTime()->Unit(benchmark::kMillisecond);
            pstRef->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
    RatioReporter reporter;
    reporter.RunBenchmarks(
        &argc, argv,
        "Ratio of our time to the C library's (target for single-thread cases: 2.00 or less)");
    for (const Case &c : kCases) {
        reporter.PrintRatio(c.label, std::string("QEL_Malloc ") + c.label,
                            std::string("malloc ") + c.label);
    }
    benchmark::Shutdown();
    return 0;
}
