/*
 * Finds the current user's system proxy in the host settings and reports it. ProxyGetSystemProxy
 * takes the home folder, picks the first ProfileList key whose ProfileImagePath begins with it at
 * a path boundary, then reads that user's DefaultConnectionSettings value under the users root and
 * has proxyDecode turn its flags byte and its three length-prefixed fields (server list, bypass
 * list, PAC address) into a ProxyInfo. The server list goes through ProxyParseServer, which fills
 * one host for all protocols or one host per protocol. ProxyGetServerString reduces the result to
 * one labelled host and port, and ProxyWriteInfoFile writes a text description into a file that is
 * the user's alone. Both zero the ProxyInfo first and free the bypass text, which the decode
 * leaves on the heap for its caller.
 */
#include "servicelink/proxy_discovery.h"

#include <cstring>

#include "host/host_file.h"
#include "host/host_folder.h"
#include "host/host_settings.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_secure.h"
#include "platform/core/qel_string.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"

namespace {

constexpr char kProfileListKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char kConnectionsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr char kConnectionValue[] = "DefaultConnectionSettings";
constexpr char kImagePathValue[] = "ProfileImagePath";
// Size of the key paths built with "%s\\%s"; a path that does not fit makes QEL_sprintf_s return a
// negative value, and the open is then skipped as a failure.
constexpr size_t kKeyPathLen = 1024;
// Size of the profile key name buffer that proxyFindProfile fills and ProxyGetSystemProxy puts in
// front of the Connections path.
constexpr size_t kKeyNameLen = 256;
constexpr size_t kHomeLen = 1024;
// Passed as the first argument of every QEL_Malloc in this file.
constexpr uint32_t kMid = 0;
// Byte offset of the flags byte in the connection-settings value; a value of 8 bytes or fewer has
// no flags and is rejected.
constexpr uint32_t kFlagsAt = 8;
// Byte offset of the first of three fields (server list, bypass list, PAC address), each a
// little-endian 32-bit length followed by that many bytes.
constexpr uint32_t kServerAt = 12;
// A description line: a host or the PAC address with its label and port.
constexpr size_t kLineLen = PROXY_HOST_LEN + 32;

// What proxyFindProfile found.
enum ProfileSearch : uint32_t {
    PROFILE_FOUND = 0,
    PROFILE_FAILED = 1,
    // No key matched: not an error, so ProxyGetSystemProxy reports no proxy and returns 0.
    PROFILE_NONE = 2,
};

// Logs the current QEL errno; proxyDecode sets QEL_EOVERFLOW just before calling this, so a value
// that is too short shows that code.
void proxyReadFailed() {
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                      "[Get proxy failed][reason:get proxy regedit info failed][code:%d]",
                      static_cast<int32_t>(QEL_ErrnoGet()));
}

void proxyOutOfMemory() {
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR, "[Get proxy failed][reason:out of memory]");
}

// Reads a value the two-step way: its size first, then the value into a zero-filled block four
// bytes longer than the value (so a text always ends there). 0 with the block and the value's
// size, or 1 after the failure's text.
uint32_t proxyValueRead(HostSettingsKey hKey, const char *pscName, uint8_t **ppucValue,
                        uint32_t *puiSize) {
    // The probe's failure is only logged: uiSize, as the call left it, still sizes the block, and
    // a real failure surfaces in the second read.
    uint8_t aucProbe[4];
    uint32_t uiSize = sizeof(aucProbe);
    if (HostSettingsValueRead(hKey, pscName, nullptr, aucProbe, &uiSize) != HOST_SETTINGS_OK) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                          "[Get proxy][get proxy regedit length %d]", static_cast<int32_t>(uiSize));
    }
    // The four extra zero bytes lie past the read size, so a text value such as ProfileImagePath
    // is always terminated before strncmp reads it.
    const size_t uvBlock = static_cast<size_t>(uiSize) + 4;
    uint8_t *pucValue = static_cast<uint8_t *>(QEL_Malloc(kMid, uvBlock));
    if (pucValue == nullptr) {
        proxyOutOfMemory();
        return 1;
    }
    std::memset(pucValue, 0, uvBlock);
    // uiRead starts at the probed size; on success it holds the size actually read, which is what
    // the caller decodes against.
    uint32_t uiRead = uiSize;
    if (HostSettingsValueRead(hKey, pscName, nullptr, pucValue, &uiRead) != HOST_SETTINGS_OK) {
        proxyReadFailed();
        (void)QEL_Free(pucValue);
        // The block is freed here, so the caller owns it only when 0 comes back.
        return 1;
    }
    *ppucValue = pucValue;
    *puiSize = uiRead;
    return 0;
}

