// One synchronous exchange of the service link (PubSyncSendRecv: the request out, the reply in as
// one whole packet) against the stand-in engine, next to a raw loopback TCP ping-pong of the same
// sizes against a plain echo peer. Sizes: the login request (2,004 bytes), the settings record
// (11,584) and the certificate list (37,020); each reply is as long as its request. Prints our
// time divided by the reference's (target: at most 1.5), and the client's exchange against the
// same echo peer, which shows what the packet layer adds on its own.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "bench/bench_ratio.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet.h"
#include "standin/standin.h"

namespace {

constexpr uint32_t kSizes[] = {2004, 11584, 37020};
// A request code no default answers, scripted per size to a reply of the request's size.
constexpr uint32_t kModule = 1;
constexpr uint32_t kCodeBase = 0x7000;

QEL_SOCKET g_iEngine = 0;

// Times the exchange of a request of the run's size on the socket, the reply as long.
void RunExchanges(benchmark::State &stState, QEL_SOCKET iSock) {
    const uint32_t uiSize = static_cast<uint32_t>(stState.range(0));
    std::vector<uint8_t> vecRequest(uiSize, 0x11);
    (void)PubBuildHead(vecRequest.data(), 2, 4, 1, kModule, kCodeBase + uiSize, uiSize);
    for (auto _ : stState) {
        uint8_t *pucReply = nullptr;
        uint32_t uiReplyLen = 0;
        if (PubSyncSendRecv(iSock, vecRequest.data(), uiSize, &pucReply, &uiReplyLen, 40000) != 0 ||
            uiReplyLen != uiSize) {
            stState.SkipWithError("exchange failed");
            break;
        }
        (void)QEL_Free(pucReply);
    }
}

void Exchange(benchmark::State &stState) {
    RunExchanges(stState, g_iEngine);
}

// A plain peer on a free loopback port that echoes every uvSize bytes it receives; ends when
// its connection closes.
class EchoPeer {
public:
    explicit EchoPeer(size_t uvSize) {
        m_iListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in stAddr = {};
        stAddr.sin_family = AF_INET;
        stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t uiLen = sizeof(stAddr);
        if (bind(m_iListen, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 ||
            listen(m_iListen, 1) != 0 ||
            getsockname(m_iListen, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0) {
            return;
        }
        m_usPort = ntohs(stAddr.sin_port);
        m_thEcho = std::thread([this, uvSize] {
            const int iPeer = accept(m_iListen, nullptr, nullptr);
            std::vector<uint8_t> vecBuf(uvSize);
            for (;;) {
                size_t uvGot = 0;
                while (uvGot < uvSize) {
                    const ssize_t iRead = recv(iPeer, vecBuf.data() + uvGot, uvSize - uvGot, 0);
                    if (iRead <= 0) {
                        close(iPeer);
                        return;
                    }
                    uvGot += static_cast<size_t>(iRead);
                }
                if (send(iPeer, vecBuf.data(), uvSize, MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(uvSize)) {
                    close(iPeer);
                    return;
                }
            }
        });
    }
    ~EchoPeer() {
        if (m_thEcho.joinable()) {
            m_thEcho.join();
        }
        close(m_iListen);
    }
    uint16_t Port() const { return m_usPort; }

private:
    int m_iListen = -1;
    uint16_t m_usPort = 0;
    std::thread m_thEcho;
};

// The reference: the same bytes each way over a plain connection to the echo peer.
void PingPong(benchmark::State &stState) {
    const size_t uvSize = static_cast<size_t>(stState.range(0));
    EchoPeer stEcho(uvSize);
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    stAddr.sin_port = htons(stEcho.Port());
    const int iSock = socket(AF_INET, SOCK_STREAM, 0);
    if (stEcho.Port() == 0 ||
        connect(iSock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0) {
        stState.SkipWithError("connect failed");
    }
    std::vector<uint8_t> vecOut(uvSize, 0x11);
    std::vector<uint8_t> vecIn(uvSize);
    for (auto _ : stState) {
        if (send(iSock, vecOut.data(), uvSize, MSG_NOSIGNAL) != static_cast<ssize_t>(uvSize)) {
            stState.SkipWithError("send failed");
            break;
        }
        size_t uvGot = 0;
        while (uvGot < uvSize) {
            const ssize_t iRead = recv(iSock, vecIn.data() + uvGot, uvSize - uvGot, 0);
            if (iRead <= 0) {
                break;
            }
            uvGot += static_cast<size_t>(iRead);
        }
        if (uvGot != uvSize) {
            stState.SkipWithError("receive failed");
            break;
        }
    }
    close(iSock);
}

// The client's exchange against the same echo peer (the request comes back as its own reply):
// what the packet layer adds on the client's side alone.
void ExchangeEcho(benchmark::State &stState) {
    const uint32_t uiSize = static_cast<uint32_t>(stState.range(0));
    EchoPeer stEcho(uiSize);
    QEL_SOCKET iSock = 0;
    if (stEcho.Port() == 0 || PubConnectLocalUntil(stEcho.Port(), UINT64_MAX, nullptr, &iSock) !=
                                  PubConnectEnd::CONNECTED) {
        stState.SkipWithError("connect failed");
        return;
    }
    RunExchanges(stState, iSock);
    (void)QEL_CloseSocket(iSock);
}

BENCHMARK(Exchange)->Arg(2004)->Arg(11584)->Arg(37020)->UseRealTime()->Repetitions(3);
BENCHMARK(PingPong)->Arg(2004)->Arg(11584)->Arg(37020)->UseRealTime()->Repetitions(3);
BENCHMARK(ExchangeEcho)->Arg(2004)->Arg(11584)->Arg(37020)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char **argv) {
    BenchRuntime stRuntime;
    if (!stRuntime.Start("link")) {
        return 1;
    }
    Standin stStandin;
    stStandin.SetRecording(false);
    for (uint32_t uiSize : kSizes) {
        StandinPlan stPlan;
        stPlan.vPackets.push_back(StandinPacketOf(
            0x10000 + uiSize, std::vector<uint8_t>(uiSize - PACKET_HEAD_LEN, 0x22)));
        stStandin.SetOverride(kModule, kCodeBase + uiSize, stPlan);
    }
    if (!BenchRuntime::ConnectEngine(stStandin, &g_iEngine)) {
        return 1;
    }
    RatioReporter stReporter;
    stReporter.RunBenchmarks(&argc, argv, "synchronous exchange against a raw ping-pong:");
    for (uint32_t uiSize : kSizes) {
        const std::string strArg = "/" + std::to_string(uiSize);
        stReporter.PrintRatio(std::to_string(uiSize) + " bytes", "Exchange" + strArg,
                              "PingPong" + strArg, " (target: at most 1.5)");
        stReporter.PrintRatio(std::to_string(uiSize) + " bytes, client side alone (echo peer)",
                              "ExchangeEcho" + strArg, "PingPong" + strArg);
    }
    (void)QEL_CloseSocket(g_iEngine);
    stRuntime.End();
    std::fflush(stdout);
    _exit(0);  // the runtime's threads never end
}
