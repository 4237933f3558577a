/*
 * Wraps the platform's socket calls behind Host* functions that return -1 or HOST_INVALID_SOCKET
 * on failure and keep the error number in a thread-local slot read by HostSocketErrnoGet. Sockets
 * are created and accepted close-on-exec and moved off descriptors 0 to 2. Closed standard
 * descriptors are filled with /dev/null once per process, so a socket never doubles as standard
 * input or output. Calls interrupted by a signal wait for readiness through qelSockWaitAgain,
 * within what is left of the socket's own time-out, and then retry. HostFdSet is a plain list of
 * descriptors that HostSocketSelect turns into a poll array and shrinks to the ready ones.
 */
#include "host/host_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "host/host_clock.h"

namespace {

// The last socket error of this thread. It is written only on failure, so a success leaves the
// previous value in place.
thread_local uint32_t t_uiSockErr = 0;

void qelSockFail(int iErr) {
    t_uiSockErr = static_cast<uint32_t>(iErr);
}

// Our result of a system call that answers 0 or -1 with errno: 0, or -1 with the error kept.
int32_t qelSockResult(int iRc) {
    // Any nonzero result is a failure, and errno is kept before anything else can change it.
    if (iRc != 0) {
        qelSockFail(errno);
        return -1;
    }
    return 0;
}

// Signed, so that time left can be computed as a difference and go below zero.
int64_t qelMonoMs() {
    // For example, a 3000 ms time-out started at 10000 ms has 3000 - (14000 - 10000) = -1000 ms
    // left at 14000 ms, which means expired.
    return static_cast<int64_t>(HostClockMonoMs());
}

// For each of descriptors 0, 1 and 2 that is not open, opens /dev/null, which takes the lowest
// free slot, that very one. A result above 2 did not land in a low slot and is closed again.
void qelStdioFill() {
    for (int iFd = 0; iFd <= 2; ++iFd) {
        if (fcntl(iFd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free descriptor, which is this one.
            int iNull = open("/dev/null", O_RDWR);
            if (iNull > 2) {
                close(iNull);
            }
        }
    }
}

std::once_flag g_stStdioOnce;

// A socket must never sit on 0 to 2: move it up and put /dev/null into the low slot again.
HostSocket qelSocketAboveStdio(int iFd) {
    if (iFd < 0 || iFd > 2) {
        return iFd;
    }
    // F_DUPFD_CLOEXEC gives the lowest free descriptor from 3 up, close-on-exec. errno is saved
    // first because close and qelStdioFill can overwrite it. For example, a socket on 1 moves to
    // 5, and /dev/null takes 1 again.
    int iHigh = fcntl(iFd, F_DUPFD_CLOEXEC, 3);
    int iErr = errno;
    close(iFd);
    qelStdioFill();
    if (iHigh < 0) {
        qelSockFail(iErr);
        return HOST_INVALID_SOCKET;
    }
    return iHigh;
}

// The socket's send or receive time-out in milliseconds (0: none).
int64_t qelSockTimeoutMs(int iFd, int iOption) {
    struct timeval stTv = {};
    socklen_t uiLen = sizeof(stTv);
    if (getsockopt(iFd, SOL_SOCKET, iOption, &stTv, &uiLen) != 0) {
        return 0;
    }
    // For example, 2 s and 500000 us give 2500 ms. A failing getsockopt counts as no time-out.
    return static_cast<int64_t>(stTv.tv_sec) * 1000 + stTv.tv_usec / 1000;
}

// After an interrupted call: waits for the socket to become ready within what is left of its
// time-out (counted from llStartMs). true to try the call again; false with the error set when
// the time ran out or the wait failed.
bool qelSockWaitAgain(int iFd, short sEvents, int iTimeoutOption, int64_t llStartMs) {
    // Measured from llStartMs of the first attempt, so repeated interruptions of one call still
    // share a single time-out.
    int64_t llTimeoutMs = qelSockTimeoutMs(iFd, iTimeoutOption);
    for (;;) {
        // -1 makes poll wait without limit when the socket has no time-out.
        int iWaitMs = -1;
        if (llTimeoutMs > 0) {
            int64_t llLeft = llTimeoutMs - (qelMonoMs() - llStartMs);
            if (llLeft <= 0) {
                qelSockFail(EAGAIN);
                return false;
            }
            iWaitMs = static_cast<int>(llLeft);
        }
        struct pollfd stPoll = {iFd, sEvents, 0};
        int iReady = poll(&stPoll, 1, iWaitMs);
        // Any returned event counts as ready, including error and hang-up, so the retried call
        // reports the real outcome.
        if (iReady > 0) {
            return true;
        }
        // A poll that times out, or is interrupted, loops back; the next pass then finds no time
        // left and fails with EAGAIN.
        if (iReady < 0 && errno != EINTR) {
            qelSockFail(errno);
            return false;
        }
    }
}

}  // namespace

void HostFdSetZero(HostFdSet *pstSet) {
    if (pstSet != nullptr) {
        pstSet->uiCount = 0;
    }
}

// Adding a socket already present succeeds without a second copy. Adding to a full set fails with
// EINVAL.
int32_t HostFdSetAdd(HostFdSet *pstSet, HostSocket iSock) {
    if (pstSet == nullptr || iSock < 0) {
        qelSockFail(EINVAL);
        return -1;
    }
    if (HostFdSetIsSet(pstSet, iSock)) {
        return 0;
    }
    if (pstSet->uiCount >= HOST_FD_SET_SIZE) {
        qelSockFail(EINVAL);
        return -1;
    }
    pstSet->aiFds[pstSet->uiCount++] = iSock;
    return 0;
}

void HostFdSetRemove(HostFdSet *pstSet, HostSocket iSock) {
    if (pstSet == nullptr) {
        return;
    }
    // Removes every copy of the socket and compacts the rest, keeping their order.
    uint32_t uiOut = 0;
    for (uint32_t i = 0; i < pstSet->uiCount && i < HOST_FD_SET_SIZE; ++i) {
        if (pstSet->aiFds[i] != iSock) {
            pstSet->aiFds[uiOut++] = pstSet->aiFds[i];
        }
    }
    pstSet->uiCount = uiOut;
}

bool HostFdSetIsSet(const HostFdSet *pstSet, HostSocket iSock) {
    if (pstSet == nullptr) {
        return false;
    }
    // The HOST_FD_SET_SIZE bound keeps the scan inside aiFds whatever uiCount holds.
    for (uint32_t i = 0; i < pstSet->uiCount && i < HOST_FD_SET_SIZE; ++i) {
        if (pstSet->aiFds[i] == iSock) {
            return true;
        }
    }
    return false;
}

int32_t HostSocketStartup(void) {
    // Fills any closed standard descriptor once per process. If one is still not open, returns -1
    // without setting a socket error.
    std::call_once(g_stStdioOnce, qelStdioFill);
    for (int iFd = 0; iFd <= 2; ++iFd) {
        if (fcntl(iFd, F_GETFD) == -1) {
            return -1;
        }
    }
    return 0;
}

uint32_t HostSocketErrnoGet(void) {
    return t_uiSockErr;
}

void HostSocketErrnoSet(uint32_t uiCode) {
    t_uiSockErr = uiCode;
}

HostSocket HostSocketCreate(int32_t iFamily, int32_t iType, int32_t iProtocol) {
    std::call_once(g_stStdioOnce, qelStdioFill);
    // SOCK_CLOEXEC is added to whatever type the caller asks for.
    int iFd = socket(iFamily, iType | SOCK_CLOEXEC, iProtocol);
    if (iFd < 0) {
        qelSockFail(errno);
        return HOST_INVALID_SOCKET;
    }
    return qelSocketAboveStdio(iFd);
}

int32_t HostSocketConnect(HostSocket iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen) {
    if (connect(iSock, pstAddr, uiAddrLen) == 0) {
        return 0;
    }
    if (errno != EINTR) {
        qelSockFail(errno);
        return -1;
    }
    // The connection goes on in the background; wait for its outcome.
    if (!qelSockWaitAgain(iSock, POLLOUT, SO_SNDTIMEO, qelMonoMs())) {
        return -1;
    }
    // Once the socket is writable, SO_ERROR holds the connection's result; nonzero is that
    // failure.
    int iSoErr = 0;
    socklen_t uiLen = sizeof(iSoErr);
    if (getsockopt(iSock, SOL_SOCKET, SO_ERROR, &iSoErr, &uiLen) != 0) {
        qelSockFail(errno);
        return -1;
    }
    if (iSoErr != 0) {
        qelSockFail(iSoErr);
        return -1;
    }
    return 0;
}

int32_t HostSocketBind(HostSocket iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen) {
    return qelSockResult(bind(iSock, pstAddr, uiAddrLen));
}

int32_t HostSocketListen(HostSocket iSock, int32_t iBacklog) {
    return qelSockResult(listen(iSock, iBacklog));
}

HostSocket HostSocketAccept(HostSocket iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    // Taken once, so every retry of this accept shares one receive time-out.
    int64_t llStart = qelMonoMs();
    for (;;) {
        // The caller's length goes through a socklen_t copy and is written back only on success.
        socklen_t uiLen = (puiAddrLen != nullptr) ? *puiAddrLen : 0;
        int iFd = accept4(iSock, pstAddr, puiAddrLen != nullptr ? &uiLen : nullptr, SOCK_CLOEXEC);
        if (iFd >= 0) {
            if (puiAddrLen != nullptr) {
                *puiAddrLen = uiLen;
            }
            return qelSocketAboveStdio(iFd);
        }
        if (errno != EINTR) {
            qelSockFail(errno);
            return HOST_INVALID_SOCKET;
        }
        if (!qelSockWaitAgain(iSock, POLLIN, SO_RCVTIMEO, llStart)) {
            return HOST_INVALID_SOCKET;
        }
    }
}

int32_t HostSocketSend(HostSocket iSock, const void *pvData, uint32_t uiLen, int32_t iFlags) {
    // Lengths above 2^31-1 are refused because the byte count returns as int32_t.
    if (uiLen > 0x7FFFFFFFu || (pvData == nullptr && uiLen != 0)) {
        qelSockFail(EINVAL);
        return -1;
    }
    const char *pscData = static_cast<const char *>(pvData);
    int64_t llStart = qelMonoMs();
    uint32_t uiSent = 0;
    // Loops until every byte is sent, continuing partial sends from uiSent, so a success returns
    // uiLen. A zero length makes a single send call.
    do {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
        ssize_t iDone = send(iSock, pscData + uiSent, uiLen - uiSent, iFlags | MSG_NOSIGNAL);
        if (iDone >= 0) {
            uiSent += static_cast<uint32_t>(iDone);
            continue;
        }
        if (errno != EINTR) {
            qelSockFail(errno);
            return -1;
        }
        if (!qelSockWaitAgain(iSock, POLLOUT, SO_SNDTIMEO, llStart)) {
            return -1;
        }
    } while (uiSent < uiLen);
    return static_cast<int32_t>(uiSent);
}

int32_t HostSocketSendTo(HostSocket iSock, const void *pvData, uint32_t uiLen, int32_t iFlags,
                         const struct sockaddr *pstAddr, uint32_t uiAddrLen) {
    if (uiLen > 0x7FFFFFFFu) {
        qelSockFail(EINVAL);
        return -1;
    }
    int64_t llStart = qelMonoMs();
    for (;;) {
        // One sendto per call: a datagram goes whole or not at all, so no partial-send loop is
        // needed.
        ssize_t iDone = sendto(iSock, pvData, uiLen, iFlags | MSG_NOSIGNAL, pstAddr, uiAddrLen);
        if (iDone >= 0) {
            return static_cast<int32_t>(iDone);
        }
        if (errno != EINTR) {
            qelSockFail(errno);
            return -1;
        }
        if (!qelSockWaitAgain(iSock, POLLOUT, SO_SNDTIMEO, llStart)) {
            return -1;
        }
    }
}

int32_t HostSocketRecv(HostSocket iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags) {
    return HostSocketRecvFrom(iSock, pvBuf, uiLen, iFlags, nullptr, nullptr);
}

int32_t HostSocketRecvFrom(HostSocket iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags,
                           struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    // Lengths above 2^31-1 are clamped rather than refused, so the count still fits int32_t.
    if (uiLen > 0x7FFFFFFFu) {
        uiLen = 0x7FFFFFFFu;
    }
    int64_t llStart = qelMonoMs();
    for (;;) {
        socklen_t uiAddrLen = (puiAddrLen != nullptr) ? *puiAddrLen : 0;
        ssize_t iDone = recvfrom(iSock, pvBuf, uiLen, iFlags, pstAddr,
                                 puiAddrLen != nullptr ? &uiAddrLen : nullptr);
        if (iDone >= 0) {
            if (puiAddrLen != nullptr) {
                *puiAddrLen = uiAddrLen;
            }
            return static_cast<int32_t>(iDone);
        }
        if (errno != EINTR) {
            qelSockFail(errno);
            return -1;
        }
        if (!qelSockWaitAgain(iSock, POLLIN, SO_RCVTIMEO, llStart)) {
            return -1;
        }
    }
}

// Builds one pollfd per set entry, mapping the read, write and except sets to POLLIN, POLLOUT and
// POLLPRI; a socket in two sets gets two entries. A negative time-out waits forever. Otherwise the
// wait is recomputed after each interruption and clamped to 0 through 2^31-1 ms.
int32_t HostSocketSelect(HostFdSet *pstRead, HostFdSet *pstWrite, HostFdSet *pstExcept,
                         int64_t llTimeoutMs) {
    HostFdSet *apstSets[3] = {pstRead, pstWrite, pstExcept};
    const short asEvents[3] = {POLLIN, POLLOUT, POLLPRI};
    // Large enough because each set's count is checked against HOST_FD_SET_SIZE before its entries
    // are copied.
    struct pollfd astPoll[3 * HOST_FD_SET_SIZE];
    nfds_t uiNum = 0;
    for (int iSet = 0; iSet < 3; ++iSet) {
        HostFdSet *pstSet = apstSets[iSet];
        if (pstSet == nullptr) {
            continue;
        }
        if (pstSet->uiCount > HOST_FD_SET_SIZE) {
            qelSockFail(EINVAL);
            return -1;
        }
        for (uint32_t i = 0; i < pstSet->uiCount; ++i) {
            astPoll[uiNum++] = {pstSet->aiFds[i], asEvents[iSet], 0};
        }
    }
    int64_t llStart = qelMonoMs();
    int iReady;
    for (;;) {
        int iWaitMs = -1;
        if (llTimeoutMs >= 0) {
            int64_t llLeft = llTimeoutMs - (qelMonoMs() - llStart);
            iWaitMs =
                static_cast<int>(llLeft < 0 ? 0 : (llLeft > 0x7FFFFFFF ? 0x7FFFFFFF : llLeft));
        }
        iReady = poll(astPoll, uiNum, iWaitMs);
        if (iReady >= 0) {
            break;
        }
        if (errno != EINTR) {
            qelSockFail(errno);
            return -1;
        }
    }
    for (nfds_t i = 0; i < uiNum; ++i) {
        // POLLNVAL marks a descriptor that is not open. The whole call then fails with EBADF, and
        // the sets are left as the caller gave them.
        if ((astPoll[i].revents & POLLNVAL) != 0) {
            qelSockFail(EBADF);
            return -1;
        }
    }
    // Keep only the ready sockets in each set. A closed or failed socket counts as readable and
    // writable, so that the following receive or send reports what happened.
    int32_t iTotal = 0;
    // Walks astPoll in the same set order used to fill it, so each entry lines up with its set
    // slot.
    nfds_t uiIndex = 0;
    for (int iSet = 0; iSet < 3; ++iSet) {
        HostFdSet *pstSet = apstSets[iSet];
        if (pstSet == nullptr) {
            continue;
        }
        // The except set counts only POLLPRI or POLLERR; hang-up does not make a socket
        // exceptional.
        const short sReadyMask = static_cast<short>(
            iSet == 2 ? (POLLPRI | POLLERR) : (asEvents[iSet] | POLLERR | POLLHUP));
        uint32_t uiOut = 0;
        for (uint32_t i = 0; i < pstSet->uiCount; ++i, ++uiIndex) {
            if ((astPoll[uiIndex].revents & sReadyMask) != 0) {
                pstSet->aiFds[uiOut++] = astPoll[uiIndex].fd;
            }
        }
        pstSet->uiCount = uiOut;
        iTotal += static_cast<int32_t>(uiOut);
    }
    return iTotal;
}

int32_t HostSocketSetOpt(HostSocket iSock, int32_t iLevel, int32_t iOption, const void *pvValue,
                         uint32_t uiLen) {
    return qelSockResult(setsockopt(iSock, iLevel, iOption, pvValue, uiLen));
}

int32_t HostSocketGetOpt(HostSocket iSock, int32_t iLevel, int32_t iOption, void *pvValue,
                         uint32_t *puiLen) {
    if (puiLen == nullptr) {
        qelSockFail(EFAULT);
        return -1;
    }
    socklen_t uiLen = *puiLen;
    if (getsockopt(iSock, iLevel, iOption, pvValue, &uiLen) != 0) {
        qelSockFail(errno);
        return -1;
    }
    *puiLen = uiLen;
    return 0;
}

namespace {
int32_t qelSockTimeoutSet(HostSocket iSock, int iOption, uint32_t uiMs) {
    struct timeval stTv;
    // For example, 2500 ms gives 2 s and 500000 us; 0 ms clears the time-out.
    stTv.tv_sec = static_cast<time_t>(uiMs / 1000);
    stTv.tv_usec = static_cast<suseconds_t>((uiMs % 1000) * 1000);
    return HostSocketSetOpt(iSock, SOL_SOCKET, iOption, &stTv, sizeof(stTv));
}
}  // namespace

int32_t HostSocketRecvTimeoutSet(HostSocket iSock, uint32_t uiMs) {
    return qelSockTimeoutSet(iSock, SO_RCVTIMEO, uiMs);
}

int32_t HostSocketSendTimeoutSet(HostSocket iSock, uint32_t uiMs) {
    return qelSockTimeoutSet(iSock, SO_SNDTIMEO, uiMs);
}

int32_t HostSocketBlockingSet(HostSocket iSock, bool bBlocking) {
    int iFlags = fcntl(iSock, F_GETFL);
    if (iFlags < 0) {
        qelSockFail(errno);
        return -1;
    }
    // Only O_NONBLOCK changes; the other status flags are kept.
    iFlags = bBlocking ? (iFlags & ~O_NONBLOCK) : (iFlags | O_NONBLOCK);
    return qelSockResult(fcntl(iSock, F_SETFL, iFlags));
}

int32_t HostSocketIoctl(HostSocket iSock, uint32_t uiCommand, int32_t *piArg) {
    if (piArg == nullptr) {
        qelSockFail(EFAULT);
        return -1;
    }
    // The argument passes through an int copy and is written back only when ioctl succeeds.
    int iArg = *piArg;
    if (ioctl(iSock, static_cast<unsigned long>(uiCommand), &iArg) != 0) {
        qelSockFail(errno);
        return -1;
    }
    *piArg = iArg;
    return 0;
}

int32_t HostSocketShutdown(HostSocket iSock, int32_t iHow) {
    return qelSockResult(shutdown(iSock, iHow));
}

int32_t HostSocketClose(HostSocket iSock) {
    if (iSock < 0) {
        qelSockFail(EBADF);
        return -1;
    }
    // Wakes a thread blocked in a receive, accept or poll on it; a socket that was never
    // connected answers ENOTCONN, which is no reason not to close it.
    (void)shutdown(iSock, SHUT_RDWR);
    // The descriptor is released even when close reports EINTR; never close it twice.
    if (close(iSock) != 0 && errno != EINTR) {
        qelSockFail(errno);
        return -1;
    }
    return 0;
}

namespace {

// Asks the system for one of a socket's two addresses (pfnQuery: its own or its peer's).
int32_t qelSockAddrGet(int (*pfnQuery)(int, struct sockaddr *, socklen_t *), HostSocket iSock,
                       struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    // Fails with EFAULT when no length is given, since the system call needs one.
    if (puiAddrLen == nullptr) {
        qelSockFail(EFAULT);
        return -1;
    }
    socklen_t uiLen = *puiAddrLen;
    if (pfnQuery(iSock, pstAddr, &uiLen) != 0) {
        qelSockFail(errno);
        return -1;
    }
    *puiAddrLen = uiLen;
    return 0;
}

}  // namespace

int32_t HostSocketPeerName(HostSocket iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    return qelSockAddrGet(getpeername, iSock, pstAddr, puiAddrLen);
}

int32_t HostSocketName(HostSocket iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    return qelSockAddrGet(getsockname, iSock, pstAddr, puiAddrLen);
}

int32_t HostNameGet(char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        qelSockFail(EFAULT);
        return -1;
    }
    // gethostname can cut a long name short without adding a terminator.
    if (gethostname(pscBuf, uiSize) != 0) {
        qelSockFail(errno);
        return -1;
    }
    if (std::memchr(pscBuf, '\0', uiSize) == nullptr) {  // cut short without a terminator
        // The buffer is emptied so that no caller reads an unterminated name.
        pscBuf[0] = '\0';
        qelSockFail(ENAMETOOLONG);
        return -1;
    }
    return 0;
}

