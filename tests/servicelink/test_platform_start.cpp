// The runtime's start-up, each scenario in a child process of its own (the start-up runs once per
// process and starts threads that never end).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "host/host_folder.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/q_task.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"
#include "servicelink/ddm_log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Injection {
    uint32_t uiStep;
    uint32_t uiCode;
};

// What the child saw, sent to the parent through a pipe.
struct Outcome {
    uint32_t uiResult;
    uint32_t uiStartFlag;
    uint32_t uiStepsSeen;  // steps reported to the hook, in order
    uint32_t uiStepsInOrder;
    uint32_t auiRealResult[QEL_PLATFORM_STEP_NUM];  // what each step itself returned
    uint32_t uiTicks;    // tick count gained over 150 ms after the start-up
    uint32_t uiLogLine;  // 1 when the log line reached a file
    uint32_t uiLogUser;  // 1 when that line names the user
    uint32_t uiKelta;    // 1 when a runtime diagnostic reached the log
    int32_t iEntryMs;    // when the four-character task ran its entry; -1 never
};

std::vector<Injection> g_vecInjections;
Outcome g_stOutcome{};
std::atomic<int64_t> g_llEntryNs{0};

uint32_t NominalBase(void) {
    return 10000000;
}  // CPU ticks (ns) per 10 ms tick

uint32_t Inject(uint32_t uiStep, uint32_t uiResult) {
    if (uiStep >= 1 && uiStep <= QEL_PLATFORM_STEP_NUM) {
        g_stOutcome.auiRealResult[uiStep - 1] = uiResult;
    }
    if (uiStep == g_stOutcome.uiStepsSeen + 1) {
        ++g_stOutcome.uiStepsInOrder;
    }
    ++g_stOutcome.uiStepsSeen;
    for (const Injection &stInj : g_vecInjections) {
        if (stInj.uiStep == uiStep) {
            return stInj.uiCode;
        }
    }
    return uiResult;
}

void FourCharEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    g_llEntryNs = Clock::now().time_since_epoch().count();
}

