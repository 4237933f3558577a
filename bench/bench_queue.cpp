// Message queues between two tasks, against the same traffic between two threads over a bounded
// std::mutex + std::condition_variable queue of 16-byte messages: a ping-pong (one message each
// way per round trip), free and with both sides on one CPU, and a one-way stream. Also the same
// non-waiting queue calls made by a task and by a thread that is no task, and the tick count read
// against the same count made from clock_gettime. Prints the ratio of our time to the reference's.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_task_pair.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"

namespace {

// Each ping-pong iteration is 1000 round trips, and RunQel and RunStd report that many items per
// iteration.
constexpr uint32_t kRounds = 1000;    // round trips per ping-pong iteration
constexpr uint32_t kStream = 20000;   // messages per one-way iteration
constexpr uint32_t kCalls = 1000;     // write+read pairs per batch of queue calls
// In ping-pong at most one message sits in each queue, so only the one-way stream can fill the
// 1024 slots; there a waiting write lets the writer run at most that far ahead of the reader.
constexpr uint32_t kQueueLen = 1024;  // slots of every queue
// Goes in word 0 of a message to end the serving side; ordinary messages always carry 0 there, so
// the two never clash.
constexpr uint32_t kQuitMark = 0xFFFFFFFFu;

// Word 0 tells a quit from an ordinary message, and word 1 carries the sequence number the server
// checks to find the last streamed message.
struct Msg {
    uint32_t auiWord[4];
};
// Both sides copy a whole Msg into and out of a runtime queue, so its size must stay equal to the
// queue's message size or the build stops here.
static_assert(sizeof(Msg) == QEL_V1_QUE_MSG_SIZE, "the messages are queue-sized");

// ---------------------------------------------------------------------------------------------
// Runtime queues between two tasks
// ---------------------------------------------------------------------------------------------

struct QelCtx : TaskBatches {
    // Queue IDs filled by QEL_V1QueueCreate in RunQel before any task is created.
    uint32_t uiPing = 0;
    uint32_t uiPong = 0;
    // Set once before the tasks start; it picks echoing or only reading in QelServe and the batch
    // shape in QelDrive.
    bool bStream = false;
};

// Echoes every ping as a pong, or (streaming) only reads; a quit mark ends it.
void QelServe(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<QelCtx *>(uvCtx);
    BenchPinSelf(pstCtx->iCpu);
    Msg stMsg{};
    for (;;) {
        (void)QEL_V1QueueRead(pstCtx->uiPing, &stMsg, QEL_WAIT, 0);
        // Tested before anything else, so the quit message is never echoed or counted, and the
        // driver does not wait for a reply to it.
        if (stMsg.auiWord[0] == kQuitMark) {
            return;
        }
        // When streaming, only the message numbered kStream - 1 (19999) signals done, so an
        // iteration lasts until the server has read the whole batch, not just until the driver has
        // written it.
        if (!pstCtx->bStream) {
            (void)QEL_V1QueueWrite(pstCtx->uiPong, &stMsg, QEL_WAIT, 0);
        } else if (stMsg.auiWord[1] == kStream - 1) {
            (void)QEL_SemaV(pstCtx->pstDone);
        }
    }
}

// Runs one batch per start signal and ends the server: on quit it sends the quit mark through the
// ping queue before returning, so the server never waits forever.
void QelDrive(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<QelCtx *>(uvCtx);
    BenchPinSelf(pstCtx->iCpu);
    Msg stMsg{};
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstStart, QEL_SEMA_WAIT_FOREVER);
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            stMsg.auiWord[0] = kQuitMark;
            (void)QEL_V1QueueWrite(pstCtx->uiPing, &stMsg, QEL_WAIT, 0);
            return;
        }
        // Word 0 is cleared for every batch, so no message of a batch can be read as the quit
        // mark.
        stMsg.auiWord[0] = 0;
        if (pstCtx->bStream) {
            for (uint32_t i = 0; i < kStream; ++i) {
                stMsg.auiWord[1] = i;
                (void)QEL_V1QueueWrite(pstCtx->uiPing, &stMsg, QEL_WAIT, 0);
            }
            continue;  // the reader signals the end
        }
        // Each round writes one ping and waits for its echo before the next, so at most one
        // message is in flight.
        for (uint32_t i = 0; i < kRounds; ++i) {
            stMsg.auiWord[1] = i;
            (void)QEL_V1QueueWrite(pstCtx->uiPing, &stMsg, QEL_WAIT, 0);
            (void)QEL_V1QueueRead(pstCtx->uiPong, &stMsg, QEL_WAIT, 0);
        }
        (void)QEL_SemaV(pstCtx->pstDone);
    }
}

