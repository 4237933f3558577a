/*
 * Forwards each QEL socket, descriptor-set and name call to the matching Host function, mostly
 * unchanged. A few calls adapt values on the way. QEL_FdIsSet turns the host answer into 1 or 0,
 * QEL_Select turns a timeval into milliseconds, and the blocking setters pass a flag. QEL_Connect
 * and QEL_Select write the host socket error that QEL_GetSocketErrno reads back. The two functions
 * that fill text buffers copy through QEL_memcpy_s, so a destination that is too small is cleared
 * and reported rather than overrun.
 */
#include "platform/core/qel_socket.h"

#include <cerrno>

#include "platform/core/qel_secure.h"

namespace {
constexpr char kOsName[] = "Windows32";
// Counts the name's characters only; the terminator is left out.
constexpr uint32_t kOsNameLen = sizeof(kOsName) - 1;
}  // namespace

void QEL_FdZero(QEL_FD_SET *pstSet) {
    HostFdSetZero(pstSet);
}

int32_t QEL_FdSet(QEL_SOCKET iSock, QEL_FD_SET *pstSet) {
    return HostFdSetAdd(pstSet, iSock);
}

void QEL_FdClr(QEL_SOCKET iSock, QEL_FD_SET *pstSet) {
    HostFdSetRemove(pstSet, iSock);
}

int32_t QEL_FdIsSet(QEL_SOCKET iSock, const QEL_FD_SET *pstSet) {
    // Any nonzero host answer becomes exactly 1.
    return HostFdSetIsSet(pstSet, iSock) ? 1 : 0;
}

QEL_SOCKET QEL_Socket(int32_t iFamily, int32_t iType, int32_t iProtocol) {
    return HostSocketCreate(iFamily, iType, iProtocol);
}

int32_t QEL_Connect(QEL_SOCKET iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen) {
    // The stored socket error is zeroed before connecting, so a code read through
    // QEL_GetSocketErrno afterwards is not one left by an earlier call.
    HostSocketErrnoSet(0);
    return HostSocketConnect(iSock, pstAddr, uiAddrLen);
}

int32_t QEL_Bind(QEL_SOCKET iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen) {
    return HostSocketBind(iSock, pstAddr, uiAddrLen);
}

int32_t QEL_Listen(QEL_SOCKET iSock, int32_t iBacklog) {
    return HostSocketListen(iSock, iBacklog);
}

QEL_SOCKET QEL_Accept(QEL_SOCKET iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    return HostSocketAccept(iSock, pstAddr, puiAddrLen);
}

int32_t QEL_Send(QEL_SOCKET iSock, const void *pvData, uint32_t uiLen, int32_t iFlags) {
    return HostSocketSend(iSock, pvData, uiLen, iFlags);
}

int32_t QEL_SendTo(QEL_SOCKET iSock, const void *pvData, uint32_t uiLen, int32_t iFlags,
                   const struct sockaddr *pstAddr, uint32_t uiAddrLen) {
    return HostSocketSendTo(iSock, pvData, uiLen, iFlags, pstAddr, uiAddrLen);
}

int32_t QEL_Recv(QEL_SOCKET iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags) {
    return HostSocketRecv(iSock, pvBuf, uiLen, iFlags);
}

int32_t QEL_RecvFrom(QEL_SOCKET iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags,
                     struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    return HostSocketRecvFrom(iSock, pvBuf, uiLen, iFlags, pstAddr, puiAddrLen);
}

// The descriptor-count argument is ignored; the host works from the sets themselves.
int32_t QEL_Select(int32_t, QEL_FD_SET *pstRead, QEL_FD_SET *pstWrite, QEL_FD_SET *pstExcept,
                   const struct timeval *pstTimeout) {
    // -1 is what the host receives when no timeout is given.
    int64_t llTimeoutMs = -1;
    if (pstTimeout != nullptr) {
        // A negative seconds or microseconds field fails with EINVAL stored as the socket error
        // and -1 returned, before the host is called.
        if (pstTimeout->tv_sec < 0 || pstTimeout->tv_usec < 0) {
            HostSocketErrnoSet(EINVAL);
            return -1;
        }
        // Round up, so a wait of a few microseconds still waits rather than only looking.
        llTimeoutMs = static_cast<int64_t>(pstTimeout->tv_sec) * 1000 +
                      (static_cast<int64_t>(pstTimeout->tv_usec) + 999) / 1000;
    }
    // For tv_sec 2 and tv_usec 1, the wait is 2000 + (1 + 999) / 1000 = 2001 ms.
    return HostSocketSelect(pstRead, pstWrite, pstExcept, llTimeoutMs);
}