// The first profile key, in index order, whose profile folder begins with the user's folder.
uint32_t proxyFindProfile(const char *pscUserProfile, char *pscName) {
    HostSettingsKey hKey = nullptr;
    // A failed open, like a failed count or an empty list below, is PROFILE_FAILED, which makes
    // ProxyGetSystemProxy return 1 instead of reporting no proxy.
    if (HostSettingsOpen(HOST_SETTINGS_MACHINE, kProfileListKey, &hKey) != HOST_SETTINGS_OK) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:open profilelist regedit failed][code:%d]",
                          static_cast<int32_t>(QEL_ErrnoGet()));
        return PROFILE_FAILED;
    }
    uint32_t uiCount = 0;
    if (HostSettingsSubkeyCount(hKey, &uiCount) != HOST_SETTINGS_OK || uiCount == 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:query profilelist regedit failed][code:%d]",
                          static_cast<int32_t>(QEL_ErrnoGet()));
        HostSettingsClose(hKey);
        return PROFILE_FAILED;
    }
    // Another user's settings are never taken for this user's: without a match there is no proxy.
    uint32_t uiFound = PROFILE_NONE;
    for (uint32_t i = 0; i < uiCount; ++i) {
        // pscName is the caller's kKeyNameLen buffer and is overwritten at each index; a name that
        // cannot be read is skipped, not fatal.
        if (HostSettingsSubkeyName(hKey, i, pscName, kKeyNameLen) != HOST_SETTINGS_OK) {
            continue;
        }
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][%d : %s]",
                          static_cast<int32_t>(i + 1), pscName);
        if (ProxyMatchProfileImagePath(pscName, pscUserProfile) == 1) {
            uiFound = PROFILE_FOUND;
            // The loop stops at the first match, leaving that key's name in pscName; after
            // PROFILE_NONE, pscName holds only the last name read.
            break;
        }
    }
    HostSettingsClose(hKey);
    return uiFound;
}

// Whether the three lengths (server, bypass list, PAC address) and their texts all lie inside
// the value.
bool proxyLengthsFit(const uint8_t *pucValue, uint32_t uiSize) {
    // Walks the three length fields in 64-bit arithmetic so a length near 2^32 cannot wrap the
    // position. Example: a 24-byte value with all lengths 0 passes (12, 16, 20, 24, each check
    // within 24); a server length of 5 there moves to 21, and the bypass length then needs bytes
    // 21 to 24, so it fails.
    uint64_t ullPos = kServerAt;
    for (int i = 0; i < 3; ++i) {
        if (ullPos + 4 > uiSize) {
            return false;
        }
        const uint8_t *pucLen = pucValue + ullPos;
        const uint64_t ullLen = static_cast<uint64_t>(pucLen[0]) | uint64_t{pucLen[1]} << 8 |
                                uint64_t{pucLen[2]} << 16 | uint64_t{pucLen[3]} << 24;
        ullPos += 4 + ullLen;
        if (ullPos > uiSize) {
            return false;
        }
    }
    return true;
}

// A terminated copy of uiLen bytes from QEL_Malloc, or null.
char *proxyTextCopy(const uint8_t *pucText, uint32_t uiLen) {
    char *pscCopy = static_cast<char *>(QEL_Malloc(kMid, static_cast<size_t>(uiLen) + 1));
    if (pscCopy != nullptr) {
        std::memcpy(pscCopy, pucText, uiLen);
        pscCopy[uiLen] = '\0';
    }
    return pscCopy;
}

// Logs the type chosen last; a value outside the six known types logs nothing.
void proxyFinalLog(int32_t iType) {
    const char *pscText = nullptr;
    switch (iType) {
        case PROXY_TYPE_NONE:
            pscText = "[Get proxy][final ::no proxy]";
            break;
        case PROXY_TYPE_AUTO_DETECT:
            pscText = "[Get proxy][final ::aotodiscovery pac]";
            break;
        case PROXY_TYPE_SAME:
            pscText = "[Get proxy][final ::same proxy]";
            break;
        case PROXY_TYPE_PER_PROTOCOL:
            pscText = "[Get proxy][final ::diff proxy]";
            break;
        case PROXY_TYPE_LOCAL_PAC:
            pscText = "[Get proxy][final ::LOCAL pac]";
            break;
        case PROXY_TYPE_REMOTE_PAC:
            pscText = "[Get proxy][final ::remote pac]";
            break;
        default:
            return;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_INFO, "%s", pscText);
}

