/*
 * Turns each engine request into one EngineExchange call. A public function checks the caller's
 * pointers with EngineArgsNull; the local Exchange helper then looks up the request's row by id
 * and passes the caller's record as payload, with the key buffer, result word and reply record as
 * out-parameters. The L2TP/IPSec login is split in two: ProcessIpsecLogin only sends, and the
 * caller then calls ProcessIpsecLoginReceive once per status until nothing more follows, which
 * settles the exchange. The other functions work locally or send only: the update version
 * comparison, the update start, the free-disk check and the system proxy lookup.
 */
#include "servicelink/engine_requests.h"

#include <cstddef>
#include <cstring>

#include "host/host_disk.h"
#include "platform/core/qel_secure.h"
#include "platform/core/qel_string.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "servicelink/engine_exchange.h"
#include "servicelink/engine_table.h"
#include "servicelink/link_overrides.h"
#include "servicelink/packet.h"
#include "servicelink/proxy_discovery.h"

namespace {

// Logs the request's text and tells whether any of the pointers is null.
uint32_t Exchange(EngineRequestId eId, const void *pvData, uint32_t uiLen, char *pscKey,
                  int32_t *piResult, void *pvOut, uint32_t uiCode = 0) {
    // No tail, so the payload area starts with uiLen bytes of pvData and the packet does not grow.
    const EngineSend stSend = {pvData, uiLen, nullptr, 0};
    const EngineOuts stOuts = {pscKey, piResult, pvOut};
    // The row is looked up by id on every call. uiCode 0 keeps the row's own request code, since
    // EngineExchange treats 0 as no override.
    return EngineExchange(EngineRow(eId), stSend, stOuts, uiCode);
}

// The indices of the L2TP/IPSec statuses after which more follow, and the one of the connection.
constexpr uint32_t kIpsecGoingOn[] = {0, 6, 8, 11, 22, 34, 41, 47};
// 47 is also the last entry of kIpsecGoingOn. The connected status therefore sets both flags in
// ProcessIpsecLoginReceive and, being done, settles the exchange.
constexpr uint32_t kIpsecConnected = 47;
// ProcessIpsecLoginReceive refuses any status packet from another reply module.
constexpr uint32_t kIpsecStatusModule = 8;

constexpr uint32_t kIpsecLoginCode = 5;
// ProcessSslCacheClear passes these in place of the row's own code: iMode 1 picks 13, and any
// other mode picks 14.
constexpr uint32_t kCacheClearAfterLogin = 13;
constexpr uint32_t kCacheClearAtLogout = 14;

}  // namespace

uint32_t ProcessSitePref(const UISSL_FIRST_CONN *pstRequest, UIFIRST_CONNECT_CONF_S *pstReply,
                         char *pscKey, int32_t *piResult) {
    // A null pointer fails with 1 before anything is sent, and no output is written.
    if (EngineArgsNull("[Process site pref][invalid parameter!]",
                       {pstRequest, pstReply, pscKey, piResult})) {
        return 1;
    }
    return Exchange(EngineRequestId::SITE_PREF, pstRequest, sizeof(*pstRequest), pscKey, piResult,
                    pstReply);
}

uint32_t ProcessGetAllSiteInfo(char *pscKey, int32_t *piCode, GatewayEntry *pstEntries) {
    if (EngineArgsNull(
            "[Process get all site info][get all site info failed][Reason:Invalid Paramtar]",
            {pscKey, piCode, pstEntries})) {
        return 1;
    }
    return Exchange(EngineRequestId::SITE_LIST, nullptr, 0, pscKey, piCode, pstEntries);
}

uint32_t ProcessSslLinkSelect(const LinkSelectInfo *pstRequest, char *pscKey, int32_t *piResult,
                              LinkSelectInfo *pstReply) {
    if (EngineArgsNull("[Process ssl link select][invalid parameter!]",
                       {pstRequest, pscKey, piResult, pstReply})) {
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect to VUZA info][enable is %d]",
                      pstRequest->bestSwitch);
    // The address is copied locally so it is NUL-terminated by EngineTextCopy. An address that
    // fills all 128 bytes still logs as a bounded string.
    char acAddress[GATEWAY_ADDRESS_LEN];
    EngineTextCopy(acAddress, reinterpret_cast<const uint8_t *>(pstRequest->address),
                   sizeof(acAddress));
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect to VUZA info][ip is %s]",
                      acAddress);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect to VUZA info][port is %d]",
                      pstRequest->port);
    return Exchange(EngineRequestId::LINK_SELECT, pstRequest, sizeof(*pstRequest), pscKey, piResult,
                    pstReply);
}

