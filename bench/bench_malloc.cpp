// QEL_Malloc/QEL_Free against the C library's malloc/free: single-thread pairs of 16 to 1024
// bytes, batches on top of live blocks, a steady window of live blocks of random sizes, random
// sizes with big blocks among them, and four threads that free each other's blocks. Prints the
// ratio of our time to the C library's for each case.
//
// The single-thread cases run while the process has no other thread, as the program's allocator
// pairs would in a process whose other threads sleep; "with a second thread" repeats one pair
// once another thread exists, which makes every lock of both sides take its atomic path. Cases
// that create threads therefore run last.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
    static bool Free(void *pvBlock) { return QEL_Free(pvBlock) == 0; }
};

struct LibcAlloc {
    static void *Alloc(size_t uvSize) { return malloc(uvSize); }
    static bool Free(void *pvBlock) {
        free(pvBlock);
        return true;
    }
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

// Batches of 64 blocks taken and given back on top of 64 blocks of the same size that stay alive
// throughout: the steady state of a queue of packets, where the page the slices come from keeps
// blocks in use and is not emptied by the releases.
template <class A, size_t kSize>
void Batch64(benchmark::State &state) {
    constexpr size_t kLive = 64;
    void *apvResident[kLive];
    for (void *&pvBlock : apvResident) {
        pvBlock = A::Alloc(kSize);
    }
    benchmark::DoNotOptimize(apvResident);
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
    for (void *pvBlock : apvResident) {
        A::Free(pvBlock);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}

// Random sizes from a fixed sequence.
std::vector<size_t> MakeSizes(uint32_t uiSeed, size_t (*pfnPick)(std::mt19937 &, size_t)) {
    std::mt19937 rng(uiSeed);
    std::vector<size_t> auvSizes(4096);
    for (size_t i = 0; i < auvSizes.size(); ++i) {
        auvSizes[i] = pfnPick(rng, i);
    }
    return auvSizes;
}

// Sizes of the random case: mostly small, every 16th between 1 KB and 64 KB (big blocks).
const std::vector<size_t> &RandomSizes() {
    static const std::vector<size_t> s_auvSizes =
        MakeSizes(2024, [](std::mt19937 &rng, size_t i) -> size_t {
            return i % 16 == 0 ? 1024 + rng() % (64 * 1024) : 1 + rng() % 1024;
        });
    return s_auvSizes;
}

// Sizes of the steady window: 16 to 1024 bytes.
const std::vector<size_t> &SmallSizes() {
    static const std::vector<size_t> s_auvSizes = MakeSizes(
        77, [](std::mt19937 &rng, size_t) -> size_t { return 16 + rng() % (1024 - 16 + 1); });
    return s_auvSizes;
}

// A window of kWindow live blocks: each step frees the oldest and allocates a new one.
template <class A, size_t kWindow, const std::vector<size_t> &(*pfnSizes)()>
void Window(benchmark::State &state) {
    const std::vector<size_t> &auvSizes = pfnSizes();
    std::vector<void *> apvLive(kWindow, nullptr);
    for (size_t i = 0; i < kWindow; ++i) {
        apvLive[i] = A::Alloc(auvSizes[i]);
    }
    size_t i = kWindow;
    for (auto _ : state) {
        void *&pvSlot = apvLive[i % kWindow];
        A::Free(pvSlot);
        pvSlot = A::Alloc(auvSizes[i % auvSizes.size()]);
        benchmark::DoNotOptimize(static_cast<const void *>(pvSlot));
        ++i;
    }
    for (void *pvBlock : apvLive) {
        A::Free(pvBlock);
    }
}

// The C library's reference for the random sizes with its heap trimming and its direct mappings
// switched off: otherwise much of its time goes to giving the top of its heap back to the system
// and taking it again. Registered last of the single-thread cases, as the setting stays.
void LibcWindowNoTrim(benchmark::State &state) {
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    Window<LibcAlloc, 256, RandomSizes>(state);
}

// One pair at a time while a second thread exists (it sleeps until the case ends).
template <class A, size_t kSize>
void PairWithSecondThread(benchmark::State &state) {
    std::mutex mtx;
    std::condition_variable cv;
    bool bDone = false;
    std::thread thSleeper([&] {
        std::unique_lock<std::mutex> lock(mtx);
        cv.wait(lock, [&] { return bDone; });
    });
    Pair<A, kSize>(state);
    {
        std::lock_guard<std::mutex> lock(mtx);
        bDone = true;
    }
    cv.notify_one();
    thSleeper.join();
}

// Four threads allocate blocks at the same time, then each frees the blocks of its neighbour.
// The blocks (about 18 MB with their slices) fit the system partition; a refused allocation or
// release ends the case with an error.
template <class A>
void FourThreadsCrossFree(benchmark::State &state) {
    constexpr int kThreads = 4;
    constexpr size_t kBlocks = 8000;
    std::vector<std::vector<void *>> aapvBlocks(kThreads, std::vector<void *>(kBlocks));
    std::atomic<size_t> uvRefused{0};
    for (auto _ : state) {
        std::vector<std::thread> aThreads;
        for (int t = 0; t < kThreads; ++t) {
            aThreads.emplace_back([&, t] {
                for (size_t i = 0; i < kBlocks; ++i) {
                    aapvBlocks[t][i] = A::Alloc(16 + (i * 37 + t) % 1000);
                    if (aapvBlocks[t][i] == nullptr) {
                        uvRefused++;
                    }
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
                    if (pvBlock != nullptr && !A::Free(pvBlock)) {
                        uvRefused++;
                    }
                }
            });
        }
        for (std::thread &th : aThreads) {
            th.join();
        }
        if (uvRefused.load() != 0) {
            state.SkipWithError("an allocation or a release was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kBlocks);
}

enum Kind {
    kSingle,        // single-thread case (target 2.00 or less)
    kSecondThread,  // one thread measured while another exists
    kThreads,       // several threads measured together
};

struct Case {
    const char *label;  // what the ratio line names
    void (*ours)(benchmark::State &);
    void (*ref)(benchmark::State &);
    Kind kind;
};

const Case kCases[] = {
    {"pair 16 B", Pair<QelAlloc, 16>, Pair<LibcAlloc, 16>, kSingle},
    {"pair 64 B", Pair<QelAlloc, 64>, Pair<LibcAlloc, 64>, kSingle},
    {"pair 256 B", Pair<QelAlloc, 256>, Pair<LibcAlloc, 256>, kSingle},
    {"pair 1024 B", Pair<QelAlloc, 1024>, Pair<LibcAlloc, 1024>, kSingle},
    {"batch of 64 x 64 B on 64 live", Batch64<QelAlloc, 64>, Batch64<LibcAlloc, 64>, kSingle},
    {"batch of 64 x 512 B on 64 live", Batch64<QelAlloc, 512>, Batch64<LibcAlloc, 512>, kSingle},
    {"window of 64 live blocks of 16..1024 B", Window<QelAlloc, 64, SmallSizes>,
     Window<LibcAlloc, 64, SmallSizes>, kSingle},
    {"random sizes with big blocks", Window<QelAlloc, 256, RandomSizes>,
     Window<LibcAlloc, 256, RandomSizes>, kSingle},
    {"random sizes with big blocks, no trimming", nullptr, LibcWindowNoTrim, kSingle},
    {"pair 64 B with a second thread", PairWithSecondThread<QelAlloc, 64>,
     PairWithSecondThread<LibcAlloc, 64>, kSecondThread},
    {"4 threads freeing each other's blocks", FourThreadsCrossFree<QelAlloc>,
     FourThreadsCrossFree<LibcAlloc>, kThreads},
};

std::string OursName(const Case &c) {
    return std::string("QEL_Malloc ") + c.label;
}
std::string RefName(const Case &c) {
    return std::string("malloc ") + c.label;
}

}  // namespace

int main(int argc, char **argv) {
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0) {
        fprintf(stderr, "memory start-up failed\n");
        return 1;
    }
    // Cases with threads are timed by the clock on the wall.
    auto configure = [](benchmark::internal::Benchmark *pstBench, Kind eKind) {
        if (eKind != kSingle) {
            pstBench->UseRealTime()->Unit(eKind == kThreads ? benchmark::kMillisecond
                                                            : benchmark::kNanosecond);
        }
    };
    for (const Case &c : kCases) {
        if (c.ours != nullptr) {
            configure(benchmark::RegisterBenchmark(OursName(c).c_str(), c.ours), c.kind);
        }
        configure(benchmark::RegisterBenchmark(RefName(c).c_str(), c.ref), c.kind);
    }
    RatioReporter reporter;
    reporter.RunBenchmarks(
        &argc, argv,
        "Ratio of our time to the C library's (target for single-thread cases: 2.00 or less)");
    const Case *pstPrev = nullptr;
    for (const Case &c : kCases) {
        // A reference without a case of ours of its own is a second reference for the case
        // before it.
        const Case &stOurs = c.ours != nullptr ? c : *pstPrev;
        reporter.PrintRatio(c.label, OursName(stOurs), RefName(c));
        pstPrev = &stOurs;
    }
    benchmark::Shutdown();
    return 0;
}