const struct hostent *HostByNameGet(const char *pscName) {
    if (pscName == nullptr) {
        return nullptr;
    }
    // The result points into this thread's entry and buffer and stays valid until this thread's
    // next call.
    thread_local struct hostent t_stEntry;
    thread_local std::vector<char> t_acBuf(1024);
    for (;;) {
        struct hostent *pstResult = nullptr;
        int iHostErr = 0;
        int iRet = gethostbyname_r(pscName, &t_stEntry, t_acBuf.data(), t_acBuf.size(), &pstResult,
                                   &iHostErr);
        // On ERANGE the buffer doubles from 1024 bytes up to 1 MiB; past that, ERANGE becomes the
        // error. A name that resolves to nothing fails with ENOENT.
        if (iRet == ERANGE && t_acBuf.size() < (1u << 20)) {
            t_acBuf.resize(t_acBuf.size() * 2);
            continue;
        }
        if (iRet != 0 || pstResult == nullptr) {
            qelSockFail(iRet != 0 ? iRet : ENOENT);
            return nullptr;
        }
        return pstResult;
    }
}

uint32_t HostInetAddr(const char *pscText) {
    if (pscText == nullptr) {
        return 0;
    }
    // The result is in network byte order; a malformed text gives all ones, as inet_addr defines.
    return inet_addr(pscText);
}

void HostInetNtoa(uint32_t uiNetAddr, char *pscBuf16) {
    if (pscBuf16 == nullptr) {
        return;
    }
    char acText[INET_ADDRSTRLEN] = {};
    struct in_addr stAddr;
    stAddr.s_addr = uiNetAddr;
    if (inet_ntop(AF_INET, &stAddr, acText, sizeof(acText)) == nullptr) {
        return;
    }
    // Copies all INET_ADDRSTRLEN (16) bytes, enough for the longest dotted address with its
    // terminator. When the conversion fails, the buffer is left untouched.
    std::memcpy(pscBuf16, acText, sizeof(acText));
}