uint32_t ProcessSslLogin(const SslLoginRequest *pstRequest, char *pscKey, int32_t *piResult,
                         SslLoginReply *pstReply) {
    if (EngineArgsNull("[Process ssl login][invalid parameter!]",
                       {pstRequest, pscKey, piResult, pstReply})) {
        return 1;
    }
    return Exchange(EngineRequestId::SSL_LOGIN, pstRequest, sizeof(*pstRequest), pscKey, piResult,
                    pstReply);
}

uint32_t ProcessPluginLogin(const SslLoginRequest *pstRequest, char *pscKey, int32_t *piResult,
                            PluginLoginReply *pstReply) {
    if (EngineArgsNull("[Process plugin login][invalid parameter!]",
                       {pstRequest, pscKey, piResult, pstReply})) {
        return 1;
    }
    // This sends the same request record as ProcessSslLogin, but under the PLUGIN_LOGIN row, and
    // the reply lands in a PluginLoginReply.
    return Exchange(EngineRequestId::PLUGIN_LOGIN, pstRequest, sizeof(*pstRequest), pscKey,
                    piResult, pstReply);
}

uint32_t ProcessSslSendDynamicCode(const DynamicCodeRequest *pstRequest, char *pscKey,
                                   int32_t *piResult, SslLoginReply *pstReply) {
    if (EngineArgsNull("[Process ssl send dynamic code][invalid parameter!]",
                       {pstRequest, pscKey, piResult, pstReply})) {
        return 1;
    }
    return Exchange(EngineRequestId::DYNAMIC_CODE, pstRequest, sizeof(*pstRequest), pscKey,
                    piResult, pstReply);
}

uint32_t ProcessGetCertInfo(const void *pvFirst, const void *pvSecond, CertInfo *pstInfo) {
    (void)pvSecond;
    // pvSecond is neither checked nor used, and pvFirst is only checked for null.
    if (EngineArgsNull("[Process get cert info][invalid parameter!]", {pvFirst, pstInfo})) {
        return 1;
    }
    // No key buffer or result word goes to the exchange, so pstInfo is the only output.
    return Exchange(EngineRequestId::CERT_LIST, nullptr, 0, nullptr, nullptr, pstInfo);
}

uint32_t ProcessSslPwdModify(const PwdModifyRequest *pstRequest, char *pscKey, int32_t *piFlag,
                             PasswordPolicy *pstPolicy) {
    if (EngineArgsNull("[Process ssl pwd modify][invalid parameter!]",
                       {pstRequest, pscKey, piFlag, pstPolicy})) {
        return 1;
    }
    return Exchange(EngineRequestId::PWD_MODIFY, pstRequest, sizeof(*pstRequest), pscKey, piFlag,
                    pstPolicy);
}

uint32_t ProcessSslLogout(char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Process ssl logout][invalid parameter!]", {pscKey, piFlag})) {
        return 1;
    }
    return Exchange(EngineRequestId::SSL_LOGOUT, nullptr, 0, pscKey, piFlag, nullptr);
}

// Reads 32 bytes of big-endian payload into host order, so pucPayload must hold at least
// sizeof(SslLoginReply) bytes. A null argument returns without writing anything.
void SupportSslLoginNtohl(const uint8_t *pucPayload, SslLoginReply *pstReply) {
    if (pucPayload == nullptr || pstReply == nullptr) {
        return;
    }
    int32_t *apiWords[] = {&pstReply->unused[0],       &pstReply->unused[1], &pstReply->unused[2],
                           &pstReply->unused[3],       &pstReply->hostCheck, &pstReply->cacheClear,
                           &pstReply->pwdChangeAllowed};
    // The seven words lie at payload offsets 0, 4, …, 24, matching the record's own offsets. For
    // example, bytes 00 00 00 01 at offset 16 give hostCheck 1.
    for (uint32_t i = 0; i < 7; ++i) {
        *apiWords[i] = static_cast<int32_t>(PubGetBe32(pucPayload + i * 4));
    }
    // The two 16-bit fields at 28 and 30 are joined high byte first. Bytes 00 1E give 30, and
    // bytes FF FE give -2 after the cast to int16_t.
    const uint8_t *pucShorts = pucPayload + offsetof(SslLoginReply, expiryAlarm);
    pstReply->expiryAlarm = static_cast<int16_t>((pucShorts[0] << 8) | pucShorts[1]);
    pstReply->expiryDays = static_cast<int16_t>((pucShorts[2] << 8) | pucShorts[3]);
}

uint32_t ProcessSslHostCheck(char *pscKey, int32_t *piFlag) {
    // No text is passed, so a null pointer fails with 1 and nothing is logged here.
    if (EngineArgsNull(nullptr, {pscKey, piFlag})) {
        return 1;
    }
    return Exchange(EngineRequestId::HOST_CHECK, nullptr, 0, pscKey, piFlag, nullptr);
}

