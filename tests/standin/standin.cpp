#include "standin/standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Reply codes of the defaults and the store's refusals (result module << 16 | index).
constexpr uint32_t CODE_SITE_PREF_OK = 0x10000u;
constexpr uint32_t CODE_SITE_LIST_OK = 0x10002u;
constexpr uint32_t CODE_LINK_SELECT_OK = 0x10004u;
constexpr uint32_t CODE_LOGIN_OK = 0x20000u;
constexpr uint32_t CODE_PWD_CHANGE_OK = 0x40000u;
constexpr uint32_t CODE_HOST_CHECK_OK = 0x50000u;
constexpr uint32_t CODE_CACHE_CLEAR_OK = 0x50002u;
constexpr uint32_t CODE_TUNNEL_START_OK = 0x70000u;
constexpr uint32_t CODE_TUNNEL_STOP_OK = 0x70003u;
constexpr uint32_t CODE_LOGOUT_OK = 0xA0000u;
constexpr uint32_t CODE_CFM_WRITE_OK = 0xD0000u;
constexpr uint32_t CODE_CFM_WRITE_FAIL = 0xD0001u;
constexpr uint32_t CODE_CFM_READ_OK = 0xD0002u;
constexpr uint32_t CODE_CFM_SESSION_WRITE_OK = 0xD0004u;
constexpr uint32_t CODE_CFM_SESSION_WRITE_FAIL = 0xD0005u;
constexpr uint32_t CODE_CFM_SESSION_READ_OK = 0xD0006u;
constexpr uint32_t CODE_CFM_SESSION_READ_FAIL = 0xD0007u;
constexpr uint32_t CODE_CFM_SSL_WRITE_OK = 0xD0009u;
constexpr uint32_t CODE_CFM_SSL_WRITE_FAIL = 0xD000Au;
constexpr uint32_t CODE_CFM_SSL_READ_OK = 0xD000Bu;
constexpr uint32_t CODE_CFM_SSL_READ_FAIL = 0xD000Cu;
constexpr uint32_t CODE_CFM_IPSEC_WRITE_OK = 0xD000Du;
constexpr uint32_t CODE_CFM_IPSEC_WRITE_FAIL = 0xD000Eu;
constexpr uint32_t CODE_CFM_IPSEC_READ_OK = 0xD000Fu;
constexpr uint32_t CODE_CFM_IPSEC_READ_FAIL = 0xD0010u;
constexpr uint32_t CODE_CFM_IMPORT_OK = 0xD0011u;
constexpr uint32_t CODE_CFM_EXPORT_OK = 0xD0014u;
constexpr uint32_t CODE_CFM_LINK_TYPE_OK = 0xD0016u;
constexpr uint32_t CODE_CFM_LINK_TYPE_FAIL = 0xD0017u;
constexpr uint32_t CODE_CFM_DELETE_OK = 0xD0018u;
constexpr uint32_t CODE_CFM_DELETE_FAIL = 0xD0019u;

// Payload sizes of the replies whose records the client reads.
constexpr uint32_t SITE_PREF_LEN = 412;
constexpr uint32_t SITE_LIST_LEN = 16 * 140;
constexpr uint32_t LINK_SELECT_LEN = 136;
constexpr uint32_t LOGIN_REPLY_LEN = 32;
constexpr uint32_t CERT_LIST_LEN = 36996;

const std::vector<uint32_t> kDefaultIpsecCodes = {0x80000u, 0x80006u, 0x80008u, 0x8000Bu,
                                                  0x80016u, 0x80022u, 0x80029u, 0x8002Fu};

// What the service and the engine keep between requests.
struct Store {
    uint32_t uiAnnouncedPort = 0;
    std::vector<uint32_t> vIpsecCodes = kDefaultIpsecCodes;
    uint32_t uiImportLinkType = STANDIN_PROFILE_SSL;
    // The settings record as the last write sent it; the session writes land in its entries.
    std::vector<uint8_t> vSettings = std::vector<uint8_t>(STANDIN_SETTINGS_LEN);
    struct Profile {
        uint32_t uiType = 0;
        std::vector<uint8_t> vRecord;
    };
    std::map<std::string, Profile> mapProfiles;
};

// A text field: its bytes up to the first NUL, at most uiLen of them.
std::string TextOf(const uint8_t *pucAt, size_t uiLen) {
    const uint8_t *pucEnd = std::find(pucAt, pucAt + uiLen, 0);
    return std::string(pucAt, pucEnd);
}

std::vector<uint8_t> WordPayload(uint32_t uiValue) {
    std::vector<uint8_t> v(4);
    StandinPut32(v.data(), uiValue);
    return v;
}

// A default reply starts as the row's code with a zeroed payload of its size; a maker turns that
// into what the request calls for (it may change the code, the payload or the number of packets).
using Maker = void (*)(Store &, const StandinRecvPacket &, std::vector<StandinPacket> &);

void MakeEnginePort(Store &stStore, const StandinRecvPacket &, std::vector<StandinPacket> &vOut) {
    StandinPut32(vOut[0].oPayload->data(), stStore.uiAnnouncedPort);
}

void MakeIpsecStatuses(Store &stStore, const StandinRecvPacket &,
                       std::vector<StandinPacket> &vOut) {
    vOut.clear();
    for (uint32_t uiCode : stStore.vIpsecCodes) {
        vOut.push_back(StandinPacketOf(uiCode));
    }
}

void MakeSettingsWrite(Store &stStore, const StandinRecvPacket &stReq,
                       std::vector<StandinPacket> &vOut) {
    if (stReq.vPayload.size() != STANDIN_SETTINGS_LEN) {
        vOut[0].oCode = CODE_CFM_WRITE_FAIL;
        return;
    }
    stStore.vSettings = stReq.vPayload;
}

void MakeSettingsRead(Store &stStore, const StandinRecvPacket &, std::vector<StandinPacket> &vOut) {
    vOut[0].oPayload = stStore.vSettings;
}

// The settings record's 16 session entries: the first of the name, else (for a write) the first
// free one (an empty name); null when there is none.
uint8_t *SessionSlot(Store &stStore, const std::string &strName, bool bTakeFree) {
    uint8_t *pucFree = nullptr;
    for (uint32_t i = 0; i < STANDIN_SETTINGS_SESSION_NUM; ++i) {
        uint8_t *pucEntry =
            stStore.vSettings.data() + STANDIN_SETTINGS_SESSIONS_AT + i * STANDIN_SESSION_LEN;
        const std::string strStored =
            TextOf(pucEntry + STANDIN_SESSION_NAME_AT, STANDIN_SESSION_NAME_LEN);
        if (strStored == strName) {
            return pucEntry;
        }
        if (strStored.empty() && pucFree == nullptr) {
            pucFree = pucEntry;
        }
    }
    return bTakeFree ? pucFree : nullptr;
}

