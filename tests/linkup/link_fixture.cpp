/*
 * Supplies what the link tests share: a runtime started once, log lookup, a connected loopback
 * pair and a packet builder. LinkRuntimeUp must run before the other helpers, because it fills the
 * application-data path that LinkAppData and LinkLogHolds read and starts the runtime that the
 * queue queries ask. LoopPair opens a listener on a kernel-chosen loopback port, connects to it
 * through PubConnectLocalUntil, accepts the far end and then closes the listener, so a pair holds
 * only the two connected descriptors. PacketBytes writes six big-endian header words followed by
 * the payload.
 */
#include "linkup/link_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/client_log.h"
#include "common/loopback.h"
#include "common/temp_dir.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet.h"

namespace {

std::string g_strAppData;

// Registered as the CPU-tick base hook in LinkRuntimeUp, before the runtime starts, so the runtime
// gets this fixed value.
uint32_t NominalBase(void) {
    return 10000000;  // CPU ticks (ns) per 10 ms tick, so no test waits out the calibration
}

}  // namespace

void LinkRuntimeUp() {
    static std::once_flag s_once;
    // call_once lets every fixture's SetUp call this while the runtime starts only once per
    // program, and g_strAppData is written only here.
    std::call_once(s_once, [] {
        // The program's application-data folder, removed at the process's exit.
        g_strAppData = TempDirMake("link");
        if (g_strAppData.empty()) {
            std::fprintf(stderr, "cannot make the application-data folder\n");
            std::abort();
        }
        // Overwrite is on, so an APPDATA inherited from the environment never points the tests at
        // a real folder.
        setenv("APPDATA", g_strAppData.c_str(), 1);
        // The program's runtime folder (its lock files and sockets) then lies below it too.
        unsetenv("XDG_RUNTIME_DIR");
        (void)DdmLogSetProcessName("NorvaneUI");
        (void)QEL_CpuTickBaseHookReg(NominalBase);
        // The process aborts because no link test can run without the runtime, and a gtest
        // assertion here would fail only the one test that happened to come first.
        if (QEL_PlatformStart() != 0) {
            std::fprintf(stderr, "the platform runtime did not start\n");
            std::abort();
        }
    });
}

const std::string &LinkAppData() {
    return g_strAppData;
}

bool LinkLogHolds(const std::string &strText) {
    // The whole log text is read again on every call, so text logged since the previous call is
    // found.
    return ClientLogText(g_strAppData).find(strText) != std::string::npos;
}