uint32_t ProcessSslCacheClear(int32_t iMode, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull(nullptr, {pscKey, piFlag})) {
        return 1;
    }
    // iMode 1 sends code 13 and every other value sends 14, overriding the row's own request code.
    return Exchange(EngineRequestId::CACHE_CLEAR, nullptr, 0, pscKey, piFlag, nullptr,
                    iMode == 1 ? kCacheClearAfterLogin : kCacheClearAtLogout);
}

uint32_t ProcessSslCnemStart(int32_t iTunnelMode, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Process ssl cnem start][invalid parameter!]", {pscKey, piFlag})) {
        return 1;
    }
    uint8_t aucMode[4];
    // The mode travels big-endian: tunnel mode 2 goes out as bytes 00 00 00 02.
    PubPutBe32(aucMode, static_cast<uint32_t>(iTunnelMode));
    return Exchange(EngineRequestId::CNEM_START, aucMode, sizeof(aucMode), pscKey, piFlag, nullptr);
}

uint32_t ProcessSslStopCnem(char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Process ssl stop cnem][invalid parameter!]", {pscKey, piFlag})) {
        return 1;
    }
    return Exchange(EngineRequestId::CNEM_STOP, nullptr, 0, pscKey, piFlag, nullptr);
}

uint32_t ProcessIpsecLogin(const IpsecLoginRequest *pstRequest) {
    if (EngineArgsNull("[Process ipsec login][invalid parameter!]", {pstRequest})) {
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process ipsec login][norvane ipsec login start!]");
    // There is no send-failure text, so a failed send logs only what the packet layer writes.
    const EngineSendTexts stTexts = {"[Process ipsec login][login connect fd get failed!]",
                                     "[Process ipsec login][malloc failed!]", nullptr};
    // The payload area equals the record's size, so nothing is zero-filled behind it. The send
    // opens an exchange on the synchronous connection, which stays open until
    // ProcessIpsecLoginReceive settles it.
    if (EngineSendOnly(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, MSG_MODULE_IPSEC, kIpsecLoginCode,
                       pstRequest, sizeof(*pstRequest), sizeof(*pstRequest), stTexts) != 0) {
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process ipsec login][norvane ipsec login send finish!]");
    return 0;
}

uint32_t ProcessIpsecLoginReceive(char *pscKey, int32_t *piContinue, int32_t *piDone) {
    if (EngineArgsNull("[Process ipsec login recvive][invalid parameter!]",
                       {pscKey, piContinue, piDone})) {
        return 1;
    }
    *piDone = 0;
    uint8_t *pucPacket = nullptr;
    // A failed read drops the connection. piDone is already 0 at this point, and piContinue keeps
    // whatever the caller had.
    if (EngineReceive("[Process ipsec login recvive]",
                      "[Process ipsec login recvive][login connect fd get failed!]",
                      &pucPacket) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process ipsec login recvive][ui recv packet failed!]");
        return 1;
    }
    // Only the code is needed, so the packet is freed at once, before any check can return.
    const uint32_t uiCode = PubHeadGet(pucPacket).uiMsgCode;
    (void)QEL_Free(pucPacket);
    // A packet from another module fails with 1 but does not settle the exchange, so the next call
    // reads the next packet.
    if (MsgCodeModule(uiCode) != kIpsecStatusModule) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process ipsec login recvive][ui receive error message type][0x%x]",
                          MsgCodeModule(uiCode));
        return 1;
    }
    const uint32_t uiIndex = MsgCodeIndex(uiCode);
    // An index above the bound leaves both flags unchanged and does not settle, but the key is
    // still copied below.
    if (uiIndex <= MSG_KEYS_IPSEC.uiBound) {
        *piContinue = 0;
        // Index 6 sets continue and leaves done 0, so the caller reads again. Index 5 is not
        // listed, so continue is 0 and the exchange settles. Index 47 sets both flags and settles.
        for (uint32_t uiGoingOn : kIpsecGoingOn) {
            if (uiIndex == uiGoingOn) {
                *piContinue = 1;
            }
        }
        if (uiIndex == kIpsecConnected) {
            *piDone = 1;
        }
        if (*piContinue == 0 || *piDone == 1) {
            EngineExchangeSettled();
        }
    }
    // Every status that reaches this point has its key looked up in the IPSec key block and copied
    // to the caller's buffer.
    MsgCodeKeyCopy(MsgCodeKeyGet(MSG_KEYS_IPSEC, uiCode), pscKey);
    return 0;
}

uint32_t ProcessIpsecLogout(char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Process ipsec logout][invalid parameter!]", {pscKey, piFlag})) {
        return 1;
    }
    return Exchange(EngineRequestId::IPSEC_LOGOUT, nullptr, 0, pscKey, piFlag, nullptr);
}