// A session alone carries its first three words big-endian; inside the settings record they are
// in the client's own (little-endian) order.
void SessionWordsToRecord(const uint8_t *pucWire, uint8_t *pucRecord) {
    for (uint32_t uiAt = 0; uiAt < 12; uiAt += 4) {
        const uint32_t uiWord = StandinGet32(pucWire + uiAt);
        for (uint32_t b = 0; b < 4; ++b) {
            pucRecord[uiAt + b] = static_cast<uint8_t>(uiWord >> (8 * b));
        }
    }
}

void SessionWordsToWire(const uint8_t *pucRecord, uint8_t *pucWire) {
    for (uint32_t uiAt = 0; uiAt < 12; uiAt += 4) {
        uint32_t uiWord = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            uiWord |= static_cast<uint32_t>(pucRecord[uiAt + b]) << (8 * b);
        }
        StandinPut32(pucWire + uiAt, uiWord);
    }
}

// As the engine does: a written session replaces the entry of its name in the settings record,
// or takes a free one; with all 16 in use the write is refused.
void MakeSessionWrite(Store &stStore, const StandinRecvPacket &stReq,
                      std::vector<StandinPacket> &vOut) {
    const std::vector<uint8_t> &vIn = stReq.vPayload;
    uint8_t *pucEntry =
        vIn.size() != STANDIN_SESSION_LEN
            ? nullptr
            : SessionSlot(stStore,
                          TextOf(vIn.data() + STANDIN_SESSION_NAME_AT, STANDIN_SESSION_NAME_LEN),
                          true);
    if (pucEntry == nullptr) {
        vOut[0].oCode = CODE_CFM_SESSION_WRITE_FAIL;
        return;
    }
    std::copy(vIn.begin(), vIn.end(), pucEntry);
    SessionWordsToRecord(vIn.data(), pucEntry);
}

void MakeSessionRead(Store &stStore, const StandinRecvPacket &stReq,
                     std::vector<StandinPacket> &vOut) {
    const std::string strName = TextOf(stReq.vPayload.data(), stReq.vPayload.size());
    const uint8_t *pucEntry = strName.empty() ? nullptr : SessionSlot(stStore, strName, false);
    if (pucEntry == nullptr) {
        vOut[0] = StandinPacketOf(CODE_CFM_SESSION_READ_FAIL);
        return;
    }
    std::vector<uint8_t> vEntry(pucEntry, pucEntry + STANDIN_SESSION_LEN);
    SessionWordsToWire(pucEntry, vEntry.data());
    vOut[0].oPayload = std::move(vEntry);
}

// As the engine does: a stored profile has the session entry of its name in the settings record
// (the client lists its connections from there), with the profile's type, and whatever else the
// entry held stays; a deleted profile's entry goes.
void SessionFollowsProfile(Store &stStore, const std::string &strName, uint32_t uiType) {
    if (stStore.vSettings.size() != STANDIN_SETTINGS_LEN || strName.empty()) {
        return;
    }
    uint8_t *pucEntry = SessionSlot(stStore, strName, true);
    if (pucEntry == nullptr) {
        return;
    }
    const size_t uvLen = std::min<size_t>(strName.size(), STANDIN_SESSION_NAME_LEN - 1);
    std::copy(strName.begin(), strName.begin() + uvLen, pucEntry + STANDIN_SESSION_NAME_AT);
    for (uint32_t b = 0; b < 4; ++b) {
        pucEntry[b] = static_cast<uint8_t>(uiType >> (8 * b));
    }
}

// A profile write carries the record and then the name's bytes; a write without a name is refused.
void ProfileWrite(Store &stStore, const StandinRecvPacket &stReq, std::vector<StandinPacket> &vOut,
                  uint32_t uiType, uint32_t uiRecordLen, uint32_t uiFailCode) {
    const std::vector<uint8_t> &vIn = stReq.vPayload;
    if (vIn.size() <= uiRecordLen) {
        vOut[0].oCode = uiFailCode;
        return;
    }
    const std::string strName = TextOf(vIn.data() + uiRecordLen, vIn.size() - uiRecordLen);
    Store::Profile &stProfile = stStore.mapProfiles[strName];
    stProfile.uiType = uiType;
    stProfile.vRecord.assign(vIn.begin(), vIn.begin() + uiRecordLen);
    SessionFollowsProfile(stStore, strName, uiType);
}

void MakeSslProfileWrite(Store &stStore, const StandinRecvPacket &stReq,
                         std::vector<StandinPacket> &vOut) {
    ProfileWrite(stStore, stReq, vOut, STANDIN_PROFILE_SSL, STANDIN_SSL_PROFILE_LEN,
                 CODE_CFM_SSL_WRITE_FAIL);
}

void MakeIpsecProfileWrite(Store &stStore, const StandinRecvPacket &stReq,
                           std::vector<StandinPacket> &vOut) {
    ProfileWrite(stStore, stReq, vOut, STANDIN_PROFILE_IPSEC, STANDIN_IPSEC_PROFILE_LEN,
                 CODE_CFM_IPSEC_WRITE_FAIL);
}

const Store::Profile *FindProfile(const Store &stStore, const StandinRecvPacket &stReq) {
    auto it = stStore.mapProfiles.find(TextOf(stReq.vPayload.data(), stReq.vPayload.size()));
    return (it == stStore.mapProfiles.end()) ? nullptr : &it->second;
}

void ProfileRead(Store &stStore, const StandinRecvPacket &stReq, std::vector<StandinPacket> &vOut,
                 uint32_t uiType, uint32_t uiFailCode) {
    const Store::Profile *pstProfile = FindProfile(stStore, stReq);
    if (pstProfile == nullptr || pstProfile->uiType != uiType) {
        vOut[0] = StandinPacketOf(uiFailCode);
        return;
    }
    vOut[0].oPayload = pstProfile->vRecord;
}

void MakeSslProfileRead(Store &stStore, const StandinRecvPacket &stReq,
                        std::vector<StandinPacket> &vOut) {
    ProfileRead(stStore, stReq, vOut, STANDIN_PROFILE_SSL, CODE_CFM_SSL_READ_FAIL);
}

void MakeIpsecProfileRead(Store &stStore, const StandinRecvPacket &stReq,
                          std::vector<StandinPacket> &vOut) {
    ProfileRead(stStore, stReq, vOut, STANDIN_PROFILE_IPSEC, CODE_CFM_IPSEC_READ_FAIL);
}

