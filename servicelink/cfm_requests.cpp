/*
 * Builds the configuration requests to the engine and sends each one through a single Exchange
 * call. Exchange packs a fixed payload, a tail of name bytes and the caller's outputs for
 * EngineExchange. Each public request first rejects null arguments with EngineArgsNull. It then
 * either converts a UTF-8 name or path to GBK through GbkText, whose buffer lives until the
 * request returns, or, in the Stored variants, passes the caller's bytes and length unchanged.
 * Records are sent from a copy swapped by the cfm_convert functions, and profile requests choose
 * their request id from the profile type.
 */
#include "servicelink/cfm_requests.h"

#include <cstring>

#include "platform/core/qel_codepage.h"
#include "platform/core/qel_secure.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/ddm_log.h"
#include "servicelink/engine_exchange.h"
#include "servicelink/engine_table.h"

namespace {

// A name or path in GBK, freed with the object.
class GbkText {
public:
    GbkText() = default;
    // Frees only a buffer that a successful conversion left; a failed conversion has already reset
    // the pointer to null in From.
    ~GbkText() {
        if (m_pscText != nullptr) {
            (void)QEL_Free(m_pscText);
        }
    }
    GbkText(const GbkText &) = delete;
    GbkText &operator=(const GbkText &) = delete;

    // Converts uvLen bytes; a failure is logged under CFM with the request's text, whose "%.*s"
    // takes just those bytes: a name may fill its field without a NUL, and what lies behind the
    // field (a session's user name and password) must not follow it into the log.
    bool From(const char *pscUtf8, size_t uvLen, const char *pscFailFormat) {
        // The length is narrowed to 32 bits for the converter. On failure the pointer is reset so
        // the destructor frees nothing, and %.*s receives uvLen as an int so the log shows exactly
        // the bytes that were converted.
        if (QEL_Utf8ToGbk(pscUtf8, static_cast<uint32_t>(uvLen), &m_pscText, &m_uiLen) != 0) {
            m_pscText = nullptr;
            (void)DdmLogPrint(DDM_LOG_MOD_CFM, DDM_LOG_ERROR, pscFailFormat,
                              static_cast<int>(uvLen), pscUtf8);
            return false;
        }
        return true;
    }
    // For a NUL-terminated input; strlen excludes the NUL, so the NUL itself is not converted.
    bool From(const char *pscUtf8, const char *pscFailFormat) {
        return From(pscUtf8, std::strlen(pscUtf8), pscFailFormat);
    }
    const char *Text() const { return m_pscText; }
    uint32_t Len() const { return m_uiLen; }

private:
    char *m_pscText = nullptr;
    // The GBK byte count the converter reported; it is sent as the tail length with no terminator.
    uint32_t m_uiLen = 0;
};

// Copies a GBK text into a field: it must fit with its NUL, else the field stays empty.
void FieldFrom(char *pscField, size_t uvSize, const GbkText &stText, const char *pscWhat) {
    // The field is zeroed first. A text that is too long leaves it empty, and a text that fits is
    // followed by a byte that is already the NUL. With a 64-byte field, a 63-byte text fits and a
    // 64-byte text is refused.
    std::memset(pscField, 0, uvSize);
    if (stText.Len() >= uvSize) {
        (void)DdmLogPrint(DDM_LOG_MOD_CFM, DDM_LOG_WARN, "%s[GBK text of %u bytes does not fit]",
                          pscWhat, stText.Len());
        return;
    }
    std::memcpy(pscField, stText.Text(), stText.Len());
}

uint32_t Exchange(EngineRequestId eId, const void *pvData, uint32_t uiLen, const void *pvTail,
                  uint32_t uiTailLen, char *pscKey, int32_t *piFlag, void *pvOut) {
    // Groups what is sent (a fixed payload, then a tail of bytes) apart from the key, flag and
    // output given to the exchange. The request's table row comes from EngineRow by id.
    const EngineSend stSend = {pvData, uiLen, pvTail, uiTailLen};
    const EngineOuts stOuts = {pscKey, piFlag, pvOut};
    return EngineExchange(EngineRow(eId), stSend, stOuts);
}

// A request whose whole payload is the GBK form of a name or path.
uint32_t NameExchange(EngineRequestId eId, const char *pscName, const char *pscFailFormat,
                      char *pscKey, int32_t *piFlag, void *pvOut) {
    GbkText stName;
    if (!stName.From(pscName, pscFailFormat)) {
        return 1;
    }
    // stName lives until the exchange returns, so its GBK buffer stays valid while it is sent and
    // is freed only afterwards.
    return Exchange(eId, nullptr, 0, stName.Text(), stName.Len(), pscKey, piFlag, pvOut);
}

// A profile write: a copy of the record turned for the wire, then the GBK name.
template <typename Rec>
uint32_t ProfileWriteAs(EngineRequestId eId, uint32_t (*pfnHtonl)(Rec *), const void *pvRecord,
                        const char *pscName, uint32_t uiNameLen, char *pscKey, int32_t *piFlag) {
    // sizeof(Rec) bytes are copied from pvRecord, so the caller must pass a whole record of the
    // type that iType names. Converting the copy leaves the caller's record in host order.
    Rec stWire;
    std::memcpy(&stWire, pvRecord, sizeof(stWire));
    (void)pfnHtonl(&stWire);
    return Exchange(eId, &stWire, sizeof(stWire), pscName, uiNameLen, pscKey, piFlag, nullptr);
}

// A profile write under the name's engine bytes (GBK already).
uint32_t ProfileWriteNamed(const char *pscName, uint32_t uiNameLen, int32_t iType,
                           const void *pvRecord, char *pscKey, int32_t *piFlag) {
    // Any type other than SSL or IPSec logs two lines and returns 1 without sending anything.
    if (iType == PROFILE_TYPE_SSL) {
        return ProfileWriteAs<SSLProfileRecord>(EngineRequestId::CFM_SSL_PROFILE_WRITE,
                                                CfmSslProfileHtonl, pvRecord, pscName, uiNameLen,
                                                pscKey, piFlag);
    }
    if (iType == PROFILE_TYPE_IPSEC) {
        return ProfileWriteAs<IPSecProfileRecord>(EngineRequestId::CFM_IPSEC_PROFILE_WRITE,
                                                  CfmIpsecProfileHtonl, pvRecord, pscName,
                                                  uiNameLen, pscKey, piFlag);
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "[Cfm profile write][profile type is invalid]");
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "[Cfm profile write][profile wirte failed]");
    return 1;
}

