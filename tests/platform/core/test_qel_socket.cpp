/*
 * Tests the socket wrappers over loopback TCP. Listener binds to a free port and reads back the
 * port it got, and Connection builds a connected client/server pair through it. The tests cover
 * sending to a closed peer without SIGPIPE, receive timeouts, bind conflicts, the per-call error
 * value, select over the wrapper's descriptor sets, non-blocking mode, and the host and
 * system-name helpers.
 */
#include "platform/core/qel_socket.h"

#include <arpa/inet.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/loopback.h"

namespace {

sockaddr *AsAddr(sockaddr_in *pstAddr) {
    return reinterpret_cast<sockaddr *>(pstAddr);
}

// A listener on a free loopback port.
struct Listener {
    QEL_SOCKET iSock;
    sockaddr_in stAddr;
    // stAddr starts as the loopback address with port 0, so bind takes a free port. GetSockName
    // then writes the chosen port back into stAddr for clients to connect to.
    Listener() : iSock(QEL_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)), stAddr(Loopback(0)) {
        EXPECT_GT(iSock, 0);
        EXPECT_EQ(0, QEL_Bind(iSock, AsAddr(&stAddr), sizeof(stAddr)));
        EXPECT_EQ(0, QEL_Listen(iSock, 10));
        uint32_t uiLen = sizeof(stAddr);
        EXPECT_EQ(0, QEL_GetSockName(iSock, AsAddr(&stAddr), &uiLen));
    }
    ~Listener() { QEL_CloseSocket(iSock); }
};

// A connected pair through a listener.
struct Connection {
    // Declared first so it is built first: the listener is bound and listening before the
    // constructor below calls connect.
    Listener stListener;
    QEL_SOCKET iClient;
    QEL_SOCKET iServer;
    Connection() : iClient(QEL_Socket(AF_INET, SOCK_STREAM, 0)) {
        EXPECT_EQ(0, QEL_Connect(iClient, AsAddr(&stListener.stAddr), sizeof(sockaddr_in)));
        // The null arguments tell accept not to return the peer's address.
        iServer = QEL_Accept(stListener.iSock, nullptr, nullptr);
        EXPECT_GT(iServer, 0);
    }
    // A socket a test has already closed is marked QEL_INVALID_SOCKET and skipped here, so it is
    // not closed twice.
    ~Connection() {
        if (iClient != QEL_INVALID_SOCKET) {
            QEL_CloseSocket(iClient);
        }
        if (iServer != QEL_INVALID_SOCKET) {
            QEL_CloseSocket(iServer);
        }
    }
};

// With the default SIGPIPE action, a signal raised by the send would end the test process, so the
// test passes only if the wrapper avoids the signal.
TEST(QelSocket, SendToClosedPeerReturnsMinusOneAndTheProcessLives) {
    // The default action of SIGPIPE ends the process; make sure it is in force.
    struct sigaction stOld = {};
    struct sigaction stDefault = {};
    stDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &stDefault, &stOld);
    Connection stConn;
    QEL_CloseSocket(stConn.iServer);
    stConn.iServer = QEL_INVALID_SOCKET;
    std::vector<char> acData(4096, 'p');
    int32_t iResult = 0;
    // The first sends can still succeed while the peer's reset is in flight, so up to 50 tries, 2
    // ms apart, wait for -1.
    for (int i = 0; i < 50 && iResult != -1; ++i) {
        iResult = QEL_Send(stConn.iClient, acData.data(), acData.size(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(-1, iResult);
    EXPECT_TRUE(QEL_GetSocketErrno() == EPIPE || QEL_GetSocketErrno() == ECONNRESET);
    // Puts back the action that was in force before the test.
    sigaction(SIGPIPE, &stOld, nullptr);
}

TEST(QelSocket, ReceiveTimesOutAfter100Ms) {
    Connection stConn;
    ASSERT_EQ(0, QEL_SetRecvTimeout(stConn.iServer, 100));
    char acBuf[16];
    auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, QEL_Recv(stConn.iServer, acBuf, sizeof(acBuf), 0));
    auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - tStart)
                    .count();
    EXPECT_EQ(EAGAIN, QEL_GetSocketErrno());
    // The lower bound allows 5 ms of timer slack below 100 ms, and the upper bound catches a
    // timeout that never fires.
    EXPECT_GE(llMs, 95);
    EXPECT_LT(llMs, 5000);

    // Back to 0: waits for ever again, so data sent later still arrives.
    ASSERT_EQ(0, QEL_SetRecvTimeout(stConn.iServer, 0));
    // Sends 150 ms later, longer than the old timeout, so the receive below proves that 0 turned
    // the timeout off.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        QEL_Send(stConn.iClient, "late", 4, 0);
    });
    // MSG_WAITALL waits until all 4 bytes are there.
    EXPECT_EQ(4, QEL_Recv(stConn.iServer, acBuf, 4, MSG_WAITALL));
    sender.join();
}

TEST(QelSocket, BindToAPortInUseIsRefused) {
    Listener stFirst;
    QEL_SOCKET iSecond = QEL_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_GT(iSecond, 0);
    int32_t iOn = 1;
    // Even with address reuse a port that has a listener stays taken.
    ASSERT_EQ(0, QEL_Setsockopt(iSecond, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn)));
    sockaddr_in stAddr = stFirst.stAddr;
    EXPECT_EQ(-1, QEL_Bind(iSecond, AsAddr(&stAddr), sizeof(stAddr)));
    EXPECT_EQ(EADDRINUSE, QEL_GetSocketErrno());
    QEL_CloseSocket(iSecond);
}