void MakeLinkType(Store &stStore, const StandinRecvPacket &stReq,
                  std::vector<StandinPacket> &vOut) {
    const Store::Profile *pstProfile = FindProfile(stStore, stReq);
    if (pstProfile == nullptr) {
        vOut[0] = StandinPacketOf(CODE_CFM_LINK_TYPE_FAIL, WordPayload(0));
        return;
    }
    StandinPut32(vOut[0].oPayload->data(), pstProfile->uiType);
}

void MakeImport(Store &stStore, const StandinRecvPacket &, std::vector<StandinPacket> &vOut) {
    StandinPut32(vOut[0].oPayload->data(), stStore.uiImportLinkType);
}

void MakeProfileDelete(Store &stStore, const StandinRecvPacket &stReq,
                       std::vector<StandinPacket> &vOut) {
    const std::string strName = TextOf(stReq.vPayload.data(), stReq.vPayload.size());
    if (stStore.mapProfiles.erase(strName) == 0) {
        vOut[0].oCode = CODE_CFM_DELETE_FAIL;
        return;
    }
    if (stStore.vSettings.size() == STANDIN_SETTINGS_LEN) {
        if (uint8_t *pucEntry = SessionSlot(stStore, strName, false)) {
            std::fill(pucEntry, pucEntry + STANDIN_SESSION_LEN, 0);
        }
    }
}

struct DefaultRow {
    bool bService;  // answered by the service, else by the engine
    uint32_t uiModule;
    uint32_t uiReqCode;
    uint32_t uiReplyCode;
    uint32_t uiPayloadLen;
    Maker pfnMake;  // null: the code and the zeroed payload as they are
};

// Every request either peer answers unasked. The certificate list's count (little-endian at
// 36992) stays 0; the update start (service, 0x1000E) is not answered.
const DefaultRow kDefaults[] = {
    {true, MSG_MODULE_PREF, MSG_CODE_GET_ENGINE_PORT, MSG_CODE_ENGINE_PORT, 4, MakeEnginePort},
    {false, MSG_MODULE_PREF, 4, CODE_SITE_PREF_OK, SITE_PREF_LEN, nullptr},
    {false, MSG_MODULE_PREF, 19, CODE_SITE_LIST_OK, SITE_LIST_LEN, nullptr},
    {false, MSG_MODULE_PREF, 18, CODE_LINK_SELECT_OK, LINK_SELECT_LEN, nullptr},
    {false, MSG_MODULE_AUTH, 5, CODE_LOGIN_OK, LOGIN_REPLY_LEN, nullptr},
    {false, MSG_MODULE_AUTH, 17, CODE_LOGIN_OK, LOGIN_REPLY_LEN, nullptr},
    {false, MSG_MODULE_AUTH, 16, CODE_LOGIN_OK, CERT_LIST_LEN, nullptr},
    {false, MSG_MODULE_AUTH, 11, CODE_PWD_CHANGE_OK, 0, nullptr},
    {false, MSG_MODULE_AUTH, 8, CODE_LOGOUT_OK, 0, nullptr},
    {false, MSG_MODULE_EPS, 12, CODE_HOST_CHECK_OK, 0, nullptr},
    {false, MSG_MODULE_EPS, 13, CODE_CACHE_CLEAR_OK, 0, nullptr},
    {false, MSG_MODULE_EPS, 14, CODE_CACHE_CLEAR_OK, 0, nullptr},
    {false, MSG_MODULE_CNEM, 10, CODE_TUNNEL_START_OK, 0, nullptr},
    {false, MSG_MODULE_CNEM, 20, CODE_TUNNEL_STOP_OK, 0, nullptr},
    {false, MSG_MODULE_IPSEC, 5, 0, 0, MakeIpsecStatuses},
    {false, MSG_MODULE_IPSEC, 8, CODE_LOGOUT_OK, 0, nullptr},
    {false, MSG_MODULE_CFM, 1, CODE_CFM_WRITE_OK, 0, MakeSettingsWrite},
    {false, MSG_MODULE_CFM, 2, CODE_CFM_READ_OK, 0, MakeSettingsRead},
    {false, MSG_MODULE_CFM, 3, CODE_CFM_SESSION_WRITE_OK, 0, MakeSessionWrite},
    {false, MSG_MODULE_CFM, 4, CODE_CFM_SESSION_READ_OK, 0, MakeSessionRead},
    {false, MSG_MODULE_CFM, 5, CODE_CFM_SSL_WRITE_OK, 0, MakeSslProfileWrite},
    {false, MSG_MODULE_CFM, 6, CODE_CFM_SSL_READ_OK, 0, MakeSslProfileRead},
    {false, MSG_MODULE_CFM, 7, CODE_CFM_IPSEC_WRITE_OK, 0, MakeIpsecProfileWrite},
    {false, MSG_MODULE_CFM, 8, CODE_CFM_IPSEC_READ_OK, 0, MakeIpsecProfileRead},
    {false, MSG_MODULE_CFM, 9, CODE_CFM_IMPORT_OK, 4, MakeImport},
    {false, MSG_MODULE_CFM, 10, CODE_CFM_EXPORT_OK, 0, nullptr},
    {false, MSG_MODULE_CFM, 11, CODE_CFM_LINK_TYPE_OK, 4, MakeLinkType},
    {false, MSG_MODULE_CFM, 12, CODE_CFM_DELETE_OK, 0, MakeProfileDelete},
};

const DefaultRow *FindDefault(bool bService, uint32_t uiModule, uint32_t uiCode) {
    for (const DefaultRow &stRow : kDefaults) {
        if (stRow.bService == bService && stRow.uiModule == uiModule && stRow.uiReqCode == uiCode) {
            return &stRow;
        }
    }
    return nullptr;
}

// One step of what goes out on a connection: bytes, a pause, or the close.
struct OutItem {
    enum Kind { BYTES, PAUSE, CLOSE } eKind = BYTES;
    std::vector<uint8_t> vBytes;
    size_t uiDone = 0;
    uint32_t uiMs = 0;
    bool bStarted = false;
    Clock::time_point tDue;
};

struct Conn {
    int iFd = -1;
    uint64_t ullSerial = 0;  // which accepted connection it is, counted from 1
    // Unset for an engine connection until its first packet arrived.
    std::optional<StandinConn> oRole;
    std::vector<uint8_t> vBeforeRole;  // its bytes until then
    std::vector<uint8_t> vRx;          // received bytes not yet a whole packet
    std::deque<OutItem> dqOut;
    bool bCloseNow = false;
    bool bWantOut = false;
};

struct RoleRecord {
    std::vector<uint8_t> vBytes;
    std::vector<StandinRecvPacket> vPackets;
    uint32_t uiClientCloses = 0;
    Conn *pCurrent = nullptr;
};

size_t Ix(StandinConn eConn) {
    return static_cast<size_t>(eConn);
}

