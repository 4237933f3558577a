// Starts the platform runtime the way the client does and prints what it did: the start-up's
// result, the tick advancing, a timer firing on the TICK task, a four-character task running, and
// a line written to the client's log (with the log file's path), and the service link's start-up
// and service check.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sched/q_task.h"
#include "platform/sched/qel_platform.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"
#include "platform/sched/yrx_timer.h"
#include "servicelink/ddm_log.h"
#include "servicelink/ddm_log_internal.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"

namespace {

std::atomic<uint32_t> g_uiTimerTask{0};
std::atomic<bool> g_bTimerFired{false};
std::atomic<bool> g_bTaskRan{false};

void TimerFired(uint32_t) {
    g_uiTimerTask = QEL_TaskCurrentIdGet();
    g_bTimerFired = true;
}

void DemoTaskEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    g_bTaskRan = true;
}

uint64_t TickNow() {
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    (void)QEL_TickGet(&uiHigh, &uiLow);
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

bool WaitFor(const std::atomic<bool> &bFlag, int iMs) {
    for (int i = 0; i < iMs && !bFlag; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return bFlag;
}

// The runtime's threads never end, so the demo leaves without running static destructors.
[[noreturn]] void Leave(int iCode) {
    std::fflush(stdout);
    _exit(iCode);
}

}  // namespace

int main() {
    // As the client: the log goes to "<application data>/Norvane/log".
    (void)DdmLogSetProcessName("NorvaneUI");

    std::printf("starting the platform runtime (calibrating the CPU-tick clock takes a second)\n");
    const auto tStart = std::chrono::steady_clock::now();
    const uint32_t uiRet = QEL_PlatformStart();
    const auto msStart = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - tStart);
    std::printf("QEL_PlatformStart returned 0x%08X after %lld ms; started flag %u\n", uiRet,
                static_cast<long long>(msStart.count()), QEL_TaskStartFlagGet());
    if (uiRet != 0) {
        std::printf("the runtime did not start\n");
        Leave(1);
    }

    for (int i = 0; i < 4; ++i) {
        std::printf("tick %llu\n", static_cast<unsigned long long>(TickNow()));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }

    uint32_t ulTimerId = 0;
    if (QEL_Timer_Create(0xFFFFFFFFu, 0, 100, TimerFired, 0, &ulTimerId, 0) == 0 &&
        WaitFor(g_bTimerFired, 2000)) {
        std::printf("timer 0x%08X of 100 ms fired on task %u (\"TICK\" is task %u)\n", ulTimerId,
                    g_uiTimerTask.load(), QEL_TaskIdGet("TICK"));
    } else {
        std::printf("the timer did not fire\n");
    }

    uint32_t uiTaskId = 0;
    const uintptr_t auvArgs[4] = {};
    if (QEL_V1TaskCreate("DEMO", 96, 0, 0, auvArgs, DemoTaskEntry, &uiTaskId) == 0 &&
        WaitFor(g_bTaskRan, 2000)) {
        std::printf("four-character task \"DEMO\" (id %u) ran its entry\n", uiTaskId);
    } else {
        std::printf("the four-character task did not run\n");
    }

    const std::string strLine =
        "[Runtime demo][platform runtime started, tick " + std::to_string(TickNow()) + "]";
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", strLine.c_str());
    const std::string strFile = std::string(DdmLogDirGet()) + "Norvane_NorvaneUI_" +
                                std::to_string(DdmLogFileNumberGet()) + ".log";
    std::ifstream oFile(strFile, std::ios::binary);
    std::string strText;
    std::string strFound;
    while (std::getline(oFile, strText)) {
        if (strText.find(strLine) != std::string::npos) {
            strFound = strText;
        }
    }
    if (strFound.empty()) {
        std::printf("the log line did not reach %s\n", strFile.c_str());
        Leave(1);
    }
    if (strFound.back() == '\r') {
        strFound.pop_back();
    }
    std::printf("wrote to the log file %s:\n  %s\n", strFile.c_str(), strFound.c_str());

    // The service link as the client brings it up: its queues and tasks, then the service check
    // against whatever listens on the service port (scripts/run starts the stand-in there).
    if (ProcessStartupSequence("NorvaneUI") != 0) {
        std::printf("the service link did not start\n");
        Leave(0);
    }
    char acKey[256] = {};
    uint32_t uiState = 0;
    const uint32_t uiCheck = ProcessMainSocketConnectRpc(acKey, &uiState);
    if (uiState == LINK_CHECK_CONNECTED) {
        ProcessLinkState stState;
        ProcessLinkStateGet(&stState);
        std::printf(
            "service check: connected to the service on port %u and to the engine (%u "
            "connections)\n",
            LinkServicePort(), stState.uiCount);
    } else if (uiState == LINK_CHECK_NO_SERVICE) {
        std::printf("service check: nothing answers on 127.0.0.1:%u (no background service)\n",
                    LinkServicePort());
    } else {
        std::printf("service check: result %u, refused with \"%s\"\n", uiCheck, acKey);
    }
    ProcessShutdown();
    Leave(0);
}