uint64_t TickNow() {
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    (void)QEL_TickGet(&uiHigh, &uiLow);
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

bool FolderHolds(const fs::path &pathDir, const std::string &strText) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(pathDir, ec), itEnd; !ec && it != itEnd;
         it.increment(ec)) {
        if (it->is_regular_file(ec) && ReadAll(it->path()).find(strText) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs in the child: starts the runtime and looks at what it did.
void ChildScenario(const fs::path &pathAppData, int iPipe, uint32_t uiWaitEntryMs) {
    setenv("APPDATA", pathAppData.c_str(), 1);
    // Whatever the log writer puts beside the program or into the current folder stays in the
    // scenario's own folder; as the client, it logs under the application-data folder.
    if (chdir(pathAppData.c_str()) != 0) {
        _exit(4);
    }
    (void)DdmLogSetProcessName("NorvaneUI");
    (void)QEL_CpuTickBaseHookReg(NominalBase);
    qelPlatformStepHookSet(Inject);
    g_stOutcome.uiResult = QEL_PlatformStart();
    g_stOutcome.uiStartFlag = QEL_TaskStartFlagGet();

    const auto tCreate = Clock::now();
    uint32_t uiTaskId = 0;
    const uintptr_t auvArgs[4] = {};
    g_stOutcome.iEntryMs = -1;
    if (QEL_V1TaskCreate("T4CH", 96, 0, 0, auvArgs, FourCharEntry, &uiTaskId) == 0) {
        const auto tEnd = tCreate + std::chrono::milliseconds(uiWaitEntryMs);
        while (g_llEntryNs.load() == 0 && Clock::now() < tEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (g_llEntryNs.load() != 0) {
            g_stOutcome.iEntryMs = static_cast<int32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::time_point(Clock::duration(g_llEntryNs.load())) - tCreate)
                    .count());
        }
    }

    const uint64_t ullBefore = TickNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    g_stOutcome.uiTicks = static_cast<uint32_t>(TickNow() - ullBefore);

    const std::string strMark = "platform start line " + std::to_string(getpid());
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", strMark.c_str());
    g_stOutcome.uiLogLine = FolderHolds(pathAppData, strMark) ? 1 : 0;
    char acUser[64] = {};
    (void)HostUserNameGet(acUser, sizeof(acUser));
    const std::string strUserLine = std::string("[") + acUser + "] " + strMark;
    g_stOutcome.uiLogUser = acUser[0] != '\0' && FolderHolds(pathAppData, strUserLine) ? 1 : 0;
    // A partition asked for a block it cannot give reports through the runtime's print hook.
    (void)QEL_Malloc(0, 0);
    g_stOutcome.uiKelta = FolderHolds(pathAppData, "[Kelta info]") ? 1 : 0;

    const char *pcOut = reinterpret_cast<const char *>(&g_stOutcome);
    size_t uvLeft = sizeof(g_stOutcome);
    while (uvLeft > 0) {
        const ssize_t iDone = write(iPipe, pcOut, uvLeft);
        if (iDone <= 0) {
            _exit(3);
        }
        pcOut += iDone;
        uvLeft -= static_cast<size_t>(iDone);
    }
    _exit(0);  // the runtime's threads end with the process
}

// Forks a child for the scenario and collects its outcome.
bool RunScenario(const std::vector<Injection> &vecInjections, uint32_t uiWaitEntryMs,
                 Outcome *pstOut) {
    TempDir stAppData("start");
    if (!stAppData.Made()) {
        return false;
    }
    const fs::path pathAppData = stAppData.Dir();
    int aiPipe[2];
    if (pipe(aiPipe) != 0) {
        return false;
    }
    const pid_t iPid = fork();
    if (iPid == 0) {
        close(aiPipe[0]);
        g_vecInjections = vecInjections;
        ChildScenario(pathAppData, aiPipe[1], uiWaitEntryMs);
    }
    close(aiPipe[1]);
    bool bOk = iPid > 0;
    char *pcIn = reinterpret_cast<char *>(pstOut);
    size_t uvGot = 0;
    while (bOk && uvGot < sizeof(*pstOut)) {
        pollfd stPoll{aiPipe[0], POLLIN, 0};
        if (poll(&stPoll, 1, 30000) <= 0) {
            bOk = false;
            break;
        }
        const ssize_t iRead = read(aiPipe[0], pcIn + uvGot, sizeof(*pstOut) - uvGot);
        if (iRead <= 0) {
            bOk = false;
            break;
        }
        uvGot += static_cast<size_t>(iRead);
    }
    close(aiPipe[0]);
    if (iPid > 0) {
        if (!bOk) {
            kill(iPid, SIGKILL);
        }
        int iStatus = 0;
        (void)waitpid(iPid, &iStatus, 0);
        bOk = bOk && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
    }
    return bOk;
}

void ExpectEveryStepRan(const Outcome &stOut) {
    EXPECT_EQ(stOut.uiStepsSeen, QEL_PLATFORM_STEP_NUM);
    EXPECT_EQ(stOut.uiStepsInOrder, QEL_PLATFORM_STEP_NUM);
    for (uint32_t i = 0; i < QEL_PLATFORM_STEP_NUM; ++i) {
        EXPECT_EQ(stOut.auiRealResult[i], 0u) << "step " << i + 1;
    }
    EXPECT_GE(stOut.uiTicks, 5u) << "VCLK does not tick";
    EXPECT_EQ(stOut.uiLogLine, 1u) << "nothing reached the log";
    EXPECT_EQ(stOut.uiLogUser, 1u) << "the log line does not name the user";
    EXPECT_EQ(stOut.uiKelta, 1u) << "the runtime's diagnostics do not reach the log";
}

TEST(PlatformStart, EveryStepSucceeds) {
    Outcome stOut{};
    ASSERT_TRUE(RunScenario({}, 2000, &stOut));
    EXPECT_EQ(stOut.uiResult, 0u);
    EXPECT_EQ(stOut.uiStartFlag, 1u);
    ExpectEveryStepRan(stOut);
    // The task polls the started flag every 10 ms; how soon it starts on a loaded machine is no
    // matter for a test, only that it does within the scenario's wait.
    EXPECT_GE(stOut.iEntryMs, 0) << "the four-character task never ran its entry";
}

TEST(PlatformStart, OneFailingStepStopsNothingButTheTasks) {
    struct Case {
        const char *pscWhat;
        Injection stInj;
    };
    const Case astCases[] = {
        {"sockets", {QEL_PLATFORM_STEP_SOCKET, 0xFFFFFFFFu}},
        {"named handles, an early step", {QEL_PLATFORM_STEP_HANDLE, 0x210213E9u}},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Outcome stOut{};
        ASSERT_TRUE(RunScenario({stCase.stInj}, 300, &stOut));
        EXPECT_EQ(stOut.uiResult, stCase.stInj.uiCode);
        EXPECT_EQ(stOut.uiStartFlag, 0u);
        ExpectEveryStepRan(stOut);
        EXPECT_EQ(stOut.iEntryMs, -1) << "a four-character task ran without a started runtime";
    }
}

TEST(PlatformStart, FailuresThatCancelOutInTheSumStillFail) {
    Outcome stOut{};
    ASSERT_TRUE(RunScenario({{QEL_PLATFORM_STEP_SOCKET, 0xFFFFFFFFu}, {QEL_PLATFORM_STEP_LOG, 1}},
                            300, &stOut));
    EXPECT_NE(stOut.uiResult, 0u);
    EXPECT_EQ(stOut.uiStartFlag, 0u);
    ExpectEveryStepRan(stOut);
    EXPECT_EQ(stOut.iEntryMs, -1);
}

}  // namespace
