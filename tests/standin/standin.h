// A stand-in for the client's peers on the loopback address: the background service (which
// announces the engine's port) and the VPN engine (which answers every request and sends events).
// Tests drive the client against it and script what it answers; the program norvane-standin runs
// it on its own. It is written from the wire protocol alone and shares no code with the client
// beyond the header record, so that a fault on one side does not hide the same fault on the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servicelink/packet_head.h"

// The connections the stand-in tells apart. An engine connection takes its role from its greeting;
// one whose first packet is no proper greeting is ENGINE_OTHER.
enum class StandinConn : uint32_t {
    SERVICE = 0,
    ENGINE_SYNC = 1,
    ENGINE_ASYNC = 2,
    ENGINE_OTHER = 3,
};
constexpr uint32_t STANDIN_CONN_COUNT = 4;

enum class StandinListener : uint32_t {
    SERVICE = 0,
    ENGINE = 1,
};

// How a packet's bytes are handed to the socket: in one piece; one byte at a time; the first
// uiSplitAt bytes, then the rest; the header, then the payload in uiChunks pieces. Pieces are
// uiPauseMs apart, and each goes out at once (the sockets do not delay small segments).
enum class StandinSplit : uint32_t {
    WHOLE,
    BYTE_BY_BYTE,
    HEADER_AT,
    PAYLOAD_CHUNKS,
};

// One packet the stand-in sends. Unset header fields take the connection's own: source 1 on the
// service connection and 4 on the engine's, destination 2, the connection's type, and the module
// of the request answered (1 for an event). In a reply plan an unset code or payload is the
// default reply's.
struct StandinPacket {
    std::optional<uint32_t> oCode;
    std::optional<std::vector<uint8_t>> oPayload;
    std::optional<uint32_t> oSrcMark;
    std::optional<uint32_t> oDstMark;
    std::optional<uint32_t> oConnType;
    std::optional<uint32_t> oModule;
    // The length word as sent (unset: the payload's size), and how many payload bytes really go
    // out, so that a packet can promise more than it brings.
    std::optional<uint32_t> oLenWord;
    uint32_t uiPayloadSent = UINT32_MAX;
    uint32_t uiDelayMs = 0;  // before the foreign packets and this one
    StandinSplit eSplit = StandinSplit::WHOLE;
    uint32_t uiSplitAt = PACKET_HEAD_LEN;
    uint32_t uiChunks = 1;
    uint32_t uiPauseMs = 1;
    // Packets sent (whole, unless they say otherwise) between the delay and this one: statuses the
    // client has to skip, packets with wrong marks.
    std::vector<StandinPacket> vForeign;
};

// A packet with a code and payload and everything else the connection's.
StandinPacket StandinPacketOf(uint32_t uiCode, std::vector<uint8_t> vPayload = {});

// One piece of what goes out: the pause before it, then its bytes (none for a bare pause).
struct StandinPiece {
    uint32_t uiPauseMs = 0;
    std::vector<uint8_t> vBytes;
};
// Appends the pieces a packet goes out in: its delay, its foreign packets, then its own bytes cut
// as it says. Unset header fields are stDefault's.
void StandinPieces(const StandinPacket &stPacket, const PacketHead &stDefault,
                   std::vector<StandinPiece> &vOut);

enum class StandinAction : uint32_t {
    REPLY,          // send the plan's packets
    NO_REPLY,       // send nothing
    CLOSE_INSTEAD,  // close the connection without a reply
    CLOSE_AFTER,    // send the plan's packets, then close
    HOLD,           // keep the plan's packets until Release(), then send them
};

struct StandinPlan {
    StandinAction eAction = StandinAction::REPLY;
    std::vector<StandinPacket> vPackets;
};

// A packet as it arrived: the header in host order, and the payload.
struct StandinRecvPacket {
    PacketHead stHead = {};
    std::vector<uint8_t> vPayload;
};

// Big-endian words and headers, as the stand-in reads and writes them.
void StandinPut32(uint8_t *pucAt, uint32_t uiValue);
uint32_t StandinGet32(const uint8_t *pucAt);
PacketHead StandinDecodeHead(const uint8_t *pucAt);
// Takes the first whole packet off the front of received bytes: whether there was one.
bool StandinTakePacket(std::vector<uint8_t> &vRx, StandinRecvPacket &stPacket);
// The header (its length word as given) followed by the payload.
std::vector<uint8_t> StandinEncode(const PacketHead &stHead, const std::vector<uint8_t> &vPayload);
std::vector<uint8_t> StandinEncode(const PacketHead &stHead, const uint8_t *pucPayload,
                                   size_t uvLen);

// Sizes of the records the default replies carry and the configuration store keeps.
constexpr uint32_t STANDIN_SETTINGS_LEN = 11560;
constexpr uint32_t STANDIN_SESSION_LEN = 676;
constexpr uint32_t STANDIN_SSL_PROFILE_LEN = 3320;
constexpr uint32_t STANDIN_IPSEC_PROFILE_LEN = 2556;
// Where the settings record keeps its 16 session entries, and where an entry keeps the name of
// the profile it belongs to (the profile's file name, GBK).
constexpr uint32_t STANDIN_SETTINGS_SESSIONS_AT = 744;
constexpr uint32_t STANDIN_SETTINGS_SESSION_NUM = 16;
constexpr uint32_t STANDIN_SESSION_NAME_AT = 156;
constexpr uint32_t STANDIN_SESSION_NAME_LEN = 133;
// The profile types of the configuration store.
constexpr uint32_t STANDIN_PROFILE_SSL = 1;
constexpr uint32_t STANDIN_PROFILE_IPSEC = 2;