// The export request for a GBK path and the name's engine bytes.
uint32_t ProfileOutputNamed(const GbkText &stPath, const char *pscName, uint32_t uiNameLen,
                            char *pscKey, int32_t *piFlag) {
    ProfileOutputRequest stRequest;
    // Zeroing first gives both text fields their NUL and leaves the name field empty when the name
    // is skipped.
    std::memset(&stRequest, 0, sizeof(stRequest));
    // The name must fit with its NUL. A name that does not fit is logged and the request still
    // goes with an empty name; a zero length copies nothing.
    if (uiNameLen >= sizeof(stRequest.profileName)) {
        (void)DdmLogPrint(DDM_LOG_MOD_CFM, DDM_LOG_WARN,
                          "[Cfm profile output][GBK text of %u bytes does not fit]", uiNameLen);
    } else if (uiNameLen > 0) {
        std::memcpy(stRequest.profileName, pscName, uiNameLen);
    }
    FieldFrom(stRequest.filePath, sizeof(stRequest.filePath), stPath, "[Cfm profile output]");
    return Exchange(EngineRequestId::CFM_PROFILE_OUTPUT, &stRequest, sizeof(stRequest), nullptr, 0,
                    pscKey, piFlag, nullptr);
}

// The profile read of the type's row; false, with a log line, for a type that has none.
bool ProfileReadId(int32_t iType, EngineRequestId *peId) {
    // On a false result *peId is left as the caller set it, and callers return 1 before using it.
    if (iType != PROFILE_TYPE_SSL && iType != PROFILE_TYPE_IPSEC) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Cfm profile read][profile type is invalid\r\n]");
        return false;
    }
    *peId = iType == PROFILE_TYPE_SSL ? EngineRequestId::CFM_SSL_PROFILE_READ
                                      : EngineRequestId::CFM_IPSEC_PROFILE_READ;
    return true;
}

}  // namespace

uint32_t CfmSystemConfigWrite(const SystemConfig *pstConfig, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm system config write][invalid parameter!]",
                       {pstConfig, pscKey, piFlag})) {
        return 1;
    }
    // The write converts a copy, so pstConfig, taken as const, stays in host order.
    SystemConfig stWire = *pstConfig;
    (void)CfmSystemConfigHtonl(&stWire);
    return Exchange(EngineRequestId::CFM_CONFIG_WRITE, &stWire, sizeof(stWire), nullptr, 0, pscKey,
                    piFlag, nullptr);
}

