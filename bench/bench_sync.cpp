// Ping-pong between two tasks: through the runtime's semaphores and through task events, each
// against the same ping-pong between two threads over raw POSIX semaphores. Prints the ratio of our
// time per round trip to the reference's.
#include <benchmark/benchmark.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_task.h"

namespace {

constexpr uint32_t kRounds = 1000;  // round trips per benchmark iteration
constexpr uint32_t kPriority = 96;  // normal
constexpr uint32_t kEventPing = 1;
constexpr uint32_t kEventPong = 2;
constexpr uint32_t kEventQuit = 4;

void WaitGone(uint32_t uiTaskId) {
    while (tskTaskIdValid(uiTaskId) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---------------------------------------------------------------------------------------------
// Runtime semaphores between two tasks
// ---------------------------------------------------------------------------------------------

struct SemaPingPong {
    OsSema *pstPing = nullptr;
    OsSema *pstPong = nullptr;
    OsSema *pstStart = nullptr;
    OsSema *pstDone = nullptr;
    std::atomic<bool> bQuit{false};
};

void SemaServe(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<SemaPingPong *>(uvCtx);
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstPing, QEL_SEMA_WAIT_FOREVER);
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            return;
        }
        (void)QEL_SemaV(pstCtx->pstPong);
    }
}

void SemaDrive(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<SemaPingPong *>(uvCtx);
    for (;;) {
        (void)QEL_SemaP(pstCtx->pstStart, QEL_SEMA_WAIT_FOREVER);
        if (pstCtx->bQuit.load(std::memory_order_acquire)) {
            (void)QEL_SemaV(pstCtx->pstPing);
            return;
        }
        for (uint32_t i = 0; i < kRounds; ++i) {
            (void)QEL_SemaV(pstCtx->pstPing);
            (void)QEL_SemaP(pstCtx->pstPong, QEL_SEMA_WAIT_FOREVER);
        }
        (void)QEL_SemaV(pstCtx->pstDone);
    }
}

void BM_QelSemaPingPong(benchmark::State &state) {
    SemaPingPong stCtx;
    (void)QEL_SemaCreate("ping", 0, 0, &stCtx.pstPing);
    (void)QEL_SemaCreate("pong", 0, 0, &stCtx.pstPong);
    (void)QEL_SemaCreate("start", 0, 0, &stCtx.pstStart);
    (void)QEL_SemaCreate("done", 0, 0, &stCtx.pstDone);
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(&stCtx), 0, 0, 0};
    uint32_t uiServe = 0;
    uint32_t uiDrive = 0;
    if (QEL_TaskCreate("semserve", &uiServe, SemaServe, kPriority, 0, 0, auvArgs) != 0 ||
        QEL_TaskCreate("semdrive", &uiDrive, SemaDrive, kPriority, 0, 0, auvArgs) != 0) {
        state.SkipWithError("task creation failed");
        return;
    }
    for (auto _ : state) {
        (void)QEL_SemaV(stCtx.pstStart);
        (void)QEL_SemaP(stCtx.pstDone, QEL_SEMA_WAIT_FOREVER);
    }
    stCtx.bQuit.store(true, std::memory_order_release);
    (void)QEL_SemaV(stCtx.pstStart);
    WaitGone(uiDrive);
    WaitGone(uiServe);
    (void)QEL_SemaDelete(stCtx.pstPing);
    (void)QEL_SemaDelete(stCtx.pstPong);
    (void)QEL_SemaDelete(stCtx.pstStart);
    (void)QEL_SemaDelete(stCtx.pstDone);
    state.SetItemsProcessed(state.iterations() * kRounds);
}

// ---------------------------------------------------------------------------------------------
// Task events between two tasks
// ---------------------------------------------------------------------------------------------

struct EventPingPong {
    OsSema *pstStart = nullptr;
    OsSema *pstDone = nullptr;
    std::atomic<uint32_t> uiServe{QEL_TASK_ID_INVALID};
    std::atomic<uint32_t> uiDrive{QEL_TASK_ID_INVALID};
    std::atomic<bool> bQuit{false};
};

void EventServe(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<EventPingPong *>(uvCtx);
    for (;;) {
        uint32_t uiGot = 0;
        (void)QEL_EventReceive(kEventPing | kEventQuit, &uiGot, QEL_WAIT | QEL_EVENT_ANY, 0);
        if ((uiGot & kEventQuit) != 0) {
            return;
        }
        (void)QEL_EventSend(pstCtx->uiDrive.load(std::memory_order_acquire), kEventPong);
    }
}