// The header fields a connection's packets carry unless told otherwise.
PacketHead ConnHead(StandinConn eRole, uint32_t uiModule) {
    PacketHead stHead = {};
    stHead.uiSrcMark = (eRole == StandinConn::SERVICE) ? CONNECT_MARK_RPC : CONNECT_MARK_VUZA;
    stHead.uiDstMark = CONNECT_MARK_UI;
    stHead.uiConnType =
        (eRole == StandinConn::ENGINE_SYNC) ? CONNECT_TYPE_SYNC : CONNECT_TYPE_ASYNC;
    stHead.uiModule = uiModule;
    return stHead;
}

bool IsGreeting(const PacketHead &stHead) {
    return stHead.uiSrcMark == CONNECT_MARK_UI && stHead.uiDstMark == CONNECT_MARK_VUZA &&
           (stHead.uiConnType == CONNECT_TYPE_SYNC || stHead.uiConnType == CONNECT_TYPE_ASYNC) &&
           stHead.uiModule == MSG_MODULE_PREF && stHead.uiMsgCode == MSG_CODE_GREETING &&
           stHead.uiPayloadLen == 0;
}

constexpr int kListenBacklog = 16;

int ListenLoopback(uint16_t usPort, uint16_t *pusBound) {
    int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (iFd < 0) {
        return -1;
    }
    int iOn = 1;
    setsockopt(iFd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uiLen = sizeof(stAddr);
    if (bind(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 ||
        listen(iFd, kListenBacklog) != 0 ||
        getsockname(iFd, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0) {
        close(iFd);
        return -1;
    }
    *pusBound = ntohs(stAddr.sin_port);
    return iFd;
}

// A connection to the port that is left in its listener's accept queue (one still trying when the
// queue is full already, which holds it full as well): -1 when it failed.
int FillAcceptQueue(uint16_t usPort) {
    const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (iFd < 0) {
        return -1;
    }
    if (connect(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 &&
        errno != EINPROGRESS) {
        close(iFd);
        return -1;
    }
    pollfd stPoll = {iFd, POLLOUT, 0};
    int iError = 0;
    socklen_t uiLen = sizeof(iError);
    const int iReady = poll(&stPoll, 1, 1000);
    if (iReady < 0 ||
        (iReady == 1 &&
         (getsockopt(iFd, SOL_SOCKET, SO_ERROR, &iError, &uiLen) != 0 || iError != 0))) {
        close(iFd);
        return -1;
    }
    return iFd;
}

}  // namespace

void StandinPut32(uint8_t *pucAt, uint32_t uiValue) {
    pucAt[0] = static_cast<uint8_t>(uiValue >> 24);
    pucAt[1] = static_cast<uint8_t>(uiValue >> 16);
    pucAt[2] = static_cast<uint8_t>(uiValue >> 8);
    pucAt[3] = static_cast<uint8_t>(uiValue);
}

uint32_t StandinGet32(const uint8_t *pucAt) {
    return (static_cast<uint32_t>(pucAt[0]) << 24) | (static_cast<uint32_t>(pucAt[1]) << 16) |
           (static_cast<uint32_t>(pucAt[2]) << 8) | static_cast<uint32_t>(pucAt[3]);
}

PacketHead StandinDecodeHead(const uint8_t *pucAt) {
    PacketHead stHead;
    stHead.uiSrcMark = StandinGet32(pucAt);
    stHead.uiDstMark = StandinGet32(pucAt + 4);
    stHead.uiConnType = StandinGet32(pucAt + 8);
    stHead.uiModule = StandinGet32(pucAt + 12);
    stHead.uiMsgCode = StandinGet32(pucAt + 16);
    stHead.uiPayloadLen = StandinGet32(pucAt + 20);
    return stHead;
}

std::vector<uint8_t> StandinEncode(const PacketHead &stHead, const uint8_t *pucPayload,
                                   size_t uvLen) {
    std::vector<uint8_t> v;
    v.reserve(PACKET_HEAD_LEN + uvLen);
    v.resize(PACKET_HEAD_LEN);
    StandinPut32(&v[0], stHead.uiSrcMark);
    StandinPut32(&v[4], stHead.uiDstMark);
    StandinPut32(&v[8], stHead.uiConnType);
    StandinPut32(&v[12], stHead.uiModule);
    StandinPut32(&v[16], stHead.uiMsgCode);
    StandinPut32(&v[20], stHead.uiPayloadLen);
    v.insert(v.end(), pucPayload, pucPayload + uvLen);
    return v;
}

std::vector<uint8_t> StandinEncode(const PacketHead &stHead, const std::vector<uint8_t> &vPayload) {
    return StandinEncode(stHead, vPayload.data(), vPayload.size());
}

bool StandinTakePacket(std::vector<uint8_t> &vRx, StandinRecvPacket &stPacket) {
    if (vRx.size() < PACKET_HEAD_LEN) {
        return false;
    }
    const PacketHead stHead = StandinDecodeHead(vRx.data());
    if (stHead.uiPayloadLen > vRx.size() - PACKET_HEAD_LEN) {
        return false;
    }
    const auto itEnd = vRx.begin() + PACKET_HEAD_LEN + stHead.uiPayloadLen;
    stPacket.stHead = stHead;
    stPacket.vPayload.assign(vRx.begin() + PACKET_HEAD_LEN, itEnd);
    vRx.erase(vRx.begin(), itEnd);
    return true;
}

StandinPacket StandinPacketOf(uint32_t uiCode, std::vector<uint8_t> vPayload) {
    StandinPacket stPacket;
    stPacket.oCode = uiCode;
    stPacket.oPayload = std::move(vPayload);
    return stPacket;
}

void StandinPieces(const StandinPacket &stPacket, const PacketHead &stDefault,
                   std::vector<StandinPiece> &vOut) {
    if (stPacket.uiDelayMs != 0) {
        vOut.push_back(StandinPiece{stPacket.uiDelayMs, {}});
    }
    for (const StandinPacket &stForeign : stPacket.vForeign) {
        StandinPieces(stForeign, stDefault, vOut);
    }
    static const std::vector<uint8_t> kNone;
    const std::vector<uint8_t> &vPayload = stPacket.oPayload ? *stPacket.oPayload : kNone;
    PacketHead stHead;
    stHead.uiSrcMark = stPacket.oSrcMark.value_or(stDefault.uiSrcMark);
    stHead.uiDstMark = stPacket.oDstMark.value_or(stDefault.uiDstMark);
    stHead.uiConnType = stPacket.oConnType.value_or(stDefault.uiConnType);
    stHead.uiModule = stPacket.oModule.value_or(stDefault.uiModule);
    stHead.uiMsgCode = stPacket.oCode.value_or(0);
    stHead.uiPayloadLen = stPacket.oLenWord.value_or(static_cast<uint32_t>(vPayload.size()));
    const size_t uiSent = std::min<size_t>(vPayload.size(), stPacket.uiPayloadSent);
    // Encoded straight from the plan: a benchmark's large replies are copied once on their way
    // out.
    std::vector<uint8_t> vWire = StandinEncode(stHead, vPayload.data(), uiSent);

    std::vector<size_t> vCuts;  // where one piece ends and the next begins
    switch (stPacket.eSplit) {
        case StandinSplit::WHOLE:
            break;
        case StandinSplit::BYTE_BY_BYTE:
            for (size_t ui = 1; ui < vWire.size(); ++ui) {
                vCuts.push_back(ui);
            }
            break;
        case StandinSplit::HEADER_AT:
            if (stPacket.uiSplitAt > 0 && stPacket.uiSplitAt < vWire.size()) {
                vCuts.push_back(stPacket.uiSplitAt);
            }
            break;
        case StandinSplit::PAYLOAD_CHUNKS: {
            const size_t uiChunks =
                std::max<size_t>(1, std::min<size_t>(stPacket.uiChunks, uiSent));
            for (size_t ui = 0; ui < uiChunks && uiSent > 0; ++ui) {
                vCuts.push_back(PACKET_HEAD_LEN + uiSent * ui / uiChunks);
            }
            break;
        }
    }
    if (vCuts.empty()) {
        vOut.push_back(StandinPiece{0, std::move(vWire)});
        return;
    }
    size_t uiFrom = 0;
    uint32_t uiPause = 0;
    for (size_t uiCut : vCuts) {
        vOut.push_back(StandinPiece{
            uiPause, std::vector<uint8_t>(vWire.begin() + uiFrom, vWire.begin() + uiCut)});
        uiPause = stPacket.uiPauseMs;
        uiFrom = uiCut;
    }
    vOut.push_back(
        StandinPiece{uiPause, std::vector<uint8_t>(vWire.begin() + uiFrom, vWire.end())});
}

struct Standin::Impl {
    using Key = std::pair<uint32_t, uint32_t>;
    using Seen = std::vector<std::pair<StandinConn, StandinRecvPacket>>;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    bool bListening = false;
    bool bStop = false;
    int aiListen[2] = {-1, -1};
    uint16_t ausPort[2] = {0, 0};
    // A listener that does not accept, and the connection that holds its accept queue full.
    bool abStalled[2] = {false, false};
    int aiFiller[2] = {-1, -1};
    uint32_t auiAccepts[2] = {0, 0};
    int aiWake[2] = {-1, -1};
    std::vector<std::unique_ptr<Conn>> vConns;
    RoleRecord astRoles[STANDIN_CONN_COUNT];
    bool bRecording = true;
    std::map<Key, std::deque<StandinPlan>> mapScripts;
    std::map<Key, StandinPlan> mapOverrides;
    // Replies a HOLD plan keeps: the connection the request came on, and the packets as they go.
    struct Held {
        uint64_t ullConn;
        PacketHead stHead;
        std::vector<StandinPacket> vPackets;
    };
    std::map<Key, std::deque<Held>> mapHeld;
    uint64_t ullConnSerial = 0;
    Store stStore;
    Observer fnObserver;
    std::vector<uint8_t> vRecvBuf = std::vector<uint8_t>(64 * 1024);
    std::thread thLoop;

    void Wake() {
        const char cByte = 0;
        // A full pipe already holds a wake-up.
        (void)!write(aiWake[1], &cByte, 1);
    }

    Conn *Current(StandinConn eConn) const {
        Conn *pstConn = astRoles[Ix(eConn)].pCurrent;
        return (pstConn != nullptr && pstConn->iFd >= 0 && !pstConn->bCloseNow) ? pstConn : nullptr;
    }

    static void Push(Conn &stConn, const uint8_t *pucAt, size_t uiLen) {
        if (uiLen == 0) {
            return;
        }
        stConn.dqOut.emplace_back();
        stConn.dqOut.back().vBytes.assign(pucAt, pucAt + uiLen);
    }

    static void Pause(Conn &stConn, uint32_t uiMs) {
        if (uiMs == 0) {
            return;
        }
        OutItem stItem;
        stItem.eKind = OutItem::PAUSE;
        stItem.uiMs = uiMs;
        stConn.dqOut.push_back(std::move(stItem));
    }

    static void PushClose(Conn &stConn) {
        OutItem stItem;
        stItem.eKind = OutItem::CLOSE;
        stConn.dqOut.push_back(std::move(stItem));
    }

    // Queues a packet's delay, its foreign packets and its pieces.
    static void Enqueue(Conn &stConn, const StandinPacket &stPacket, const PacketHead &stDefault) {
        std::vector<StandinPiece> vPieces;
        StandinPieces(stPacket, stDefault, vPieces);
        for (StandinPiece &stPiece : vPieces) {
            Pause(stConn, stPiece.uiPauseMs);
            if (!stPiece.vBytes.empty()) {
                stConn.dqOut.emplace_back();
                stConn.dqOut.back().vBytes = std::move(stPiece.vBytes);
            }
        }
    }

    // The default reply's packets, after its maker did its work.
    std::vector<StandinPacket> DefaultReply(const DefaultRow &stRow,
                                            const StandinRecvPacket &stReq) {
        std::vector<StandinPacket> vOut = {
            StandinPacketOf(stRow.uiReplyCode, std::vector<uint8_t>(stRow.uiPayloadLen))};
        if (stRow.pfnMake != nullptr) {
            stRow.pfnMake(stStore, stReq, vOut);
        }
        return vOut;
    }

    void Answer(Conn &stConn, StandinConn eRole, const StandinRecvPacket &stReq) {
        const Key stKey(stReq.stHead.uiModule, stReq.stHead.uiMsgCode);
        const DefaultRow *pstRow =
            FindDefault(eRole == StandinConn::SERVICE, stKey.first, stKey.second);
        StandinPlan stPlan;
        bool bScripted = true;
        auto itScript = mapScripts.find(stKey);
        auto itOverride = mapOverrides.find(stKey);
        if (itScript != mapScripts.end() && !itScript->second.empty()) {
            stPlan = std::move(itScript->second.front());
            itScript->second.pop_front();
        } else if (itOverride != mapOverrides.end()) {
            // A complete override is sent as it stands, without a copy of its payloads.
            const StandinPlan &stOverride = itOverride->second;
            if (stOverride.eAction == StandinAction::REPLY &&
                std::all_of(stOverride.vPackets.begin(), stOverride.vPackets.end(),
                            [](const StandinPacket &st) { return st.oCode && st.oPayload; })) {
                const PacketHead stHead = ConnHead(eRole, stReq.stHead.uiModule);
                for (const StandinPacket &stPacket : stOverride.vPackets) {
                    Enqueue(stConn, stPacket, stHead);
                }
                return;
            }
            stPlan = stOverride;
        } else {
            bScripted = false;
            if (pstRow != nullptr) {
                stPlan.vPackets = DefaultReply(*pstRow, stReq);
            } else {
                stPlan.eAction = StandinAction::NO_REPLY;
            }
        }
        if (stPlan.eAction == StandinAction::CLOSE_INSTEAD) {
            PushClose(stConn);
            return;
        }
        if (stPlan.eAction == StandinAction::NO_REPLY) {
            return;
        }
        const bool bFill =
            std::any_of(stPlan.vPackets.begin(), stPlan.vPackets.end(),
                        [](const StandinPacket &st) { return !st.oCode || !st.oPayload; });
        if (bScripted && bFill) {
            std::vector<StandinPacket> vDefault;
            if (pstRow != nullptr) {
                vDefault = DefaultReply(*pstRow, stReq);
            }
            for (StandinPacket &stPacket : stPlan.vPackets) {
                if (!stPacket.oCode) {
                    stPacket.oCode = vDefault.empty() ? 0 : vDefault[0].oCode.value_or(0);
                }
                if (!stPacket.oPayload) {
                    stPacket.oPayload =
                        vDefault.empty() ? std::vector<uint8_t>() : *vDefault[0].oPayload;
                }
            }
        }
        const PacketHead stHead = ConnHead(eRole, stReq.stHead.uiModule);
        if (stPlan.eAction == StandinAction::HOLD) {
            mapHeld[stKey].push_back(Held{stConn.ullSerial, stHead, std::move(stPlan.vPackets)});
            return;
        }
        for (const StandinPacket &stPacket : stPlan.vPackets) {
            Enqueue(stConn, stPacket, stHead);
        }
        if (stPlan.eAction == StandinAction::CLOSE_AFTER) {
            PushClose(stConn);
        }
    }

    void Record(StandinConn eRole, const uint8_t *pucAt, size_t uiLen) {
        if (!bRecording) {
            return;
        }
        std::vector<uint8_t> &v = astRoles[Ix(eRole)].vBytes;
        v.insert(v.end(), pucAt, pucAt + uiLen);
    }

    // An engine connection's first packet names its role.
    void TakeRole(Conn &stConn, const PacketHead &stHead) {
        StandinConn eRole = StandinConn::ENGINE_OTHER;
        if (IsGreeting(stHead)) {
            eRole = (stHead.uiConnType == CONNECT_TYPE_SYNC) ? StandinConn::ENGINE_SYNC
                                                             : StandinConn::ENGINE_ASYNC;
        }
        stConn.oRole = eRole;
        Record(eRole, stConn.vBeforeRole.data(), stConn.vBeforeRole.size());
        stConn.vBeforeRole.clear();
        astRoles[Ix(eRole)].pCurrent = &stConn;
    }

    void Absorb(Conn &stConn, const uint8_t *pucAt, size_t uiLen, bool bAnswer, Seen &vSeen) {
        if (stConn.oRole) {
            Record(*stConn.oRole, pucAt, uiLen);
        } else {
            stConn.vBeforeRole.insert(stConn.vBeforeRole.end(), pucAt, pucAt + uiLen);
        }
        stConn.vRx.insert(stConn.vRx.end(), pucAt, pucAt + uiLen);
        for (StandinRecvPacket stPacket; StandinTakePacket(stConn.vRx, stPacket);
             stPacket = StandinRecvPacket()) {
            // The packet that names an engine connection is a greeting, and greetings get no reply.
            const bool bNaming = !stConn.oRole;
            if (bNaming) {
                TakeRole(stConn, stPacket.stHead);
            }
            const StandinConn eRole = *stConn.oRole;
            if (bRecording) {
                astRoles[Ix(eRole)].vPackets.push_back(stPacket);
            }
            if (bAnswer && !bNaming &&
                (eRole == StandinConn::SERVICE || eRole == StandinConn::ENGINE_SYNC)) {
                Answer(stConn, eRole, stPacket);
            }
            vSeen.emplace_back(eRole, std::move(stPacket));
        }
    }

    void Drop(Conn &stConn, bool bByClient, Seen &vSeen) {
        if (stConn.iFd < 0) {
            return;
        }
        if (!bByClient) {
            // Unread bytes would turn the close into a reset; take them in first.
            ssize_t iGot;
            while ((iGot = recv(stConn.iFd, vRecvBuf.data(), vRecvBuf.size(), MSG_DONTWAIT)) > 0) {
                Absorb(stConn, vRecvBuf.data(), static_cast<size_t>(iGot), false, vSeen);
            }
        }
        close(stConn.iFd);
        stConn.iFd = -1;
        stConn.dqOut.clear();
        if (!stConn.oRole) {
            stConn.oRole = StandinConn::ENGINE_OTHER;
            Record(StandinConn::ENGINE_OTHER, stConn.vBeforeRole.data(), stConn.vBeforeRole.size());
            stConn.vBeforeRole.clear();
        }
        RoleRecord &stRole = astRoles[Ix(*stConn.oRole)];
        if (bByClient) {
            ++stRole.uiClientCloses;
        }
        if (stRole.pCurrent == &stConn) {
            stRole.pCurrent = nullptr;
        }
    }

    void ReadFrom(Conn &stConn, Seen &vSeen) {
        for (;;) {
            const ssize_t iGot = recv(stConn.iFd, vRecvBuf.data(), vRecvBuf.size(), MSG_DONTWAIT);
            if (iGot > 0) {
                Absorb(stConn, vRecvBuf.data(), static_cast<size_t>(iGot), true, vSeen);
                // A short read took all there was: the next poll says when more comes, without a
                // receive that would only fail with EAGAIN.
                if (static_cast<size_t>(iGot) < vRecvBuf.size() || stConn.iFd < 0) {
                    return;
                }
                continue;
            }
            if (iGot < 0 && errno == EINTR) {
                continue;
            }
            if (iGot < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            Drop(stConn, true, vSeen);
            return;
        }
    }

    // Sends what is due on every connection; the milliseconds until the next pause ends, or -1.
    int Pump(Seen &vSeen) {
        int iNextMs = -1;
        for (const std::unique_ptr<Conn> &pstConn : vConns) {
            Conn &stConn = *pstConn;
            stConn.bWantOut = false;
            if (stConn.bCloseNow) {
                Drop(stConn, false, vSeen);
                continue;
            }
            while (stConn.iFd >= 0 && !stConn.dqOut.empty()) {
                OutItem &stItem = stConn.dqOut.front();
                if (stItem.eKind == OutItem::CLOSE) {
                    Drop(stConn, false, vSeen);
                    break;
                }
                if (stItem.eKind == OutItem::PAUSE) {
                    const Clock::time_point tNow = Clock::now();
                    if (!stItem.bStarted) {
                        stItem.bStarted = true;
                        stItem.tDue = tNow + std::chrono::milliseconds(stItem.uiMs);
                    }
                    if (tNow < stItem.tDue) {
                        const auto usLeft = std::chrono::duration_cast<std::chrono::microseconds>(
                            stItem.tDue - tNow);
                        const int iMs = static_cast<int>((usLeft.count() + 999) / 1000);
                        iNextMs = (iNextMs < 0) ? iMs : std::min(iNextMs, iMs);
                        break;
                    }
                    stConn.dqOut.pop_front();
                    continue;
                }
                const ssize_t iSent =
                    send(stConn.iFd, stItem.vBytes.data() + stItem.uiDone,
                         stItem.vBytes.size() - stItem.uiDone, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (iSent >= 0) {
                    stItem.uiDone += static_cast<size_t>(iSent);
                    if (stItem.uiDone == stItem.vBytes.size()) {
                        stConn.dqOut.pop_front();
                    }
                    continue;
                }
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    stConn.bWantOut = true;
                    break;
                }
                Drop(stConn, true, vSeen);
            }
        }
        return iNextMs;
    }

    void Accept(StandinListener eListener) {
        while (!abStalled[static_cast<size_t>(eListener)]) {
            const int iFd = accept4(aiListen[static_cast<size_t>(eListener)], nullptr, nullptr,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (iFd < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            int iOn = 1;
            setsockopt(iFd, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof(iOn));
            ++auiAccepts[static_cast<size_t>(eListener)];
            auto pstConn = std::make_unique<Conn>();
            pstConn->iFd = iFd;
            pstConn->ullSerial = ++ullConnSerial;
            if (eListener == StandinListener::SERVICE) {
                pstConn->oRole = StandinConn::SERVICE;
                astRoles[Ix(StandinConn::SERVICE)].pCurrent = pstConn.get();
            }
            vConns.push_back(std::move(pstConn));
        }
    }

    void Loop() {
        std::vector<pollfd> vPoll;
        std::vector<Conn *> vPolled;
        Seen vSeen;
        std::unique_lock<std::mutex> stLock(mu);
        while (!bStop) {
            const int iTimeout = Pump(vSeen);
            vConns.erase(std::remove_if(vConns.begin(), vConns.end(),
                                        [](const std::unique_ptr<Conn> &p) { return p->iFd < 0; }),
                         vConns.end());
            cv.notify_all();
            vPoll.clear();
            vPolled.clear();
            vPoll.push_back({aiWake[0], POLLIN, 0});
            // A stalled listener is not watched: what waits in its queue stays there.
            vPoll.push_back({abStalled[0] ? -1 : aiListen[0], POLLIN, 0});
            vPoll.push_back({abStalled[1] ? -1 : aiListen[1], POLLIN, 0});
            for (const std::unique_ptr<Conn> &pstConn : vConns) {
                const short sEvents =
                    static_cast<short>(POLLIN | (pstConn->bWantOut ? POLLOUT : 0));
                vPoll.push_back({pstConn->iFd, sEvents, 0});
                vPolled.push_back(pstConn.get());
            }
            const Observer fnSeen = fnObserver;
            stLock.unlock();
            if (fnSeen) {
                for (const auto &stSeen : vSeen) {
                    fnSeen(stSeen.first, stSeen.second);
                }
            }
            vSeen.clear();
            const int iReady = poll(vPoll.data(), vPoll.size(), iTimeout);
            stLock.lock();
            if (bStop || iReady <= 0) {
                continue;
            }
            if (vPoll[0].revents != 0) {
                char acDrain[64];
                while (read(aiWake[0], acDrain, sizeof(acDrain)) > 0) {
                }
            }
            for (size_t ui = 0; ui < vPolled.size(); ++ui) {
                if ((vPoll[ui + 3].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                    vPolled[ui]->iFd >= 0) {
                    ReadFrom(*vPolled[ui], vSeen);
                }
            }
            if (vPoll[1].revents != 0) {
                Accept(StandinListener::SERVICE);
            }
            if (vPoll[2].revents != 0) {
                Accept(StandinListener::ENGINE);
            }
        }
    }

    template <typename Pred>
    bool WaitUntil(Bound msBound, Pred pred) const {
        std::unique_lock<std::mutex> stLock(mu);
        return cv.wait_until(stLock, Clock::now() + msBound, pred);
    }
};

Standin::Standin(uint16_t usServicePort, uint16_t usEnginePort,
                 const std::function<void(Standin &)> &fnPrepare)
    : m_pImpl(new Impl) {
    Impl &st = *m_pImpl;
    if (pipe2(st.aiWake, O_NONBLOCK | O_CLOEXEC) != 0) {
        st.aiWake[0] = st.aiWake[1] = -1;
        return;
    }
    st.aiListen[0] = ListenLoopback(usServicePort, &st.ausPort[0]);
    st.aiListen[1] = ListenLoopback(usEnginePort, &st.ausPort[1]);
    if (st.aiListen[0] < 0 || st.aiListen[1] < 0) {
        st.ausPort[0] = st.ausPort[1] = 0;
        return;
    }
    st.bListening = true;
    st.stStore.uiAnnouncedPort = st.ausPort[1];
    if (fnPrepare) {
        fnPrepare(*this);
    }
    st.thLoop = std::thread([&st] { st.Loop(); });
}

Standin::~Standin() {
    Impl &st = *m_pImpl;
    if (st.thLoop.joinable()) {
        {
            std::lock_guard<std::mutex> stLock(st.mu);
            st.bStop = true;
        }
        st.Wake();
        st.thLoop.join();
    }
    for (const std::unique_ptr<Conn> &pstConn : st.vConns) {
        if (pstConn->iFd >= 0) {
            close(pstConn->iFd);
        }
    }
    for (int iFd : {st.aiListen[0], st.aiListen[1], st.aiWake[0], st.aiWake[1], st.aiFiller[0],
                    st.aiFiller[1]}) {
        if (iFd >= 0) {
            close(iFd);
        }
    }
}

bool Standin::Listening() const {
    return m_pImpl->bListening;
}

uint16_t Standin::ServicePort() const {
    return m_pImpl->ausPort[0];
}

uint16_t Standin::EnginePort() const {
    return m_pImpl->ausPort[1];
}

void Standin::Script(uint32_t uiModule, uint32_t uiCode, StandinPlan stPlan) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->mapScripts[Impl::Key(uiModule, uiCode)].push_back(std::move(stPlan));
}

void Standin::SetOverride(uint32_t uiModule, uint32_t uiCode, StandinPlan stPlan) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->mapOverrides[Impl::Key(uiModule, uiCode)] = std::move(stPlan);
}

void Standin::ClearOverride(uint32_t uiModule, uint32_t uiCode) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->mapOverrides.erase(Impl::Key(uiModule, uiCode));
}

void Standin::SetAnnouncedPort(uint32_t uiPort) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->stStore.uiAnnouncedPort = uiPort;
}

bool Standin::SetAccepting(StandinListener eListener, bool bAccepting) {
    Impl &st = *m_pImpl;
    const size_t uv = static_cast<size_t>(eListener);
    std::lock_guard<std::mutex> stLock(st.mu);
    if (st.aiListen[uv] < 0) {
        return false;
    }
    if (bAccepting) {
        if (st.aiFiller[uv] >= 0) {
            close(st.aiFiller[uv]);
            st.aiFiller[uv] = -1;
        }
        st.abStalled[uv] = false;
        st.Wake();
        return listen(st.aiListen[uv], kListenBacklog) == 0;
    }
    st.abStalled[uv] = true;
    st.Wake();
    // The least queue the system keeps is one connection: that one fills it.
    if (listen(st.aiListen[uv], 0) != 0) {
        return false;
    }
    if (st.aiFiller[uv] < 0) {
        st.aiFiller[uv] = FillAcceptQueue(st.ausPort[uv]);
    }
    return st.aiFiller[uv] >= 0;
}

void Standin::SetRecording(bool bOn) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->bRecording = bOn;
}

void Standin::SetIpsecStatusCodes(std::vector<uint32_t> vCodes) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->stStore.vIpsecCodes = std::move(vCodes);
}

void Standin::SetImportLinkType(uint32_t uiLinkType) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->stStore.uiImportLinkType = uiLinkType;
}

