/*
 * Runs the host socket layer against real loopback TCP connections: failed sends to a closed peer,
 * large sends, receive timeouts and reads under repeated signals, closing during a read,
 * descriptor placement, the bounded descriptor set with select, and name and address conversion.
 * TcpPair sets up a listener, a client and the accepted end, and closes whatever is still valid
 * when it is destroyed. A test that closes an end itself must first set that member to
 * HOST_INVALID_SOCKET. InterruptingSignal and SignalPeppering are used together, so that a
 * blocking call is interrupted every few milliseconds.
 */
#include "host/host_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// duration_cast truncates, so 49.9 ms counts as 49.
int64_t MsSince(Clock::time_point tStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tStart).count();
}

// A listening socket on a free loopback port, and one accepted connection to it.
struct TcpPair {
    HostSocket iListen = HOST_INVALID_SOCKET;
    HostSocket iClient = HOST_INVALID_SOCKET;
    HostSocket iServer = HOST_INVALID_SOCKET;

    TcpPair() {
        iListen = HostSocketCreate(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets bind choose a free port, and HostSocketName then writes the chosen port back
        // into stAddr for the client's connect.
        sockaddr_in stAddr = Loopback(0);
        EXPECT_EQ(0,
                  HostSocketBind(iListen, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
        EXPECT_EQ(0, HostSocketListen(iListen, 4));
        uint32_t uiLen = sizeof(stAddr);
        EXPECT_EQ(0, HostSocketName(iListen, reinterpret_cast<sockaddr *>(&stAddr), &uiLen));
        iClient = HostSocketCreate(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(
            0, HostSocketConnect(iClient, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
        iServer = HostSocketAccept(iListen, nullptr, nullptr);
        EXPECT_GT(iServer, 2);
    }
    ~TcpPair() {
        for (HostSocket iSock : {iListen, iClient, iServer}) {
            if (iSock != HOST_INVALID_SOCKET) {
                HostSocketClose(iSock);
            }
        }
    }
};

// The handler only exists so that a SIGUSR1 interrupts a blocking call instead of ending the
// process, as its default action would.
void NoOpHandler(int) {}

// Installs a handler for SIGUSR1 without SA_RESTART, so blocking calls see EINTR.
struct InterruptingSignal {
    struct sigaction stOld = {};
    InterruptingSignal() {
        struct sigaction stAction = {};
        stAction.sa_handler = NoOpHandler;
        sigemptyset(&stAction.sa_mask);
        sigaction(SIGUSR1, &stAction, &stOld);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &stOld, nullptr); }
};

// Sends SIGUSR1 to a thread every few milliseconds until stopped.
class SignalPeppering {
public:
    // The thread starts during member initialization and reads m_bStop. This is sound because
    // m_bStop is declared before m_thread, so it is constructed first.
    explicit SignalPeppering(pthread_t stTarget)
        : m_thread([this, stTarget] {
              while (!m_bStop.load()) {
                  pthread_kill(stTarget, SIGUSR1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~SignalPeppering() {
        m_bStop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Closing the server end makes the peer answer with a reset. The send must then fail with EPIPE or
// ECONNRESET instead of raising SIGPIPE, which would kill the test process.
TEST(HostSocket, SendToClosedPeerFailsWithoutSignal) {
    TcpPair stPair;
    ASSERT_EQ(0, HostSocketClose(stPair.iServer));
    stPair.iServer = HOST_INVALID_SOCKET;
    // The first send may still be accepted by the kernel; the peer's reset then fails the next.
    std::vector<char> acData(64 * 1024, 'x');
    int32_t iResult = 0;
    // Up to 20 tries, 5 ms apart, give the reset time to arrive. The loop stops at the first -1 so
    // the error read next belongs to it.
    for (int i = 0; i < 20 && iResult != -1; ++i) {
        iResult = HostSocketSend(stPair.iClient, acData.data(), acData.size(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(-1, iResult);
    uint32_t uiErr = HostSocketErrnoGet();
    EXPECT_TRUE(uiErr == EPIPE || uiErr == ECONNRESET) << uiErr;
}

TEST(HostSocket, SendDeliversEveryByteOfALargeBuffer) {
    TcpPair stPair;
    const uint32_t uiTotal = 8 * 1024 * 1024;
    std::vector<char> acData(uiTotal);
    for (uint32_t i = 0; i < uiTotal; ++i) {
        // Truncating i * 7 to char makes the bytes vary along the buffer; for example, i = 40
        // gives 280, which is stored as 24.
        acData[i] = static_cast<char>(i * 7);
    }
    std::vector<char> acGot;
    std::thread reader([&] {
        char acBuf[65536];
        while (acGot.size() < uiTotal) {
            int32_t iGot = HostSocketRecv(stPair.iServer, acBuf, sizeof(acBuf), 0);
            // Ending on 0 or an error lets a short delivery fail the comparison instead of hanging
            // the join.
            if (iGot <= 0) {
                break;
            }
            acGot.insert(acGot.end(), acBuf, acBuf + iGot);
        }
    });
    EXPECT_EQ(static_cast<int32_t>(uiTotal),
              HostSocketSend(stPair.iClient, acData.data(), uiTotal, 0));
    reader.join();
    EXPECT_TRUE(acGot == acData);
}

TEST(HostSocket, ReceiveTimeoutSurvivesSignalsAndRunsItsFullTime) {
    TcpPair stPair;
    InterruptingSignal stSignal;
    // Signals every 5 ms must not shorten the 200 ms timeout, so the call must end with EAGAIN
    // after at least 190 ms.
    ASSERT_EQ(0, HostSocketRecvTimeoutSet(stPair.iServer, 200));
    char acBuf[8];
    Clock::time_point tStart = Clock::now();
    int32_t iResult;
    {
        // The scope makes the destructor stop and join the signalling thread before the elapsed
        // time is measured.
        SignalPeppering stPepper(pthread_self());
        iResult = HostSocketRecv(stPair.iServer, acBuf, sizeof(acBuf), 0);
    }
    int64_t llElapsed = MsSince(tStart);
    EXPECT_EQ(-1, iResult);
    EXPECT_EQ(static_cast<uint32_t>(EAGAIN), HostSocketErrnoGet());
    EXPECT_GE(llElapsed, 190);
    EXPECT_LT(llElapsed, 5000);
}

TEST(HostSocket, InterruptedReceiveWithoutTimeoutStillGetsTheData) {
    TcpPair stPair;
    InterruptingSignal stSignal;
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        HostSocketSend(stPair.iClient, "hello", 5, 0);
    });
    char acBuf[8] = {};
    int32_t iResult;
    {
        SignalPeppering stPepper(pthread_self());
        // With no timeout, the receive must keep waiting through every interruption until all 5
        // bytes sent 60 ms later have arrived.
        iResult = HostSocketRecv(stPair.iServer, acBuf, 5, MSG_WAITALL);
    }
    sender.join();
    EXPECT_EQ(5, iResult);
    EXPECT_STREQ("hello", acBuf);
}

TEST(HostSocket, CloseWakesAThreadBlockedInReceive) {
    TcpPair stPair;
    std::atomic<int32_t> iResult{99};
    std::thread waiter([&] {
        char acBuf[8];
        iResult = HostSocketRecv(stPair.iServer, acBuf, sizeof(acBuf), 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HostSocket iSock = stPair.iServer;
    // The member is cleared before the close so that TcpPair's destructor does not close a
    // descriptor number that may have been reused.
    stPair.iServer = HOST_INVALID_SOCKET;
    EXPECT_EQ(0, HostSocketClose(iSock));
    waiter.join();
    EXPECT_LE(iResult.load(), 0);
}

TEST(HostSocket, NoSocketTakesDescriptorZeroToTwo) {
    // Stdin is parked at descriptor 3 or above so that 0 can be freed and later restored with
    // dup2.
    int iSaved = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(iSaved, 3);
    close(0);
    HostSocket iSock = HostSocketCreate(AF_INET, SOCK_STREAM, 0);
    EXPECT_GT(iSock, 2);
    EXPECT_NE(-1, fcntl(0, F_GETFD)) << "descriptor 0 was left free";
    HostSocketClose(iSock);
    dup2(iSaved, 0);
    close(iSaved);
}

TEST(HostSocket, SelectKeepsOnlyReadySockets) {
    TcpPair stA;
    TcpPair stB;
    ASSERT_EQ(3, HostSocketSend(stB.iClient, "abc", 3, 0));
    HostFdSet stRead;
    HostFdSetZero(&stRead);
    ASSERT_EQ(0, HostFdSetAdd(&stRead, stA.iServer));
    ASSERT_EQ(0, HostFdSetAdd(&stRead, stB.iServer));
    EXPECT_EQ(1, HostSocketSelect(&stRead, nullptr, nullptr, 1000));
    EXPECT_FALSE(HostFdSetIsSet(&stRead, stA.iServer));
    EXPECT_TRUE(HostFdSetIsSet(&stRead, stB.iServer));

    HostFdSetZero(&stRead);
    HostFdSetAdd(&stRead, stA.iServer);
    Clock::time_point tStart = Clock::now();
    // Since stA has no data, the select must wait about the full 50 ms, return 0 and leave the set
    // empty. The threshold of 45 allows for timer granularity.
    EXPECT_EQ(0, HostSocketSelect(&stRead, nullptr, nullptr, 50));
    EXPECT_GE(MsSince(tStart), 45);
    EXPECT_EQ(0u, stRead.uiCount);
}

TEST(HostSocket, SelectReportsAClosedPeerAsReadable) {
    TcpPair stPair;
    HostSocketClose(stPair.iClient);
    stPair.iClient = HOST_INVALID_SOCKET;
    HostFdSet stRead;
    HostFdSetZero(&stRead);
    HostFdSetAdd(&stRead, stPair.iServer);
    // A timeout of -1 waits without limit. A closed peer counts as readable, and the following
    // receive reports end of stream as 0.
    EXPECT_EQ(1, HostSocketSelect(&stRead, nullptr, nullptr, -1));
    char c;
    EXPECT_EQ(0, HostSocketRecv(stPair.iServer, &c, 1, 0));
}

TEST(HostSocket, SelectRefusesADescriptorThatIsNotOpen) {
    // Opening and then closing /dev/null yields a descriptor number that is known to be closed,
    // which select must reject with EBADF.
    int iFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(iFd);
    HostFdSet stRead;
    HostFdSetZero(&stRead);
    HostFdSetAdd(&stRead, iFd);
    EXPECT_EQ(-1, HostSocketSelect(&stRead, nullptr, nullptr, 0));
    EXPECT_EQ(static_cast<uint32_t>(EBADF), HostSocketErrnoGet());
}

TEST(HostSocket, SetHoldsAtMost64SocketsAndRemovingMovesTheRestUp) {
    HostFdSet stSet;
    HostFdSetZero(&stSet);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(0, HostFdSetAdd(&stSet, 100 + i));
    }
    // Adding a duplicate succeeds without using a slot, while a new descriptor beyond the 64 that
    // fill the set is refused.
    EXPECT_EQ(0, HostFdSetAdd(&stSet, 100));  // already there
    EXPECT_EQ(-1, HostFdSetAdd(&stSet, 500));
    EXPECT_EQ(64u, stSet.uiCount);
    // Removing 101 shifts the later entries one place left, so 102 moves to index 1.
    HostFdSetRemove(&stSet, 101);
    EXPECT_EQ(63u, stSet.uiCount);
    EXPECT_EQ(100, stSet.aiFds[0]);
    EXPECT_EQ(102, stSet.aiFds[1]);
    EXPECT_EQ(-1, HostFdSetAdd(&stSet, -1));
}

TEST(HostSocket, SelectWatchesDescriptorsBeyondTheClassicLimit) {
    struct rlimit stLimit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &stLimit));
    // The value 2000 lies above the 1024 that a classic fd_set holds. The test is skipped when the
    // descriptor limit would not allow it.
    const int iHigh = 2000;
    if (stLimit.rlim_cur <= static_cast<rlim_t>(iHigh)) {
        GTEST_SKIP() << "descriptor limit too low";
    }
    TcpPair stPair;
    ASSERT_EQ(iHigh, dup2(stPair.iServer, iHigh));
    HostSocketSend(stPair.iClient, "x", 1, 0);
    HostFdSet stRead;
    HostFdSetZero(&stRead);
    HostFdSetAdd(&stRead, iHigh);
    EXPECT_EQ(1, HostSocketSelect(&stRead, nullptr, nullptr, 1000));
    close(iHigh);
}

TEST(HostSocket, HostLookupsAreThreadSafe) {
    std::atomic<int> iBad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const hostent *pstEntry = HostByNameGet("localhost");
                char acText[16];
                if (pstEntry == nullptr || pstEntry->h_addr_list[0] == nullptr) {
                    ++iBad;
                    continue;
                }
                uint32_t uiAddr;
                std::memcpy(&uiAddr, pstEntry->h_addr_list[0], sizeof(uiAddr));
                HostInetNtoa(uiAddr, acText);
                if (std::string(acText) != "127.0.0.1") {
                    ++iBad;
                }
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(0, iBad.load());
    EXPECT_EQ(nullptr, HostByNameGet(nullptr));
}

TEST(HostSocket, AddressText) {
    // HostInetAddr returns network order, hence htonl. Unparsable text yields all ones, as with
    // inet_addr, and null yields 0.
    EXPECT_EQ(htonl(0xC0A80101u), HostInetAddr("192.168.1.1"));
    EXPECT_EQ(0xFFFFFFFFu, HostInetAddr("not an address"));
    EXPECT_EQ(0u, HostInetAddr(nullptr));
    char acText[16];
    // Prefilling with 'z' shows whether the text is terminated, and byte 15 must end up zero as
    // well.
    std::memset(acText, 'z', sizeof(acText));
    HostInetNtoa(htonl(0x0A000001u), acText);
    EXPECT_STREQ("10.0.0.1", acText);
    EXPECT_EQ('\0', acText[15]);
}

TEST(HostSocket, HostNameFitsOrFails) {
    char acName[256];
    ASSERT_EQ(0, HostNameGet(acName, sizeof(acName)));
    EXPECT_GT(std::strlen(acName), 0u);
    char acTiny[1];
    // A one-byte buffer has room only for the terminator, so any real host name must make the call
    // fail instead of being cut short.
    EXPECT_EQ(-1, HostNameGet(acTiny, sizeof(acTiny)));
}

}  // namespace