void EventDrive(uintptr_t uvCtx, uintptr_t, uintptr_t, uintptr_t) {
    auto *pstCtx = reinterpret_cast<EventPingPong *>(uvCtx);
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

void BM_QelEventPingPong(benchmark::State &state) {
    EventPingPong stCtx;
    (void)QEL_SemaCreate("start", 0, 0, &stCtx.pstStart);
    (void)QEL_SemaCreate("done", 0, 0, &stCtx.pstDone);
    const uintptr_t auvArgs[4] = {reinterpret_cast<uintptr_t>(&stCtx), 0, 0, 0};
    uint32_t uiServe = 0;
    uint32_t uiDrive = 0;
    if (QEL_TaskCreate("evtserve", &uiServe, EventServe, kPriority, 0, 0, auvArgs) != 0) {
        state.SkipWithError("task creation failed");
        return;
    }
    stCtx.uiServe.store(uiServe, std::memory_order_release);
    if (QEL_TaskCreate("evtdrive", &uiDrive, EventDrive, kPriority, 0, 0, auvArgs) != 0) {
        state.SkipWithError("task creation failed");
        return;
    }
    stCtx.uiDrive.store(uiDrive, std::memory_order_release);
    for (auto _ : state) {
        (void)QEL_SemaV(stCtx.pstStart);
        (void)QEL_SemaP(stCtx.pstDone, QEL_SEMA_WAIT_FOREVER);
    }
    stCtx.bQuit.store(true, std::memory_order_release);
    (void)QEL_SemaV(stCtx.pstStart);
    WaitGone(uiDrive);
    WaitGone(uiServe);
    (void)QEL_SemaDelete(stCtx.pstStart);
    (void)QEL_SemaDelete(stCtx.pstDone);
    state.SetItemsProcessed(state.iterations() * kRounds);
}

// ---------------------------------------------------------------------------------------------
// Reference: two threads over raw POSIX semaphores
// ---------------------------------------------------------------------------------------------

void BM_PosixSemPingPong(benchmark::State &state) {
    sem_t stPing, stPong, stStart, stDone;
    sem_init(&stPing, 0, 0);
    sem_init(&stPong, 0, 0);
    sem_init(&stStart, 0, 0);
    sem_init(&stDone, 0, 0);
    std::atomic<bool> bQuit{false};
    std::thread serve([&] {
        for (;;) {
            sem_wait(&stPing);
            if (bQuit.load(std::memory_order_acquire)) {
                return;
            }
            sem_post(&stPong);
        }
    });
    std::thread drive([&] {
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
    bQuit.store(true, std::memory_order_release);
    sem_post(&stStart);
    drive.join();
    serve.join();
    sem_destroy(&stPing);
    sem_destroy(&stPong);
    sem_destroy(&stStart);
    sem_destroy(&stDone);
    state.SetItemsProcessed(state.iterations() * kRounds);
}

// Keeps each run's time per iteration while the console shows the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                // The best of the repetitions: a busy machine only ever adds time.
                const double dTime = run.GetAdjustedRealTime();
                auto it = times_.find(run.benchmark_name());
                if (it == times_.end() || dTime < it->second) {
                    times_[run.benchmark_name()] = dTime;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of the run whose name begins with strName (real-time runs carry a suffix).
    double Time(const std::string &strName) const {
        for (const auto &stEntry : times_) {
            if (stEntry.first.compare(0, strName.size(), strName) == 0) {
                return stEntry.second;
            }
        }
        return 0.0;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || qelRescbinit() != 0 ||
        QEL_TaskInit(0) != 0) {
        std::fprintf(stderr, "runtime start-up failed\n");
        return 1;
    }
    const char *const kRef = "raw POSIX semaphores ping-pong";
    const char *const kSema = "runtime semaphores ping-pong";
    const char *const kEvent = "task events ping-pong";
    benchmark::RegisterBenchmark(kRef, BM_PosixSemPingPong)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark(kSema, BM_QelSemaPingPong)->UseRealTime()->Repetitions(3);
    benchmark::RegisterBenchmark(kEvent, BM_QelEventPingPong)->UseRealTime()->Repetitions(3);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nRatio of our time per round trip to raw POSIX semaphores' (target: 1.50 or "
        "less)\n");
    const double dRef = reporter.Time(kRef);
    for (const char *pscName : {kSema, kEvent}) {
        const double dOurs = reporter.Time(pscName);
        if (dOurs > 0 && dRef > 0) {
            std::printf("ratio %s: %.2f\n", pscName, dOurs / dRef);
        }
    }
    benchmark::Shutdown();
    return 0;
}