LoopPair::LoopPair() {
    const int iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, and getsockname below writes the chosen port back
    // into stAddr.
    sockaddr_in stAddr = Loopback(0);
    socklen_t uiLen = sizeof(stAddr);
    // On any failure both members keep their defaults (client 0, peer -1), so Ok() reports false.
    if (iListen < 0 || bind(iListen, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 ||
        listen(iListen, 1) != 0 ||
        getsockname(iListen, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0) {
        if (iListen >= 0) {
            close(iListen);
        }
        return;
    }
    QEL_SOCKET iClient = 0;
    // The listener's backlog of 1 holds the connection until accept4 takes it.
    if (PubConnectLocalUntil(ntohs(stAddr.sin_port), UINT64_MAX, nullptr, &iClient) ==
        PubConnectEnd::CONNECTED) {
        m_iClient = iClient;
        // If accept4 fails, m_iPeer becomes -1 and Ok() is false even though the client end is
        // open.
        m_iPeer = accept4(iListen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // The listener is closed in every path, so each pair takes at most one connection.
    close(iListen);
}

LoopPair::~LoopPair() {
    ClosePeer();
    // A client handle of 0 means no connection, the same test Ok() uses.
    if (m_iClient > 0) {
        (void)QEL_CloseSocket(m_iClient);
    }
}

// The loop handles partial sends by resuming at uvDone. Example: 10 bytes with uvChunk 4 go out as
// 4, 4 and 2, with a pause after each piece, the last one included. MSG_NOSIGNAL makes a closed
// receiver fail the send instead of raising SIGPIPE.
bool LoopPair::PeerSend(const std::vector<uint8_t> &vecBytes, size_t uvChunk) const {
    size_t uvDone = 0;
    while (uvDone < vecBytes.size()) {
        size_t uvPart = vecBytes.size() - uvDone;
        if (uvChunk != 0 && uvPart > uvChunk) {
            uvPart = uvChunk;
        }
        const ssize_t iSent = send(m_iPeer, vecBytes.data() + uvDone, uvPart, MSG_NOSIGNAL);
        // Stops at the first failed or empty send; bytes already sent stay sent.
        if (iSent <= 0) {
            return false;
        }
        uvDone += static_cast<size_t>(iSent);
        if (uvChunk != 0) {
            // Lets the receiver see the piece on its own before the next one arrives.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return true;
}

// Each poll waits up to 10 s for more data, so the wait is bounded per read and not in total.
std::vector<uint8_t> LoopPair::PeerRecv(size_t uvLen) const {
    std::vector<uint8_t> vecOut(uvLen);
    size_t uvGot = 0;
    while (uvGot < uvLen) {
        pollfd stPoll{m_iPeer, POLLIN, 0};
        if (poll(&stPoll, 1, 10000) <= 0) {
            break;
        }
        const ssize_t iRead = recv(m_iPeer, vecOut.data() + uvGot, uvLen - uvGot, 0);
        if (iRead <= 0) {
            break;
        }
        uvGot += static_cast<size_t>(iRead);
    }
    // Shorter than uvLen after a timeout, an error or the client closing, so callers compare the
    // size.
    vecOut.resize(uvGot);
    return vecOut;
}

void LoopPair::ClosePeer() {
    // Resetting to -1 makes a second call, and the destructor's call, do nothing.
    if (m_iPeer >= 0) {
        close(m_iPeer);
        m_iPeer = -1;
    }
}

// Each word is written high byte first, so 0x01020304 becomes 01 02 03 04. The length word is
// separate so that a test can send a length that disagrees with the payload.
std::vector<uint8_t> PacketBytes(uint32_t uiSrc, uint32_t uiDst, uint32_t uiType, uint32_t uiModule,
                                 uint32_t uiCode, const std::vector<uint8_t> &vecPayload,
                                 uint32_t uiLengthWord) {
    std::vector<uint8_t> vecOut;
    for (uint32_t uiWord : {uiSrc, uiDst, uiType, uiModule, uiCode, uiLengthWord}) {
        for (int iShift = 24; iShift >= 0; iShift -= 8) {
            vecOut.push_back(static_cast<uint8_t>(uiWord >> iShift));
        }
    }
    vecOut.insert(vecOut.end(), vecPayload.begin(), vecPayload.end());
    return vecOut;
}

std::vector<uint8_t> PacketBytes(uint32_t uiSrc, uint32_t uiDst, uint32_t uiType, uint32_t uiModule,
                                 uint32_t uiCode, const std::vector<uint8_t> &vecPayload) {
    // The length word here matches the payload's size.
    return PacketBytes(uiSrc, uiDst, uiType, uiModule, uiCode, vecPayload,
                       static_cast<uint32_t>(vecPayload.size()));
}

uint32_t LinkQueueCount(LinkQueue eQueue) {
    uint32_t uiCount = 0;
    // EXPECT rather than ASSERT, because the function returns a value; a failed read is recorded
    // and 0 is returned.
    EXPECT_EQ(0u, QEL_V1QueueMsgNumGet(LinkQueueIdGet(eQueue), &uiCount));
    return uiCount;
}

bool LinkQueueReaderWaits(LinkQueue eQueue) {
    uint32_t uiReaders = 0;
    uint32_t uiWriters = 0;
    // True only when exactly one reader is blocked; writers are read but ignored.
    return qelQueueWaitersGet(LinkQueueIdGet(eQueue), &uiReaders, &uiWriters) == 0 &&
           uiReaders == 1;
}
