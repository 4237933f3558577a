// Processes of another account, forked from the test program (only root can make them): one that
// does one thing as that user and holds what it took, and a TCP listener on the loopback interface
// that takes every connection and counts the bytes that reach it. Tests that need them skip
// unless they run as root.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "common/child_process.h"

// Another account: "nobody", as Debian has it.
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// Whether this process may make processes of another account; the reason to skip when not.
inline bool OtherUserPossible() {
    return geteuid() == 0;
}
constexpr char kOtherUserSkip[] =
    "only root can act as another account (run its processes, give it files); run as root to see "
    "this case";

// A user that runs a program in a sandbox of its own (ChildSpec::uiSandboxUid): any number but 0
// and the overflow uid, which the sandbox shows for whoever it does not map.
constexpr uid_t kSandboxUid = 4321;

// Whether this process may start a child in such a sandbox: as root, where the system lets an
// account make a user namespace; the reason to skip when not.
inline bool SandboxPossible() {
    if (!OtherUserPossible()) {
        return false;
    }
    char acMap[64] = {};
    (void)std::snprintf(acMap, sizeof(acMap), "%u %u 1\n", static_cast<unsigned>(kSandboxUid),
                        static_cast<unsigned>(kSandboxUid));
    const pid_t iPid = fork();
    if (iPid == 0) {
        _exit(SandboxEnter(kSandboxUid, acMap, acMap) ? 0 : 1);
    }
    int iStatus = 0;
    return iPid > 0 && waitpid(iPid, &iStatus, 0) == iPid && WIFEXITED(iStatus) &&
           WEXITSTATUS(iStatus) == 0;
}
constexpr char kSandboxSkip[] =
    "a sandbox needs root and user namespaces that an account may make (user.max_user_namespaces "
    "above 0); run as root on such a system to see this case";