uint32_t CfmSystemConfigRead(char *pscKey, int32_t *piFlag, SystemConfig *pstConfig) {
    if (EngineArgsNull("[Cfm system config read][invalid parameter!]",
                       {pscKey, piFlag, pstConfig})) {
        return 1;
    }
    *piFlag = 0;
    return Exchange(EngineRequestId::CFM_CONFIG_READ, nullptr, 0, nullptr, 0, pscKey, piFlag,
                    pstConfig);
}

uint32_t CfmSystemConfigWriteSession(SessionEntry *pstSession, int32_t iConvertName, char *pscKey,
                                     int32_t *piFlag) {
    if (EngineArgsNull("[Cfm system config write session][invalid parameter!]",
                       {pstSession, pscKey, piFlag})) {
        return 1;
    }
    // With iConvertName set, the caller's own entry is rewritten, not a copy: its ProfileName
    // becomes GBK, or empty when the GBK text does not fit.
    if (iConvertName != 0) {
        GbkText stName;
        // strnlen bounds the length by the field, because a name that fills the field has no NUL
        // and strlen would run into the fields behind it.
        if (!stName.From(pstSession->ProfileName,
                         strnlen(pstSession->ProfileName, sizeof(pstSession->ProfileName)),
                         "[cfm sysConfig writeSession][Utf8toGBK failed][%.*s]")) {
            return 1;
        }
        FieldFrom(pstSession->ProfileName, sizeof(pstSession->ProfileName), stName,
                  "[cfm sysConfig writeSession]");
    }
    // The copy is taken after the name is rewritten, so the sent entry carries the GBK name while
    // the byte swap touches only the copy.
    SessionEntry stWire = *pstSession;
    (void)CfmSessionHtonl(&stWire);
    return Exchange(EngineRequestId::CFM_SESSION_WRITE, &stWire, sizeof(stWire), nullptr, 0, pscKey,
                    piFlag, nullptr);
}

uint32_t CfmSystemConfigReadSession(const char *pscName, char *pscKey, int32_t *piFlag,
                                    SessionEntry *pstSession) {
    if (EngineArgsNull("[Cfm system config read session][invalid parameter!]",
                       {pscName, pscKey, piFlag, pstSession})) {
        return 1;
    }
    *piFlag = 0;
    // The name's bytes go unconverted and without their NUL, since strlen does not count it.
    return Exchange(EngineRequestId::CFM_SESSION_READ, nullptr, 0, pscName,
                    static_cast<uint32_t>(std::strlen(pscName)), pscKey, piFlag, pstSession);
}

uint32_t CfmProfileWrite(const char *pscName, int32_t iType, const void *pvRecord, char *pscKey,
                         int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile write][input null pointer]",
                       {pscName, pvRecord, pscKey, piFlag})) {
        return 1;
    }
    GbkText stName;
    if (!stName.From(pscName, "[Cfm profile write][utf8toGBK failed][%.*s]")) {
        return 1;
    }
    return ProfileWriteNamed(stName.Text(), stName.Len(), iType, pvRecord, pscKey, piFlag);
}

uint32_t CfmProfileRead(const char *pscName, int32_t iType, void *pvRecord, char *pscKey,
                        int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile read][input null Pointer\r\n]",
                       {pscName, pvRecord, pscKey, piFlag})) {
        return 1;
    }
    // ProfileReadId overwrites this initial id whenever it returns true.
    EngineRequestId eId = EngineRequestId::CFM_SSL_PROFILE_READ;
    // The type is checked before the name is converted, so an unknown type costs no conversion and
    // is logged under UI instead of CFM.
    if (!ProfileReadId(iType, &eId)) {
        return 1;
    }
    return NameExchange(eId, pscName, "[Cfm profile read][utf8toGBK failed][%.*s]", pscKey, piFlag,
                        pvRecord);
}

uint32_t CfmProfileInput(const char *pscPath, int32_t *piLinkType, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile input][input null pointer]",
                       {pscPath, piLinkType, pscKey, piFlag})) {
        return 1;
    }
    // The GBK path is the whole payload, and piLinkType is passed as the exchange's output.
    return NameExchange(EngineRequestId::CFM_PROFILE_INPUT, pscPath,
                        "[Cfm profile input][utf8toGBK failed][%.*s]", pscKey, piFlag, piLinkType);
}