// The PAC address and the type it gives.
void proxyTakePac(ProxyInfo *pstInfo, const uint8_t *pucPac, uint32_t uiLen) {
    // Cleared first so the address is empty whenever its length is rejected, and proxyDescribe
    // then prints no pac line.
    std::memset(pstInfo->acPacAddr, 0, sizeof(pstInfo->acPacAddr));
    // A zero length takes this path too, with the same too-long warning; either way iType stays as
    // it was.
    if (uiLen == 0 || uiLen > PROXY_PAC_MAX) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                          "[Get proxy error][pac path is too long]");
        return;
    }
    std::memcpy(pstInfo->acPacAddr, pucPac, uiLen);
    // The address is kept even when the PAC flag is clear, but the type then stays what the flags
    // and server list gave.
    if ((pstInfo->uiConnFlags & PROXY_FLAG_PAC) == 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN, "[Get proxy error][not set pac]");
    } else if (std::strstr(pstInfo->acPacAddr, "file://") != nullptr) {
        pstInfo->iType = PROXY_TYPE_LOCAL_PAC;
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][local pac]");
    } else {
        pstInfo->iType = PROXY_TYPE_REMOTE_PAC;
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][remote pac]");
    }
}

// Decodes a connection-settings value into the record: 0, or 1 (type 0, no bypass list).
uint32_t proxyDecode(ProxyInfo *pstInfo, const uint8_t *pucValue, uint32_t uiSize) {
    // At least nine bytes are needed to reach the flags byte at offset 8.
    if (uiSize <= kFlagsAt) {
        QEL_ErrnoSet(QEL_EOVERFLOW);
        proxyReadFailed();
        pstInfo->iType = PROXY_TYPE_NONE;
        return 1;
    }
    // Only the one byte at offset 8 is taken as the flags.
    const uint32_t uiFlags = pucValue[kFlagsAt];
    pstInfo->uiConnFlags = uiFlags;
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][current proxy flags is %08x]",
                      uiFlags);
    // Exactly PROXY_FLAG_DIRECT, with no other bit, means no proxy; the length fields are then
    // neither checked nor read.
    if (uiFlags == PROXY_FLAG_DIRECT) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_INFO,
                          "[Get proxy][current SYSTEM have no proxy]");
        pstInfo->iType = PROXY_TYPE_NONE;
        return 0;
    }
    // After this check every length and text read below lies inside the value, so ProxyReadLe32
    // and proxyTextCopy need no further bounds.
    if (!proxyLengthsFit(pucValue, uiSize)) {
        QEL_ErrnoSet(QEL_EOVERFLOW);
        proxyReadFailed();
        pstInfo->iType = PROXY_TYPE_NONE;
        return 1;
    }
    const bool bServerSet = (uiFlags & PROXY_FLAG_SERVER) != 0;
    // Auto-detect is the type only until a parsed server list or a PAC address replaces it below.
    if ((uiFlags & PROXY_FLAG_AUTO_DETECT) != 0) {
        pstInfo->iType = PROXY_TYPE_AUTO_DETECT;
    }

    char *pscServer = nullptr;
    char *pscBypass = nullptr;
    uint32_t uiFailed = 0;
    uint32_t uiPos = kServerAt;
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][proxy server begins at %08x]",
                      uiPos);
    const uint32_t uiServerLen = ProxyReadLe32(pucValue + uiPos);
    uiPos += 4;
    // Texts are copied only when the server flag is set; their lengths are skipped in any case so
    // the PAC field is still found.
    if (bServerSet && uiServerLen > 0) {
        pscServer = proxyTextCopy(pucValue + uiPos, uiServerLen);
        if (pscServer == nullptr) {
            proxyOutOfMemory();
            uiFailed = 1;
        } else {
            (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                              "[Get proxy][proxy server info is %s]", pscServer);
        }
    }
    uiPos += uiServerLen;
    // After an out-of-memory on the server text, the bypass is not read and 1 is returned below.
    if (uiFailed == 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][bypass begins at %08x]",
                          uiPos);
        const uint32_t uiBypassLen = ProxyReadLe32(pucValue + uiPos);
        uiPos += 4;
        if (bServerSet && uiBypassLen > 0) {
            pscBypass = proxyTextCopy(pucValue + uiPos, uiBypassLen);
            if (pscBypass == nullptr) {
                proxyOutOfMemory();
                uiFailed = 1;
            } else {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                                  "[Get proxy][proxy server info is %s]", pscBypass);
            }
        }
        uiPos += uiBypassLen;
    }
    if (uiFailed == 0 && pscServer != nullptr) {
        // ProxyParseServer fills the host fields and sets iType to same or per-protocol; its
        // failure discards the whole decode, bypass included.
        uiFailed = ProxyParseServer(pstInfo, pscServer);
    }
    if (pscServer != nullptr) {
        (void)QEL_Free(pscServer);
    }
    if (uiFailed != 0) {
        if (pscBypass != nullptr) {
            (void)QEL_Free(pscBypass);
        }
        // On every failure iType is none and pscBypass null, so the caller has nothing to free.
        pstInfo->pscBypass = nullptr;
        pstInfo->iType = PROXY_TYPE_NONE;
        return 1;
    }
    // From here the bypass text belongs to pstInfo; each caller frees it with QEL_Free.
    pstInfo->pscBypass = pscBypass;

    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][pac begins at %08x]", uiPos);
    // uiPos now points at the PAC length, and the PAC text starts four bytes later.
    const uint32_t uiPacLen = ProxyReadLe32(pucValue + uiPos);
    proxyTakePac(pstInfo, pucValue + uiPos + 4, uiPacLen);
    proxyFinalLog(pstInfo->iType);
    return 0;
}

