// Ping-pong between two tasks: through the runtime's semaphores and through task events, each
// against the same ping-pong between two threads over raw POSIX semaphores, free and with both
// sides on one CPU. Prints the ratio of our time per round trip to the reference's.
#include <benchmark/benchmark.h>
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "bench/bench_ratio.h"
#include "bench/bench_task_pair.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_task.h"

namespace {

constexpr uint32_t kRounds = 1000;  // round trips per benchmark iteration
// Single bits, so one receive can wait for ping or quit with QEL_EVENT_ANY and still tell them
// apart in uiGot.
constexpr uint32_t kEventPing = 1;
constexpr uint32_t kEventPong = 2;
constexpr uint32_t kEventQuit = 4;

// ---------------------------------------------------------------------------------------------
// Runtime semaphores between two tasks
// ---------------------------------------------------------------------------------------------

struct SemaPingPong : TaskBatches {
    // Both are created in RunSema with a count of 0, so the server blocks until the first ping.
    OsSema *pstPing = nullptr;
    OsSema *pstPong = nullptr;
};

void SemaServe(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<SemaPingPong *>(uvCtx);
    BenchPinSelf(pstCtx->iCpu);
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstPing, QEL_SEMA_WAIT_FOREVER);
        // The driver posts a ping only after it has seen bQuit, so a ping that comes with the flag
        // set means stop, and no pong is sent.
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            return;
        }
        (void)QEL_SemaV(pstCtx->pstPong);
    }
}

void SemaDrive(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<SemaPingPong *>(uvCtx);
    BenchPinSelf(pstCtx->iCpu);
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstStart, QEL_SEMA_WAIT_FOREVER);
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            (void)QEL_SemaV(pstCtx->pstPing);
            return;
        }
        // Each round posts one ping and waits for its pong before the next, so exactly one
        // hand-over is in flight each way.
        for (uint32_t i = 0; i < kRounds; ++i) {
            (void)QEL_SemaV(pstCtx->pstPing);
            (void)QEL_SemaP(pstCtx->pstPong, QEL_SEMA_WAIT_FOREVER);
        }
        (void)QEL_SemaV(pstCtx->pstDone);
    }
}

// Each iteration is 1000 ping/pong exchanges, and they are counted as items at the end.
void RunSema(benchmark::State &state, int iCpu) {
    SemaPingPong stCtx;
    stCtx.iCpu = iCpu;
    (void)QEL_SemaCreate("ping", 0, 0, &stCtx.pstPing);
    (void)QEL_SemaCreate("pong", 0, 0, &stCtx.pstPong);
    if (!RunTaskBatches(state, &stCtx, "semserve", SemaServe, "semdrive", SemaDrive)) {
        return;
    }
    (void)QEL_SemaDelete(stCtx.pstPing);
    (void)QEL_SemaDelete(stCtx.pstPong);
    state.SetItemsProcessed(state.iterations() * kRounds);
}

// ---------------------------------------------------------------------------------------------
// Task events between two tasks
// ---------------------------------------------------------------------------------------------

struct EventPingPong : TaskBatches {};

void EventServe(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<EventPingPong *>(uvCtx);
    BenchPinSelf(pstCtx->iCpu);
    for (;;) {
        uint32_t uiGot = 0;
        (void)QEL_EventReceive(kEventPing | kEventQuit, &uiGot, QEL_WAIT | QEL_EVENT_ANY, 0);
        // Quit is tested first, so a quit that arrives together with a ping ends the server
        // without a reply.
        if ((uiGot & kEventQuit) != 0) {
            return;
        }
        (void)QEL_EventSend(pstCtx->uiDrive.load(std::memory_order_acquire), kEventPong);
    }
}

void EventDrive(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<EventPingPong *>(uvCtx);
    BenchPinSelf(pstCtx->iCpu);
    // Read once: RunTaskBatches stores the server's ID before it creates the driver, so the ID is
    // already set here.
    const uint32_t uiServe = pstCtx->uiServe.load(std::memory_order_acquire);
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstStart, QEL_SEMA_WAIT_FOREVER);
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            (void)QEL_EventSend(uiServe, kEventQuit);
            return;
        }
        for (uint32_t i = 0; i < kRounds; ++i) {
            uint32_t uiGot = 0;
            (void)QEL_EventSend(uiServe, kEventPing);
            (void)QEL_EventReceive(kEventPong, &uiGot, QEL_WAIT, 0);
        }
        (void)QEL_SemaV(pstCtx->pstDone);
    }
}

