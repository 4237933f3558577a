// What the client costs while nobody uses it: the real Norvane on a private virtual display,
// against the stand-in service with its demo connections and with a tray on a session bus of its
// own, left alone for a window of 30 seconds twice: with its main window shown (offline), and with
// it hidden in the tray after an automatic login. Its wake-ups per second and its processor time as
// a share of one core are printed beside those of an empty Qt program with one shown window on the
// same display (empty_qt_window), with the ratio; the goal is at most 0.1 wake-ups a second.
//
// Wake-ups are the voluntary context switches of all of the program's threads over the window
// (from /proc: each time a thread blocks and is later woken counts once); the threads that woke
// are listed with their counts, to tell who wakes an idle program. Processor time is the whole
// process's. The window's length in seconds may be given as the first argument.
//
// Needs a build for tests (NORVANE_TEST_SEAMS), Xvfb, xwininfo and dbus-daemon.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "common/client_log.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "standin/standin.h"
#include "standin/standin_demo.h"
#include "xvfb/tray_host.h"
#include "xvfb/xvfb_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStartLimit(60);
// After the program is ready, before the window opens: what its start left to do settles, the
// login's notices included (the tray's balloon stays ten seconds).
constexpr std::chrono::seconds kSettle(15);

// A thread's wake-ups so far, by its id.
struct ThreadCount {
    std::string strName;
    long lSwitches = 0;
};

struct Sample {
    double dCpuSec = 0;
    std::map<std::string, ThreadCount> mapThreads;
    Clock::time_point tAt;
};

std::string FirstLine(const std::string &strPath) {
    std::ifstream stIn(strPath);
    std::string strLine;
    std::getline(stIn, strLine);
    return strLine;
}

