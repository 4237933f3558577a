/*
 * Connects to the client's plug-in channel on the loopback, sends requests to it, and reads what
 * comes back only when a test asks for packets or waits on them. Each connection is a Conn in
 * m_vConns, and its number is its index there. Close only sets the descriptor to -1, so the
 * numbers stay stable and a closed connection keeps its record. ReadSome moves bytes from the
 * socket into vRx and whole packets from vRx into vPackets, and WaitOn repeats ReadSome until a
 * condition holds, the connection ends or time runs out.
 */
#include "standin/standin_plugin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Returns a blocking, connected descriptor or -1. TCP_NODELAY lets each small piece leave at once
// instead of waiting behind an earlier one, and a failure to set it is ignored.
int ConnectLoopback(uint16_t usPort) {
    const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iFd < 0) {
        return -1;
    }
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0) {
        close(iFd);
        return -1;
    }
    int iOn = 1;
    setsockopt(iFd, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof(iOn));
    return iFd;
}

// Loops because send may take only part of the bytes. EINTR is retried. MSG_NOSIGNAL turns a write
// to a closed peer into a false return instead of a SIGPIPE.
bool SendAll(int iFd, const std::vector<uint8_t> &vBytes) {
    size_t uvDone = 0;
    while (uvDone < vBytes.size()) {
        const ssize_t iSent =
            send(iFd, vBytes.data() + uvDone, vBytes.size() - uvDone, MSG_NOSIGNAL);
        if (iSent < 0 && errno == EINTR) {
            continue;
        }
        if (iSent <= 0) {
            return false;
        }
        uvDone += static_cast<size_t>(iSent);
    }
    return true;
}

// Clamped at 0 because poll would wait without end on a negative timeout.
int MsLeft(Clock::time_point tEnd) {
    const auto msLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now());
    return msLeft.count() > 0 ? static_cast<int>(msLeft.count()) : 0;
}

}  // namespace

StandinPlugin::StandinPlugin(uint16_t usFirstPort, uint32_t uiSpan) {
    // The counter is 32-bit so the sum cannot wrap: from 65530 with a span of 16 the limit is
    // 65546, but the second test stops after 65535, so six ports are tried.
    for (uint32_t uiPort = usFirstPort; uiPort < usFirstPort + uiSpan && uiPort <= 65535;
         ++uiPort) {
        const int iFd = ConnectLoopback(static_cast<uint16_t>(uiPort));
        if (iFd >= 0) {
            m_usPort = static_cast<uint16_t>(uiPort);
            m_vConns.emplace_back();
            m_vConns.back().iFd = iFd;
            return;
        }
    }
}

StandinPlugin::~StandinPlugin() {
    for (Conn &stConn : m_vConns) {
        if (stConn.iFd >= 0) {
            close(stConn.iFd);
        }
    }
}

int StandinPlugin::Connect() {
    if (m_usPort == 0) {
        return -1;
    }
    const int iFd = ConnectLoopback(m_usPort);
    if (iFd < 0) {
        return -1;
    }
    m_vConns.emplace_back();
    m_vConns.back().iFd = iFd;
    // The constructor's connection is 0, so calls here give 1, 2 and so on.
    return static_cast<int>(m_vConns.size()) - 1;
}

uint16_t StandinPlugin::LocalPort(int iConn) const {
    if (iConn < 0 || static_cast<size_t>(iConn) >= m_vConns.size() ||
        m_vConns[static_cast<size_t>(iConn)].iFd < 0) {
        return 0;
    }
    sockaddr_in stAddr = {};
    socklen_t uiLen = sizeof(stAddr);
    if (getsockname(m_vConns[static_cast<size_t>(iConn)].iFd, reinterpret_cast<sockaddr *>(&stAddr),
                    &uiLen) != 0) {
        return 0;
    }
    return ntohs(stAddr.sin_port);
}

StandinPlugin::Conn *StandinPlugin::Find(int iConn) {
    if (iConn < 0 || static_cast<size_t>(iConn) >= m_vConns.size()) {
        return nullptr;
    }
    return &m_vConns[static_cast<size_t>(iConn)];
}

