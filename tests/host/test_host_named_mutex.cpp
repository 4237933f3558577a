#include "host/host_named_mutex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The test program started again as a second process: with this variable set it creates the
// mutex named there, writes the result as one byte to the report descriptor and then holds the
// mutex until its hold descriptor reaches end of file (or it is killed). Format:
// "<report fd>:<hold fd>:<name>".
constexpr char kChildVar[] = "NORVANE_TEST_NAMED_MUTEX_CHILD";

struct ChildRole {
    ChildRole() {
        const char *pscSpec = std::getenv(kChildVar);
        if (pscSpec == nullptr) {
            return;
        }
        int iReport = -1;
        int iHold = -1;
        int iNameAt = 0;
        if (std::sscanf(pscSpec, "%d:%d:%n", &iReport, &iHold, &iNameAt) != 2 || iNameAt == 0) {
            _exit(2);
        }
        HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
        int32_t iResult = HostNamedMutexCreate(pscSpec + iNameAt, &hMutex);
        char cResult = static_cast<char>('0' + (iResult + 1));  // '0' failed, '1' new, '2' exists
        if (write(iReport, &cResult, 1) != 1) {
            _exit(3);
        }
        char cByte = 0;
        while (read(iHold, &cByte, 1) > 0) {
        }
        _exit(0);
    }
};
const ChildRole g_stChildRole;

// A second process running the child role.
class MutexChild {
public:
    explicit MutexChild(const std::string &strName) {
        int aiReport[2];
        int aiHold[2];
        // Only this child gets the two ends it uses, so other children never keep them open.
        if (pipe2(aiReport, O_CLOEXEC) != 0 || pipe2(aiHold, O_CLOEXEC) != 0) {
            return;
        }
        // Everything the child needs is prepared before the fork.
        std::string strSpec = std::string(kChildVar) + "=" + std::to_string(aiReport[1]) + ":" +
                              std::to_string(aiHold[0]) + ":" + strName;
        std::vector<char *> vEnv;
        for (char **ppscVar = environ; *ppscVar != nullptr; ++ppscVar) {
            vEnv.push_back(*ppscVar);
        }
        vEnv.push_back(&strSpec[0]);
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
    ~MutexChild() {
        Release();
        if (m_iReport >= 0) {
            close(m_iReport);
        }
    }
    // The child's creation result (HOST_NAMED_MUTEX_*), or -2 when it reported nothing.
    int32_t Result() {
        char cResult = 0;
        ssize_t iGot = -1;
        do {
            iGot = read(m_iReport, &cResult, 1);
        } while (iGot < 0 && errno == EINTR);
        return (iGot == 1) ? (cResult - '0') - 1 : -2;
    }
    // Lets the child end on its own, closing what it holds.
    void Release() {
        if (m_iHold >= 0) {
            close(m_iHold);
            m_iHold = -1;
        }
        Reap();
    }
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

// Names no other test run meets.
std::string UniqueName(const char *pscTag) {
    return std::string("Global\\norvane-test-") + std::to_string(getpid()) + "-" + pscTag;
}

TEST(HostNamedMutex, SecondCreationInTheSameProcessFindsItAndCloseFreesIt) {
    const std::string strName = UniqueName("same");
    HostNamedMutex hFirst = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hFirst), HOST_NAMED_MUTEX_CREATED);
    EXPECT_NE(hFirst, HOST_NAMED_MUTEX_NONE);

    HostNamedMutex hSecond = 12345;
    EXPECT_EQ(HostNamedMutexCreate(strName.c_str(), &hSecond), HOST_NAMED_MUTEX_EXISTS);
    EXPECT_EQ(hSecond, HOST_NAMED_MUTEX_NONE);

    // Names are exact: another letter case is another mutex.
    std::string strOther = strName;
    strOther[0] = 'g';
    HostNamedMutex hOther = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strOther.c_str(), &hOther), HOST_NAMED_MUTEX_CREATED);

    EXPECT_EQ(HostNamedMutexClose(hFirst), 0);
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hSecond), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexClose(hSecond), 0);
    EXPECT_EQ(HostNamedMutexClose(hOther), 0);
}

TEST(HostNamedMutex, LongNamesStayDistinct) {
    // Longer than a socket address holds: two names that differ only at the end.
    const std::string strBase = UniqueName("long-") + std::string(300, 'x');
    const std::string strA = strBase + "A";
    const std::string strB = strBase + "B";
    HostNamedMutex hA = HOST_NAMED_MUTEX_NONE;
    HostNamedMutex hB = HOST_NAMED_MUTEX_NONE;
    HostNamedMutex hAgain = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strA.c_str(), &hA), HOST_NAMED_MUTEX_CREATED);
    ASSERT_EQ(HostNamedMutexCreate(strB.c_str(), &hB), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexCreate(strA.c_str(), &hAgain), HOST_NAMED_MUTEX_EXISTS);
    EXPECT_EQ(HostNamedMutexClose(hA), 0);
    EXPECT_EQ(HostNamedMutexClose(hB), 0);
}

TEST(HostNamedMutex, BadArgumentsFail) {
    HostNamedMutex hMutex = 7;
    EXPECT_EQ(HostNamedMutexCreate(nullptr, &hMutex), HOST_NAMED_MUTEX_FAILED);
    EXPECT_EQ(hMutex, HOST_NAMED_MUTEX_NONE);
    EXPECT_EQ(HostNamedMutexCreate("", &hMutex), HOST_NAMED_MUTEX_FAILED);
    EXPECT_EQ(HostNamedMutexCreate("x", nullptr), HOST_NAMED_MUTEX_FAILED);
    EXPECT_EQ(HostNamedMutexClose(HOST_NAMED_MUTEX_NONE), -1);
}

TEST(HostNamedMutex, AnotherProcessSeesTheHeldName) {
    const std::string strName = UniqueName("cross");
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_CREATED);
    {
        // The child is started while the name is held and must not inherit the holding.
        MutexChild stChild(strName);
        EXPECT_EQ(stChild.Result(), HOST_NAMED_MUTEX_EXISTS);
        EXPECT_EQ(HostNamedMutexClose(hMutex), 0);
        MutexChild stThird(strName);
        EXPECT_EQ(stThird.Result(), HOST_NAMED_MUTEX_CREATED);
    }
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexClose(hMutex), 0);
}

TEST(HostNamedMutex, NameIsFreedWhenTheHolderIsKilled) {
    const std::string strName = UniqueName("killed");
    MutexChild stChild(strName);
    ASSERT_EQ(stChild.Result(), HOST_NAMED_MUTEX_CREATED);
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    EXPECT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_EXISTS);

    stChild.Kill();
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexClose(hMutex), 0);
}

}  // namespace