Sample SampleOf(pid_t iPid) {
    Sample stSample;
    stSample.tAt = Clock::now();
    const std::string strProc = "/proc/" + std::to_string(iPid);
    // Fields 14 and 15 of stat, user and system time in clock ticks, after the name in brackets.
    const std::string strStat = FirstLine(strProc + "/stat");
    const size_t uvNameEnd = strStat.rfind(')');
    if (uvNameEnd != std::string::npos) {
        std::istringstream stFields(strStat.substr(uvNameEnd + 2));
        std::string strField;
        double dTicks = 0;
        for (int iField = 3; iField <= 15 && stFields >> strField; ++iField) {
            if (iField >= 14) {
                dTicks += std::atof(strField.c_str());
            }
        }
        stSample.dCpuSec = dTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    DIR *pstDir = opendir((strProc + "/task").c_str());
    if (pstDir == nullptr) {
        return stSample;
    }
    while (const dirent *pstEntry = readdir(pstDir)) {
        const std::string strTid = pstEntry->d_name;
        if (strTid.empty() || strTid[0] == '.') {
            continue;
        }
        ThreadCount stThread;
        stThread.strName = FirstLine(strProc + "/task/" + strTid + "/comm");
        std::ifstream stStatus(strProc + "/task/" + strTid + "/status");
        for (std::string strLine; std::getline(stStatus, strLine);) {
            if (strLine.rfind("voluntary_ctxt_switches:", 0) == 0) {
                stThread.lSwitches = std::atol(strLine.c_str() + 24);
            }
        }
        stSample.mapThreads[strTid] = stThread;
    }
    closedir(pstDir);
    return stSample;
}

struct Figures {
    bool bMeasured = false;
    double dWakesPerSec = 0;
    double dCorePercent = 0;
    std::string strThreads;  // "name n, name n" of the threads that woke
};

// Leaves the program alone for the window and reports what it did meanwhile.
Figures IdleWindow(pid_t iPid, std::chrono::seconds secWindow) {
    const Sample stBefore = SampleOf(iPid);
    std::this_thread::sleep_for(secWindow);
    const Sample stAfter = SampleOf(iPid);
    Figures stFigures;
    const double dSec = std::chrono::duration<double>(stAfter.tAt - stBefore.tAt).count();
    long lWakes = 0;
    for (const auto &[strTid, stThread] : stAfter.mapThreads) {
        auto it = stBefore.mapThreads.find(strTid);
        const long lDelta =
            stThread.lSwitches - (it == stBefore.mapThreads.end() ? 0 : it->second.lSwitches);
        lWakes += lDelta;
        if (lDelta > 0) {
            stFigures.strThreads += (stFigures.strThreads.empty() ? "" : ", ") + stThread.strName +
                                    " " + std::to_string(lDelta);
        }
    }
    stFigures.bMeasured = true;
    stFigures.dWakesPerSec = static_cast<double>(lWakes) / dSec;
    stFigures.dCorePercent = (stAfter.dCpuSec - stBefore.dCpuSec) / dSec * 100.0;
    return stFigures;
}

bool LogHolds(const std::string &strAppData, const std::string &strLine) {
    return ClientLogText(strAppData).find(strLine) != std::string::npos;
}

// The client's main window (its size tells it from the tray icon's window of the same title).
bool MainWindowShown(XvfbSession &stX) {
    const std::optional<XvfbWindow> oWindow = stX.FindWindow("Norvane");
    return oWindow && oWindow->Rect().iWidth == 400 && oWindow->Rect().iHeight == 270;
}

// Runs the client against a stand-in until it is idle (shown, or hidden after its automatic
// login), then measures it.
Figures ClientIdle(XvfbSession &stX, const SessionBus &stBus, bool bHidden,
                   std::chrono::seconds secWindow) {
    Standin stStandin(0, 0, [bHidden](Standin &stPeer) {
        StandinLoadDemo(stPeer);
        if (bHidden) {
            StandinDemoAutomaticLogin(stPeer);
        }
    });
    TempDir stDir("bench-idle");
    const std::string strTmp = stDir.Path("tmp");
    if (!stStandin.Listening() || !stDir.Made() || mkdir(strTmp.c_str(), 0700) != 0) {
        std::fprintf(stderr, "cannot set the stand-in or the folders up\n");
        return Figures();
    }
    ChildProcess stProgram;
    if (!stProgram.Start(
            stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"},
                            {"APPDATA=" + stDir.Dir(), "TMPDIR=" + strTmp, "LANG=C.UTF-8", "LC_ALL",
                             stBus.EnvironmentEdit(),
                             "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
                             "NORVANE_TEST_MUTEX_SCOPE=nv-bench-" + std::to_string(getpid()) + "-"},
                            stDir.Path("norvane.out")))) {
        std::fprintf(stderr, "cannot start Norvane: %s\n", stProgram.Error().c_str());
        return Figures();
    }
    const bool bReady =
        bHidden ? WaitFor(
                      [&] {
                          return LogHolds(stDir.Dir(), "[Main ui get login return][ret  is 1]") &&
                                 !MainWindowShown(stX);
                      },
                      kStartLimit)
                : WaitFor(
                      [&] {
                          return LogHolds(stDir.Dir(), "[MainUI start][MainUI show]") &&
                                 MainWindowShown(stX);
                      },
                      kStartLimit);
    if (!bReady || !stProgram.Running()) {
        std::fprintf(stderr, "Norvane did not get %s (%s); its output:\n%s\nits log:\n%s\n",
                     bHidden ? "online and hidden" : "shown", stProgram.Describe().c_str(),
                     ReadAll(stDir.Path("norvane.out")).c_str(),
                     ClientLogText(stDir.Dir()).c_str());
        return Figures();
    }
    std::this_thread::sleep_for(kSettle);
    const Figures stFigures = IdleWindow(stProgram.Pid(), secWindow);
    stProgram.Stop();
    return stFigures;
}

Figures EmptyWindowIdle(XvfbSession &stX, const SessionBus &stBus, std::chrono::seconds secWindow) {
    ChildProcess stProgram;
    if (!stProgram.Start(stX.ProgramSpec({NORVANE_EMPTY_QT_WINDOW}, {stBus.EnvironmentEdit()}))) {
        std::fprintf(stderr, "cannot start the empty window: %s\n", stProgram.Error().c_str());
        return Figures();
    }
    if (!stX.WaitForWindow("Empty Qt window", kStartLimit)) {
        std::fprintf(stderr, "no empty window: %s\n", stX.Error().c_str());
        return Figures();
    }
    std::this_thread::sleep_for(kSettle);
    const Figures stFigures = IdleWindow(stProgram.Pid(), secWindow);
    stProgram.Stop();
    return stFigures;
}

