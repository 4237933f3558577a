// What a started runtime costs while it has nothing to do: its wake-ups per second and its
// processor time as a share of one core over 10 idle seconds, next to the same figures of a bare
// thread that sleeps 10 ms in a loop (what a clock task waking every tick costs at the least).
//
// Wake-ups are the voluntary context switches of the whole process over the window (getrusage):
// every time a thread blocks and is later woken counts once, whichever thread it is, the measuring
// thread's own sleep through the window included (0.1 a second). The runtime's own count of VCLK
// cycles is printed beside them; each cycle also wakes TICK once.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "platform/sched/qel_tick.h"

namespace {

constexpr auto kWindow = std::chrono::seconds(10);

struct Usage {
    double dCpuSec;
    long lSwitches;
    uint32_t uiVclkCycles;
    std::chrono::steady_clock::time_point tAt;
};

Usage UsageNow() {
    rusage stUsage{};
    (void)getrusage(RUSAGE_SELF, &stUsage);
    const double dCpu =
        static_cast<double>(stUsage.ru_utime.tv_sec + stUsage.ru_stime.tv_sec) +
        static_cast<double>(stUsage.ru_utime.tv_usec + stUsage.ru_stime.tv_usec) / 1e6;
    return Usage{dCpu, stUsage.ru_nvcsw, qelVclkCycleNumGet(), std::chrono::steady_clock::now()};
}

struct Figures {
    double dWakesPerSec;
    double dCorePercent;
    double dVclkPerSec;
};

// Sleeps through the window on the calling thread and reports what the process did meanwhile.
Figures IdleWindow() {
    const Usage stBefore = UsageNow();
    std::this_thread::sleep_for(kWindow);
    const Usage stAfter = UsageNow();
    const double dSec = std::chrono::duration<double>(stAfter.tAt - stBefore.tAt).count();
    return Figures{static_cast<double>(stAfter.lSwitches - stBefore.lSwitches) / dSec,
                   (stAfter.dCpuSec - stBefore.dCpuSec) / dSec * 100.0,
                   static_cast<double>(stAfter.uiVclkCycles - stBefore.uiVclkCycles) / dSec};
}

uint32_t BenchBase(void) {
    return 10000000;  // the counter's nominal rate: CPU ticks are nanoseconds
}

void PrintRatio(const char *pscWhat, double dOurs, double dRef, const char *pscTarget) {
    if (dRef <= 0) {
        std::printf("ratio %s: not measured\n", pscWhat);
        return;
    }
    std::printf("ratio %s: %.3f%s\n", pscWhat, dOurs / dRef, pscTarget);
}

}  // namespace

int main() {
    // The reference first: the runtime's tasks cannot be stopped once they run.
    std::atomic<bool> bStop{false};
    std::thread oSleeper([&bStop] {
        while (!bStop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Figures stRef = IdleWindow();
    bStop = true;
    oSleeper.join();

    // The calibration second is skipped; the start-up's own work stays out of the window.
    (void)QEL_CpuTickBaseHookReg(BenchBase);
    const uint32_t uiRet = QEL_PlatformStart();
    if (uiRet != 0) {
        std::fprintf(stderr, "runtime start-up failed: 0x%x\n", uiRet);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Figures stOurs = IdleWindow();

    std::printf("%-36s %14s %14s %14s\n", "10 idle seconds", "wake-ups/s", "% of a core",
                "VCLK cycles/s");
    std::printf("%-36s %14.2f %14.3f %14.2f\n", "started runtime, nothing armed",
                stOurs.dWakesPerSec, stOurs.dCorePercent, stOurs.dVclkPerSec);
    std::printf("%-36s %14.2f %14.3f %14s\n", "bare thread sleeping 10 ms in a loop",
                stRef.dWakesPerSec, stRef.dCorePercent, "-");
    std::printf("\nRatio of the idle runtime to the bare 10 ms sleeper\n");
    char acTarget[96];
    std::snprintf(acTarget, sizeof(acTarget), " (runtime %.2f/s; target: at most 20/s, goal 0)",
                  stOurs.dWakesPerSec);
    PrintRatio("idle runtime wake-ups / bare 10 ms sleeper wake-ups", stOurs.dWakesPerSec,
               stRef.dWakesPerSec, acTarget);
    std::snprintf(acTarget, sizeof(acTarget),
                  " (runtime %.3f %%; target: at most 0.5 %% of a core)", stOurs.dCorePercent);
    PrintRatio("idle runtime CPU time / bare 10 ms sleeper CPU time", stOurs.dCorePercent,
               stRef.dCorePercent, acTarget);
    std::fflush(stdout);
    // The runtime's tasks never end; leave without running static destructors under them.
    std::_Exit(0);
}