// The log line of one parsed item.
void proxyItemLog(uint32_t uiProtocol, bool bFailed, const char *pscHost, uint16_t usPort) {
    const int32_t iPort = usPort;
    switch (uiProtocol) {
        case PROXY_PROTO_HTTPS:
            if (bFailed) {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                                  "[Get proxy failed][HTTPS proxy server extract fail]");
            } else {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                                  "[Get proxy][HTTPS proxy server host is %s ,port is %d]", pscHost,
                                  iPort);
            }
            break;
        case PROXY_PROTO_HTTP:
            if (bFailed) {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                                  "[Get proxy failed][HTTP proxy server extract fail]");
            } else {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                                  "[Get proxy][HTTP proxy server host is %s ,port is %d]", pscHost,
                                  iPort);
            }
            break;
        case PROXY_PROTO_FTP:
            if (bFailed) {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                                  "[Get proxy failed][FTP proxy server extract fail]");
            } else {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                                  "[Get proxy][FTP proxy server host is %s ,port is %d]", pscHost,
                                  iPort);
            }
            break;
        case PROXY_PROTO_SOCKS:
            if (bFailed) {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                                  "[Get proxy failed][SOCKS proxy server extract fail]");
            } else {
                (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                                  "[Get proxy][SOCKS proxy server host is %s ,port is %d]", pscHost,
                                  iPort);
            }
            break;
        default:
            break;
    }
}

// The host field, its port and default port of a protocol; false for none.
bool proxyFieldsOf(ProxyInfo *pstInfo, uint32_t uiProtocol, char **ppscHost, uint16_t **ppusPort,
                   uint16_t *pusDefault) {
    // The same-proxy and gopher protocols have no fields here, so ProxyParseServer counts their
    // items as failed.
    switch (uiProtocol) {
        case PROXY_PROTO_HTTPS:
            *ppscHost = pstInfo->acHttpsHost;
            *ppusPort = &pstInfo->usHttpsPort;
            *pusDefault = PROXY_PORT_HTTPS;
            return true;
        case PROXY_PROTO_HTTP:
            *ppscHost = pstInfo->acHttpHost;
            *ppusPort = &pstInfo->usHttpPort;
            *pusDefault = PROXY_PORT_HTTP;
            return true;
        case PROXY_PROTO_FTP:
            *ppscHost = pstInfo->acFtpHost;
            *ppusPort = &pstInfo->usFtpPort;
            *pusDefault = PROXY_PORT_FTP;
            return true;
        case PROXY_PROTO_SOCKS:
            *ppscHost = pstInfo->acSocksHost;
            *ppusPort = &pstInfo->usSocksPort;
            *pusDefault = PROXY_PORT_SOCKS;
            return true;
        default:
            return false;
    }
}

uint32_t proxyParseSame(ProxyInfo *pstInfo, const char *pscServer) {
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_INFO, "[Get proxy][proxy server use same proxy]");
    pstInfo->uiSameProxy = 1;
    pstInfo->iType = PROXY_TYPE_SAME;
    if (ProxyExtractHostPort(pstInfo->acHttpsHost, sizeof(pstInfo->acHttpsHost),
                             &pstInfo->usHttpsPort, pscServer, PROXY_PORT_HTTPS) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                          "[Get proxy failed][proxy server extract fail]");
        return 1;
    }
    (void)QEL_strcpy_s(pstInfo->acHttpHost, sizeof(pstInfo->acHttpHost), pstInfo->acHttpsHost);
    (void)QEL_strcpy_s(pstInfo->acFtpHost, sizeof(pstInfo->acFtpHost), pstInfo->acHttpsHost);
    pstInfo->usHttpPort = pstInfo->usHttpsPort;
    pstInfo->usFtpPort = pstInfo->usHttpsPort;
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                      "[Get proxy][proxy server host is %s ,port is %d]", pstInfo->acHttpsHost,
                      static_cast<int32_t>(pstInfo->usHttpsPort));
    return 0;
}

