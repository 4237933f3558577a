// A copy of a Qt test program running only the current case in a role of its own: the way a
// test plays a second start of a program, or a start whose end (exit status, a message shown)
// it must see from outside.
//
// The child learns its role from an environment variable "<role>:<report fd>:<hold fd>" (hold
// fd -1 when it is not held): it writes one report to the report descriptor and closes it; a
// held child keeps on until the test lets it go (closes the hold pipe) or kills it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/wait_for.h"

// Generous: the waits end as soon as what they wait for holds.
constexpr std::chrono::milliseconds kCaseChildLimit = std::chrono::seconds(60);

// Runs the application's events, deleting what was left for deletion as the event loop would.
inline void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline std::string CurrentCase() {
    const ::testing::TestInfo *pstInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(pstInfo->test_suite_name()) + "." + pstInfo->name();
}

// The child's side: the role variable's value "<role>:<report fd>:<hold fd>" read back; false
// when it is not of that form (a role of at most 31 characters).
struct CaseChildRole {
    std::string strRole;
    int iReport = -1;
    int iHold = -1;
};
inline bool CaseChildRoleParse(const char *pscValue, CaseChildRole *pstRole) {
    char acRole[32] = {};
    if (std::sscanf(pscValue, "%31[^:]:%d:%d", acRole, &pstRole->iReport, &pstRole->iHold) != 3) {
        return false;
    }
    pstRole->strRole = acRole;
    return true;
}

// A copy of a test program running only the current case, in one of the roles above. The child
// writes one report and closes it; a held child ends when the test kills it or lets it go.
class CaseChild {
public:
    // Environment entries "NAME=value" replace the child's NAME; "NAME" alone removes it. The
    // child runs in strCwd when it is not empty, and in a sandbox of that user when uiSandboxUid
    // is not 0 (ChildSpec).
    CaseChild(const char *pscRoleVar, const char *pscRole, bool bHold,
              const std::vector<std::string> &vEnv = {},
              const std::string &strProgram = "/proc/self/exe",
              const std::string &strCwd = std::string(), uid_t uiSandboxUid = 0) {
        int aiReport[2];
        int aiHold[2] = {-1, -1};
        if (pipe2(aiReport, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        if (bHold && pipe2(aiHold, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            close(aiReport[0]);
            close(aiReport[1]);
            return;
        }
        ChildSpec stSpec;
        stSpec.vArgv = {strProgram, "--gtest_filter=" + CurrentCase()};
        // A child writes no report file of its own and runs its one case whatever shard this run
        // is.
        stSpec.vEnv = {"GTEST_OUTPUT", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS",
                       "GTEST_SHARD_STATUS_FILE"};
        stSpec.vEnv.insert(stSpec.vEnv.end(), vEnv.begin(), vEnv.end());
        stSpec.vEnv.push_back(std::string(pscRoleVar) + "=" + pscRole + ":" +
                              std::to_string(aiReport[1]) + ":" + std::to_string(aiHold[0]));
        stSpec.viKeep = {aiReport[1]};
        stSpec.strCwd = strCwd;
        stSpec.uiSandboxUid = uiSandboxUid;
        if (aiHold[0] >= 0) {
            stSpec.viKeep.push_back(aiHold[0]);
        }
        const bool bStarted = m_stChild.Start(stSpec);
        close(aiReport[1]);
        if (aiHold[0] >= 0) {
            close(aiHold[0]);
        }
        m_iReport = aiReport[0];
        m_iHold = aiHold[1];
        if (!bStarted) {
            ADD_FAILURE() << m_stChild.Error();
        }
    }
    ~CaseChild() {
        if (m_iHold >= 0) {
            close(m_iHold);
        }
        if (m_stChild.Running()) {
            Finish();
        }
        if (m_iReport >= 0) {
            close(m_iReport);
        }
    }
    CaseChild(const CaseChild &) = delete;
    CaseChild &operator=(const CaseChild &) = delete;

    // What the child reported, once it closed its report (by ending or by choice).
    std::string Report() {
        std::string strReport;
        char acBuf[256];
        while (m_iReport >= 0) {
            const ssize_t iRead = read(m_iReport, acBuf, sizeof(acBuf));
            if (iRead > 0) {
                strReport.append(acBuf, static_cast<size_t>(iRead));
            } else if (iRead == 0 || errno != EINTR) {
                break;
            }
        }
        return strReport;
    }

    // Waits for the child to end, running this process's events meanwhile (a later start knocks
    // at this process's server); true when it ended of itself with exit code 0.
    bool Finish() {
        const bool bEnded = WaitFor(
            [this] {
                if (QCoreApplication::instance() != nullptr) {
                    Pump();
                }
                return !m_stChild.Running();
            },
            kCaseChildLimit);
        if (!bEnded) {
            ADD_FAILURE() << "the child did not end";
            Kill();
            return false;
        }
        return m_stChild.ExitedWith(0);
    }

    // Ends the child as a crash would: whatever it made stays behind.
    void Kill() { m_stChild.Kill(); }

    std::string Status() const { return m_stChild.Describe(); }

private:
    ChildProcess m_stChild;
    int m_iReport = -1;
    int m_iHold = -1;
};

// Writes the whole text (a part at a time if need be); stops at a failure other than EINTR.
inline void WriteAll(int iFd, const std::string &strReport) {
    size_t uvDone = 0;
    while (uvDone < strReport.size()) {
        const ssize_t iWritten = write(iFd, strReport.data() + uvDone, strReport.size() - uvDone);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten <= 0) {
            break;
        }
        uvDone += static_cast<size_t>(iWritten);
    }
}

// The child's whole report, then the end of it.
inline void WriteReport(int iFd, const std::string &strReport) {
    WriteAll(iFd, strReport);
    close(iFd);
}
