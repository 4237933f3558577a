// A test program started again as a second process that does one thing (takes a mutex, say),
// reports its result and then keeps what it took until the test lets it go or kills it: what a
// second copy of the program would do.
//
// The child learns its role from an environment variable "<report fd>:<hold fd>:<argument>": it
// writes its result to the report descriptor and waits for end of file on the hold descriptor.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
        // Everything the child needs is prepared before the fork.
        std::string strRole = std::string(pscVar) + "=" + std::to_string(aiReport[1]) + ":" +
                              std::to_string(aiHold[0]) + ":" + strArg;
        std::vector<char *> vEnv;
        for (char **ppscVar = environ; *ppscVar != nullptr; ++ppscVar) {
            vEnv.push_back(*ppscVar);
        }
        vEnv.push_back(&strRole[0]);
        vEnv.push_back(nullptr);
        m_iPid = fork();
        if (m_iPid == 0) {
            fcntl(aiReport[1], F_SETFD, 0);
            fcntl(aiHold[0], F_SETFD, 0);
            char *apscArgs[] = {const_cast<char *>("/proc/self/exe"), nullptr};
            execve("/proc/self/exe", apscArgs, vEnv.data());
            _exit(4);
        }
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
    // Lets the child end on its own, closing what it holds, and waits for it.
    void Release() {
        if (m_iHold >= 0) {
            close(m_iHold);
            m_iHold = -1;
        }
        Reap();
    }
    // Ends the child as a crash would, without its letting go of anything.
    void Kill() {
        if (m_iPid > 0) {
            kill(m_iPid, SIGKILL);
        }
        Reap();
    }

private:
    void Reap() {
        if (m_iPid > 0) {
            int iStatus = 0;
            while (waitpid(m_iPid, &iStatus, 0) < 0 && errno == EINTR) {
            }
            m_iPid = -1;
        }
    }

    pid_t m_iPid = -1;
    int m_iReport = -1;
    int m_iHold = -1;
};