// Writes the text; false when it could not be written.
bool proxyPut(QEL_FILE *pstFile, const char *pscText) {
    // An empty text writes nothing and counts as written.
    const size_t uvLen = std::strlen(pscText);
    return uvLen == 0 || QEL_WriteFile(pstFile, pscText, static_cast<uint32_t>(uvLen)) == 0;
}

bool proxyPutHost(QEL_FILE *pstFile, const char *pscLabel, const char *pscHost, uint16_t usPort) {
    // An empty host means that protocol has no proxy: no line, and writing goes on.
    if (pscHost[0] == '\0') {
        return true;
    }
    // kLineLen leaves 32 bytes past a full host for label, colon, port and newline; a negative
    // result from QEL_sprintf_s returns false and stops the rest of the file.
    char acLine[kLineLen];
    if (QEL_sprintf_s(acLine, sizeof(acLine), "%s %s:%d\n", pscLabel, pscHost,
                      static_cast<int32_t>(usPort)) < 0) {
        return false;
    }
    return proxyPut(pstFile, acLine);
}

bool proxyDescribe(QEL_FILE *pstFile, const ProxyInfo &stInfo) {
    // Writes are chained with &&, so after the first failed write nothing more is written and
    // false comes back.
    bool bOk = proxyPut(pstFile, "proxy type is :");
    switch (stInfo.iType) {
        // None and auto-discovery end after the type line; only the PAC and manual types go on to
        // the address, hosts and bypass.
        case PROXY_TYPE_NONE:
            return bOk && proxyPut(pstFile, "none\n");
        case PROXY_TYPE_AUTO_DETECT:
            return bOk && proxyPut(pstFile, "auto discovery proxy\n");
        case PROXY_TYPE_LOCAL_PAC:
        case PROXY_TYPE_REMOTE_PAC:
            bOk = bOk && proxyPut(pstFile, "pac\n");
            break;
        default:
            bOk = bOk && proxyPut(pstFile, "manual\n");
            break;
    }
    // A PAC address is listed for the manual type too when one was stored.
    if (stInfo.acPacAddr[0] != '\0') {
        char acLine[kLineLen];
        bOk = bOk &&
              QEL_sprintf_s(acLine, sizeof(acLine), "pac path is :%s\n", stInfo.acPacAddr) >= 0 &&
              proxyPut(pstFile, acLine);
    }
    bOk = bOk && proxyPutHost(pstFile, "HttpProxy", stInfo.acHttpHost, stInfo.usHttpPort);
    bOk = bOk && proxyPutHost(pstFile, "HttpsProxy", stInfo.acHttpsHost, stInfo.usHttpsPort);
    bOk = bOk && proxyPutHost(pstFile, "FtpProxy", stInfo.acFtpHost, stInfo.usFtpPort);
    bOk = bOk && proxyPutHost(pstFile, "SocksProxy", stInfo.acSocksHost, stInfo.usSocksPort);
    bOk = bOk && proxyPut(pstFile, "\n");
    if (stInfo.pscBypass != nullptr && stInfo.pscBypass[0] != '\0') {
        bOk = bOk && proxyPut(pstFile, "bypass is :\n") && proxyPut(pstFile, stInfo.pscBypass) &&
              proxyPut(pstFile, "\n");
    }
    return bOk;
}

}  // namespace

// Little-endian, byte 0 lowest, each byte logged at debug level. Example: 10 02 00 00 gives 0x210,
// that is 528. A null buffer reads as 0.
uint32_t ProxyReadLe32(const uint8_t *pucBuf) {
    if (pucBuf == nullptr) {
        return 0;
    }
    uint32_t uiValue = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uiValue |= static_cast<uint32_t>(pucBuf[i]) << (8 * i);
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG,
                          "[Get proxy][pucBuf is %02x , value is %02x]", pucBuf[i], uiValue);
    }
    return uiValue;
}

