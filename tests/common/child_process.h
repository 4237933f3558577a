// Programs a test starts as child processes.
//
// ChildProcess: any program, with its arguments, an environment edited from the test's own, its
// output in a file, and a bounded wait for its end; nothing it starts outlives the test.
//
// HoldingChild: a test program started again as a second process that does one thing (takes a
// mutex, say), reports its result and then keeps what it took until the test lets it go or kills
// it: what a second copy of the program would do. The child learns its role from an environment
// variable "<report fd>:<hold fd>:<argument>": it writes its result to the report descriptor and
// waits for end of file on the hold descriptor.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/wait_for.h"

// This process's environment with edits applied in order: "NAME=value" sets NAME, "NAME" alone
// removes it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string> &vEdits) {
    std::map<std::string, std::string> mapEnv;
    for (char **ppscVar = environ; *ppscVar != nullptr; ++ppscVar) {
        const std::string strVar = *ppscVar;
        const size_t uvAt = strVar.find('=');
        if (uvAt != std::string::npos) {
            mapEnv[strVar.substr(0, uvAt)] = strVar.substr(uvAt + 1);
        }
    }
    for (const std::string &strEdit : vEdits) {
        const size_t uvAt = strEdit.find('=');
        if (uvAt == std::string::npos) {
            mapEnv.erase(strEdit);
        } else {
            mapEnv[strEdit.substr(0, uvAt)] = strEdit.substr(uvAt + 1);
        }
    }
    std::vector<std::string> vEnv;
    for (const auto &stVar : mapEnv) {
        vEnv.push_back(stVar.first + "=" + stVar.second);
    }
    return vEnv;
}