// Reads exactly uvLen bytes from the descriptor: whether they all came.
inline bool OtherUserReadAll(int iFd, void *pvBuf, size_t uvLen) {
    size_t uvGot = 0;
    while (uvGot < uvLen) {
        const ssize_t iRead = read(iFd, static_cast<char *>(pvBuf) + uvGot, uvLen - uvGot);
        if (iRead > 0) {
            uvGot += static_cast<size_t>(iRead);
        } else if (iRead == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A forked process that becomes the user uiUid, runs fnBody with the two descriptors it talks
// through (the report it writes to, the hold whose end of file tells it to finish) and ends.
// fnBody runs in a copy of a process that may have other threads: only system calls, no
// allocation.
class OtherUserProcess {
public:
    OtherUserProcess(uid_t uiUid, gid_t uiGid, const std::function<void(int, int)> &fnBody) {
        int aiReport[2];
        int aiHold[2];
        if (pipe2(aiReport, O_CLOEXEC) != 0 || pipe2(aiHold, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        m_iPid = fork();
        if (m_iPid == 0) {
            close(aiReport[0]);
            close(aiHold[1]);
            if (setgroups(0, nullptr) == 0 && setgid(uiGid) == 0 && setuid(uiUid) == 0) {
                fnBody(aiReport[1], aiHold[0]);
            }
            _exit(0);
        }
        close(aiReport[1]);
        close(aiHold[0]);
        m_iReport = aiReport[0];
        m_iHold = aiHold[1];
    }
    ~OtherUserProcess() {
        Release();
        close(m_iReport);
    }
    OtherUserProcess(const OtherUserProcess &) = delete;
    OtherUserProcess &operator=(const OtherUserProcess &) = delete;

    // The next word the process reported, or HOLDING_CHILD_NO_REPORT.
    int64_t Next() {
        int64_t llWord = HOLDING_CHILD_NO_REPORT;
        return OtherUserReadAll(m_iReport, &llWord, sizeof(llWord)) ? llWord
                                                                    : HOLDING_CHILD_NO_REPORT;
    }
    // Tells the process to finish and waits for its end.
    void Release() {
        if (m_iHold >= 0) {
            close(m_iHold);
            m_iHold = -1;
        }
        if (m_iPid > 0) {
            int iStatus = 0;
            (void)waitpid(m_iPid, &iStatus, 0);
            m_iPid = -1;
        }
    }

private:
    pid_t m_iPid = -1;
    int m_iReport = -1;
    int m_iHold = -1;
};

// Runs fnAct as the other account, reports its result, then holds whatever it took until the
// object goes.
class OtherUserChild {
public:
    explicit OtherUserChild(const std::function<int32_t()> &fnAct)
        : m_stProcess(kOtherUid, kOtherGid, [&fnAct](int iReport, int iHold) {
              const int64_t llResult = fnAct();
              (void)!write(iReport, &llResult, sizeof(llResult));
              char cByte = 0;
              while (read(iHold, &cByte, 1) > 0) {
              }
          }) {}

    int32_t Result() {
        const int64_t llResult = m_stProcess.Next();
        return llResult == HOLDING_CHILD_NO_REPORT ? HOLDING_CHILD_NO_REPORT
                                                   : static_cast<int32_t>(llResult);
    }

private:
    OtherUserProcess m_stProcess;
};

// A listener of the user uiUid on a free port of 127.0.0.1 (or of ::1, or of the IPv6 any-address
// that takes IPv4 connections too): it accepts every connection and reads whatever comes until
// Finish, which tells how many bytes that was.
class OtherUserListener {
public:
    enum class Family { IPV4, IPV6_LOOPBACK, DUAL_STACK };

    explicit OtherUserListener(uid_t uiUid = kOtherUid, Family eFamily = Family::IPV4)
        : m_stProcess(uiUid, uiUid == 0 ? 0 : kOtherGid,
                      [eFamily](int iReport, int iHold) { Serve(eFamily, iReport, iHold); }) {
        const int64_t llPort = m_stProcess.Next();
        m_usPort = llPort > 0 && llPort < 65536 ? static_cast<uint16_t>(llPort) : 0;
    }

    // The port it listens on; 0 when it could not listen.
    uint16_t Port() const { return m_usPort; }
    // Ends the listener: the bytes it received in all, or -1 when it reported none.
    int64_t Finish() {
        if (m_llBytes < 0 && m_usPort != 0) {
            m_stProcess.Release();
            const int64_t llBytes = m_stProcess.Next();
            m_llBytes = llBytes == HOLDING_CHILD_NO_REPORT ? -1 : llBytes;
        }
        return m_llBytes;
    }

private:
    static constexpr int kConnMax = 32;

    static void Serve(Family eFamily, int iReport, int iHold) {
        const bool bV4 = eFamily == Family::IPV4;
        const int iListen = socket(bV4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage stAddr = {};
        socklen_t uiLen = 0;
        if (bV4) {
            auto *pstV4 = reinterpret_cast<sockaddr_in *>(&stAddr);
            pstV4->sin_family = AF_INET;
            pstV4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            uiLen = sizeof(*pstV4);
        } else {
            auto *pstV6 = reinterpret_cast<sockaddr_in6 *>(&stAddr);
            pstV6->sin6_family = AF_INET6;
            pstV6->sin6_addr = eFamily == Family::DUAL_STACK ? in6addr_any : in6addr_loopback;
            uiLen = sizeof(*pstV6);
            const int iOff = 0;
            (void)setsockopt(iListen, IPPROTO_IPV6, IPV6_V6ONLY, &iOff, sizeof(iOff));
        }
        int64_t llWord = 0;
        if (iListen < 0 || bind(iListen, reinterpret_cast<sockaddr *>(&stAddr), uiLen) != 0 ||
            listen(iListen, kConnMax) != 0 ||
            getsockname(iListen, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0) {
            (void)!write(iReport, &llWord, sizeof(llWord));
            return;
        }
        llWord = ntohs(bV4 ? reinterpret_cast<sockaddr_in *>(&stAddr)->sin_port
                           : reinterpret_cast<sockaddr_in6 *>(&stAddr)->sin6_port);
        (void)!write(iReport, &llWord, sizeof(llWord));
        pollfd astPoll[kConnMax + 2] = {};
        astPoll[0] = {iHold, POLLIN, 0};
        astPoll[1] = {iListen, POLLIN, 0};
        nfds_t uiCount = 2;
        int64_t llBytes = 0;
        for (;;) {
            if (poll(astPoll, uiCount, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (astPoll[0].revents != 0) {
                break;  // the test closed its end: finish
            }
            if ((astPoll[1].revents & POLLIN) != 0 && uiCount < kConnMax + 2) {
                const int iConn = accept4(iListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (iConn >= 0) {
                    astPoll[uiCount++] = {iConn, POLLIN, 0};
                }
            }
            for (nfds_t i = 2; i < uiCount; ++i) {
                if (astPoll[i].fd >= 0 && astPoll[i].revents != 0) {
                    char acBuf[4096];
                    const ssize_t iRead = read(astPoll[i].fd, acBuf, sizeof(acBuf));
                    if (iRead > 0) {
                        llBytes += iRead;
                    } else {
                        close(astPoll[i].fd);
                        astPoll[i].fd = -1;  // poll passes over it from now on
                    }
                }
            }
        }
        // Whatever came before the test's end of file is in the connections' buffers by now, also
        // in those still waiting to be accepted.
        (void)fcntl(iListen, F_SETFL, O_NONBLOCK);
        int iLate = -1;
        while (uiCount < kConnMax + 2 &&
               (iLate = accept4(iListen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            astPoll[uiCount++] = {iLate, POLLIN, 0};
        }
        for (nfds_t i = 2; i < uiCount; ++i) {
            char acBuf[4096];
            ssize_t iRead = 0;
            while (astPoll[i].fd >= 0 &&
                   (iRead = recv(astPoll[i].fd, acBuf, sizeof(acBuf), MSG_DONTWAIT)) > 0) {
                llBytes += iRead;
            }
        }
        (void)!write(iReport, &llBytes, sizeof(llBytes));
    }

    OtherUserProcess m_stProcess;
    uint16_t m_usPort = 0;
    int64_t m_llBytes = -1;
};