std::vector<uint8_t> Standin::SettingsRecord() const {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    return m_pImpl->stStore.vSettings;
}

void Standin::SetSettingsRecord(std::vector<uint8_t> vRecord) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->stStore.vSettings = std::move(vRecord);
}

void Standin::SetProfile(const std::string &strName, uint32_t uiType,
                         std::vector<uint8_t> vRecord) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    Store::Profile &stProfile = m_pImpl->stStore.mapProfiles[strName];
    stProfile.uiType = uiType;
    stProfile.vRecord = std::move(vRecord);
}

bool Standin::SendEvent(StandinConn eConn, uint32_t uiCode, std::vector<uint8_t> vPayload) {
    return SendEvent(eConn, StandinPacketOf(uiCode, std::move(vPayload)));
}

bool Standin::SendEvent(StandinConn eConn, const StandinPacket &stPacket) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    Conn *pstConn = m_pImpl->Current(eConn);
    if (pstConn == nullptr) {
        return false;
    }
    Impl::Enqueue(*pstConn, stPacket, ConnHead(eConn, MSG_MODULE_PREF));
    m_pImpl->Wake();
    return true;
}

bool Standin::SendRaw(StandinConn eConn, const std::vector<uint8_t> &vBytes) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    Conn *pstConn = m_pImpl->Current(eConn);
    if (pstConn == nullptr) {
        return false;
    }
    Impl::Push(*pstConn, vBytes.data(), vBytes.size());
    m_pImpl->Wake();
    return true;
}