void PrintRow(const char *pscWhat, const Figures &stFigures) {
    if (!stFigures.bMeasured) {
        std::printf("%-40s %14s %14s\n", pscWhat, "-", "-");
        return;
    }
    std::printf("%-40s %14.3f %14.4f   %s\n", pscWhat, stFigures.dWakesPerSec,
                stFigures.dCorePercent, stFigures.strThreads.c_str());
}

void PrintRatio(const char *pscWhat, double dOurs, double dRef, const char *pscTarget) {
    if (dRef <= 0) {
        // The reference's figure is nil: any of ours is infinitely more.
        std::printf("ratio %s: %s%s\n", pscWhat, dOurs <= 0 ? "1.000 (both nil)" : "inf",
                    pscTarget);
        return;
    }
    std::printf("ratio %s: %.3f%s\n", pscWhat, dOurs / dRef, pscTarget);
}

}  // namespace

int main(int argc, char **argv) {
    const std::chrono::seconds secWindow(argc > 1 ? std::atoi(argv[1]) : 30);
    if (secWindow.count() <= 0) {
        std::fprintf(stderr, "usage: bench_client_idle [SECONDS]\n");
        return 2;
    }
    XvfbSession stX;
    if (!stX.Start()) {
        std::fprintf(stderr, "%s\n", stX.Error().c_str());
        return 1;
    }
    SessionBus stBus;
    if (!stBus.Start()) {
        std::fprintf(stderr, "%s\n", stBus.Error().c_str());
        return 1;
    }
    TrayHost stTray;
    if (!stTray.Start(stBus)) {
        std::fprintf(stderr, "%s\n", stTray.Error().c_str());
        return 1;
    }
    const Figures stRef = EmptyWindowIdle(stX, stBus, secWindow);
    const Figures stShown = ClientIdle(stX, stBus, false, secWindow);
    const Figures stHidden = ClientIdle(stX, stBus, true, secWindow);

    std::printf("%-40s %14s %14s   %s\n",
                (std::to_string(secWindow.count()) + " idle seconds").c_str(), "wake-ups/s",
                "% of a core", "threads that woke (wake-ups)");
    PrintRow("empty Qt program, one shown window", stRef);
    PrintRow("Norvane, main window shown", stShown);
    PrintRow("Norvane, online, hidden in the tray", stHidden);
    std::printf("\nRatio of the idle client to the empty Qt program\n");
    char acTarget[128];
    for (const auto &[pscWhat, pstFigures] :
         {std::pair<const char *, const Figures *>{"shown", &stShown},
          std::pair<const char *, const Figures *>{"hidden", &stHidden}}) {
        const std::string strWakes =
            std::string("idle client (") + pscWhat + ") wake-ups / empty Qt program wake-ups";
        std::snprintf(acTarget, sizeof(acTarget), " (client %.3f/s; goal: at most 0.1/s)",
                      pstFigures->dWakesPerSec);
        PrintRatio(strWakes.c_str(), pstFigures->bMeasured ? pstFigures->dWakesPerSec : 0,
                   stRef.dWakesPerSec, acTarget);
        const std::string strCpu =
            std::string("idle client (") + pscWhat + ") CPU time / empty Qt program CPU time";
        std::snprintf(acTarget, sizeof(acTarget), " (client %.4f %% of a core)",
                      pstFigures->dCorePercent);
        PrintRatio(strCpu.c_str(), pstFigures->bMeasured ? pstFigures->dCorePercent : 0,
                   stRef.dCorePercent, acTarget);
    }
    std::fflush(stdout);
    return stRef.bMeasured && stShown.bMeasured && stHidden.bMeasured ? 0 : 1;
}
