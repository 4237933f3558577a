// The runtime's socket and host wrappers: one portable interface for the service link.
//
// Sockets are descriptors (never 0: the runtime keeps 0 to 2 open). Socket calls return 0 (or a
// count) for success and -1 for failure; the failure's error number (errno values: EADDRINUSE,
// ECONNREFUSED, EAGAIN for a time-out, ...) is read with QEL_GetSocketErrno and stays until the
// calling thread's next failed socket call. Options, levels, flags and address records are the
// host's own (SOL_SOCKET, SO_REUSEADDR, struct sockaddr_in, ...). Sends never raise SIGPIPE.
// The wrappers report nothing and set no runtime error.
#ifndef NORVANE_PLATFORM_CORE_QEL_SOCKET_H
#define NORVANE_PLATFORM_CORE_QEL_SOCKET_H

#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

#include "host/host_socket.h"

typedef HostSocket QEL_SOCKET;
constexpr QEL_SOCKET QEL_INVALID_SOCKET = HOST_INVALID_SOCKET;

// A socket set of select: a list of at most QEL_FD_SETSIZE sockets (a full set refuses more).
typedef HostFdSet QEL_FD_SET;
constexpr uint32_t QEL_FD_SETSIZE = HOST_FD_SET_SIZE;
void QEL_FdZero(QEL_FD_SET *pstSet);
// 0, or -1 when the set is full or the socket is invalid.
int32_t QEL_FdSet(QEL_SOCKET iSock, QEL_FD_SET *pstSet);
// Removes the socket; the later entries move up.
void QEL_FdClr(QEL_SOCKET iSock, QEL_FD_SET *pstSet);
// 1 when the socket is in the set, else 0.
int32_t QEL_FdIsSet(QEL_SOCKET iSock, const QEL_FD_SET *pstSet);

QEL_SOCKET QEL_Socket(int32_t iFamily, int32_t iType, int32_t iProtocol);
// Clears the calling thread's socket error first, so the error read after a failure is its own.
int32_t QEL_Connect(QEL_SOCKET iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen);
int32_t QEL_Bind(QEL_SOCKET iSock, const struct sockaddr *pstAddr, uint32_t uiAddrLen);
int32_t QEL_Listen(QEL_SOCKET iSock, int32_t iBacklog);
QEL_SOCKET QEL_Accept(QEL_SOCKET iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen);
// All uiLen bytes are sent: uiLen, or -1.
int32_t QEL_Send(QEL_SOCKET iSock, const void *pvData, uint32_t uiLen, int32_t iFlags);
int32_t QEL_SendTo(QEL_SOCKET iSock, const void *pvData, uint32_t uiLen, int32_t iFlags,
                   const struct sockaddr *pstAddr, uint32_t uiAddrLen);
// Bytes received, 0 when the peer closed, or -1 (EAGAIN when the receive time-out ran out).
int32_t QEL_Recv(QEL_SOCKET iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags);
int32_t QEL_RecvFrom(QEL_SOCKET iSock, void *pvBuf, uint32_t uiLen, int32_t iFlags,
                     struct sockaddr *pstAddr, uint32_t *puiAddrLen);
// Waits until a socket of the sets is ready; each set keeps only its ready sockets. The count
// is not needed (the sets say what to watch) and is ignored. A null time-out waits for ever.
// The number of ready entries, 0 on time-out, or -1.
int32_t QEL_Select(int32_t iCount, QEL_FD_SET *pstRead, QEL_FD_SET *pstWrite, QEL_FD_SET *pstExcept,
                   const struct timeval *pstTimeout);
int32_t QEL_Setsockopt(QEL_SOCKET iSock, int32_t iLevel, int32_t iOption, const void *pvValue,
                       uint32_t uiLen);
int32_t QEL_Getsockopt(QEL_SOCKET iSock, int32_t iLevel, int32_t iOption, void *pvValue,
                       uint32_t *puiLen);
// Receive and send time-outs in milliseconds; 0 waits for ever.
int32_t QEL_SetRecvTimeout(QEL_SOCKET iSock, uint32_t uiMs);
int32_t QEL_SetSendTimeout(QEL_SOCKET iSock, uint32_t uiMs);
int32_t QEL_SetBlocking(QEL_SOCKET iSock);
int32_t QEL_SetNonBlocking(QEL_SOCKET iSock);
// ioctl with an int argument (FIONBIO, FIONREAD).
int32_t QEL_Ioctlsocket(QEL_SOCKET iSock, uint32_t uiCommand, int32_t *piArg);
// how: SHUT_RD (0), SHUT_WR (1), SHUT_RDWR (2).
int32_t QEL_Shutdown(QEL_SOCKET iSock, int32_t iHow);
// Shuts the socket down first (a thread waiting on it wakes up), then closes it.
int32_t QEL_CloseSocket(QEL_SOCKET iSock);
int32_t QEL_GetPeerName(QEL_SOCKET iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen);
int32_t QEL_GetSockName(QEL_SOCKET iSock, struct sockaddr *pstAddr, uint32_t *puiAddrLen);
int32_t QEL_GetSocketErrno(void);
int32_t QEL_SocketCleanup(void);

// Host names and addresses (thread-safe).
int32_t QEL_GetHostName(char *pscBuf, uint32_t uiSize);
// The host entry (storage of the calling thread, valid until its next call); null for a null or
// unknown name.
const struct hostent *QEL_GetHostByName(const char *pscName);
// Dotted text to an address in network order; 0 for null text, all ones for bad text.
uint32_t QEL_InetAddr(const char *pscText);
// An address in network order as dotted text into a 16-byte buffer; a null buffer is left alone.
void QEL_InetNtoa(uint32_t uiNetAddr, char *pscBuf);
// Copies the 9 characters "Windows32" (no terminator) into the buffer: 1 for a null buffer or a
// size of 0, otherwise 0 (a buffer too small is left cleared by the bounded copy).
uint32_t QEL_OsNameGet(char *pscBuf, uint32_t uiSize);

#endif
