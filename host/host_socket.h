// TCP/UDP sockets over POSIX with the conventions the program was written against:
//   - sends never raise SIGPIPE and loop until every byte is sent or the call fails;
//   - calls interrupted by a signal are retried within the socket's own time-out;
//   - time-outs are milliseconds, 0 waits for ever;
//   - descriptors 0 to 2 stay occupied, so no socket is ever 0 (0 marks an empty slot upstream);
//   - the error of the last failed call is kept per thread in our own word (HostSocketErrnoGet),
//     as errno values, so that logging between the failure and the read cannot overwrite it.
#ifndef NORVANE_HOST_HOST_SOCKET_H
#define NORVANE_HOST_HOST_SOCKET_H

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

typedef int32_t HostSocket;
constexpr HostSocket HOST_INVALID_SOCKET = -1;

// A set of sockets for HostSocketSelect: a list (not a bit map) of at most HOST_FD_SET_SIZE
// sockets, so any descriptor value fits and a full set refuses more.
constexpr uint32_t HOST_FD_SET_SIZE = 64;
struct HostFdSet {
    uint32_t uiCount;
    HostSocket aiFds[HOST_FD_SET_SIZE];
};

void HostFdSetZero(HostFdSet *pstSet);
// 0 when the socket is in the set afterwards; -1 (error EINVAL) when the set is full or the
// socket is negative.
int32_t HostFdSetAdd(HostFdSet *pstSet, HostSocket iSock);
// Removes the socket; the later entries move up.
void HostFdSetRemove(HostFdSet *pstSet, HostSocket iSock);
bool HostFdSetIsSet(const HostFdSet *pstSet, HostSocket iSock);

// Makes sure descriptors 0 to 2 are open (on /dev/null when they were closed). Socket creation
// does this by itself; the runtime's start-up calls it early. 0, or -1.
int32_t HostSocketStartup(void);

uint32_t HostSocketErrnoGet(void);
void HostSocketErrnoSet(uint32_t uiCode);

HostSocket HostSocketCreate(int32_t iFamily, int32_t iType, int32_t iProtocol);
// 0 or -1. A connect interrupted by a signal is waited for until it completes.
int32_t HostSocketConnect(HostSocket iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen);
int32_t HostSocketBind(HostSocket iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen);
int32_t HostSocketListen(HostSocket iSock, int32_t iBacklog);
// The new socket, or HOST_INVALID_SOCKET. pstAddr and puiAddrLen may be null.
HostSocket HostSocketAccept(HostSocket iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen);
// Sends all uiLen bytes: uiLen, or -1 when the call fails (also after part was sent).
int32_t HostSocketSend(HostSocket iSock, const void *pvData, uint32_t uiLen, int32_t iFlags);
int32_t HostSocketSendTo(HostSocket iSock, const void *pvData, uint32_t uiLen, int32_t iFlags,
                         const struct sockaddr *pstAddr, uint32_t uiAddrLen);
// Bytes received, 0 when the peer closed, or -1 (EAGAIN when the receive time-out ran out).
int32_t HostSocketRecv(HostSocket iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags);
int32_t HostSocketRecvFrom(HostSocket iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags,
                           struct sockaddr *pstAddr, uint32_t *puiAddrLen);
// Waits until a socket of the sets is ready; each set keeps only its ready sockets. iTimeoutMs
// below 0 waits for ever, 0 only looks. The number of ready entries, 0 on time-out, or -1
// (EBADF when a set holds a descriptor that is not open). Null sets are allowed.
int32_t HostSocketSelect(HostFdSet *pstRead, HostFdSet *pstWrite, HostFdSet *pstExcept,
                         int64_t llTimeoutMs);
int32_t HostSocketSetOpt(HostSocket iSock, int32_t iLevel, int32_t iOption, const void *pvValue,
                         uint32_t uiLen);
int32_t HostSocketGetOpt(HostSocket iSock, int32_t iLevel, int32_t iOption, void *pvValue,
                         uint32_t *puiLen);
// Receive and send time-outs in milliseconds; 0 waits for ever.
int32_t HostSocketRecvTimeoutSet(HostSocket iSock, uint32_t uiMs);
int32_t HostSocketSendTimeoutSet(HostSocket iSock, uint32_t uiMs);
int32_t HostSocketBlockingSet(HostSocket iSock, bool bBlocking);
// ioctl with an int argument (FIONBIO, FIONREAD, ...).
int32_t HostSocketIoctl(HostSocket iSock, uint32_t uiCommand, int32_t *piArg);
int32_t HostSocketShutdown(HostSocket iSock, int32_t iHow);
// Shuts the socket down first, so a thread waiting on it wakes up, then closes it.
int32_t HostSocketClose(HostSocket iSock);
int32_t HostSocketPeerName(HostSocket iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen);
int32_t HostSocketName(HostSocket iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen);

// Host names and addresses; all thread-safe.
// gethostname: 0, or -1 (also when the name does not fit with its terminator).
int32_t HostNameGet(char *pscBuf, uint32_t uiSize);
// The host's IPv4 entry; points to storage of the calling thread, valid until its next call.
// Null when the name is null or unknown.
const struct hostent *HostByNameGet(const char *pscName);
// Dotted text to an address in network order; INADDR_NONE (all ones) for bad text, 0 for null.
uint32_t HostInetAddr(const char *pscText);
// Address in network order to dotted text in a 16-byte buffer (zero-filled after the text).
void HostInetNtoa(uint32_t uiNetAddr, char *pscBuf16);

#endif
