/*
 * Tests running, starting and finding outside programs through the host command functions, with
 * this test binary itself as one of the programs run. When kChildVar is set, a static object's
 * constructor calls ReportInheritance before main, so that run writes a report of what it
 * inherited and exits without running any test. HostCommandRun is checked for output that is
 * replaced, appended or discarded, for exit codes and deaths by signal, for programs that cannot
 * start, for time limits that must end the program and what it started, and for what the program
 * inherits. HostCommandStart is checked for detached programs, and HostCommandFind for the path
 * search. NoChildLeft then confirms that no child is left behind.
 */
#include "host/host_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"

namespace {

// The test program started as the command: it reports, on its standard output, the descriptors
// it inherited (with what they name), whether SIGPIPE is at its default action, whether any
// signal is blocked and whether it leads a process group of its own.
constexpr char kChildVar[] = "NORVANE_TEST_COMMAND_CHILD";

// Lists the open descriptors in ascending order, each with its readlink target, then the signal
// and group state. It ends through _exit, so no static destructor or test framework code runs in
// this child; it exits 2 when /proc cannot be listed.
void ReportInheritance() {
    std::vector<int> vFds;
    DIR *pstDir = opendir("/proc/self/fd");
    if (pstDir == nullptr) {
        _exit(2);
    }
    while (struct dirent *pstEntry = readdir(pstDir)) {
        const int iFd = std::atoi(pstEntry->d_name);
        // The descriptor of the directory being read would otherwise appear as an extra inherited
        // one.
        if (pstEntry->d_name[0] != '.' && iFd != dirfd(pstDir)) {
            vFds.push_back(iFd);
        }
    }
    closedir(pstDir);
    std::sort(vFds.begin(), vFds.end());
    std::string strOut;
    for (int iFd : vFds) {
        char acTarget[PATH_MAX] = "";
        const std::string strLink = "/proc/self/fd/" + std::to_string(iFd);
        // readlink writes no terminator, so one byte is kept free for it; a failed call (-1) is
        // clamped to index 0 and leaves an empty target.
        const ssize_t iLen = readlink(strLink.c_str(), acTarget, sizeof(acTarget) - 1);
        acTarget[iLen > 0 ? iLen : 0] = '\0';
        strOut += "fd " + std::to_string(iFd) + " " + acTarget + "\n";
    }
    struct sigaction stPipe = {};
    sigaction(SIGPIPE, nullptr, &stPipe);
    strOut += stPipe.sa_handler == SIG_DFL ? "SIGPIPE default\n" : "SIGPIPE changed\n";
    sigset_t stMask;
    sigemptyset(&stMask);
    sigprocmask(SIG_BLOCK, nullptr, &stMask);
    // Only SIGUSR1 is checked, since it is the signal InheritanceBait blocks.
    strOut += sigismember(&stMask, SIGUSR1) ? "SIGUSR1 blocked\n" : "nothing blocked\n";
    strOut += getpgrp() == getpid() ? "own group\n" : "shared group\n";
    // Started detached, the report goes to the file the variable names (whole, once written),
    // with whether the program leads a session of its own.
    const char *pscReport = std::getenv(kChildVar);
    // The variable is known to be set, because ChildRole calls this only then. A value starting
    // with '/' marks the detached run; "1" marks a run under HostCommandRun, whose standard output
    // is the output file.
    if (pscReport[0] == '/') {
        strOut += getsid(0) == getpid() ? "own session\n" : "shared session\n";
        const std::string strPart = std::string(pscReport) + ".part";
        FILE *pstFile = std::fopen(strPart.c_str(), "w");
        if (pstFile == nullptr) {
            _exit(2);
        }
        fputs(strOut.c_str(), pstFile);
        std::fclose(pstFile);
        // The rename makes the report appear whole, so a test polling for the file's existence
        // never reads it half written.
        std::rename(strPart.c_str(), pscReport);
        _exit(0);
    }
    fputs(strOut.c_str(), stdout);
    fflush(stdout);
    _exit(0);
}

// Its constructor runs during static initialisation, before main, which lets the child run of this
// binary report and end before any test starts.
struct ChildRole {
    ChildRole() {
        if (std::getenv(kChildVar) != nullptr) {
            ReportInheritance();
        }
    }
};
const ChildRole g_stChildRole;

using HostCommand = TempDirTest;

// Whether the process still runs (a zombie waiting for its parent does not).
bool Running(pid_t iPid) {
    // The state letter comes two characters after the last ')', because the command name in
    // parentheses may itself hold ')' or spaces. Z (zombie) and X (dead) count as not running, and
    // a reading too short to hold the letter gives false.
    const std::string strStat = ReadAll("/proc/" + std::to_string(iPid) + "/stat");
    const size_t uiClose = strStat.rfind(')');
    return uiClose != std::string::npos && uiClose + 2 < strStat.size() &&
           strStat[uiClose + 2] != 'Z' && strStat[uiClose + 2] != 'X';
}

// No child of this process is left, reaped or not.
bool NoChildLeft() {
    // With WNOHANG this fails with ECHILD only when no child exists at all. A running child makes
    // it return 0; an unreaped one is reaped here, its pid is returned, and the answer is false.
    int iStatus = 0;
    return waitpid(-1, &iStatus, WNOHANG) == -1 && errno == ECHILD;
}

TEST_F(HostCommand, OutputGoesToTheFileReplacedOrAppended) {
    const std::string strOut = Path("out.txt");
    const char *const apscArgs[] = {"sh", "-c", "echo out; echo err >&2; exit 3", nullptr};
    WriteAll(strOut, "old\n");
    int32_t iStatus = 0;
    // Standard output and error both land in the file, in the order written, and the earlier
    // "old\n" is gone.
    ASSERT_EQ(HOST_COMMAND_FINISHED,
              HostCommandRun(apscArgs, strOut.c_str(), HOST_COMMAND_REPLACE, 10000, &iStatus));
    EXPECT_EQ(3, iStatus);
    EXPECT_EQ("out\nerr\n", ReadAll(strOut));
    // Appending keeps the first run's two lines.
    ASSERT_EQ(HOST_COMMAND_FINISHED,
              HostCommandRun(apscArgs, strOut.c_str(), HOST_COMMAND_APPEND, 10000, &iStatus));
    EXPECT_EQ("out\nerr\nout\nerr\n", ReadAll(strOut));

    // A new file is the user's only; a program ended by a signal reports 128 + the signal.
    const std::string strNew = Path("new.txt");
    const char *const apscKilled[] = {"sh", "-c", "kill -TERM $$", nullptr};
    ASSERT_EQ(HOST_COMMAND_FINISHED,
              HostCommandRun(apscKilled, strNew.c_str(), HOST_COMMAND_APPEND, 0, &iStatus));
    EXPECT_EQ(128 + SIGTERM, iStatus);
    struct stat stInfo;
    // The file this run created must carry mode 0600.
    ASSERT_EQ(0, stat(strNew.c_str(), &stInfo));
    EXPECT_EQ(0600u, stInfo.st_mode & 0777u);

    // Discarded output; the arguments reach the program as they are, no shell in between.
    const std::string strA = Path("a b");
    const char *const apscTouchArgs[] = {"touch", strA.c_str(), nullptr};
    // A null output discards the output. The created file's name holds a space, which shows the
    // argument was not split.
    ASSERT_EQ(HOST_COMMAND_FINISHED,
              HostCommandRun(apscTouchArgs, nullptr, HOST_COMMAND_REPLACE, 10000, &iStatus));
    EXPECT_EQ(0, iStatus);
    EXPECT_TRUE(ReadAll(strA).empty());
    EXPECT_EQ(0, access(strA.c_str(), F_OK));
    EXPECT_TRUE(NoChildLeft());
}

// Four programs that cannot start are tried: a name not on the search path, a file without execute
// permission, an empty name and a folder. Each must give HOST_COMMAND_NOT_STARTED and status -1,
// and must leave the output file's text unchanged, although the mode is REPLACE.
TEST_F(HostCommand, WhatCannotStartLeavesTheFileAsItWas) {
    const std::string strOut = Path("out.txt");
    WriteAll(strOut, "keep\n");
    const std::string strPlain = Path("plain");
    WriteAll(strPlain, "#!/bin/sh\necho no\n");  // not executable
    const std::string strMissing = "no-such-program-" + std::to_string(getpid());
    const char *const apscMissing[] = {strMissing.c_str(), nullptr};
    const char *const apscPlain[] = {strPlain.c_str(), nullptr};
    const char *const apscEmpty[] = {"", nullptr};
    const char *const apscFolder[] = {m_strDir.c_str(), nullptr};
    for (const char *const *ppscArgs : {apscMissing, apscPlain, apscEmpty, apscFolder}) {
        int32_t iStatus = 0;
        EXPECT_EQ(HOST_COMMAND_NOT_STARTED,
                  HostCommandRun(ppscArgs, strOut.c_str(), HOST_COMMAND_REPLACE, 1000, &iStatus))
            << ppscArgs[0];
        EXPECT_EQ(-1, iStatus);
        EXPECT_EQ("keep\n", ReadAll(strOut));
    }
    // A null argument list and a null status pointer are accepted. An output file in a missing
    // folder also counts as not started.
    EXPECT_EQ(HOST_COMMAND_NOT_STARTED,
              HostCommandRun(nullptr, strOut.c_str(), HOST_COMMAND_REPLACE, 1000, nullptr));
    const char *const apscTrue[] = {"true", nullptr};
    EXPECT_EQ(HOST_COMMAND_NOT_STARTED, HostCommandRun(apscTrue, Path("missing/out.txt").c_str(),
                                                       HOST_COMMAND_REPLACE, 1000, nullptr));
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(HostCommand, AnOverrunningProgramIsKilledAndReaped) {
    const char *const apscSleep[] = {"sleep", "600", nullptr};
    int32_t iStatus = 0;
    // A 200 ms limit on a 600-second sleep: the program must be reported as overrun, killed and
    // reaped.
    EXPECT_EQ(HOST_COMMAND_OVERRAN, HostCommandRun(apscSleep, Path("out.txt").c_str(),
                                                   HOST_COMMAND_REPLACE, 200, &iStatus));
    EXPECT_EQ(-1, iStatus);
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(HostCommand, WhatAnOverrunningProgramStartedEndsWithIt) {
    // The shell notes its own background child's id, then waits for it.
    const std::string strMark = Path("mark");
    // The quoted path keeps the shell from splitting it. After the 1.5 s limit the sleep must end
    // too. As the shell's child, not ours, it is watched through /proc rather than waitpid.
    const std::string strScript = "sleep 600 & echo $! > '" + strMark + "'; wait";
    const char *const apscShell[] = {"sh", "-c", strScript.c_str(), nullptr};
    ASSERT_EQ(HOST_COMMAND_OVERRAN,
              HostCommandRun(apscShell, nullptr, HOST_COMMAND_REPLACE, 1500, nullptr));
    EXPECT_TRUE(NoChildLeft());
    // A mark file that is missing or empty parses as 0, which the next check reports.
    const pid_t iSleeper = static_cast<pid_t>(std::atoi(ReadAll(strMark).c_str()));
    ASSERT_GT(iSleeper, 0) << "the shell did not start its child within the bound";
    EXPECT_TRUE(WaitFor([&] { return !Running(iSleeper); }));
}

// While alive: a descriptor of ours that is not closed on exec, SIGPIPE ignored and SIGUSR1
// blocked, none of which a started program may inherit; all put back on destruction.
class InheritanceBait {
public:
    // Opened without O_CLOEXEC, so the descriptor survives exec unless the command closes it. Each
    // step records whether it worked, so the destructor restores only what was changed.
    InheritanceBait() {
        m_iLeaky = open("/dev/null", O_RDONLY);
        struct sigaction stIgnore = {};
        stIgnore.sa_handler = SIG_IGN;
        m_bPipeSet = sigaction(SIGPIPE, &stIgnore, &m_stOldPipe) == 0;
        sigset_t stUsr1;
        sigemptyset(&stUsr1);
        sigaddset(&stUsr1, SIGUSR1);
        // pthread_sigmask changes this thread's mask, the one a fork made from this thread copies.
        m_bMaskSet = pthread_sigmask(SIG_BLOCK, &stUsr1, &m_stOldMask) == 0;
    }
    ~InheritanceBait() {
        if (m_bMaskSet) {
            pthread_sigmask(SIG_SETMASK, &m_stOldMask, nullptr);
        }
        if (m_bPipeSet) {
            sigaction(SIGPIPE, &m_stOldPipe, nullptr);
        }
        if (m_iLeaky >= 0) {
            close(m_iLeaky);
        }
    }
    InheritanceBait(const InheritanceBait &) = delete;
    InheritanceBait &operator=(const InheritanceBait &) = delete;

    // True only when all three changes took effect; otherwise a passing test would prove nothing.
    bool Set() const { return m_iLeaky >= 0 && m_bPipeSet && m_bMaskSet; }

private:
    int m_iLeaky = -1;
    struct sigaction m_stOldPipe = {};
    sigset_t m_stOldMask = {};
    bool m_bPipeSet = false;
    bool m_bMaskSet = false;
};

TEST_F(HostCommand, TheProgramInheritsOnlyItsStandardDescriptorsAndDefaultSignals) {
    // "1" makes the child report on its standard output, which is the output file.
    EnvGuard stRole(kChildVar, "1");
    const std::string strOut = Path("report.txt");
    // Re-runs this test binary, which then takes the child role.
    const char *const apscSelf[] = {"/proc/self/exe", nullptr};
    int32_t iStatus = -1;
    int32_t iResult = -1;
    {
        const InheritanceBait stBait;
        ASSERT_TRUE(stBait.Set());
        iResult = HostCommandRun(apscSelf, strOut.c_str(), HOST_COMMAND_REPLACE, 30000, &iStatus);
    }
    ASSERT_EQ(HOST_COMMAND_FINISHED, iResult);
    EXPECT_EQ(0, iStatus);
    // Only descriptors 0 to 2 may be open in the child: input from /dev/null, output and errors to
    // the file. The bait's /dev/null descriptor must not appear.
    EXPECT_EQ("fd 0 /dev/null\nfd 1 " + strOut + "\nfd 2 " + strOut +
                  "\nSIGPIPE default\nnothing blocked\nown group\n",
              ReadAll(strOut));
}

// Started and left: not our child, on /dev/null, in a session of its own, with default signals
// and nothing of ours; the arguments reach it as they are.
TEST_F(HostCommand, ADetachedProgramIsNoChildOfOursAndHoldsNothingOfOurs) {
    const std::string strReport = Path("report.txt");
    // A path value makes the child write its report to that file and add the session line.
    EnvGuard stRole(kChildVar, strReport.c_str());
    const char *const apscSelf[] = {"/proc/self/exe", nullptr};
    int32_t iResult = -1;
    {
        const InheritanceBait stBait;
        ASSERT_TRUE(stBait.Set());
        iResult = HostCommandStart(apscSelf);
    }
    // FINISHED here means the program was started. No child of ours may remain right after the
    // call. The report is awaited for up to 30 s, because the program runs on its own.
    ASSERT_EQ(HOST_COMMAND_FINISHED, iResult);
    EXPECT_TRUE(NoChildLeft());
    ASSERT_TRUE(
        WaitFor([&] { return access(strReport.c_str(), F_OK) == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(
        "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\nSIGPIPE default\n"
        "nothing blocked\nown group\nown session\n",
        ReadAll(strReport));

    // One argument stays one, blanks and quotes and all.
    const std::string strOdd = Path("a 'b'; c");
    const char *const apscTouch[] = {"touch", strOdd.c_str(), nullptr};
    ASSERT_EQ(HOST_COMMAND_FINISHED, HostCommandStart(apscTouch));
    EXPECT_TRUE(
        WaitFor([&] { return access(strOdd.c_str(), F_OK) == 0; }, std::chrono::seconds(30)));

    const std::string strPlain = Path("plain");
    WriteAll(strPlain, "#!/bin/sh\n");  // not executable
    const std::string strMissing = "no-such-program-" + std::to_string(getpid());
    const char *const apscMissing[] = {strMissing.c_str(), nullptr};
    const char *const apscPlain[] = {strPlain.c_str(), nullptr};
    const char *const apscFolder[] = {m_strDir.c_str(), nullptr};
    // The same programs that cannot start under HostCommandRun, except the empty name.
    for (const char *const *ppscArgs : {apscMissing, apscPlain, apscFolder}) {
        EXPECT_EQ(HOST_COMMAND_NOT_STARTED, HostCommandStart(ppscArgs)) << ppscArgs[0];
    }
    EXPECT_EQ(HOST_COMMAND_NOT_STARTED, HostCommandStart(nullptr));
    EXPECT_TRUE(NoChildLeft());
}

TEST(HostCommandFind, SystemFoldersAfterTheSearchPath) {
    // The search path holds only a missing folder and a relative entry.
    EnvGuard stPath("PATH", "/nonexistent-folder:relative");
    char acPath[PATH_MAX];
    // ip is still found in /usr/sbin or /sbin, so system folders are searched after the search
    // path; sh, in /usr/bin or /bin, is not, and a failed search leaves an empty string.
    ASSERT_EQ(0, HostCommandFind("ip", acPath, sizeof(acPath)));
    const std::string strFound = acPath;
    EXPECT_TRUE(strFound == "/usr/sbin/ip" || strFound == "/sbin/ip") << strFound;
    // A tool of the ordinary folders is not found once they are off the search path.
    EXPECT_EQ(-1, HostCommandFind("sh", acPath, sizeof(acPath)));
    EXPECT_STREQ("", acPath);
    {
        EnvGuard stBin("PATH", "/usr/bin:/bin");
        ASSERT_EQ(0, HostCommandFind("sh", acPath, sizeof(acPath)));
        EXPECT_EQ('/', acPath[0]);
        // Four bytes cannot hold sh's absolute path, so the search fails and leaves the buffer
        // empty rather than partly filled.
        char acTiny[4] = "old";
        EXPECT_EQ(-1, HostCommandFind("sh", acTiny, sizeof(acTiny)));
        EXPECT_STREQ("", acTiny);
    }
    // An empty or null name fails.
    EXPECT_EQ(-1, HostCommandFind("", acPath, sizeof(acPath)));
    EXPECT_EQ(-1, HostCommandFind(nullptr, acPath, sizeof(acPath)));
}

}  // namespace