// Splits "host[:port]" at the first colon. Returns 1 only for null arguments or a host that with
// its terminator does not fit; a bad port never fails. Example: "proxy:8080" gives "proxy" and
// 8080, while "proxy" or "proxy:0" gives the default port.
uint32_t ProxyExtractHostPort(char *pscHost, uint32_t uiHostSize, uint16_t *pusPort,
                              const char *pscText, uint16_t usDefaultPort) {
    if (pscHost == nullptr || uiHostSize == 0 || pusPort == nullptr || pscText == nullptr) {
        return 1;
    }
    const char *pscColon = std::strchr(pscText, ':');
    const size_t uvHostLen =
        pscColon != nullptr ? static_cast<size_t>(pscColon - pscText) : std::strlen(pscText);
    // The terminator needs a byte: with uiHostSize 8, a host of at most 7 bytes fits.
    if (uvHostLen >= uiHostSize) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:buf is too small]");
        return 1;
    }
    std::memcpy(pscHost, pscText, uvHostLen);
    pscHost[uvHostLen] = '\0';
    *pusPort = usDefaultPort;
    if (pscColon != nullptr) {
        char *pscEnd = nullptr;
        // Base-10 digits after the colon; text after them is ignored, and no digits gives 0, which
        // leaves the default set above.
        const int32_t iPort = QEL_strtol(pscColon + 1, &pscEnd, 10);
        // A port that does not fit 16 bits would be another port once cut down: as wrong as 0.
        if (iPort < 1 || iPort > 65535) {
            (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN,
                              "[Get proxy][proxy port is illegal]");
        } else {
            *pusPort = static_cast<uint16_t>(iPort);
        }
    }
    return 0;
}

// Names the protocol of one "proto=host:port" item and points ppscRest just past its first "=". An
// item with no "=" is logged at error level yet returns 0 as the same-proxy protocol, with the
// whole item as the rest.
uint32_t ProxyParseProtocol(uint32_t *puiProtocol, const char **ppscRest, const char *pscItem) {
    if (puiProtocol == nullptr || ppscRest == nullptr || pscItem == nullptr) {
        return 1;
    }
    const char *pscEqual = std::strchr(pscItem, '=');
    if (pscEqual == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:proxy server use same proxy]");
        *puiProtocol = PROXY_PROTO_SAME;
        *ppscRest = pscItem;
        return 0;
    }
    static const struct {
        const char *pscPrefix;
        uint32_t uiProtocol;
    } astPrefixes[] = {
        {"http=", PROXY_PROTO_HTTP},   {"https=", PROXY_PROTO_HTTPS},   {"ftp=", PROXY_PROTO_FTP},
        {"socks=", PROXY_PROTO_SOCKS}, {"gopher=", PROXY_PROTO_GOPHER},
    };
    for (const auto &stPrefix : astPrefixes) {
        // Prefixes match without case and include the "=", so "https=" is not taken for "http="
        // and "ftps=" is not taken for "ftp="; an unknown prefix returns 1.
        if (QEL_StrNiCmp(pscItem, stPrefix.pscPrefix, std::strlen(stPrefix.pscPrefix)) == 0) {
            *puiProtocol = stPrefix.uiProtocol;
            *ppscRest = pscEqual + 1;
            return 0;
        }
    }
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                      "[Get proxy failed][reason:proxy server not support]");
    return 1;
}

// Fills pstInfo's host fields from a server list; 1 when any item failed, 0 when all were parsed.
uint32_t ProxyParseServer(ProxyInfo *pstInfo, const char *pscServer) {
    if (pstInfo == nullptr || pscServer == nullptr) {
        return 1;
    }
    // No "=" anywhere means one proxy for all; once any "=" is present the text is split on ";",
    // and an item without "=" counts as failed.
    if (std::strchr(pscServer, '=') == nullptr) {
        return proxyParseSame(pstInfo, pscServer);
    }
    const size_t uvLen = std::strlen(pscServer);
    // A copy, because QEL_strtok_s writes terminators into the text it splits.
    char *pscItems = static_cast<char *>(QEL_Malloc(kMid, uvLen + 1));
    if (pscItems == nullptr) {
        proxyOutOfMemory();
        return 1;
    }
    std::memcpy(pscItems, pscServer, uvLen + 1);
    uint32_t uiResult = 0;
    char *pscContext = nullptr;
    // Empty items are skipped by the tokenizer, so "http=a:80;;https=b:443" yields two items.
    for (char *pscItem = QEL_strtok_s(pscItems, ";", &pscContext); pscItem != nullptr;
         pscItem = QEL_strtok_s(nullptr, ";", &pscContext)) {
        uint32_t uiProtocol = PROXY_PROTO_SAME;
        const char *pscRest = nullptr;
        // An unknown protocol ends the parse at once; fields filled by earlier items stay filled.
        if (ProxyParseProtocol(&uiProtocol, &pscRest, pscItem) != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                              "[Get proxy failed][reason:get proxy server protocol fail]");
            (void)QEL_Free(pscItems);
            return 1;
        }
        char *pscHost = nullptr;
        uint16_t *pusPort = nullptr;
        uint16_t usDefault = 0;
        if (!proxyFieldsOf(pstInfo, uiProtocol, &pscHost, &pusPort, &usDefault)) {
            uiResult = 1;  // an item without "=", or gopher
            continue;
        }
        const bool bFailed =
            ProxyExtractHostPort(pscHost, PROXY_HOST_LEN, pusPort, pscRest, usDefault) != 0;
        proxyItemLog(uiProtocol, bFailed, pscHost, *pusPort);
        // A failed item sets the result to 1, but later items are still parsed.
        if (bFailed) {
            uiResult = 1;
        }
    }
    (void)QEL_Free(pscItems);
    // The type is per-protocol even when uiResult is 1; proxyDecode then resets it to none.
    pstInfo->iType = PROXY_TYPE_PER_PROTOCOL;
    return uiResult;
}