bool Standin::Release(uint32_t uiModule, uint32_t uiCode) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    auto it = m_pImpl->mapHeld.find(Impl::Key(uiModule, uiCode));
    if (it == m_pImpl->mapHeld.end() || it->second.empty()) {
        return false;
    }
    const Impl::Held stHeld = std::move(it->second.front());
    it->second.pop_front();
    // Only on the very connection the request came on, and only while it is open.
    const auto itConn = std::find_if(
        m_pImpl->vConns.begin(), m_pImpl->vConns.end(), [&](const std::unique_ptr<Conn> &pst) {
            return pst->ullSerial == stHeld.ullConn && pst->iFd >= 0 && !pst->bCloseNow;
        });
    if (itConn == m_pImpl->vConns.end()) {
        return false;
    }
    for (const StandinPacket &stPacket : stHeld.vPackets) {
        Impl::Enqueue(**itConn, stPacket, stHeld.stHead);
    }
    m_pImpl->Wake();
    return true;
}

bool Standin::CloseConn(StandinConn eConn, bool bDropPending) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    Conn *pstConn = m_pImpl->Current(eConn);
    if (pstConn == nullptr) {
        return false;
    }
    if (bDropPending) {
        pstConn->dqOut.clear();
        pstConn->bCloseNow = true;
    } else {
        Impl::PushClose(*pstConn);
    }
    m_pImpl->Wake();
    return true;
}