// The program's path: a name with a "/" as it is, any other looked up in $PATH; "" when there is
// no such executable file.
inline std::string ProgramPath(const std::string &strName) {
    if (strName.find('/') != std::string::npos) {
        return access(strName.c_str(), X_OK) == 0 ? strName : std::string();
    }
    const char *pscPath = std::getenv("PATH");
    std::string strDirs = (pscPath != nullptr) ? pscPath : "/usr/local/bin:/usr/bin:/bin";
    size_t uvFrom = 0;
    for (;;) {
        const size_t uvEnd = strDirs.find(':', uvFrom);
        std::string strDir = strDirs.substr(uvFrom, uvEnd - uvFrom);
        const std::string strCandidate = (strDir.empty() ? "." : strDir) + "/" + strName;
        struct stat stInfo;
        if (stat(strCandidate.c_str(), &stInfo) == 0 && S_ISREG(stInfo.st_mode) &&
            access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
        if (uvEnd == std::string::npos) {
            return std::string();
        }
        uvFrom = uvEnd + 1;
    }
}

// In a forked child (system calls only): becomes the user (and group of the same number), then
// enters a user namespace of its own whose maps are the texts ("<id> <id> 1\n", its own id only,
// which a process may map for itself): a sandbox that does not map root. Whether that worked.
inline bool SandboxEnter(uid_t uiUid, const char *pscUidMap, const char *pscGidMap) {
    auto put = [](const char *pscPath, const char *pscText) {
        const int iFd = open(pscPath, O_WRONLY | O_CLOEXEC);
        const ssize_t iLen = static_cast<ssize_t>(std::strlen(pscText));
        const bool bOk = iFd >= 0 && write(iFd, pscText, static_cast<size_t>(iLen)) == iLen;
        if (iFd >= 0) {
            close(iFd);
        }
        return bOk;
    };
    // The change of user makes the process undumpable, and its /proc files root's: it could not
    // write its own maps.
    return setgroups(0, nullptr) == 0 && setresgid(uiUid, uiUid, uiUid) == 0 &&
           setresuid(uiUid, uiUid, uiUid) == 0 && prctl(PR_SET_DUMPABLE, 1) == 0 &&
           unshare(CLONE_NEWUSER) == 0 && put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", pscUidMap) && put("/proc/self/gid_map", pscGidMap);
}

// What a test needs to say about a child that is started.
struct ChildSpec {
    // The program (a name without "/" is looked up in $PATH) and its arguments.
    std::vector<std::string> vArgv;
    // Edits of this process's environment (see EnvironmentWith).
    std::vector<std::string> vEnv;
    // The file that takes the child's standard output and error, created or emptied; empty: they
    // are this process's.
    std::string strOutput;
    // The child's standard input: a pipe that stays open until CloseInput() or the child's end
    // (a program that ends at end of input keeps running); otherwise /dev/null.
    bool bHoldInput = false;
    // Descriptors the child keeps open under their numbers (the tests open theirs close-on-exec,
    // so that no other child keeps them).
    std::vector<int> viKeep;
    // The child's argv[0] when not empty (vArgv[0] still names the program that runs): for a
    // program that is started with something else than its name there.
    std::string strArgv0;
    // The child's working folder when not empty; this process's otherwise.
    std::string strCwd;
    // Not 0: the child runs as this user (and group of the same number), in a user namespace of
    // its own that maps only that user, as sandboxes run programs (root is not mapped there).
    // Only root can start such a child.
    uid_t uiSandboxUid = 0;
};

class ChildProcess {
public:
    using Ms = std::chrono::milliseconds;

    ChildProcess() = default;
    // A child still running is stopped as Stop() does.
    ~ChildProcess() {
        Stop();
        CloseInput();
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts the program; false, with Error() saying why, when it could not be started (no such
    // program, say). One child per object at a time. The child gets SIGTERM when the thread that
    // started it ends, so a test that dies takes its children with it: start children from the
    // thread that outlives them (the test's own).
    bool Start(const ChildSpec &stSpec) {
        m_strError.clear();
        if (m_iPid > 0) {
            return Fail("a child is still running");
        }
        if (stSpec.vArgv.empty()) {
            return Fail("no program given");
        }
        const std::string strPath = ProgramPath(stSpec.vArgv[0]);
        if (strPath.empty()) {
            return Fail("no program \"" + stSpec.vArgv[0] + "\" found (PATH is " +
                        (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "unset") + ")");
        }
        // Everything the child needs is made before the fork: it only sets descriptors up and
        // calls exec.
        std::vector<std::string> vArgs = stSpec.vArgv;
        if (!stSpec.strArgv0.empty()) {
            vArgs[0] = stSpec.strArgv0;
        }
        std::vector<char *> vArgp;
        for (std::string &strArg : vArgs) {
            vArgp.push_back(&strArg[0]);
        }
        vArgp.push_back(nullptr);
        std::vector<std::string> vEnv = EnvironmentWith(stSpec.vEnv);
        std::vector<char *> vEnvp;
        for (std::string &strVar : vEnv) {
            vEnvp.push_back(&strVar[0]);
        }
        vEnvp.push_back(nullptr);

        const int iOut =
            stSpec.strOutput.empty()
                ? -1
                : open(stSpec.strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!stSpec.strOutput.empty() && iOut < 0) {
            return Fail("cannot open " + stSpec.strOutput + ": " + std::strerror(errno));
        }
        int aiIn[2] = {-1, -1};
        if (stSpec.bHoldInput ? pipe2(aiIn, O_CLOEXEC) != 0
                              : (aiIn[0] = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
            const std::string strWhy = std::strerror(errno);
            CloseAll({iOut});
            return Fail("cannot make the standard input: " + strWhy);
        }
        // A sandbox's maps, written by the child itself: each maps its own id only.
        char acUidMap[64] = {};
        char acGidMap[64] = {};
        const unsigned uiSandbox = static_cast<unsigned>(stSpec.uiSandboxUid);
        (void)std::snprintf(acUidMap, sizeof(acUidMap), "%u %u 1\n", uiSandbox, uiSandbox);
        (void)std::snprintf(acGidMap, sizeof(acGidMap), "%u %u 1\n", uiSandbox, uiSandbox);
        // Closed by a successful exec; carries the exec's errno when it fails.
        int aiExec[2];
        if (pipe2(aiExec, O_CLOEXEC) != 0) {
            const std::string strWhy = std::strerror(errno);
            CloseAll({iOut, aiIn[0], aiIn[1]});
            return Fail("pipe: " + strWhy);
        }
        const pid_t iParent = getpid();
        const pid_t iPid = fork();
        if (iPid == 0) {
            if (uiSandbox != 0 && !SandboxEnter(stSpec.uiSandboxUid, acUidMap, acGidMap)) {
                const int iErr = errno;
                (void)!write(aiExec[1], &iErr, sizeof(iErr));
                _exit(127);
            }
            // A test that dies (a crash, a time-out's kill) takes its children with it. Set after
            // any change of the user, which clears it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != iParent) {
                _exit(127);
            }
            dup2(aiIn[0], STDIN_FILENO);
            if (iOut >= 0) {
                dup2(iOut, STDOUT_FILENO);
                dup2(iOut, STDERR_FILENO);
            }
            for (int iFd : stSpec.viKeep) {
                fcntl(iFd, F_SETFD, 0);
            }
            if (!stSpec.strCwd.empty() && chdir(stSpec.strCwd.c_str()) != 0) {
                const int iErr = errno;
                (void)!write(aiExec[1], &iErr, sizeof(iErr));
                _exit(127);
            }
            execve(strPath.c_str(), vArgp.data(), vEnvp.data());
            const int iErr = errno;
            (void)!write(aiExec[1], &iErr, sizeof(iErr));
            _exit(127);
        }
        const int iForkErr = errno;
        CloseAll({aiExec[1], iOut, aiIn[0]});
        if (iPid < 0) {
            CloseAll({aiExec[0], aiIn[1]});
            return Fail(std::string("fork: ") + std::strerror(iForkErr));
        }
        m_iPid = iPid;
        m_iStatus = -1;
        m_iInput = aiIn[1];
        int iExecErr = 0;
        ssize_t iGot;
        while ((iGot = read(aiExec[0], &iExecErr, sizeof(iExecErr))) < 0 && errno == EINTR) {
        }
        close(aiExec[0]);
        if (iGot > 0) {
            Reap(0);
            CloseInput();
            return Fail("cannot run " + strPath + ": " + std::strerror(iExecErr));
        }
        return true;
    }

    pid_t Pid() const { return m_iPid; }
    const std::string &Error() const { return m_strError; }

    // Whether the child still runs; an ended child is reaped here.
    bool Running() { return !Reap(WNOHANG); }

    // Waits until the child ends or the bound runs out; whether it ended (or never ran).
    bool WaitExit(Ms msBound) {
        return WaitFor([this] { return Reap(WNOHANG); }, msBound);
    }

    // Ends the child: SIGTERM, up to msGrace for it to end, then SIGKILL. Whether it ended
    // without the SIGKILL.
    bool Stop(Ms msGrace = Ms(10000)) {
        if (Reap(WNOHANG)) {
            return true;
        }
        kill(m_iPid, SIGTERM);
        if (WaitExit(msGrace)) {
            return true;
        }
        Kill();
        return false;
    }

    // Ends the child as a crash would.
    void Kill() {
        if (m_iPid > 0) {
            kill(m_iPid, SIGKILL);
            Reap(0);
        }
    }

    // Writes all of strText to the standard input pipe (see ChildSpec::bHoldInput); false when
    // there is none or the child no longer reads it (never a SIGPIPE for that).
    bool WriteInput(const std::string &strText) {
        if (m_iInput < 0) {
            return false;
        }
        sigset_t stPipe;
        sigset_t stOld;
        sigemptyset(&stPipe);
        sigaddset(&stPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &stPipe, &stOld);
        sigset_t stPending;
        sigpending(&stPending);
        const bool bWasPending = sigismember(&stPending, SIGPIPE) == 1;
        size_t uvDone = 0;
        bool bBroken = false;
        while (uvDone < strText.size()) {
            const ssize_t iPut = write(m_iInput, strText.data() + uvDone, strText.size() - uvDone);
            if (iPut > 0) {
                uvDone += static_cast<size_t>(iPut);
            } else if (iPut < 0 && errno == EINTR) {
                continue;
            } else {
                bBroken = iPut < 0 && errno == EPIPE;
                break;
            }
        }
        if (bBroken && !bWasPending) {
            const timespec stNow = {0, 0};
            while (sigtimedwait(&stPipe, nullptr, &stNow) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &stOld, nullptr);
        return uvDone == strText.size();
    }

    // The end of the standard input pipe (see ChildSpec::bHoldInput).
    void CloseInput() {
        if (m_iInput >= 0) {
            close(m_iInput);
            m_iInput = -1;
        }
    }

    // The wait status of the ended child; -1 before it ended.
    int Status() const { return m_iStatus; }
    bool ExitedWith(int iCode) const {
        return m_iStatus != -1 && WIFEXITED(m_iStatus) && WEXITSTATUS(m_iStatus) == iCode;
    }
    // "exit 0", "signal 9", "running", for failure messages.
    std::string Describe() const {
        if (m_iPid > 0) {
            return "running";
        }
        if (m_iStatus == -1) {
            return "never started";
        }
        if (WIFEXITED(m_iStatus)) {
            return "exit " + std::to_string(WEXITSTATUS(m_iStatus));
        }
        if (WIFSIGNALED(m_iStatus)) {
            return "signal " + std::to_string(WTERMSIG(m_iStatus));
        }
        return "wait status " + std::to_string(m_iStatus);
    }

private:
    bool Fail(const std::string &strWhy) {
        m_strError = strWhy;
        return false;
    }

    static void CloseAll(std::initializer_list<int> liFds) {
        for (int iFd : liFds) {
            if (iFd >= 0) {
                close(iFd);
            }
        }
    }

    // Whether there is no child left to wait for.
    bool Reap(int iFlags) {
        if (m_iPid <= 0) {
            return true;
        }
        pid_t iGot = 0;
        int iStatus = 0;
        while ((iGot = waitpid(m_iPid, &iStatus, iFlags)) < 0 && errno == EINTR) {
        }
        if (iGot == 0) {
            return false;
        }
        m_iStatus = (iGot == m_iPid) ? iStatus : -1;
        m_iPid = -1;
        return true;
    }

    pid_t m_iPid = -1;
    int m_iStatus = -1;
    int m_iInput = -1;
    std::string m_strError;
};

// What Result() gives when the child reported nothing.
constexpr int32_t HOLDING_CHILD_NO_REPORT = INT32_MIN;

// The child's side, made as a global of the test program so that it runs before the tests do: when
// pscVar is set, runs pfnAct on its argument, reports the result, holds on until released and
// ends the process; otherwise does nothing.
class HoldingChildRole {
public:
    HoldingChildRole(const char *pscVar, int32_t (*pfnAct)(const char *pscArg)) {
        const char *pscRole = std::getenv(pscVar);
        if (pscRole == nullptr) {
            return;
        }
        int iReport = -1;
        int iHold = -1;
        int iArgAt = 0;
        if (std::sscanf(pscRole, "%d:%d:%n", &iReport, &iHold, &iArgAt) != 2 || iArgAt == 0) {
            _exit(2);
        }
        const int32_t iResult = pfnAct(pscRole + iArgAt);
        if (write(iReport, &iResult, sizeof(iResult)) != static_cast<ssize_t>(sizeof(iResult))) {
            _exit(3);
        }
        char cByte = 0;
        while (read(iHold, &cByte, 1) > 0) {
        }
        _exit(0);
    }
};

// The test's side: a second process of this program in the role that pscVar selects.
class HoldingChild {
public:
    HoldingChild(const char *pscVar, const std::string &strArg) {
        int aiReport[2];
        int aiHold[2];
        // Only this child gets the two ends it uses, so other children never keep them open.
        if (pipe2(aiReport, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(aiHold, O_CLOEXEC) != 0) {
            close(aiReport[0]);
            close(aiReport[1]);
            return;
        }
        ChildSpec stSpec;
        stSpec.vArgv = {"/proc/self/exe"};
        stSpec.vEnv = {std::string(pscVar) + "=" + std::to_string(aiReport[1]) + ":" +
                       std::to_string(aiHold[0]) + ":" + strArg};
        stSpec.viKeep = {aiReport[1], aiHold[0]};
        m_stChild.Start(stSpec);
        close(aiReport[1]);
        close(aiHold[0]);
        m_iReport = aiReport[0];
        m_iHold = aiHold[1];
    }
    ~HoldingChild() {
        Release();
        if (m_iReport >= 0) {
            close(m_iReport);
        }
    }
    HoldingChild(const HoldingChild &) = delete;
    HoldingChild &operator=(const HoldingChild &) = delete;

    // The child's result, or HOLDING_CHILD_NO_REPORT when it ended (or never started) without one.
    int32_t Result() {
        int32_t iResult = 0;
        size_t uvGot = 0;
        while (m_iReport >= 0 && uvGot < sizeof(iResult)) {
            const ssize_t iRead = read(m_iReport, reinterpret_cast<char *>(&iResult) + uvGot,
                                       sizeof(iResult) - uvGot);
            if (iRead > 0) {
                uvGot += static_cast<size_t>(iRead);
            } else if (iRead == 0 || errno != EINTR) {
                break;
            }
        }
        return uvGot == sizeof(iResult) ? iResult : HOLDING_CHILD_NO_REPORT;
    }
    // Lets the child end on its own, closing what it holds, and waits for it (a child that does
    // not end within a minute is killed).
    void Release() {
        if (m_iHold >= 0) {
            close(m_iHold);
            m_iHold = -1;
        }
        if (!m_stChild.WaitExit(std::chrono::seconds(60))) {
            m_stChild.Kill();
        }
    }
    // Ends the child as a crash would, without its letting go of anything.
    void Kill() { m_stChild.Kill(); }

private:
    ChildProcess m_stChild;
    int m_iReport = -1;
    int m_iHold = -1;
};