uint32_t CfmProfileOutput(const char *pscPath, const char *pscName, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile output][input null pointer\r\n]",
                       {pscPath, pscName, pscKey, piFlag})) {
        return 1;
    }
    GbkText stName;
    GbkText stPath;
    // The || stops at the first failure, so a bad name leaves the path unconverted; each GbkText
    // frees its own buffer on return.
    if (!stName.From(pscName, "[Cfm profile output][utf8toGBK failed][%.*s]") ||
        !stPath.From(pscPath, "[Cfm profile output][utf8toGBK failed][%.*s]")) {
        return 1;
    }
    return ProfileOutputNamed(stPath, stName.Text(), stName.Len(), pscKey, piFlag);
}

uint32_t CfmProfileSpecifyLink(const char *pscName, int32_t *piLinkType, char *pscKey,
                               int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile specify link][input null pointer]",
                       {pscName, piLinkType, pscKey, piFlag})) {
        return 1;
    }
    return NameExchange(EngineRequestId::CFM_PROFILE_SPECIFY_LINK, pscName,
                        "[Cfm profile specify link][utf8toGBK failed][%.*s]", pscKey, piFlag,
                        piLinkType);
}

uint32_t CfmProfileDelete(const char *pscName, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile delete][input null pointer\r\n]", {pscName, pscKey, piFlag})) {
        return 1;
    }
    // Deletion has no output, so nullptr goes where the other requests pass a record or a link
    // type.
    return NameExchange(EngineRequestId::CFM_PROFILE_DELETE, pscName,
                        "[Cfm profile delete][utf8toGBK failed][%.*s]", pscKey, piFlag, nullptr);
}

uint32_t CfmStoredProfileRead(const char *pscStored, uint32_t uiLen, int32_t iType, void *pvRecord,
                              char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile read][input null Pointer\r\n]",
                       {pscStored, pvRecord, pscKey, piFlag})) {
        return 1;
    }
    EngineRequestId eId = EngineRequestId::CFM_SSL_PROFILE_READ;
    if (!ProfileReadId(iType, &eId)) {
        return 1;
    }
    // The stored bytes go as given with uiLen, so a name read back from the engine names the same
    // profile whatever its encoding.
    return Exchange(eId, nullptr, 0, pscStored, uiLen, pscKey, piFlag, pvRecord);
}

uint32_t CfmStoredProfileDelete(const char *pscStored, uint32_t uiLen, char *pscKey,
                                int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile delete][input null pointer\r\n]",
                       {pscStored, pscKey, piFlag})) {
        return 1;
    }
    return Exchange(EngineRequestId::CFM_PROFILE_DELETE, nullptr, 0, pscStored, uiLen, pscKey,
                    piFlag, nullptr);
}

uint32_t CfmStoredProfileWrite(const char *pscStored, uint32_t uiLen, int32_t iType,
                               const void *pvRecord, char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile write][input null pointer]",
                       {pscStored, pvRecord, pscKey, piFlag})) {
        return 1;
    }
    // Skips the UTF-8 conversion that CfmProfileWrite does and otherwise writes exactly as it
    // does.
    return ProfileWriteNamed(pscStored, uiLen, iType, pvRecord, pscKey, piFlag);
}

uint32_t CfmStoredProfileOutput(const char *pscPath, const char *pscStored, uint32_t uiLen,
                                char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile output][input null pointer\r\n]",
                       {pscPath, pscStored, pscKey, piFlag})) {
        return 1;
    }
    GbkText stPath;
    if (!stPath.From(pscPath, "[Cfm profile output][utf8toGBK failed][%.*s]")) {
        return 1;
    }
    // Only the path is converted. The stored name's bytes go into the request's name field as
    // given, under the same fit check.
    return ProfileOutputNamed(stPath, pscStored, uiLen, pscKey, piFlag);
}

uint32_t CfmStoredProfileSpecifyLink(const char *pscStored, uint32_t uiLen, int32_t *piLinkType,
                                     char *pscKey, int32_t *piFlag) {
    if (EngineArgsNull("[Cfm profile specify link][input null pointer]",
                       {pscStored, piLinkType, pscKey, piFlag})) {
        return 1;
    }
    // Works as CfmProfileSpecifyLink does, with the stored bytes as the tail in place of a
    // converted name.
    return Exchange(EngineRequestId::CFM_PROFILE_SPECIFY_LINK, nullptr, 0, pscStored, uiLen, pscKey,
                    piFlag, piLinkType);
}
