#include "host/host_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

// Where system tools lie that an ordinary user's search path may leave out.
constexpr char kSystemDirs[] = "/usr/sbin:/sbin";
// The search path POSIX shells use when $PATH is unset.
constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";
// The longest pause between two looks at a child when the kernel cannot tell us it ended.
constexpr int64_t kStepMaxMs = 20;

bool isRunnable(const std::string &strPath) {
    struct stat stInfo;
    return stat(strPath.c_str(), &stInfo) == 0 && S_ISREG(stInfo.st_mode) &&
           access(strPath.c_str(), X_OK) == 0;
}

bool findProgram(const char *pscName, std::string *pstrPath) {
    if (pscName == nullptr || pscName[0] == '\0') {
        return false;
    }
    if (std::strchr(pscName, '/') != nullptr) {
        *pstrPath = pscName;
        return isRunnable(*pstrPath);
    }
    const char *pscSearch = std::getenv("PATH");
    std::string strDirs = pscSearch != nullptr ? pscSearch : kDefaultPath;
    strDirs += std::string(":") + kSystemDirs;
    size_t uiStart = 0;
    while (uiStart <= strDirs.size()) {
        size_t uiEnd = strDirs.find(':', uiStart);
        if (uiEnd == std::string::npos) {
            uiEnd = strDirs.size();
        }
        // Relative entries would make the program depend on the current folder.
        if (uiEnd > uiStart && strDirs[uiStart] == '/') {
            std::string strCandidate = strDirs.substr(uiStart, uiEnd - uiStart) + "/" + pscName;
            if (isRunnable(strCandidate)) {
                *pstrPath = strCandidate;
                return true;
            }
        }
        uiStart = uiEnd + 1;
    }
    return false;
}

int64_t monotonicMs() {
    struct timespec stNow;
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_nsec / 1000000;
}

int32_t statusOf(int iWait) {
    if (WIFEXITED(iWait)) {
        return WEXITSTATUS(iWait);
    }
    if (WIFSIGNALED(iWait)) {
        return 128 + WTERMSIG(iWait);
    }
    return -1;
}