// 1 when the key's ProfileImagePath begins with the user's folder at a path boundary, else 0; any
// open or read failure also gives 0, so that key is just passed over.
uint32_t ProxyMatchProfileImagePath(const char *pscProfileKey, const char *pscUserProfile) {
    if (pscProfileKey == nullptr || pscUserProfile == nullptr) {
        return 0;
    }
    char acPath[kKeyPathLen];
    HostSettingsKey hKey = nullptr;
    // The path is ProfileList\\<key>; a path longer than kKeyPathLen fails the print and counts as
    // no match.
    if (QEL_sprintf_s(acPath, sizeof(acPath), "%s\\%s", kProfileListKey, pscProfileKey) < 0 ||
        HostSettingsOpen(HOST_SETTINGS_MACHINE, acPath, &hKey) != HOST_SETTINGS_OK) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:open Connections regedit failed][code:%d]",
                          static_cast<int32_t>(QEL_ErrnoGet()));
        return 0;
    }
    uint8_t *pucPath = nullptr;
    uint32_t uiSize = 0;
    const uint32_t uiRead = proxyValueRead(hKey, kImagePathValue, &pucPath, &uiSize);
    HostSettingsClose(hKey);
    // The key is closed before the compare; pucPath needs freeing only on success, since
    // proxyValueRead frees its own block on failure.
    if (uiRead != 0) {
        return 0;
    }
    // The folder must end where a part of the path ends: "/home/al" is not the start of
    // "/home/alice", whose settings are another user's.
    const char *pscPath = reinterpret_cast<const char *>(pucPath);
    const size_t uvLen = std::strlen(pscUserProfile);
    // A folder ending in a separator already marks a boundary. Example: "/home/al/" matches
    // "/home/al/x"; "/home/al" matches "/home/al", "/home/al/x" and "/home/al\\x" but not
    // "/home/alice". The compare is case-sensitive.
    const bool bFolderEnds =
        uvLen > 0 && (pscUserProfile[uvLen - 1] == '/' || pscUserProfile[uvLen - 1] == '\\');
    const uint32_t uiMatch = std::strncmp(pscPath, pscUserProfile, uvLen) == 0 &&
                                     (bFolderEnds || pscPath[uvLen] == '\0' ||
                                      pscPath[uvLen] == '/' || pscPath[uvLen] == '\\')
                                 ? 1
                                 : 0;
    (void)QEL_Free(pucPath);
    return uiMatch;
}

// Fills pstInfo for the current user; 0 on success, including no matching profile. Only fields the
// decode reaches are written, so the caller zeroes pstInfo first.
uint32_t ProxyGetSystemProxy(ProxyInfo *pstInfo) {
    if (pstInfo == nullptr) {
        return 1;
    }
    // Set first so every early return leaves the type none.
    pstInfo->iType = PROXY_TYPE_NONE;
    char acHome[kHomeLen];
    if (HostHomeDirGet(acHome, sizeof(acHome)) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:get usernameprofile failed][code:%d]",
                          static_cast<int32_t>(QEL_ErrnoGet()));
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_DEBUG, "[Get proxy][current user is %s]", acHome);
    char acProfile[kKeyNameLen];
    const uint32_t uiSearch = proxyFindProfile(acHome, acProfile);
    if (uiSearch == PROFILE_FAILED) {
        return 1;
    }
    // No matching profile is not an error: 0 with no proxy, and no other user's Connections key is
    // read.
    if (uiSearch == PROFILE_NONE) {
        proxyFinalLog(PROXY_TYPE_NONE);
        return 0;
    }
    char acPath[kKeyPathLen];
    HostSettingsKey hKey = nullptr;
    // The profile key name found above goes in front of the Connections path under the users root.
    if (QEL_sprintf_s(acPath, sizeof(acPath), "%s\\%s", acProfile, kConnectionsKey) < 0 ||
        HostSettingsOpen(HOST_SETTINGS_USERS, acPath, &hKey) != HOST_SETTINGS_OK) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_ERROR,
                          "[Get proxy failed][reason:open Connections regedit failed][code:%d]",
                          static_cast<int32_t>(QEL_ErrnoGet()));
        return 1;
    }
    uint8_t *pucValue = nullptr;
    uint32_t uiSize = 0;
    const uint32_t uiRead = proxyValueRead(hKey, kConnectionValue, &pucValue, &uiSize);
    HostSettingsClose(hKey);
    if (uiRead != 0) {
        return 1;
    }
    // The decode's result is the function's result; the value block is freed either way.
    const uint32_t uiResult = proxyDecode(pstInfo, pucValue, uiSize);
    (void)QEL_Free(pucValue);
    return uiResult;
}