bool StandinPlugin::Send(int iConn, const StandinPacket &stPacket, bool bCloseAfter) {
    Conn *pstConn = Find(iConn);
    if (pstConn == nullptr || pstConn->iFd < 0) {
        return false;
    }
    // Fields the packet leaves unset take these values.
    PacketHead stDefault = {};
    stDefault.uiSrcMark = CONNECT_MARK_PLUGIN;
    stDefault.uiDstMark = CONNECT_MARK_UI;
    stDefault.uiConnType = CONNECT_TYPE_ASYNC;
    stDefault.uiModule = MSG_MODULE_PREF;
    std::vector<StandinPiece> vPieces;
    StandinPieces(stPacket, stDefault, vPieces);
    bool bSent = true;
    // Each piece waits out its pause before it is sent. After one piece fails, the later pieces
    // are skipped by the short-circuit, but their pauses still run.
    for (const StandinPiece &stPiece : vPieces) {
        if (stPiece.uiPauseMs != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stPiece.uiPauseMs));
        }
        bSent = bSent && SendAll(pstConn->iFd, stPiece.vBytes);
    }
    // Closes even when sending failed.
    if (bCloseAfter) {
        Close(iConn);
    }
    return bSent;
}

bool StandinPlugin::SendRaw(int iConn, const std::vector<uint8_t> &vBytes, bool bCloseAfter) {
    Conn *pstConn = Find(iConn);
    if (pstConn == nullptr || pstConn->iFd < 0) {
        return false;
    }
    const bool bSent = SendAll(pstConn->iFd, vBytes);
    if (bCloseAfter) {
        Close(iConn);
    }
    return bSent;
}

bool StandinPlugin::SendRequest(int iConn, uint32_t uiCode, std::vector<uint8_t> vPayload) {
    return Send(iConn, StandinPacketOf(uiCode, std::move(vPayload)));
}

void StandinPlugin::Close(int iConn) {
    Conn *pstConn = Find(iConn);
    if (pstConn != nullptr && pstConn->iFd >= 0) {
        close(pstConn->iFd);
        pstConn->iFd = -1;
    }
}

void StandinPlugin::ReadSome(Conn &stConn, int iWaitMs) {
    // A connection that is closed on either side is not read again, and what it already recorded
    // stays.
    if (stConn.iFd < 0 || stConn.bClientClosed) {
        return;
    }
    pollfd stPoll{stConn.iFd, POLLIN, 0};
    // Only the first bytes are waited for; the loop below drains without waiting until EAGAIN.
    if (poll(&stPoll, 1, iWaitMs) <= 0) {
        return;
    }
    uint8_t aucBuf[16 * 1024];
    for (;;) {
        const ssize_t iGot = recv(stConn.iFd, aucBuf, sizeof(aucBuf), MSG_DONTWAIT);
        if (iGot > 0) {
            stConn.vRx.insert(stConn.vRx.end(), aucBuf, aucBuf + iGot);
            continue;
        }
        if (iGot < 0 && errno == EINTR) {
            continue;
        }
        // A zero read is an orderly close. Any error other than EAGAIN is taken as a reset. Bytes
        // read before either are still parsed below.
        if (iGot == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            stConn.bClientClosed = true;  // an orderly close or a reset
        }
        break;
    }
    // A partial packet stays in vRx until the rest arrives. stPacket is reset on each round
    // because it has just been moved out.
    for (StandinRecvPacket stPacket; StandinTakePacket(stConn.vRx, stPacket);
         stPacket = StandinRecvPacket()) {
        stConn.vPackets.push_back(std::move(stPacket));
    }
}

std::vector<StandinRecvPacket> StandinPlugin::Packets(int iConn) {
    Conn *pstConn = Find(iConn);
    if (pstConn == nullptr) {
        return {};
    }
    // Reads without waiting and returns a copy of the record.
    ReadSome(*pstConn, 0);
    return pstConn->vPackets;
}

bool StandinPlugin::WaitOn(int iConn, Bound msBound,
                           const std::function<bool(const Conn &)> &fnDone) {
    Conn *pstConn = Find(iConn);
    if (pstConn == nullptr) {
        return false;
    }
    const Clock::time_point tEnd = Clock::now() + msBound;
    for (;;) {
        // The condition is checked after each read, even the last one before a close, so packets
        // that arrive just ahead of the client's close still count.
        ReadSome(*pstConn, MsLeft(tEnd));
        if (fnDone(*pstConn)) {
            return true;
        }
        // A connection closed on our side makes ReadSome return at once, so this ends the loop
        // instead of spinning.
        if (pstConn->iFd < 0 || pstConn->bClientClosed || MsLeft(tEnd) == 0) {
            return false;
        }
    }
}

bool StandinPlugin::WaitPackets(int iConn, size_t uvCount, Bound msBound) {
    return WaitOn(iConn, msBound,
                  [uvCount](const Conn &stConn) { return stConn.vPackets.size() >= uvCount; });
}

bool StandinPlugin::WaitClosedByClient(int iConn, Bound msBound) {
    return WaitOn(iConn, msBound, [](const Conn &stConn) { return stConn.bClientClosed; });
}