// Reaps the child, waiting for it as long as it takes. -1 when it was reaped behind our back (a
// process that ignores SIGCHLD has its children reaped by the kernel).
int32_t reap(pid_t iPid) {
    int iWait = 0;
    for (;;) {
        if (waitpid(iPid, &iWait, 0) == iPid) {
            return statusOf(iWait);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// Milliseconds left until the deadline (-1 for none), clamped for poll.
int remainingMs(int64_t llDeadline) {
    if (llDeadline < 0) {
        return -1;
    }
    const int64_t llLeft = llDeadline - monotonicMs();
    return llLeft <= 0 ? 0 : static_cast<int>(llLeft > INT_MAX ? INT_MAX : llLeft);
}

// Whether the child ended before the deadline, told by the kernel through a process descriptor.
// -1 when there is no such descriptor here (an old kernel, or a filter that refuses the call).
int waitByDescriptor(pid_t iPid, int64_t llDeadline) {
#ifdef SYS_pidfd_open
    const int iFd = static_cast<int>(syscall(SYS_pidfd_open, iPid, 0));
    if (iFd < 0) {
        return -1;
    }
    for (;;) {
        const int iLeft = remainingMs(llDeadline);
        struct pollfd stPoll = {iFd, POLLIN, 0};
        const int iReady = poll(&stPoll, 1, iLeft);
        if (iReady > 0) {
            close(iFd);
            return 1;
        }
        if (iReady == 0 && iLeft == 0) {
            close(iFd);
            return 0;
        }
        if (iReady < 0 && errno != EINTR) {
            close(iFd);
            return -1;
        }
    }
#else
    (void)iPid;
    (void)llDeadline;
    return -1;
#endif
}

// The same by looking at the child now and then.
bool waitByStepping(pid_t iPid, int64_t llDeadline, int32_t *piStatus) {
    int64_t llStep = 1;
    for (;;) {
        int iWait = 0;
        const pid_t iDone = waitpid(iPid, &iWait, WNOHANG);
        if (iDone == iPid) {
            *piStatus = statusOf(iWait);
            return true;
        }
        if (iDone < 0 && errno != EINTR) {
            *piStatus = -1;
            return true;
        }
        const int iLeft = remainingMs(llDeadline);
        if (iLeft == 0) {
            return false;
        }
        const int64_t llPause = (iLeft < 0 || iLeft > llStep) ? llStep : iLeft;
        struct timespec stPause = {static_cast<time_t>(llPause / 1000),
                                   static_cast<long>((llPause % 1000) * 1000000)};
        (void)clock_nanosleep(CLOCK_MONOTONIC, 0, &stPause, nullptr);
        llStep = llStep * 2 > kStepMaxMs ? kStepMaxMs : llStep * 2;
    }
}

// The output descriptor, above the standard three so that placing it there never collides.
int openOutput(const char *pscOutPath, uint32_t uiMode) {
    int iFd;
    do {
        iFd = pscOutPath == nullptr ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                    : open(pscOutPath,
                                           O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY |
                                               (uiMode == HOST_COMMAND_APPEND ? O_APPEND : O_TRUNC),
                                           S_IRUSR | S_IWUSR);
    } while (iFd < 0 && errno == EINTR);
    if (iFd >= 0 && iFd < 3) {
        const int iHigh = fcntl(iFd, F_DUPFD_CLOEXEC, 3);
        close(iFd);
        iFd = iHigh;
    }
    return iFd;
}

bool spawnChild(const std::string &strProgram, const char *const *ppscArgv, int iOutFd,
                pid_t *piPid) {
    posix_spawn_file_actions_t stActions;
    posix_spawnattr_t stAttr;
    if (posix_spawn_file_actions_init(&stActions) != 0) {
        return false;
    }
    if (posix_spawnattr_init(&stAttr) != 0) {
        posix_spawn_file_actions_destroy(&stActions);
        return false;
    }
    bool bOk = posix_spawn_file_actions_addopen(&stActions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&stActions, iOutFd, 1) == 0 &&
               posix_spawn_file_actions_adddup2(&stActions, iOutFd, 2) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that some library opened without close-on-exec do not reach the child either.
    bOk = bOk && posix_spawn_file_actions_addclosefrom_np(&stActions, 3) == 0;
#endif
    sigset_t stDefault;
    sigset_t stNoMask;
    sigfillset(&stDefault);
    sigdelset(&stDefault, SIGKILL);
    sigdelset(&stDefault, SIGSTOP);
    sigemptyset(&stNoMask);
    bOk = bOk && posix_spawnattr_setsigdefault(&stAttr, &stDefault) == 0 &&
          posix_spawnattr_setsigmask(&stAttr, &stNoMask) == 0 &&
          posix_spawnattr_setpgroup(&stAttr, 0) == 0 &&
          posix_spawnattr_setflags(
              &stAttr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP) == 0;
    bOk = bOk && posix_spawn(piPid, strProgram.c_str(), &stActions, &stAttr,
                             const_cast<char *const *>(ppscArgv), environ) == 0;
    posix_spawnattr_destroy(&stAttr);
    posix_spawn_file_actions_destroy(&stActions);
    return bOk;
}

// The descriptor the child's exec failure is told through, closed by a successful exec.
bool openReport(int aiPipe[2]) {
    return pipe2(aiPipe, O_CLOEXEC) == 0;
}

// Runs in the grandchild, after fork in a process that has threads: only async-signal-safe calls
// until exec. Reports errno through the pipe and ends when exec fails.
[[noreturn]] void execDetached(const char *pscProgram, const char *const *ppscArgv, int iReport) {
    (void)setsid();
    struct sigaction stDefault;
    std::memset(&stDefault, 0, sizeof(stDefault));
    stDefault.sa_handler = SIG_DFL;
    for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
        if (iSignal != SIGKILL && iSignal != SIGSTOP) {
            (void)sigaction(iSignal, &stDefault, nullptr);
        }
    }
    sigset_t stNone;
    sigemptyset(&stNone);
    (void)sigprocmask(SIG_SETMASK, &stNone, nullptr);
    const int iNull = open("/dev/null", O_RDWR);
    int iError = 0;
    if (iNull < 0 || dup2(iNull, 0) < 0 || dup2(iNull, 1) < 0 || dup2(iNull, 2) < 0) {
        iError = errno;
    } else {
        // No descriptor of ours goes along but the report, which the exec closes.
        const long lMax = sysconf(_SC_OPEN_MAX);
        const int iMax = lMax > 0 && lMax < 65536 ? static_cast<int>(lMax) : 65536;
        for (int iFd = 3; iFd < iMax; ++iFd) {
            if (iFd != iReport) {
                (void)close(iFd);
            }
        }
        execve(pscProgram, const_cast<char *const *>(ppscArgv), environ);
        iError = errno;
    }
    ssize_t iIgnored = write(iReport, &iError, sizeof(iError));
    (void)iIgnored;
    _exit(127);
}

}  // namespace

int32_t HostCommandStart(const char *const *ppscArgv) {
    std::string strProgram;
    if (ppscArgv == nullptr || !findProgram(ppscArgv[0], &strProgram)) {
        return HOST_COMMAND_NOT_STARTED;
    }
    int aiReport[2];
    if (!openReport(aiReport)) {
        return HOST_COMMAND_NOT_STARTED;
    }
    const pid_t iMiddle = fork();
    if (iMiddle < 0) {
        close(aiReport[0]);
        close(aiReport[1]);
        return HOST_COMMAND_NOT_STARTED;
    }
    if (iMiddle == 0) {
        // The middle process only hands the program over to the system's reaper.
        close(aiReport[0]);
        const pid_t iProgram = fork();
        if (iProgram == 0) {
            execDetached(strProgram.c_str(), ppscArgv, aiReport[1]);
        }
        _exit(iProgram < 0 ? 1 : 0);
    }
    close(aiReport[1]);
    const int32_t iMiddleStatus = reap(iMiddle);
    // The report closes when the program's exec succeeded (or it never began); an errno in it is
    // an exec that failed.
    int iError = 0;
    ssize_t iRead;
    do {
        iRead = read(aiReport[0], &iError, sizeof(iError));
    } while (iRead < 0 && errno == EINTR);
    close(aiReport[0]);
    // A middle process reaped behind our back (-1) still told its outcome through the report.
    if (iMiddleStatus > 0 || iRead != 0) {
        return HOST_COMMAND_NOT_STARTED;
    }
    return HOST_COMMAND_FINISHED;
}

int32_t HostProcessGroupOwn(void) {
    return setpgid(0, 0) == 0 ? 0 : -1;
}

int32_t HostProcessGroupKill(int64_t llPid) {
    if (llPid <= 0) {
        return -1;
    }
    const pid_t iPid = static_cast<pid_t>(llPid);
    return kill(-iPid, SIGKILL) == 0 || kill(iPid, SIGKILL) == 0 ? 0 : -1;
}

int32_t HostCommandFind(const char *pscName, char *pscPath, uint32_t uiSize) {
    std::string strPath;
    if (pscPath == nullptr || uiSize == 0) {
        return -1;
    }
    if (!findProgram(pscName, &strPath) || strPath.size() >= uiSize) {
        pscPath[0] = '\0';
        return -1;
    }
    std::memcpy(pscPath, strPath.c_str(), strPath.size() + 1);
    return 0;
}

int32_t HostCommandRun(const char *const *ppscArgv, const char *pscOutPath, uint32_t uiMode,
                       uint32_t uiLimitMs, int32_t *piStatus) {
    if (piStatus != nullptr) {
        *piStatus = -1;
    }
    std::string strProgram;
    if (ppscArgv == nullptr || !findProgram(ppscArgv[0], &strProgram)) {
        return HOST_COMMAND_NOT_STARTED;
    }
    const int iOutFd = openOutput(pscOutPath, uiMode);
    if (iOutFd < 0) {
        return HOST_COMMAND_NOT_STARTED;
    }
    pid_t iPid = -1;
    const bool bStarted = spawnChild(strProgram, ppscArgv, iOutFd, &iPid);
    close(iOutFd);
    if (!bStarted) {
        return HOST_COMMAND_NOT_STARTED;
    }

    const int64_t llDeadline = uiLimitMs == 0 ? -1 : monotonicMs() + uiLimitMs;
    int32_t iStatus = -1;
    bool bEnded;
    const int iByFd = waitByDescriptor(iPid, llDeadline);
    if (iByFd >= 0) {
        bEnded = iByFd == 1;
        if (bEnded) {
            iStatus = reap(iPid);
        }
    } else {
        bEnded = waitByStepping(iPid, llDeadline, &iStatus);
    }
    if (!bEnded) {
        // The whole group, so that what the program started itself does not run on.
        if (kill(-iPid, SIGKILL) != 0) {
            (void)kill(iPid, SIGKILL);
        }
        (void)reap(iPid);
        return HOST_COMMAND_OVERRAN;
    }
    if (piStatus != nullptr) {
        *piStatus = iStatus;
    }
    return HOST_COMMAND_FINISHED;
}