// The events go straight to task IDs, so apart from what RunTaskBatches makes there is nothing to
// create or delete.
void RunEvent(benchmark::State &state, int iCpu) {
    EventPingPong stCtx;
    stCtx.iCpu = iCpu;
    if (!RunTaskBatches(state, &stCtx, "evtserve", EventServe, "evtdrive", EventDrive)) {
        return;
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}

// ---------------------------------------------------------------------------------------------
// Reference: two threads over raw POSIX semaphores
// ---------------------------------------------------------------------------------------------

void RunPosix(benchmark::State &state, int iCpu) {
    // These are unnamed semaphores with pshared 0 and a value of 0, shared only by this process's
    // threads; they are destroyed only after both threads are joined.
    sem_t stPing, stPong, stStart, stDone;
    sem_init(&stPing, 0, 0);
    sem_init(&stPong, 0, 0);
    sem_init(&stStart, 0, 0);
    sem_init(&stDone, 0, 0);
    std::atomic<bool> bQuit{false};
    std::thread serve([&] {
        BenchPinSelf(iCpu);
        for (;;) {
            sem_wait(&stPing);
            if (bQuit.load(std::memory_order_acquire)) {
                return;
            }
            sem_post(&stPong);
        }
    });
    std::thread drive([&] {
        BenchPinSelf(iCpu);
        for (;;) {
            sem_wait(&stStart);
            if (bQuit.load(std::memory_order_acquire)) {
                sem_post(&stPing);
                return;
            }
            for (uint32_t i = 0; i < kRounds; ++i) {
                sem_post(&stPing);
                sem_wait(&stPong);
            }
            sem_post(&stDone);
        }
    });
    for (auto _ : state) {
        sem_post(&stStart);
        sem_wait(&stDone);
    }
    // As in the runtime pair, the extra start post wakes the driver to see the flag, and its final
    // ping ends the server.
    bQuit.store(true, std::memory_order_release);
    sem_post(&stStart);
    // Both threads must be joined before the semaphores and the flag they capture go out of scope.
    drive.join();
    serve.join();
    sem_destroy(&stPing);
    sem_destroy(&stPong);
    sem_destroy(&stStart);
    sem_destroy(&stDone);
    state.SetItemsProcessed(state.iterations() * kRounds);
}

}  // namespace

int main(int argc, char **argv) {
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || qelRescbinit() != 0 ||
        QEL_TaskInit(0) != 0) {
        std::fprintf(stderr, "runtime start-up failed\n");
        return 1;
    }
    // Computed once, so the pinned references and the pinned runtime cases use the same CPU.
    const int iCpu = BenchOneCpu();
    struct Case {
        const char *pscName;
        void (*pfnRun)(benchmark::State &, int);
        int iCpu;
    };
    const Case astRefs[] = {
        {"raw POSIX semaphores ping-pong", RunPosix, -1},
        {"raw POSIX semaphores ping-pong, one CPU", RunPosix, iCpu},
    };
    const Case astOurs[] = {
        {"runtime semaphores ping-pong", RunSema, -1},
        {"task events ping-pong", RunEvent, -1},
        {"runtime semaphores ping-pong, one CPU", RunSema, iCpu},
        {"task events ping-pong, one CPU", RunEvent, iCpu},
    };
    // The references are registered first, so they run before the runtime cases.
    for (const Case &stCase : astRefs) {
        benchmark::RegisterBenchmark(stCase.pscName, stCase.pfnRun, stCase.iCpu)
            ->UseRealTime()
            ->Repetitions(3);
    }
    for (const Case &stCase : astOurs) {
        benchmark::RegisterBenchmark(stCase.pscName, stCase.pfnRun, stCase.iCpu)
            ->UseRealTime()
            ->Repetitions(3);
    }
    RatioReporter reporter;
    reporter.RunBenchmarks(
        &argc, argv,
        "Ratio of our time per round trip to raw POSIX semaphores' (target: 1.50 or less)");
    for (const Case &stCase : astOurs) {
        // The reference with the same placement: free, or on one CPU.
        reporter.PrintRatio(stCase.pscName, stCase.pscName,
                            astRefs[stCase.iCpu < 0 ? 0 : 1].pscName);
    }
    benchmark::Shutdown();
    return 0;
}