// The error value is set by each call, success included: a failed recv leaves a nonzero value, a
// refused connect reports ECONNREFUSED, and a successful connect sets it back to 0.
TEST(QelSocket, ConnectClearsTheOldErrorAndReportsItsOwn) {
    QEL_SOCKET iSock = QEL_Socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in stAddr;
    {
        // Closed at the end of the block, so its port has no listener and a connect to it is
        // refused.
        Listener stGone;  // a port that was just free again
        stAddr = stGone.stAddr;
    }
    QEL_SOCKET iOther = QEL_Socket(AF_INET, SOCK_STREAM, 0);
    char c;
    EXPECT_EQ(-1, QEL_Recv(iOther, &c, 1, 0));  // not connected: leaves an error behind
    EXPECT_NE(0, QEL_GetSocketErrno());
    EXPECT_EQ(-1, QEL_Connect(iSock, AsAddr(&stAddr), sizeof(stAddr)));
    EXPECT_EQ(ECONNREFUSED, QEL_GetSocketErrno());
    Listener stLive;
    QEL_SOCKET iThird = QEL_Socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(0, QEL_Connect(iThird, AsAddr(&stLive.stAddr), sizeof(sockaddr_in)));
    EXPECT_EQ(0, QEL_GetSocketErrno());
    QEL_CloseSocket(iSock);
    QEL_CloseSocket(iOther);
    QEL_CloseSocket(iThird);
}

// QEL_Select keeps only the ready sockets in the set, so both are added again before the second
// call.
TEST(QelSocket, SelectOverTheServiceLinkSets) {
    Connection stA;
    Connection stB;
    QEL_FD_SET stRead;
    QEL_FdZero(&stRead);
    ASSERT_EQ(0, QEL_FdSet(stA.iServer, &stRead));
    ASSERT_EQ(0, QEL_FdSet(stB.iServer, &stRead));
    struct timeval stZero = {0, 0};
    // With a zero timeout and no data on either socket, select returns 0 at once.
    EXPECT_EQ(0, QEL_Select(0, &stRead, nullptr, nullptr, &stZero));

    QEL_FdSet(stA.iServer, &stRead);
    QEL_FdSet(stB.iServer, &stRead);
    QEL_Send(stA.iClient, "1", 1, 0);
    // A null timeout waits until A's byte has arrived; only A is readable.
    EXPECT_EQ(1, QEL_Select(0, &stRead, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, QEL_FdIsSet(stA.iServer, &stRead));
    EXPECT_EQ(0, QEL_FdIsSet(stB.iServer, &stRead));
    QEL_FdClr(stA.iServer, &stRead);
    // uiCount drops to 0 because A was the only member left after select.
    EXPECT_EQ(0u, stRead.uiCount);

    struct timeval stBad = {-1, 0};
    // A negative timeout is refused with -1.
    EXPECT_EQ(-1, QEL_Select(0, &stRead, nullptr, nullptr, &stBad));
}

// A non-blocking receive with nothing queued fails at once with EAGAIN. FIONREAD then reports the
// queued byte count, and blocking mode reads it.
TEST(QelSocket, NonBlockingReceiveReturnsAtOnce) {
    Connection stConn;
    ASSERT_EQ(0, QEL_SetNonBlocking(stConn.iServer));
    char c;
    EXPECT_EQ(-1, QEL_Recv(stConn.iServer, &c, 1, 0));
    EXPECT_EQ(EAGAIN, QEL_GetSocketErrno());
    QEL_Send(stConn.iClient, "ab", 2, 0);
    // Gives the two bytes time to arrive before FIONREAD counts them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int32_t iPending = 0;
    ASSERT_EQ(0, QEL_Ioctlsocket(stConn.iServer, FIONREAD, &iPending));
    EXPECT_EQ(2, iPending);
    ASSERT_EQ(0, QEL_SetBlocking(stConn.iServer));
    char acBuf[2];
    EXPECT_EQ(2, QEL_Recv(stConn.iServer, acBuf, 2, 0));
}

TEST(QelSocket, HostWrappers) {
    EXPECT_EQ(nullptr, QEL_GetHostByName(nullptr));
    EXPECT_EQ(0u, QEL_InetAddr(nullptr));
    EXPECT_EQ(htonl(0x7F000001u), QEL_InetAddr("127.0.0.1"));

    char acText[16];
    std::memset(acText, 'q', sizeof(acText));
    QEL_InetNtoa(htonl(0xC0A80001u), acText);
    EXPECT_STREQ("192.168.0.1", acText);
    // A null output buffer is tolerated.
    QEL_InetNtoa(htonl(0xC0A80001u), nullptr);  // survives

    char acName[256];
    EXPECT_EQ(0, QEL_GetHostName(acName, sizeof(acName)));
}

// QEL_OsNameGet returns 0 on success and 1 for a null buffer or a zero size.
TEST(QelSocket, OsName) {
    char acBuf[16];
    std::memset(acBuf, 'z', sizeof(acBuf));
    EXPECT_EQ(0u, QEL_OsNameGet(acBuf, sizeof(acBuf)));
    EXPECT_EQ(0, std::memcmp(acBuf, "Windows32z", 10));  // nine characters, no terminator

    char acSmall[8];
    std::memset(acSmall, 'z', sizeof(acSmall));
    EXPECT_EQ(0u, QEL_OsNameGet(acSmall, sizeof(acSmall)));
    // An 8-byte buffer too small for the name is zeroed completely, and the call still returns 0.
    EXPECT_EQ(std::vector<char>(8, 0), std::vector<char>(acSmall, acSmall + 8));

    EXPECT_EQ(1u, QEL_OsNameGet(nullptr, 16));
    EXPECT_EQ(1u, QEL_OsNameGet(acBuf, 0));
}

}  // namespace
