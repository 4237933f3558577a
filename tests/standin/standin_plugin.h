// A stand-in for the browser plug-in: a client of the client's plug-in channel. It finds the
// channel's port by scanning upward from a first port, opens connections, sends requests (with
// the stand-in's fault options, and a close in the middle of a packet) and records everything the
// client sends back on each connection. Like the Standin it is written from the wire protocol
// alone.
//
// It has no thread of its own: what the client sent is read when a test asks for it or waits on
// it, so a test drives it from one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "standin/standin.h"

// The sizes of the client's answers, which tell them apart (a tip carries the code of the request
// it answers, so its code says nothing).
constexpr uint32_t STANDIN_PLUGIN_TIP_LEN = 1028;
constexpr uint32_t STANDIN_PLUGIN_INFO_LEN = 2032;
constexpr uint32_t STANDIN_PLUGIN_LOGIN_ANSWER_LEN = 2124;
// The payload of the plug-in's login request: user name, password, verification code.
constexpr uint32_t STANDIN_PLUGIN_LOGIN_LEN = 768;

class StandinPlugin {
public:
    using Bound = std::chrono::milliseconds;

    // Tries the ports from usFirstPort upward (at most uiSpan of them) and keeps the first
    // connection that is taken as connection 0; Port() is 0 when none was.
    explicit StandinPlugin(uint16_t usFirstPort, uint32_t uiSpan = 16);
    ~StandinPlugin();
    StandinPlugin(const StandinPlugin &) = delete;
    StandinPlugin &operator=(const StandinPlugin &) = delete;

    uint16_t Port() const { return m_usPort; }
    // Opens another connection to the port: its number (they count from 0 in the order opened),
    // or -1.
    int Connect();
    // The local port of a connection, as the client sees it as its peer's.
    uint16_t LocalPort(int iConn) const;

    // Sends a request on the connection in the pieces it says. Unset header fields: source 3,
    // destination 2, type 2, module 1. With bCloseAfter the connection is closed once the bytes
    // are out, so a short packet becomes a close in the middle of a packet.
    bool Send(int iConn, const StandinPacket &stPacket, bool bCloseAfter = false);
    bool SendRequest(int iConn, uint32_t uiCode, std::vector<uint8_t> vPayload = {});
    // Bytes as they are, then the close when asked.
    bool SendRaw(int iConn, const std::vector<uint8_t> &vBytes, bool bCloseAfter = false);
    // Closes the connection from the plug-in's side.
    void Close(int iConn);

    // The packets the client sent on the connection, read so far.
    std::vector<StandinRecvPacket> Packets(int iConn);
    // Waits until the connection holds that many packets; whether it does.
    bool WaitPackets(int iConn, size_t uvCount, Bound msBound = Bound(5000));
    // Waits until the client has closed the connection; whether it has.
    bool WaitClosedByClient(int iConn, Bound msBound = Bound(5000));

private:
    struct Conn {
        int iFd = -1;
        bool bClientClosed = false;
        std::vector<uint8_t> vRx;
        std::vector<StandinRecvPacket> vPackets;
    };

    // Reads what has arrived on the connection, waiting at most iWaitMs for the first bytes.
    void ReadSome(Conn &stConn, int iWaitMs);
    // Reads until the connection's record satisfies fnDone, the connection ends or the bound runs
    // out; whether it came to satisfy it.
    bool WaitOn(int iConn, Bound msBound, const std::function<bool(const Conn &)> &fnDone);
    Conn *Find(int iConn);

    uint16_t m_usPort = 0;
    std::vector<Conn> m_vConns;
};