std::vector<uint8_t> Standin::Bytes(StandinConn eConn) const {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    return m_pImpl->astRoles[Ix(eConn)].vBytes;
}

std::vector<StandinRecvPacket> Standin::Packets(StandinConn eConn) const {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    return m_pImpl->astRoles[Ix(eConn)].vPackets;
}

uint32_t Standin::AcceptCount(StandinListener eListener) const {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    return m_pImpl->auiAccepts[static_cast<size_t>(eListener)];
}

bool Standin::Connected(StandinConn eConn) const {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    return m_pImpl->Current(eConn) != nullptr;
}

uint32_t Standin::ClientCloses(StandinConn eConn) const {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    return m_pImpl->astRoles[Ix(eConn)].uiClientCloses;
}

bool Standin::WaitPackets(StandinConn eConn, size_t uiCount, Bound msBound) const {
    return m_pImpl->WaitUntil(
        msBound, [&] { return m_pImpl->astRoles[Ix(eConn)].vPackets.size() >= uiCount; });
}

bool Standin::WaitAccepts(StandinListener eListener, uint32_t uiCount, Bound msBound) const {
    return m_pImpl->WaitUntil(
        msBound, [&] { return m_pImpl->auiAccepts[static_cast<size_t>(eListener)] >= uiCount; });
}

bool Standin::WaitConnected(StandinConn eConn, Bound msBound) const {
    return m_pImpl->WaitUntil(msBound, [&] { return m_pImpl->Current(eConn) != nullptr; });
}

bool Standin::WaitClientCloses(StandinConn eConn, uint32_t uiCount, Bound msBound) const {
    return m_pImpl->WaitUntil(
        msBound, [&] { return m_pImpl->astRoles[Ix(eConn)].uiClientCloses >= uiCount; });
}

void Standin::SetPacketObserver(Observer fnObserver) {
    std::lock_guard<std::mutex> stLock(m_pImpl->mu);
    m_pImpl->fnObserver = std::move(fnObserver);
}