int32_t QEL_Setsockopt(QEL_SOCKET iSock, int32_t iLevel, int32_t iOption, const void *pvValue,
                       uint32_t uiLen) {
    return HostSocketSetOpt(iSock, iLevel, iOption, pvValue, uiLen);
}

int32_t QEL_Getsockopt(QEL_SOCKET iSock, int32_t iLevel, int32_t iOption, void *pvValue,
                       uint32_t *puiLen) {
    return HostSocketGetOpt(iSock, iLevel, iOption, pvValue, puiLen);
}

int32_t QEL_SetRecvTimeout(QEL_SOCKET iSock, uint32_t uiMs) {
    return HostSocketRecvTimeoutSet(iSock, uiMs);
}

int32_t QEL_SetSendTimeout(QEL_SOCKET iSock, uint32_t uiMs) {
    return HostSocketSendTimeoutSet(iSock, uiMs);
}

int32_t QEL_SetBlocking(QEL_SOCKET iSock) {
    return HostSocketBlockingSet(iSock, true);
}

int32_t QEL_SetNonBlocking(QEL_SOCKET iSock) {
    return HostSocketBlockingSet(iSock, false);
}

int32_t QEL_Ioctlsocket(QEL_SOCKET iSock, uint32_t uiCommand, int32_t *piArg) {
    return HostSocketIoctl(iSock, uiCommand, piArg);
}

int32_t QEL_Shutdown(QEL_SOCKET iSock, int32_t iHow) {
    return HostSocketShutdown(iSock, iHow);
}

int32_t QEL_CloseSocket(QEL_SOCKET iSock) {
    return HostSocketClose(iSock);
}

int32_t QEL_GetPeerName(QEL_SOCKET iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    return HostSocketPeerName(iSock, pstAddr, puiAddrLen);
}

int32_t QEL_GetSockName(QEL_SOCKET iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen) {
    return HostSocketName(iSock, pstAddr, puiAddrLen);
}

int32_t QEL_GetSocketErrno(void) {
    return static_cast<int32_t>(HostSocketErrnoGet());
}

int32_t QEL_SocketCleanup(void) {
    // Nothing is held here to release, so the result is always 0.
    return 0;
}

int32_t QEL_GetHostName(char *pscBuf, uint32_t uiSize) {
    return HostNameGet(pscBuf, uiSize);
}

// The host layer answers a null name or text itself (null, and 0).
const struct hostent *QEL_GetHostByName(const char *pscName) {
    return HostByNameGet(pscName);
}

uint32_t QEL_InetAddr(const char *pscText) {
    return HostInetAddr(pscText);
}

void QEL_InetNtoa(uint32_t uiNetAddr, char *pscBuf) {
    if (pscBuf == nullptr) {
        return;
    }
    char acText[16] = {};
    HostInetNtoa(uiNetAddr, acText);
    // Otherwise all 16 bytes, zeros after the text included, are copied, so pscBuf must have room
    // for 16.
    if (acText[0] == '\0') {
        return;  // the system gave no text: leave the buffer alone
    }
    (void)QEL_memcpy_s(pscBuf, sizeof(acText), acText, sizeof(acText));
}

uint32_t QEL_OsNameGet(char *pscBuf, uint32_t uiSize) {
    // A null buffer or zero size gives 1. Past this check the result is 0 even when a uiSize
    // shorter than the name makes QEL_memcpy_s clear the buffer.
    if (pscBuf == nullptr || uiSize == 0) {
        return 1;
    }
    (void)QEL_memcpy_s(pscBuf, uiSize, kOsName, kOsNameLen);
    return 0;
}