class Standin {
public:
    using Bound = std::chrono::milliseconds;
    using Observer = std::function<void(StandinConn, const StandinRecvPacket &)>;

    // Listens on 127.0.0.1 at the two ports (0: a free one) and starts answering. The engine port
    // it announces is its own engine port until told otherwise. fnPrepare, when given, runs once
    // the ports are open and before the first answer (to give the store its records, say).
    explicit Standin(uint16_t usServicePort = 0, uint16_t usEnginePort = 0,
                     const std::function<void(Standin &)> &fnPrepare = nullptr);
    ~Standin();
    Standin(const Standin &) = delete;
    Standin &operator=(const Standin &) = delete;

    // Whether both listeners are up; when not, the ports are 0 and nothing runs.
    bool Listening() const;
    uint16_t ServicePort() const;
    uint16_t EnginePort() const;

    // The reply to a request (module, request code) is the first of these that exists: the
    // oldest plan scripted for it (used once), its override, its default. Plans hold for the
    // request on either peer (no request code of the service's is also one of the engine's);
    // defaults are each peer's own, and a request without one, or a greeting, gets no reply. A
    // scripted plan whose packets leave the code or the payload unset runs the default's work as
    // well (the configuration store records a write, say).
    void Script(uint32_t uiModule, uint32_t uiCode, StandinPlan stPlan);
    void SetOverride(uint32_t uiModule, uint32_t uiCode, StandinPlan stPlan);
    void ClearOverride(uint32_t uiModule, uint32_t uiCode);

    // Values the default replies carry: the engine port the service announces (any 32-bit word),
    // the status codes that follow an L2TP/IPSec login, the link type an import yields.
    void SetAnnouncedPort(uint32_t uiPort);
    void SetIpsecStatusCodes(std::vector<uint32_t> vCodes);
    void SetImportLinkType(uint32_t uiLinkType);
    // The settings record the configuration store holds.
    std::vector<uint8_t> SettingsRecord() const;
    void SetSettingsRecord(std::vector<uint8_t> vRecord);
    // Keeps a profile as if the client had written it: the name's bytes as the engine keeps them
    // (GBK), the type and the record as it travels; a profile read of the name answers with
    // these bytes, and a profile of the same name is replaced. Unlike the client's profile write,
    // which gives the profile its session entry in the settings record as the engine does, it
    // leaves the settings record to the test.
    void SetProfile(const std::string &strName, uint32_t uiType, std::vector<uint8_t> vRecord);

    // On the newest open connection of the role, after whatever is still queued there; false when
    // there is none. An event's unset header fields are the connection's, with module 1.
    bool SendEvent(StandinConn eConn, uint32_t uiCode, std::vector<uint8_t> vPayload = {});
    bool SendEvent(StandinConn eConn, const StandinPacket &stPacket);
    bool SendRaw(StandinConn eConn, const std::vector<uint8_t> &vBytes);
    // Sends the oldest reply a HOLD plan keeps for the request (module, request code), on the
    // connection the request came on; false when none is kept or that connection is gone (the
    // client gave up on it), and the reply is dropped then.
    bool Release(uint32_t uiModule, uint32_t uiCode);
    // Closes after what is queued, or at once, dropping it.
    bool CloseConn(StandinConn eConn, bool bDropPending = false);

    // Everything received on the role's connections, and the packets parsed from it (a greeting
    // included).
    std::vector<uint8_t> Bytes(StandinConn eConn) const;
    std::vector<StandinRecvPacket> Packets(StandinConn eConn) const;
    uint32_t AcceptCount(StandinListener eListener) const;
    bool Connected(StandinConn eConn) const;
    // How many of the role's connections the client closed (or reset).
    uint32_t ClientCloses(StandinConn eConn) const;

    // Each waits until its state holds or the bound runs out; whether it holds.
    bool WaitPackets(StandinConn eConn, size_t uiCount, Bound msBound = Bound(5000)) const;
    bool WaitAccepts(StandinListener eListener, uint32_t uiCount,
                     Bound msBound = Bound(5000)) const;
    bool WaitConnected(StandinConn eConn, Bound msBound = Bound(5000)) const;
    bool WaitClientCloses(StandinConn eConn, uint32_t uiCount = 1,
                          Bound msBound = Bound(5000)) const;

    // A peer that hangs: the listener stops accepting, its accept queue is cut to the least and
    // filled, so that a connect to its port gets no answer at all (the system drops it); with
    // bAccepting it accepts again (what waited in its queue included). Whether that holds.
    bool SetAccepting(StandinListener eListener, bool bAccepting);

    // Whether received bytes and packets are kept (on at first). A benchmark that exchanges
    // gigabytes turns it off; the waits on packets then see none.
    void SetRecording(bool bOn);

    // Called on the stand-in's own thread for every packet received, outside its lock.
    void SetPacketObserver(Observer fnObserver);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