// Makes the two queues, then leaves the semaphores, tasks and batch loop to RunTaskBatches; an
// iCpu of -1 leaves both tasks free, any other value pins both to that CPU.
void RunQel(benchmark::State &state, bool bStream, int iCpu) {
    QelCtx stCtx;
    stCtx.bStream = bStream;
    stCtx.iCpu = iCpu;
    if (QEL_V1QueueCreate("PING", kQueueLen, 10, &stCtx.uiPing) != 0 ||
        QEL_V1QueueCreate("PONG", kQueueLen, 10, &stCtx.uiPong) != 0) {
        // A failure here skips the benchmark before any task exists, so no task ever uses a queue
        // that was not made.
        state.SkipWithError("queue creation failed");
        return;
    }
    // On false, RunTaskBatches has already marked the benchmark skipped, so returning is all that
    // is left.
    if (!RunTaskBatches(state, &stCtx, "queserve", QelServe, "quedrive", QelDrive)) {
        return;
    }
    (void)QEL_V1QueueDelete(stCtx.uiPing);
    (void)QEL_V1QueueDelete(stCtx.uiPong);
    // Items are round trips or streamed messages: for example, 5 stream iterations count 5 × 20000
    // = 100000 items.
    state.SetItemsProcessed(state.iterations() * (bStream ? kStream : kRounds));
}

void BM_QelQueuePingPong(benchmark::State &state) {
    RunQel(state, false, -1);
}

void BM_QelQueuePingPongOneCpu(benchmark::State &state) {
    RunQel(state, false, BenchOneCpu());
}

void BM_QelQueueStream(benchmark::State &state) {
    RunQel(state, true, -1);
}

// ---------------------------------------------------------------------------------------------
// The reference: a bounded ring under one std::mutex with two condition variables
// ---------------------------------------------------------------------------------------------

class StdQueue {
public:
    // The ring's size, fixed here, is the capacity, and m_uvCount rather than head == tail tells
    // full from empty.
    explicit StdQueue(size_t uvCap) : m_vecRing(uvCap) {}
    void Push(const Msg &stMsg) {
        std::unique_lock<std::mutex> stLock(m_stMutex);
        // With the predicate form the condition is checked again after each wake-up, so a spurious
        // wake-up, or a slot another writer took first, just waits again.
        m_stNotFull.wait(stLock, [this] { return m_uvCount < m_vecRing.size(); });
        m_vecRing[m_uvTail] = stMsg;
        // The position wraps with the modulo: with 1024 slots, tail 1023 becomes 0.
        m_uvTail = (m_uvTail + 1) % m_vecRing.size();
        ++m_uvCount;
        // Unlocking before notify_one lets the woken reader take the mutex at once instead of
        // blocking on it again.
        stLock.unlock();
        m_stNotEmpty.notify_one();
    }
    void Pop(Msg *pstMsg) {
        std::unique_lock<std::mutex> stLock(m_stMutex);
        m_stNotEmpty.wait(stLock, [this] { return m_uvCount > 0; });
        *pstMsg = m_vecRing[m_uvHead];
        m_uvHead = (m_uvHead + 1) % m_vecRing.size();
        --m_uvCount;
        stLock.unlock();
        // Wakes a writer blocked on a full ring; in ping-pong nobody waits here, since a ring
        // never holds more than one message.
        m_stNotFull.notify_one();
    }

private:
    std::mutex m_stMutex;
    std::condition_variable m_stNotEmpty;
    std::condition_variable m_stNotFull;
    std::vector<Msg> m_vecRing;
    // Head is the next slot to read and tail the next to write; both move only under m_stMutex.
    size_t m_uvHead = 0;
    size_t m_uvTail = 0;
    size_t m_uvCount = 0;
};