int32_t ProcessUpdateCheck(uint32_t uiGatewayMs, uint32_t uiGatewayLs) {
    char acVersion[sizeof(LINK_CLIENT_VERSION)];
    (void)QEL_strcpy_s(acVersion, sizeof(acVersion), LINK_CLIENT_VERSION);
    uint32_t auiPart[4] = {};
    char *pscContext = nullptr;
    // The version text is split on dots into at most four decimal parts. Missing parts stay 0, and
    // parts beyond the fourth are ignored.
    char *pscToken = QEL_strtok_s(acVersion, ".", &pscContext);
    for (uint32_t i = 0; i < 4 && pscToken != nullptr; ++i) {
        auiPart[i] = QEL_strtoul(pscToken, nullptr, 10);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process update][%d]",
                          static_cast<int32_t>(auiPart[i]));
        pscToken = QEL_strtok_s(nullptr, ".", &pscContext);
    }
    const uint32_t uiLocalMs = (auiPart[0] << 16) | auiPart[1];
    const uint32_t uiLocalLs = (auiPart[2] << 16) | auiPart[3];
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process update][MS:local version is %08x ,gateway version is %08x.]",
                      uiLocalMs, uiGatewayMs);
    // MS decides first: lower returns 1 and higher returns 0. Only an equal MS goes on to LS,
    // where a lower local LS returns 1 and an equal or higher one returns 0.
    if (uiLocalMs < uiGatewayMs) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[Process update][MS:%08x < %08x, need to update]", uiLocalMs,
                          uiGatewayMs);
        return 1;
    }
    if (uiLocalMs > uiGatewayMs) {
        return 0;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process update][LS:local version is %08x ,gateway version is %08x.]",
                      uiLocalLs, uiGatewayLs);
    if (uiLocalLs < uiGatewayLs) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[Process update][LS:%08x < %08x,need to update]", uiLocalLs,
                          uiGatewayLs);
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process update][not need update]");
    return 0;
}

uint32_t ProcessUpdateStart(const void *pvRecord, uint32_t uiSize) {
    // A null record fails with 1 and nothing is logged.
    if (pvRecord == nullptr) {
        return 1;
    }
    // There is no text for a missing connection, so only the lookup's own line appears in that
    // case. The packet goes on the asynchronous connection and no reply is awaited.
    const EngineSendTexts stTexts = {
        nullptr, "[Process update start][malloc failed!]",
        "[Process update start][norvane ui get remote port packet send failed!]"};
    // The record and one NUL behind it.
    if (EngineSendOnly(CONNECT_MARK_RPC, CONNECT_TYPE_ASYNC, MSG_MODULE_PREF, MSG_CODE_UPDATE_START,
                       pvRecord, uiSize, uiSize + 1u, stTexts) != 0) {
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process update start][norvane ui get remote port][message code is 0x%x]",
                      0u);
    return 0;
}

int32_t ProcessEnoughDisk(void) {
    uint64_t ullFree = 0;
    // A value from LinkFreeDiskOverride replaces the disk query. Otherwise the free bytes are
    // those of the temporary folder's disk.
    if (!LinkFreeDiskOverride(&ullFree)) {
        char acFolder[HOST_FOLDER_BUF];
        if (HostTempDirGet(acFolder, sizeof(acFolder)) != 0 ||
            HostDiskFreeBytesGet(acFolder, &ullFree) != 0) {
            // If the folder or its free space cannot be read, the disk counts as not enough, and
            // nothing is logged.
            return 0;
        }
    }
    // The test is strictly greater: free space equal to LINK_DISK_NEEDED_ABOVE counts as not
    // enough.
    if (ullFree > LINK_DISK_NEEDED_ABOVE) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process enough disk][disk enough]");
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process enough disk][disk not enough]");
    return 0;
}

int32_t ProcessCheckWin64(void) {
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[WIN][ 64bit ]");
    // Always returns 1 and logs its line on every call.
    return 1;
}

void *ProcessStartUpStub(int32_t iFlag) {
    (void)iFlag;
    return nullptr;
}

uint32_t ProcessGetProxyServerInfo(char *pscText, int32_t iSize, uint16_t *pusPort,
                                   const void *pvReserved, int32_t *piFound) {
    // A non-positive iSize fails like a null pointer, but only a null pointer logs the text.
    if (EngineArgsNull("[Process get proxy server info][invalid parameter!]",
                       {pscText, pusPort, pvReserved, piFound}) ||
        iSize <= 0) {
        return 1;
    }
    // The text, port and flag are cleared before the lookup, so a failed lookup leaves an empty
    // text, port 0 and piFound 0.
    std::memset(pscText, 0, static_cast<size_t>(iSize));
    *pusPort = 0;
    if (ProxyGetServerString(pscText, static_cast<uint32_t>(iSize), pusPort) != 0) {
        *piFound = 0;
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get proxy server info][get SystemProxy info error !]");
        return 1;
    }
    *piFound = 1;
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process get proxy server info][get SystemProxy info success !]");
    return 0;
}