// Puts one proxy into pscDest as "Socks5:host" or "Https:host" with its port in pusPort. SOCKS
// comes first, then HTTPS, then HTTP, also labelled "Https:". With no host, 0 with an empty text
// and port 0.
uint32_t ProxyGetServerString(char *pscDest, uint32_t uiDestSize, uint16_t *pusPort) {
    if (pscDest == nullptr || uiDestSize == 0 || pusPort == nullptr) {
        return 1;
    }
    // Cleared first so every failure leaves an empty text and port 0.
    pscDest[0] = '\0';
    *pusPort = 0;
    ProxyInfo stInfo;
    // Zeroed because the decode writes only some fields and the bypass pointer is freed below.
    std::memset(&stInfo, 0, sizeof(stInfo));
    if (ProxyGetSystemProxy(&stInfo) != 0) {
        return 1;
    }
    // Auto-discovery stores no host, so the text stays empty; it is only warned about.
    if (stInfo.iType == PROXY_TYPE_AUTO_DETECT) {
        (void)DdmLogPrint(DDM_LOG_MOD_PROXY, DDM_LOG_WARN, "[Get proxy][Auto discovery proxy]");
    }
    int32_t iLen = 0;
    // The length check counts the host alone, not the seven bytes of "Socks5:"; a result that then
    // does not fit gives a negative iLen and the error path below.
    if (stInfo.acSocksHost[0] != '\0' && std::strlen(stInfo.acSocksHost) < uiDestSize) {
        iLen = QEL_sprintf_s(pscDest, uiDestSize, "Socks5:%s", stInfo.acSocksHost);
        *pusPort = stInfo.usSocksPort;
    } else if (stInfo.acHttpsHost[0] != '\0') {
        iLen = QEL_sprintf_s(pscDest, uiDestSize, "Https:%s", stInfo.acHttpsHost);
        *pusPort = stInfo.usHttpsPort;
    } else if (stInfo.acHttpHost[0] != '\0') {
        iLen = QEL_sprintf_s(pscDest, uiDestSize, "Https:%s", stInfo.acHttpHost);
        *pusPort = stInfo.usHttpPort;
    }
    // The bypass text is not needed here and is freed on every path after a successful fetch.
    if (stInfo.pscBypass != nullptr) {
        (void)QEL_Free(stInfo.pscBypass);
    }
    // A proxy cut to fit would be another host; reporting none would hide that there is one.
    if (iLen < 0) {
        pscDest[0] = '\0';
        *pusPort = 0;
        return 1;
    }
    return 0;
}

// Writes the current proxy settings as text to pscPath; 0 only if all of it was written and the
// file closed.
uint32_t ProxyWriteInfoFile(const char *pscPath) {
    // QEL_StrNLen stops at PROXY_PATH_MAX + 1, so a longer or unterminated path is rejected
    // without reading past that.
    if (pscPath == nullptr || QEL_StrNLen(pscPath, PROXY_PATH_MAX + 1) > PROXY_PATH_MAX) {
        return 1;
    }
    ProxyInfo stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    if (ProxyGetSystemProxy(&stInfo) != 0) {
        return 1;
    }
    // A file of the fault report: the user's alone, as the log is, whatever the process's mask.
    QEL_FILE *pstFile = HostFilePrivateCreate(pscPath);
    uint32_t uiResult = 1;
    if (pstFile != nullptr) {
        // The close runs even after a failed write; a failed create gives 1, and the bypass is
        // still freed.
        const bool bWritten = proxyDescribe(pstFile, stInfo);
        const bool bClosed = QEL_CloseFile(pstFile) == 0;
        uiResult = bWritten && bClosed ? 0 : 1;
    }
    if (stInfo.pscBypass != nullptr) {
        (void)QEL_Free(stInfo.pscBypass);
    }
    return uiResult;
}