// A one-shot signal between the benchmark thread and the driver.
class Gate {
public:
    // Uses a count rather than a flag, so an Open that comes before its Pass is kept; each Pass
    // uses up exactly one Open.
    void Open() {
        {
            std::lock_guard<std::mutex> stLock(m_stMutex);
            ++m_uiCount;
        }
        m_stCond.notify_one();
    }
    void Pass() {
        std::unique_lock<std::mutex> stLock(m_stMutex);
        m_stCond.wait(stLock, [this] { return m_uiCount > 0; });
        --m_uiCount;
    }

private:
    std::mutex m_stMutex;
    std::condition_variable m_stCond;
    uint32_t m_uiCount = 0;
};

// Mirrors RunQel with two std::threads: the start gate begins one batch per iteration, the done
// gate ends it, and the quit flag followed by the quit mark ends both threads.
void RunStd(benchmark::State &state, bool bStream, int iCpu) {
    StdQueue stPing(kQueueLen);
    StdQueue stPong(kQueueLen);
    Gate stStart;
    Gate stDone;
    std::atomic<bool> bQuit{false};
    // The lambdas capture by reference, so every local here must outlive both threads; both are
    // joined before RunStd returns.
    std::thread stServe([&] {
        BenchPinSelf(iCpu);
        Msg stMsg{};
        for (;;) {
            stPing.Pop(&stMsg);
            if (stMsg.auiWord[0] == kQuitMark) {
                return;
            }
            if (!bStream) {
                stPong.Push(stMsg);
            } else if (stMsg.auiWord[1] == kStream - 1) {
                stDone.Open();
            }
        }
    });
    std::thread stDrive([&] {
        BenchPinSelf(iCpu);
        Msg stMsg{};
        for (;;) {
            stStart.Pass();
            if (bQuit.load(std::memory_order_acquire)) {
                stMsg.auiWord[0] = kQuitMark;
                stPing.Push(stMsg);
                return;
            }
            stMsg.auiWord[0] = 0;
            if (bStream) {
                for (uint32_t i = 0; i < kStream; ++i) {
                    stMsg.auiWord[1] = i;
                    stPing.Push(stMsg);
                }
                continue;
            }
            for (uint32_t i = 0; i < kRounds; ++i) {
                stMsg.auiWord[1] = i;
                stPing.Push(stMsg);
                stPong.Pop(&stMsg);
            }
            stDone.Open();
        }
    });
    for (auto _ : state) {
        stStart.Open();
        stDone.Pass();
    }
    // The release store pairs with the driver's acquire load after Pass; the extra Open wakes the
    // driver to see the flag, and the driver then sends the quit mark that ends the server.
    bQuit.store(true, std::memory_order_release);
    stStart.Open();
    // Both threads must be joined before the function's locals are destroyed; destroying a
    // std::thread that is still joinable calls std::terminate.
    stDrive.join();
    stServe.join();
    state.SetItemsProcessed(state.iterations() * (bStream ? kStream : kRounds));
}

void BM_StdQueuePingPong(benchmark::State &state) {
    RunStd(state, false, -1);
}

void BM_StdQueuePingPongOneCpu(benchmark::State &state) {
    RunStd(state, false, BenchOneCpu());
}

void BM_StdQueueStream(benchmark::State &state) {
    RunStd(state, true, -1);
}

// ---------------------------------------------------------------------------------------------
// The same queue calls from a task and from a thread that is no task (such as the GUI thread)
// ---------------------------------------------------------------------------------------------

struct CallCtx {
    OsSema *pstStart = nullptr;
    OsSema *pstDone = nullptr;
    std::atomic<bool> bQuit{false};
    uint32_t uiQueue = 0;
};

