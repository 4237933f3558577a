#include "standin/standin_update.h"

#include <cstring>

namespace {

// Field offsets. Each field's width is the gap to the next offset, so the user name spans 808 -
// 776 = 32 bytes.
constexpr size_t kUpdaterAt = 0;
constexpr size_t kInstallerAt = 260;
constexpr size_t kUrlAt = 520;
constexpr size_t kUserAt = 776;
constexpr size_t kFlagAt = 808;

// The text of a field: its bytes up to the first NUL, or the whole field without one.
std::string Field(const std::vector<uint8_t> &vPayload, size_t uvAt, size_t uvWidth) {
    // memchr searches only within the field's width. A field with no NUL therefore yields all of
    // its bytes and never runs into the next field.
    const char *pscAt = reinterpret_cast<const char *>(vPayload.data() + uvAt);
    const void *pvEnd = std::memchr(pscAt, 0, uvWidth);
    return std::string(pscAt,
                       pvEnd == nullptr ? uvWidth : static_cast<const char *>(pvEnd) - pscAt);
}

}  // namespace

bool StandinUpdateStartRead(const StandinRecvPacket &stPacket, StandinUpdateStart *pstStart) {
    const std::vector<uint8_t> &vPayload = stPacket.vPayload;
    // The exact size check runs before back(), so back() never sees an empty vector.
    if (stPacket.stHead.uiModule != STANDIN_UPDATE_MODULE ||
        stPacket.stHead.uiMsgCode != STANDIN_UPDATE_START_CODE ||
        stPacket.stHead.uiPayloadLen != STANDIN_UPDATE_PAYLOAD_LEN ||
        vPayload.size() != STANDIN_UPDATE_PAYLOAD_LEN || vPayload.back() != 0) {
        return false;
    }
    pstStart->strUpdaterPath = Field(vPayload, kUpdaterAt, kInstallerAt - kUpdaterAt);
    pstStart->strInstallerPath = Field(vPayload, kInstallerAt, kUrlAt - kInstallerAt);
    pstStart->strDownloadUrl = Field(vPayload, kUrlAt, kUserAt - kUrlAt);
    pstStart->strUserName = Field(vPayload, kUserAt, kFlagAt - kUserAt);
    pstStart->ucPluginFlag = vPayload[kFlagAt];
    return true;
}

std::vector<StandinUpdateStart> StandinUpdateStarts(const Standin &stStandin) {
    std::vector<StandinUpdateStart> vStarts;
    for (const StandinRecvPacket &stPacket : stStandin.Packets(StandinConn::SERVICE)) {
        StandinUpdateStart stStart;
        if (StandinUpdateStartRead(stPacket, &stStart)) {
            vStarts.push_back(stStart);
        }
    }
    return vStarts;
}

std::string StandinUpdateList(const StandinUpdateStart &stStart) {
    std::string strList =
        stStart.strInstallerPath + ";" + stStart.strDownloadUrl + ";" + stStart.strUserName + ";";
    // Any flag other than 'Y', zero included, leaves the list ending in ";".
    if (stStart.ucPluginFlag == 'Y') {
        strList += 'Y';
    }
    return strList;
}
