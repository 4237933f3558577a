// The 24-byte header in front of every packet between the client and its peers (the background
// service, the VPN engine and the browser plug-in), and the values its fields take. On the wire
// every field is an unsigned 32-bit word in big-endian order and the payload follows directly.
#ifndef NORVANE_SERVICELINK_PACKET_HEAD_H
#define NORVANE_SERVICELINK_PACKET_HEAD_H

#include <cstddef>
#include <cstdint>

struct PacketHead {
    uint32_t uiSrcMark;     // ConnectMark of the sender
    uint32_t uiDstMark;     // ConnectMark of the receiver
    uint32_t uiConnType;    // ConnectType of the connection the packet belongs to
    uint32_t uiModule;      // MsgModule of a request; 1 in greetings and towards service/plug-in
    uint32_t uiMsgCode;     // request code, or MsgCode (result module << 16 | index)
    uint32_t uiPayloadLen;  // bytes after the header
};
static_assert(sizeof(PacketHead) == 24, "the packet header is 24 bytes");
static_assert(offsetof(PacketHead, uiDstMark) == 4 && offsetof(PacketHead, uiConnType) == 8 &&
                  offsetof(PacketHead, uiModule) == 12 && offsetof(PacketHead, uiMsgCode) == 16 &&
                  offsetof(PacketHead, uiPayloadLen) == 20,
              "packet header offsets");

constexpr uint32_t PACKET_HEAD_LEN = sizeof(PacketHead);

// The largest payload the client accepts. The biggest legal packet (the certificate list) is
// 37,020 bytes, so anything above this is a broken or hostile peer, refused before allocating.
constexpr uint32_t PACKET_PAYLOAD_MAX = 64u * 1024u;

// Who sends and who receives (source and destination marks).
enum ConnectMark : uint32_t {
    CONNECT_MARK_RPC = 1,     // the background service
    CONNECT_MARK_UI = 2,      // the client itself
    CONNECT_MARK_PLUGIN = 3,  // the browser plug-in
    CONNECT_MARK_VUZA = 4,    // the VPN engine
};

enum ConnectType : uint32_t {
    CONNECT_TYPE_SYNC = 1,   // request and reply on one connection, the reply awaited
    CONNECT_TYPE_ASYNC = 2,  // events and messages nobody waits for
};

// Request modules (the module word of a request header).
enum MsgModule : uint32_t {
    MSG_MODULE_PREF = 1,
    MSG_MODULE_AUTH = 3,
    MSG_MODULE_IPSEC = 4,
    MSG_MODULE_CNEM = 5,
    MSG_MODULE_EPS = 8,
    MSG_MODULE_CFM = 9,
};

// A reply or event code: result module in the high half, index in the low half.
constexpr uint32_t MsgCodeModule(uint32_t uiCode) {
    return uiCode >> 16;
}
constexpr uint32_t MsgCodeIndex(uint32_t uiCode) {
    return uiCode & 0xFFFFu;
}
constexpr uint32_t MsgCodeMake(uint32_t uiModule, uint32_t uiIndex) {
    return (uiModule << 16) | (uiIndex & 0xFFFFu);
}

// Result module of the engine's urgent events.
constexpr uint32_t MSG_RESULT_EVENT = 11;

// The service and the greetings: the engine-port request and its success reply, the greeting
// code, and the connection-lost packet's code.
constexpr uint32_t MSG_CODE_GET_ENGINE_PORT = 0x10006u;
constexpr uint32_t MSG_CODE_ENGINE_PORT = 0x10008u;
constexpr uint32_t MSG_CODE_GREETING = 0x10006u;
constexpr uint32_t MSG_CODE_UPDATE_START = 0x1000Eu;
constexpr uint32_t MSG_CODE_CONNECTION_LOST = 7;

// Payload of the engine-port request: user name and installation folder.
constexpr uint32_t ENGINE_PORT_REQ_USER_LEN = 32;
constexpr uint32_t ENGINE_PORT_REQ_PATH_LEN = 260;
constexpr uint32_t ENGINE_PORT_REQ_PAYLOAD_LEN =
    ENGINE_PORT_REQ_USER_LEN + ENGINE_PORT_REQ_PATH_LEN;

#endif