// Per start signal, kCalls non-waiting writes each followed by a non-waiting read; the caller is a
// task or a plain thread, driven the same way.
void CallBatches(CallCtx *pstCtx) {
    Msg stMsg{};
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstStart, QEL_SEMA_WAIT_FOREVER);
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            return;
        }
        for (uint32_t i = 0; i < kCalls; ++i) {
            stMsg.auiWord[1] = i;
            (void)QEL_V1QueueWrite(pstCtx->uiQueue, &stMsg, 0, 0);
            (void)QEL_V1QueueRead(pstCtx->uiQueue, &stMsg, 0, 0);
        }
        (void)QEL_SemaV(pstCtx->pstDone);
    }
}

void CallTaskEntry(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    CallBatches(reinterpret_cast<CallCtx *>(uvCtx));
}

// With a timeout of 0 and an empty queue at the start of every pair, each write has a free slot
// and each read finds the message just written, so only the cost of the calls is timed.
void RunCalls(benchmark::State &state, bool bTask) {
    CallCtx stCtx;
    if (QEL_SemaCreate("start", 0, 0, &stCtx.pstStart) != 0 ||
        QEL_SemaCreate("done", 0, 0, &stCtx.pstDone) != 0 ||
        QEL_V1QueueCreate("CALL", kQueueLen, 10, &stCtx.uiQueue) != 0) {
        state.SkipWithError("semaphore or queue creation failed");
        return;
    }
    // In the task case stThread stays default-constructed and never joinable; it is joined only
    // when bTask is false.
    std::thread stThread;
    uint32_t uiTask = QEL_TASK_ID_INVALID;
    if (bTask) {
        // The context's address goes in as the first task argument, which CallTaskEntry casts back
        // to CallCtx.
        const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(&stCtx), 0, 0, 0};
        if (QEL_TaskCreate("quecalls", &uiTask, CallTaskEntry, BENCH_TASK_PRIORITY, 0, 0,
                           auvArgs) != 0) {
            state.SkipWithError("task creation failed");
            return;
        }
    } else {
        stThread = std::thread(CallBatches, &stCtx);
    }
    for (auto _ : state) {
        (void)QEL_SemaV(stCtx.pstStart);
        (void)QEL_SemaP(stCtx.pstDone, QEL_SEMA_WAIT_FOREVER);
    }
    // The flag is set before the last start signal, so CallBatches, woken by it, returns instead
    // of running one more batch.
    stCtx.bQuit.store(true, std::memory_order_release);
    (void)QEL_SemaV(stCtx.pstStart);
    if (bTask) {
        // A task cannot be joined, so its end is polled by ID; the queue and semaphores are
        // deleted only afterwards, when no caller remains.
        WaitGone(uiTask);
    } else {
        stThread.join();
    }
    (void)QEL_V1QueueDelete(stCtx.uiQueue);
    (void)QEL_SemaDelete(stCtx.pstStart);
    (void)QEL_SemaDelete(stCtx.pstDone);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_QueueCallsFromTask(benchmark::State &state) {
    RunCalls(state, true);
}

void BM_QueueCallsFromThread(benchmark::State &state) {
    RunCalls(state, false);
}

// ---------------------------------------------------------------------------------------------
// Reading the clock: both sides make the same 64-bit count of 10 ms ticks from their source
// ---------------------------------------------------------------------------------------------

void BM_QelTickGet(benchmark::State &state) {
    for (auto _ : state) {
        uint32_t uiHigh = 0;
        uint32_t uiLow = 0;
        (void)QEL_TickGet(&uiHigh, &uiLow);
        // The high and low halves are joined into one 64-bit count, the same form the
        // clock_gettime side builds.
        const uint64_t ullTicks = (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
        benchmark::DoNotOptimize(ullTicks);
    }
}

void BM_ClockGettime(benchmark::State &state) {
    for (auto _ : state) {
        struct timespec stNow {};
        (void)clock_gettime(CLOCK_MONOTONIC, &stNow);
        // Whole seconds times 100, plus the whole 10 ms steps of the nanoseconds: 3 s and
        // 25,000,000 ns give 300 + 2 = 302 ticks.
        const uint64_t ullTicks = static_cast<uint64_t>(stNow.tv_sec) * 100u +
                                  static_cast<uint64_t>(stNow.tv_nsec) / 10000000u;
        benchmark::DoNotOptimize(ullTicks);
    }
}

// Registered in main before any of the start-up calls.
uint32_t BenchBase(void) {
    return 10000000;  // the counter's nominal rate; the tick's accuracy does not matter here
}

}  // namespace

int main(int argc, char **argv) {
    QEL_CpuTickBaseHookReg(BenchBase);
    // The || chain runs left to right and stops at the first nonzero return, so this is also the
    // start-up order, and nothing after a failed call runs.
    if (qelTickRateInit() != 0 || qelHandleInit() != 0 || qelMemPtInit() != 0 ||
        QEL_CpuTickInit() != 0 || qelRescbinit() != 0 || QEL_TaskInit(0) != 0 ||
        qelTimerTasksStart() != 0 || QEL_TickInit() != 0 || qelQueueInit() != 0 ||
        YRX_QueueNameInit() != 0) {
        std::fprintf(stderr, "runtime start-up failed\n");
        return 1;
    }
    // The names are also the keys PrintRatio looks up, so each must match the name registered for
    // that function.
    struct Pair {
        const char *pscOurs;
        const char *pscRef;
        const char *pscTarget;
        void (*pfnOurs)(benchmark::State &);
        void (*pfnRef)(benchmark::State &);
        // Wall-clock time, because the timed work runs on other tasks or threads while the
        // benchmark thread only waits.
        bool bRealTime;
        int iRepetitions;  // 0: the library's default
    };
    // In the queue-call pair, the thread that is no task counts as ours and the task as the
    // reference, so its ratio is thread time over task time.
    const Pair astPairs[] = {
        {"runtime queue ping-pong", "std::mutex+condvar queue ping-pong", " (target: 1.50 or less)",
         BM_QelQueuePingPong, BM_StdQueuePingPong, true, 3},
        {"runtime queue ping-pong, one CPU", "std::mutex+condvar queue ping-pong, one CPU",
         " (target: 1.50 or less)", BM_QelQueuePingPongOneCpu, BM_StdQueuePingPongOneCpu, true, 3},
        {"runtime queue one-way", "std::mutex+condvar queue one-way", " (target: 1.50 or less)",
         BM_QelQueueStream, BM_StdQueueStream, true, 0},
        {"queue write+read from a thread that is no task", "queue write+read from a task",
         " (target: 1.20 or less)", BM_QueueCallsFromThread, BM_QueueCallsFromTask, true, 3},
        {"QEL_TickGet as a 64-bit tick count",
         "clock_gettime(CLOCK_MONOTONIC) as a 10 ms tick count", "", BM_QelTickGet, BM_ClockGettime,
         false, 0},
    };
    auto fnRegister = [](const Pair &stPair, const char *pscName,
                         void (*pfnRun)(benchmark::State &)) {
        benchmark::internal::Benchmark *pBench = benchmark::RegisterBenchmark(pscName, pfnRun);
        if (stPair.bRealTime) {
            pBench->UseRealTime();
        }
        if (stPair.iRepetitions != 0) {
            pBench->Repetitions(stPair.iRepetitions);
        }
    };
    for (const Pair &stPair : astPairs) {
        // The reference is registered first, so it runs before ours in each pair.
        fnRegister(stPair, stPair.pscRef, stPair.pfnRef);
        fnRegister(stPair, stPair.pscOurs, stPair.pfnOurs);
    }
    // The reporter keeps each run's best time by name; PrintRatio divides ours by the reference,
    // or prints "not measured" when either one is missing.
    RatioReporter reporter;
    reporter.RunBenchmarks(&argc, argv, "Ratio of our time to the reference's");
    for (const Pair &stPair : astPairs) {
        reporter.PrintRatio(std::string(stPair.pscOurs) + " / " + stPair.pscRef, stPair.pscOurs,
                            stPair.pscRef, stPair.pscTarget);
    }
    benchmark::Shutdown();
    return 0;
}
