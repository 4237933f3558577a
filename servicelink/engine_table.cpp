/*
 * Holds one row per engine request, indexed by EngineRequestId and handed out by EngineRow,
 * together with the readers that turn a reply into the caller's out-record. A row names the module
 * and code sent, the request record's size, the reply modules it takes, its wait kind, its key
 * table and key rule, a list mapping reply codes to result values, its reader and its log texts.
 * Each reader checks the reply's code and, through Holds, that the payload carries its whole
 * record. It then converts big-endian words with Be32At and cuts every text it keeps to its field.
 * The static_asserts at the end tie each row's place to its request, so the table and
 * EngineRequestId must change together.
 */
#include "servicelink/engine_table.h"

#include <cstddef>
#include <cstring>

#include "servicelink/cfm_convert.h"
#include "servicelink/ddm_log.h"
#include "servicelink/engine_records.h"
#include "servicelink/engine_requests.h"
#include "servicelink/packet.h"

namespace {

// The reply codes the readers single out.
constexpr uint32_t MSG_CODE_SITE_PREF_OK = 0x10000u;
// No reader tests this code: it is only the success entry of the three login result lists below,
// mapped to 1 in each, so the SSL login and dynamic code readers convert their record whatever the
// code.
constexpr uint32_t MSG_CODE_LOGIN_OK = 0x20000u;
// Only ReadPwdModify tests this: on it the result goes to 1 and neither policy nor key is read.
constexpr uint32_t MSG_CODE_PWD_MODIFY_OK = 0x40000u;
// Passed twice to RecordCopy, which accepts either of its two codes, so a configuration read has
// just this one success code.
constexpr uint32_t MSG_CODE_CFM_CONFIG_READ_OK = 0xD0002u;
// Like the configuration code, given twice so the session read accepts only it.
constexpr uint32_t MSG_CODE_CFM_SESSION_READ_OK = 0xD0006u;
// Both profile readers pass this pair, so either profile read accepts either success code.
constexpr uint32_t MSG_CODE_CFM_SSL_READ_OK = 0xD000Bu;
constexpr uint32_t MSG_CODE_CFM_IPSEC_READ_OK = 0xD000Fu;
// ReadProfileInput's only test: on any other code it still writes a key but hands out no link
// type.
constexpr uint32_t MSG_CODE_CFM_INPUT_OK = 0xD0011u;
// ReadSpecifyLink sets the result on this code only, and only once the link type is known.
constexpr uint32_t MSG_CODE_CFM_SPECIFY_OK = 0xD0016u;

// ---- Reading replies -------------------------------------------------------------------------

int32_t Be32At(const EngineReply &stReply, uint32_t uiOffset) {
    // No length check of its own: each caller first makes sure, through Holds or LinkTypeOf, that
    // the payload reaches past the four bytes read at uiOffset.
    return static_cast<int32_t>(PubGetBe32(stReply.pucPayload + uiOffset));
}

// Whether the payload holds a record of uiLen bytes. A shorter one counts as no payload: a peer
// that sends less than it should must not make the client read past what arrived.
bool Holds(const EngineReply &stReply, uint32_t uiLen, const char *pscTag) {
    // A payload at least as long as the record passes; the readers here touch only the record's
    // own offsets, so any extra bytes are ignored.
    if (stReply.uiPayloadLen >= uiLen) {
        return true;
    }
    // An empty payload is taken as no record without a warning; only a short non-empty one is
    // logged, e.g. a 10-byte payload against a 24-byte record.
    if (stReply.uiPayloadLen != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "%s[reply payload of %u bytes is shorter than its %u-byte record, not "
                          "read]",
                          pscTag, stReply.uiPayloadLen, uiLen);
    }
    return false;
}

// The payload is taken to follow GatewayEntry's own layout from uiAt on: the address text, then
// three words starting where port sits.
void GatewayRead(const EngineReply &stReply, uint32_t uiAt, GatewayEntry *pstEntry, bool bBe) {
    EngineTextCopy(pstEntry->address, stReply.pucPayload + uiAt, GATEWAY_ADDRESS_LEN);
    // Payload offset of the port word, e.g. for the entry at uiAt = 0 it is offsetof(GatewayEntry,
    // port); delay and flag follow at +4 and +8.
    const uint32_t uiWords = uiAt + offsetof(GatewayEntry, port);
    // bBe chooses big-endian conversion (the site preference's best gateway) or a raw copy (the
    // site list's entries), as the callers pass it.
    if (bBe) {
        pstEntry->port = Be32At(stReply, uiWords);
        pstEntry->delay = Be32At(stReply, uiWords + 4);
        pstEntry->flag = Be32At(stReply, uiWords + 8);
    } else {
        // The 12 bytes land over port, delay and flag at once, so these three must stay adjacent
        // 4-byte fields in GatewayEntry; their bytes keep the order they arrived in.
        std::memcpy(&pstEntry->port, stReply.pucPayload + uiWords, 12);
    }
}

// Each tag also names its table row and prefixes the short-payload warning Holds writes.
constexpr char kSitePref[] = "[Process site pref]";
constexpr char kSiteList[] = "[Process get all site info]";
constexpr char kLinkSelect[] = "[Process ssl link select]";
constexpr char kSslLogin[] = "[Process ssl login]";
constexpr char kPluginLogin[] = "[Process plugin login]";
constexpr char kDynamicCode[] = "[Process ssl send dynamic code]";
constexpr char kCertList[] = "[Process get cert info]";
constexpr char kPwdModify[] = "[Process ssl pwd modify]";

uint32_t ReadSitePref(const EngineReply &stReply, const EngineOuts &stOuts) {
    // Nothing is read unless the code is the site preference success code and the whole record
    // arrived; the request's other results come from kSitePrefResults, so this reader always gives
    // 0.
    if (stReply.uiCode != MSG_CODE_SITE_PREF_OK ||
        !Holds(stReply, sizeof(UIFIRST_CONNECT_CONF_S), kSitePref)) {
        return 0;
    }
    UIFIRST_CONNECT_CONF_S *pst = static_cast<UIFIRST_CONNECT_CONF_S *>(stOuts.pvOut);
    // Each word is read at the offset its field has in UIFIRST_CONNECT_CONF_S, so payload and
    // record must match field for field.
    pst->cauthType = Be32At(stReply, offsetof(UIFIRST_CONNECT_CONF_S, cauthType));
    pst->verification = Be32At(stReply, offsetof(UIFIRST_CONNECT_CONF_S, verification));
    pst->versionMs = Be32At(stReply, offsetof(UIFIRST_CONNECT_CONF_S, versionMs));
    pst->versionLs = Be32At(stReply, offsetof(UIFIRST_CONNECT_CONF_S, versionLs));
    // The best gateway is read big-endian, unlike the site list's entries.
    GatewayRead(stReply, offsetof(UIFIRST_CONNECT_CONF_S, bestGateway), &pst->bestGateway, true);
    EngineTextCopy(pst->newClientAddress,
                   stReply.pucPayload + offsetof(UIFIRST_CONNECT_CONF_S, newClientAddress),
                   sizeof(pst->newClientAddress));
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][cauth type is %d]",
                      pst->cauthType);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][verification is %d]",
                      pst->verification);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][version LS is %d]",
                      pst->versionLs);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][version Ms is %d]",
                      pst->versionMs);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][best gateway ip is %s]",
                      pst->bestGateway.address);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][best gateway port is %d]",
                      pst->bestGateway.port);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process site pref][best gateway delay is %d]", pst->bestGateway.delay);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG, "[Process site pref][best gateway flag is %d]",
                      pst->bestGateway.flag);
    return 0;
}

uint32_t ReadSiteList(const EngineReply &stReply, const EngineOuts &stOuts) {
    // No code check: the GATEWAY_MAX entries are copied whenever the payload holds them all,
    // whatever the reply code.
    if (!Holds(stReply, GATEWAY_MAX * sizeof(GatewayEntry), kSiteList)) {
        return 0;
    }
    GatewayEntry *pstEntries = static_cast<GatewayEntry *>(stOuts.pvOut);
    for (uint32_t i = 0; i < GATEWAY_MAX; ++i) {
        GatewayEntry &stEntry = pstEntries[i];
        // Entry i starts at i * sizeof(GatewayEntry) in the payload, e.g. entry 2 at twice the
        // entry size, and is copied raw rather than converted.
        GatewayRead(stReply, i * static_cast<uint32_t>(sizeof(GatewayEntry)), &stEntry, false);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                          "[Process get all site info][[%u]:ip is %s]", i, stEntry.address);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                          "[Process get all site info][[%u]:port is %d]", i, stEntry.port);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                          "[Process get all site info][[%u]:delay is %d]", i, stEntry.delay);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                          "[Process get all site info][[%u]:flag is %d]", i, stEntry.flag);
    }
    return 0;
}

uint32_t ReadLinkSelect(const EngineReply &stReply, const EngineOuts &stOuts) {
    // Read on any code once the whole record arrived; the result value comes from
    // kLinkSelectResults.
    if (!Holds(stReply, sizeof(LinkSelectInfo), kLinkSelect)) {
        return 0;
    }
    LinkSelectInfo *pst = static_cast<LinkSelectInfo *>(stOuts.pvOut);
    // bestSwitch and port are converted from big-endian; the address between them is copied from
    // its own offset.
    pst->bestSwitch = Be32At(stReply, offsetof(LinkSelectInfo, bestSwitch));
    EngineTextCopy(pst->address, stReply.pucPayload + offsetof(LinkSelectInfo, address),
                   sizeof(pst->address));
    pst->port = Be32At(stReply, offsetof(LinkSelectInfo, port));
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect get info------------]");
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect result is %d]", pst->bestSwitch);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect ip is %s]", pst->address);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_DEBUG,
                      "[Process ssl link select][ui ssl linkSelect port is %d]", pst->port);
    return 0;
}

uint32_t ReadSslLoginReply(const EngineReply &stReply, const EngineOuts &stOuts,
                           const char *pscTag) {
    // Shared by the SSL login and dynamic code readers: the record is converted only when whole,
    // whatever the reply code, and the tag names the request in the warning.
    if (Holds(stReply, sizeof(SslLoginReply), pscTag)) {
        SupportSslLoginNtohl(stReply.pucPayload, static_cast<SslLoginReply *>(stOuts.pvOut));
    }
    return 0;
}

uint32_t ReadSslLogin(const EngineReply &stReply, const EngineOuts &stOuts) {
    // The two thin readers differ only in the tag a short-payload warning carries.
    return ReadSslLoginReply(stReply, stOuts, kSslLogin);
}

uint32_t ReadDynamicCode(const EngineReply &stReply, const EngineOuts &stOuts) {
    return ReadSslLoginReply(stReply, stOuts, kDynamicCode);
}

uint32_t ReadPluginLogin(const EngineReply &stReply, const EngineOuts &stOuts) {
    // Read on any code once the whole reply record arrived.
    if (!Holds(stReply, sizeof(PluginLoginReply), kPluginLogin)) {
        return 0;
    }
    PluginLoginReply *pst = static_cast<PluginLoginReply *>(stOuts.pvOut);
    // The two words go through PubGetBe32 directly, not Be32At, so no cast to a signed value is
    // made.
    pst->value1 = PubGetBe32(stReply.pucPayload + offsetof(PluginLoginReply, value1));
    pst->value2 = PubGetBe32(stReply.pucPayload + offsetof(PluginLoginReply, value2));
    // The texts as the engine sent them, a field filled to its end included: the plug-in's answer
    // takes a text only when it ends inside its field, and a terminator written here would make a
    // cut text look whole to it.
    std::memcpy(pst->text1, stReply.pucPayload + offsetof(PluginLoginReply, text1),
                sizeof(pst->text1));
    std::memcpy(pst->text2, stReply.pucPayload + offsetof(PluginLoginReply, text2),
                sizeof(pst->text2));
    return 0;
}

uint32_t ReadCertList(const EngineReply &stReply, const EngineOuts &stOuts) {
    // Unlike the other readers, a missing record is an error here: it logs and gives 1 with the
    // count left as the caller set it.
    if (!Holds(stReply, sizeof(CertInfo), kCertList)) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get cert info][reply holds no certificate count]");
        return 1;
    }
    CertInfo *pst = static_cast<CertInfo *>(stOuts.pvOut);
    // The one reply field in the client's own order rather than big-endian.
    const uint8_t *pucCount = stReply.pucPayload + offsetof(CertInfo, count);
    // The count is assembled least significant byte first, e.g. bytes 03 00 00 00 give 3, whatever
    // the host's own order.
    const int32_t iCount = static_cast<int32_t>(
        static_cast<uint32_t>(pucCount[0]) | (static_cast<uint32_t>(pucCount[1]) << 8) |
        (static_cast<uint32_t>(pucCount[2]) << 16) | (static_cast<uint32_t>(pucCount[3]) << 24));
    // Valid counts run from 0 to CERT_MAX inclusive; bytes FF FF FF FF make -1 and are refused
    // like a count above CERT_MAX.
    if (iCount < 0 || iCount > static_cast<int32_t>(CERT_MAX)) {
        // A count the record cannot hold must not be handed on: a window walking it would read
        // past the certificates.
        pst->count = 0;
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get cert info][ui Get cert num error!]");
        return 1;
    }
    pst->count = iCount;
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process get cert info][ui get cert info return cert num is %d, pst cert "
                      "info cert num is %d]",
                      iCount, pst->count);
    // Entry i's id and name sit at i * CERT_ID_LEN and i * CERT_NAME_LEN past the start of their
    // arrays; with a count of 2 only entries 0 and 1 are copied and later slots keep what the
    // caller left.
    for (int32_t i = 0; i < iCount; ++i) {
        EngineTextCopy(pst->ids[i], stReply.pucPayload + offsetof(CertInfo, ids) + i * CERT_ID_LEN,
                       CERT_ID_LEN);
        EngineTextCopy(pst->names[i],
                       stReply.pucPayload + offsetof(CertInfo, names) + i * CERT_NAME_LEN,
                       CERT_NAME_LEN);
    }
    return 0;
}

uint32_t ReadPwdModify(const EngineReply &stReply, const EngineOuts &stOuts) {
    // A code whose index lies past the bound of MSG_KEYS_AUTH_NORMAL gets the default key and
    // nothing else: no result, no policy.
    if (MsgCodeIndex(stReply.uiCode) > MSG_KEYS_AUTH_NORMAL.uiBound) {
        MsgCodeKeyCopy(MSG_KEY_DEFAULT, stOuts.pscKey);
        return 0;
    }
    // Success sets the result to 1 and returns before any key is written, so the key buffer keeps
    // what the caller set.
    if (stReply.uiCode == MSG_CODE_PWD_MODIFY_OK) {
        *stOuts.piResult = 1;
        return 0;
    }
    // Every other in-bound code is a refusal that may carry the gateway's password policy.
    PasswordPolicy *pst = static_cast<PasswordPolicy *>(stOuts.pvOut);
    if (Holds(stReply, sizeof(PasswordPolicy), kPwdModify)) {
        // The seven policy words are the payload's first seven big-endian words, at offsets 0 to
        // 24 in this order, whatever offsets the fields have in PasswordPolicy.
        int32_t *apiWords[] = {&pst->minLength,     &pst->maxLength, &pst->minDigits,
                               &pst->minLetters,    &pst->mixedCase, &pst->differFromOld,
                               &pst->differFromUser};
        for (uint32_t i = 0; i < 7; ++i) {
            *apiWords[i] = Be32At(stReply, i * 4);
        }
    }
    // The key is looked up for the code whether or not the policy arrived, so a short payload
    // still yields its message key.
    MsgCodeKeyCopy(MsgCodeKeyGet(MSG_KEYS_AUTH_NORMAL, stReply.uiCode), stOuts.pscKey);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process ssl pwd modify][norvane ssl password modify return info, min "
                      "length is %d,max length is %d,min contains number num is %d,min contains "
                      "char num is %d,force to mix lower and upper is %d,force new and old "
                      "diffrence is %d,force user and pswd diffrence is %d]",
                      pst->minLength, pst->maxLength, pst->minDigits, pst->minLetters,
                      pst->mixedCase, pst->differFromOld, pst->differFromUser);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process ssl pwd modify][norvane ssl password modify return out string, "
                      "message code is 0x%x]",
                      stReply.uiCode);
    return 0;
}

// ---- Configuration replies -------------------------------------------------------------------

// A text field of a record read whole from the engine, as (offset, size).
struct TextField {
    // Byte offset of the text within its record.
    uint32_t uiAt;
    // Size of the field in bytes; its last byte is the one TextsEnd clears.
    uint32_t uiLen;
};

// Builds a TextField from a record type and member, e.g. NV_TEXT(SessionEntry, UserName) gives
// that member's offset and its sizeof.
#define NV_TEXT(rec, field)                                             \
    TextField {                                                         \
        static_cast<uint32_t>(offsetof(rec, field)), sizeof(rec::field) \
    }

// A text member added to one of these records must be added to its list here too, or TextsEnd
// leaves it unbounded.
const TextField kSessionTexts[] = {
    NV_TEXT(SessionEntry, LastLoginAddr), NV_TEXT(SessionEntry, ProfileName),
    NV_TEXT(SessionEntry, UserName), NV_TEXT(SessionEntry, Password)};
// The system config's own texts; its embedded sessions are bounded through kSessionTexts instead.
const TextField kConfigTexts[] = {
    NV_TEXT(SystemConfig, ProductName),  NV_TEXT(SystemConfig, Version),
    NV_TEXT(SystemConfig, Customized),   NV_TEXT(SystemConfig, LastAccessSession),
    NV_TEXT(SystemConfig, ProxyServer),  NV_TEXT(SystemConfig, ProxyUser),
    NV_TEXT(SystemConfig, ProxyPassword)};
// The SSL profile's texts; its gateway addresses are bounded separately in ReadSslProfile.
const TextField kSslTexts[] = {NV_TEXT(SSLProfileRecord, description),
                               NV_TEXT(SSLProfileRecord, serverAddress)};
const TextField kIpsecTexts[] = {
    NV_TEXT(IPSecProfileRecord, description),    NV_TEXT(IPSecProfileRecord, lnsServer),
    NV_TEXT(IPSecProfileRecord, presharedKey),   NV_TEXT(IPSecProfileRecord, tunnelName),
    NV_TEXT(IPSecProfileRecord, tunnelPassword), NV_TEXT(IPSecProfileRecord, dnsSuffix),
    NV_TEXT(IPSecProfileRecord, ipsecServer),    NV_TEXT(IPSecProfileRecord, localId),
    NV_TEXT(IPSecProfileRecord, remoteId)};

#undef NV_TEXT

// Every text of a record read from the engine ends inside its field, whatever the engine sent.
template <size_t N>
void TextsEnd(void *pvRecord, const TextField (&astFields)[N]) {
    char *pscRecord = static_cast<char *>(pvRecord);
    for (const TextField &stField : astFields) {
        // A NUL goes into the last byte of each field, e.g. a 32-byte field at offset 16 gets it
        // at byte 47; a text that filled its field loses one byte and shorter ones are left as
        // they are.
        pscRecord[stField.uiAt + stField.uiLen - 1] = '\0';
    }
}

void SessionTextsEnd(SessionEntry *pstSession) {
    // Used for a single session read and for each session inside a system config.
    TextsEnd(pstSession, kSessionTexts);
}

// Copies a record of uiLen bytes from a success reply: false (nothing copied) when the code is
// not one of the two or the payload is short.
bool RecordCopy(const EngineReply &stReply, uint32_t uiOkCode, uint32_t uiOkCode2, void *pvOut,
                uint32_t uiLen, const char *pscTag) {
    // Passing the same code twice accepts just that one code.
    if ((stReply.uiCode != uiOkCode && stReply.uiCode != uiOkCode2) ||
        !Holds(stReply, uiLen, pscTag)) {
        return false;
    }
    // The record is copied raw from the payload start; byte-order conversion and text bounding are
    // left to the caller.
    std::memcpy(pvOut, stReply.pucPayload, uiLen);
    return true;
}

uint32_t ReadConfig(const EngineReply &stReply, const EngineOuts &stOuts) {
    SystemConfig *pst = static_cast<SystemConfig *>(stOuts.pvOut);
    // A whole success reply is copied, converted by CfmSystemConfigNtohl (its result ignored),
    // then its texts and those of every embedded session are bounded, and only then is the result
    // set to 1. Any other reply leaves result and record as the caller set them, and this reader
    // writes no key.
    if (RecordCopy(stReply, MSG_CODE_CFM_CONFIG_READ_OK, MSG_CODE_CFM_CONFIG_READ_OK, pst,
                   sizeof(*pst), "[Cfm system config read]")) {
        (void)CfmSystemConfigNtohl(pst);
        TextsEnd(pst, kConfigTexts);
        for (SessionEntry &stSession : pst->Sessions) {
            SessionTextsEnd(&stSession);
        }
        *stOuts.piResult = 1;
    }
    return 0;
}

uint32_t ReadSession(const EngineReply &stReply, const EngineOuts &stOuts) {
    SessionEntry *pst = static_cast<SessionEntry *>(stOuts.pvOut);
    // The same steps as the configuration read for one session: copy, convert, bound its texts,
    // then set the result.
    if (RecordCopy(stReply, MSG_CODE_CFM_SESSION_READ_OK, MSG_CODE_CFM_SESSION_READ_OK, pst,
                   sizeof(*pst), "[Cfm system config read session]")) {
        (void)CfmSessionNtohl(pst);
        SessionTextsEnd(pst);
        *stOuts.piResult = 1;
    }
    return 0;
}

constexpr char kProfileRead[] = "[Cfm profile read]";

uint32_t ReadSslProfile(const EngineReply &stReply, const EngineOuts &stOuts) {
    SSLProfileRecord *pst = static_cast<SSLProfileRecord *>(stOuts.pvOut);
    // Both profile readers require the code's index to lie within MSG_KEYS_CFM's bound before
    // RecordCopy runs, so an out-of-bound code logs no short-payload warning.
    if (MsgCodeIndex(stReply.uiCode) <= MSG_KEYS_CFM.uiBound &&
        RecordCopy(stReply, MSG_CODE_CFM_SSL_READ_OK, MSG_CODE_CFM_IPSEC_READ_OK, pst, sizeof(*pst),
                   kProfileRead)) {
        // A count error is left for the profile's own check to refuse.
        (void)CfmSslProfileNtohl(pst);
        TextsEnd(pst, kSslTexts);
        // Each gateway address is cut at its last byte as well, since GatewayEntry has no
        // TextField list.
        for (GatewayEntry &stEntry : pst->gateways) {
            stEntry.address[GATEWAY_ADDRESS_LEN - 1] = '\0';
        }
        *stOuts.piResult = 1;
    }
    return 0;
}

uint32_t ReadIpsecProfile(const EngineReply &stReply, const EngineOuts &stOuts) {
    IPSecProfileRecord *pst = static_cast<IPSecProfileRecord *>(stOuts.pvOut);
    // The same path as the SSL profile reader with IPSec's conversion and text list; this record
    // has no gateway entries to bound.
    if (MsgCodeIndex(stReply.uiCode) <= MSG_KEYS_CFM.uiBound &&
        RecordCopy(stReply, MSG_CODE_CFM_SSL_READ_OK, MSG_CODE_CFM_IPSEC_READ_OK, pst, sizeof(*pst),
                   kProfileRead)) {
        (void)CfmIpsecProfileNtohl(pst);
        TextsEnd(pst, kIpsecTexts);
        *stOuts.piResult = 1;
    }
    return 0;
}

// The link type word that leads a reply: false (with a log line) when the payload has none.
bool LinkTypeOf(const EngineReply &stReply, const char *pscTag, int32_t *piLinkType) {
    // A 2-byte payload, for instance, logs and yields false with the out value left as it was.
    if (stReply.uiPayloadLen < 4) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s[reply of %u bytes holds no link type]",
                          pscTag, stReply.uiPayloadLen);
        return false;
    }
    *piLinkType = Be32At(stReply, 0);
    return true;
}

bool LinkTypeKnown(int32_t iLinkType) {
    // Only the SSL and IPSec profile types count; any other type is still stored by the callers
    // but sets no result.
    return iLinkType == PROFILE_TYPE_SSL || iLinkType == PROFILE_TYPE_IPSEC;
}

uint32_t ReadProfileInput(const EngineReply &stReply, const EngineOuts &stOuts) {
    // Only a success reply is inspected for a link type; other codes go straight to the key
    // lookup.
    if (stReply.uiCode == MSG_CODE_CFM_INPUT_OK) {
        // A success without its link type cannot serve: nothing of it is handed out.
        int32_t iLinkType = 0;
        if (!LinkTypeOf(stReply, "[Cfm profile input]", &iLinkType)) {
            // Returning here skips the key as well, so the key buffer keeps what the caller set.
            return 1;
        }
        *static_cast<int32_t *>(stOuts.pvOut) = iLinkType;
        // An unknown type still reaches pvOut, but the result stays as the caller set it.
        if (LinkTypeKnown(iLinkType)) {
            *stOuts.piResult = 1;
        }
    }
    // The key comes from MSG_KEYS_CFM for every code that gets here, success included.
    MsgCodeKeyCopy(MsgCodeKeyGet(MSG_KEYS_CFM, stReply.uiCode), stOuts.pscKey);
    return 0;
}

uint32_t ReadSpecifyLink(const EngineReply &stReply, const EngineOuts &stOuts) {
    // An out-of-bound code gets the default key with the link type and result left as the caller
    // set them.
    if (MsgCodeIndex(stReply.uiCode) > MSG_KEYS_CFM.uiBound) {
        MsgCodeKeyCopy(MSG_KEY_DEFAULT, stOuts.pscKey);
        return 0;
    }
    int32_t iLinkType = 0;
    // Unlike profile input, the link type is read for any in-bound code, so a failure reply must
    // carry it too; without it 1 is given and no key is written.
    if (!LinkTypeOf(stReply, "[Cfm profile specify link]", &iLinkType)) {
        return 1;
    }
    *static_cast<int32_t *>(stOuts.pvOut) = iLinkType;
    if (!LinkTypeKnown(iLinkType)) {
        // An unknown type takes the dedicated failure key rather than the reply code's own, even
        // when the code is the success code.
        MsgCodeKeyCopy(MsgCodeKeySlot(MSG_KEY_SLOT_PROFILE_SPECIFY_FAIL), stOuts.pscKey);
        return 0;
    }
    // Result 1 needs both a known type and the specify success code; a known type with another
    // in-bound code stores the type and that code's key but leaves the result.
    if (stReply.uiCode == MSG_CODE_CFM_SPECIFY_OK) {
        *stOuts.piResult = 1;
    }
    MsgCodeKeyCopy(MsgCodeKeyGet(MSG_KEYS_CFM, stReply.uiCode), stOuts.pscKey);
    return 0;
}

// ---- The table -------------------------------------------------------------------------------

constexpr uint32_t kPrefReplies = EngineModuleBit(1);
// Each set is built from EngineModuleBit values; the login rows take replies from modules 2 and 3
// together.
constexpr uint32_t kLoginReplies = EngineModuleBit(2) | EngineModuleBit(3);
constexpr uint32_t kPwdReplies = EngineModuleBit(4);
constexpr uint32_t kEpsReplies = EngineModuleBit(5);
constexpr uint32_t kCnemReplies = EngineModuleBit(7);
// Both logout rows, SSL and IPSec, share this set.
constexpr uint32_t kLogoutReplies = EngineModuleBit(10);
// Every configuration row uses this one set.
constexpr uint32_t kCfmReplies = EngineModuleBit(13);

// Each entry pairs a reply code with the result value the request hands out for it, plus an
// optional log line. Here three further codes map to 8, 9 and 10, and an ENGINE_CODE_ANY_IN_BOUND
// entry giving 0 comes last.
constexpr EngineResultMap kSitePrefResults[] = {
    {MSG_CODE_SITE_PREF_OK, 1, nullptr},
    {0x1000Bu, 8, nullptr},
    {0x1000Cu, 9, nullptr},
    {0x1000Du, 10, nullptr},
    {ENGINE_CODE_ANY_IN_BOUND, 0, nullptr},
};
// The site list's result is the code itself, 0x10002, as the request's declaration states.
constexpr EngineResultMap kSiteListResults[] = {
    {0x10002u, 0x10002, nullptr},
};
// Link select lists its success code (1) and a failure code (0), the latter with a log line.
constexpr EngineResultMap kLinkSelectResults[] = {
    {0x10004u, 1, nullptr},
    {0x10005u, 0, "[Process ssl link select][pref link select failed]"},
};
// Each refusal code of the SSL login maps to its own result value, 3 to 7, 11 or 12, and logs its
// line.
constexpr EngineResultMap kSslLoginResults[] = {
    {MSG_CODE_LOGIN_OK, 1, nullptr},
    {0x30006u, 3, "[Process ssl login][message is first login error]"},
    {0x30007u, 4, "[Process ssl login][message is stronglogin error]"},
    {0x30008u, 5, "[Process ssl login][message is weaklogin ]"},
    {0x30009u, 7, "[Process ssl login][message is cert error]"},
    {0x3000Au, 6, "[Process ssl login][message is smscheck waring]"},
    {0x3000Bu, 11, "[Process ssl login][message is device cert error]"},
    {0x3000Cu, 12, "[Process ssl login][message is device reject error]"},
};
// The plug-in login lists one refusal code of its own, mapped to 0.
constexpr EngineResultMap kPluginLoginResults[] = {
    {MSG_CODE_LOGIN_OK, 1, nullptr},
    {0x3000Du, 0, nullptr},
};
// The dynamic code request shares its three refusal codes and their values 3, 4 and 5 with the SSL
// login.
constexpr EngineResultMap kDynamicCodeResults[] = {
    {MSG_CODE_LOGIN_OK, 1, nullptr},
    {0x30006u, 3,
     "[Process ssl send dynamic code][norvane send dynamic code finish][message is first lohin "
     "error]"},
    {0x30007u, 4,
     "[Process ssl send dynamic code][norvane send dynamic code finish][message is expire "
     "stronglogin error]"},
    {0x30008u, 5,
     "[Process ssl send dynamic code][norvane send dynamic code finish][message is  expire "
     "weaklogin error]"},
};
// Shared by both logout rows.
constexpr EngineResultMap kLogoutResults[] = {{0xA0000u, 1, nullptr}};
constexpr EngineResultMap kHostCheckResults[] = {{0x50000u, 1, nullptr}};
constexpr EngineResultMap kCacheClearResults[] = {{0x50002u, 1, nullptr}};
constexpr EngineResultMap kCnemStartResults[] = {{0x70000u, 1, nullptr}};
// Stopping the tunnel maps two codes, one to 1 and the other to 0.
constexpr EngineResultMap kCnemStopResults[] = {{0x70003u, 1, nullptr}, {0x70004u, 0, nullptr}};
constexpr EngineResultMap kConfigWriteResults[] = {{0xD0000u, 1, nullptr}};
constexpr EngineResultMap kSessionWriteResults[] = {{0xD0004u, 1, nullptr}};
// Either profile write success code gives 1; both write rows use this list.
constexpr EngineResultMap kProfileWriteResults[] = {{0xD0009u, 1, nullptr}, {0xD000Du, 1, nullptr}};
constexpr EngineResultMap kProfileOutputResults[] = {{0xD0014u, 1, nullptr}};
constexpr EngineResultMap kProfileDeleteResults[] = {{0xD0018u, 1, nullptr}};

// Log texts for the SSL logout row: one formats a received code, the other reports a failed
// receive.
constexpr EngineLogoutTexts kSslLogoutTexts = {
    "[Process ssl logout][ssl logout received the message code is 0x%x]",
    "[Process ssl logout][ui ssl receive failed!]"};
// The IPSec logout row carries its own texts although it waits as REPLY, unlike the SSL logout's
// LOGOUT wait.
constexpr EngineLogoutTexts kIpsecLogoutTexts = {
    "[Process ipsec logout][ipsec logout receive message code is 0x%x]",
    "[Process ipsec logout][ui ipsec recv failed!]"};

// Expands to a list's pointer and its entry count, e.g. 2 for kCnemStopResults.
#define NV_RESULTS(a) a, static_cast<uint32_t>(sizeof(a) / sizeof((a)[0]))
// For rows whose reader alone sets the outcome instead of a result list.
#define NV_NO_RESULTS nullptr, 0

// Rows follow EngineRequestId order, since EngineRow indexes by it. Each gives its tag, module and
// code, request record size, reply modules, wait kind, key table and key rule, result list and
// count, reader, then log texts for start, connection, memory and send failures, the logout texts
// and the finish line. Rows with the READER key rule (password change, profile input, specify
// link) have readers that write the key themselves; the cert list row has rule NONE and no result
// list.
constexpr EngineRequestRow kRows[] = {
    {kSitePref, MSG_MODULE_PREF, 4, sizeof(UISSL_FIRST_CONN), kPrefReplies, EngineWait::REPLY,
     MSG_KEYS_PREF, EngineKeyRule::BLOCK, NV_RESULTS(kSitePrefResults), ReadSitePref,
     "[Process site pref][norvane first connect start!]",
     "[Process site pref][ui get connect fd failed!]", "[Process site pref][malloc failed!]",
     "[Process site pref][pub packet sync send failed!]", nullptr,
     "[Process site pref][norvane first connect finish, message code is 0x%x]"},
    {kSiteList, MSG_MODULE_PREF, 19, 0, kPrefReplies, EngineWait::REPLY, MSG_KEYS_PREF,
     EngineKeyRule::BLOCK, NV_RESULTS(kSiteListResults), ReadSiteList, nullptr,
     "[Process get all site info][ui get connect fd failed]",
     "[Process get all site info][malloc failed!]",
     "[Process get all site info][pub packet sync send failed!]", nullptr,
     "[Process get all site info][norvane get sll site info finish, message code is 0x%x]"},
    {kLinkSelect, MSG_MODULE_PREF, 18, sizeof(LinkSelectInfo), kPrefReplies, EngineWait::REPLY,
     MSG_KEYS_PREF, EngineKeyRule::BLOCK, NV_RESULTS(kLinkSelectResults), ReadLinkSelect,
     "[Process ssl link select][norvane link select start!]",
     "[Process ssl link select][login connect fd get failed!]",
     "[Process ssl link select][malloc failed!]",
     "[Process ssl link select][norvane ssl link select packet send failed!]", nullptr,
     "[Process ssl link select][norvane get linkSel result][message code is 0x%x]"},
    {kSslLogin, MSG_MODULE_AUTH, 5, sizeof(SslLoginRequest), kLoginReplies, EngineWait::REPLY,
     MSG_KEYS_AUTH, EngineKeyRule::BLOCK, NV_RESULTS(kSslLoginResults), ReadSslLogin,
     "[Process ssl login][norvane ssl login start!]",
     "[Process ssl login][login connect fd get failed!]", "[Process ssl login][malloc failed!]",
     "[Process ssl login][norvane ssl login packet send failed!]", nullptr,
     "[Process ssl login][norvane ssl login finish][message code is 0x%x]"},
    {kPluginLogin, MSG_MODULE_AUTH, 5, sizeof(SslLoginRequest), kLoginReplies, EngineWait::REPLY,
     MSG_KEYS_AUTH, EngineKeyRule::BLOCK, NV_RESULTS(kPluginLoginResults), ReadPluginLogin,
     "[Process plugin login][norvane ssl login start!]",
     "[Process plugin login]v[login connect fd get failed!]",
     "[Process plugin login][malloc failed!]",
     "[Process plugin login][norvane ssl login packet send failed!]", nullptr,
     "[Process plugin login][norvane ssl login finish][message code is 0x%x]"},
    {kDynamicCode, MSG_MODULE_AUTH, 17, sizeof(SslLoginRequest), kLoginReplies, EngineWait::REPLY,
     MSG_KEYS_AUTH, EngineKeyRule::BLOCK, NV_RESULTS(kDynamicCodeResults), ReadDynamicCode,
     "[Process ssl send dynamic code][norvane send dynamic code start!]",
     "[Process ssl send dynamic code][login connect fd get failed!]",
     "[Process ssl send dynamic code][malloc failed!]",
     "[Process ssl send dynamic code][norvane pub packet send failed!]", nullptr,
     "[Process ssl send dynamic code][norvane send dynamic code finish][message code is 0x%x]"},
    {kCertList, MSG_MODULE_AUTH, 16, sizeof(CertInfo), kLoginReplies, EngineWait::REPLY,
     MSG_KEYS_AUTH, EngineKeyRule::NONE, NV_NO_RESULTS, ReadCertList,
     "[Process get cert info][ui get cert info start!]",
     "[Process get cert info][ui get cert info get fd failed!]",
     "[Process get cert info][malloc failed!]", "[Process get cert info][ui Get cert info failed!]",
     nullptr, nullptr},
    {kPwdModify, MSG_MODULE_AUTH, 11, sizeof(PwdModifyRequest), kPwdReplies, EngineWait::REPLY,
     MSG_KEYS_AUTH_NORMAL, EngineKeyRule::READER, NV_NO_RESULTS, ReadPwdModify,
     "[Process ssl pwd modify][norvane ssl password modify start!]",
     "[Process ssl pwd modify][ui get connect fd failed!]",
     "[Process ssl pwd modify][malloc failed!]",
     "[Process ssl pwd modify][ui ssl modify password failed!]", nullptr, nullptr},
    {"[Process ssl logout]", MSG_MODULE_AUTH, 8, 0, kLogoutReplies, EngineWait::LOGOUT,
     MSG_KEYS_LOGOUT, EngineKeyRule::BLOCK, NV_RESULTS(kLogoutResults), nullptr,
     "[Process ssl logout][norvane ssl logout start!]",
     "[Process ssl logout][ui get connect fd failed!]", "[Process ssl logout][malloc failed!]",
     "[Process ssl logout][ui ssl sync send failed!]", &kSslLogoutTexts,
     "[Process ssl logout][norvane ssl logout finish, message code is 0x%x]"},
    {"[Process ssl host check]", MSG_MODULE_EPS, 12, 0, kEpsReplies, EngineWait::REPLY,
     MSG_KEYS_EPS, EngineKeyRule::BLOCK, NV_RESULTS(kHostCheckResults), nullptr,
     "[Process ssl host check][norvane ssl hostcheck start!]",
     "[Process ssl host check][ui get connect fd failed!]",
     "[Process ssl host check][malloc failed!]",
     "[Process ssl host check][ui ssl host check failed!]", nullptr,
     "[Process ssl host check][norvane ssl host check finish, message code is 0x%x]"},
    {"[Process ssl cache clear]", MSG_MODULE_EPS, 14, 0, kEpsReplies, EngineWait::REPLY,
     MSG_KEYS_EPS, EngineKeyRule::BLOCK, NV_RESULTS(kCacheClearResults), nullptr,
     "[Process ssl cache clear][norvane ssl cache clear start!]",
     "[Process ssl cache clear][ui get connect fd failed!]",
     "[Process ssl cache clear][malloc failed!]",
     "[Process ssl cache clear][ui ssl cache clear failed!]", nullptr,
     "[Process ssl cache clear][norvane ssl cache clear finish, message code is 0x%x]"},
    {"[Process ssl cnem start]", MSG_MODULE_CNEM, 10, 4, kCnemReplies, EngineWait::REPLY,
     MSG_KEYS_CNEM, EngineKeyRule::BLOCK, NV_RESULTS(kCnemStartResults), nullptr,
     "[Process ssl cnem start][norvane ssl cnem start!]",
     "[Process ssl cnem start][ui get connect fd failed!]",
     "[Process ssl cnem start][malloc failed!]", "[Process ssl cnem start][ui start cnem failed!]",
     nullptr, "[Process ssl cnem start][norvane ssl cnem finish][message code is 0x%x]"},
    {"[Process ssl stop cnem]", MSG_MODULE_CNEM, 20, 0, kCnemReplies, EngineWait::REPLY,
     MSG_KEYS_CNEM, EngineKeyRule::BLOCK, NV_RESULTS(kCnemStopResults), nullptr,
     "[Process ssl stop cnem][norvane ssl stop cnem start!]",
     "[Process ssl stop cnem][ui get connect fd failed!]",
     "[Process ssl stop cnem][malloc failed!]", "[Process ssl stop cnem][ui ssl sync send failed!]",
     nullptr, "[Process ssl stop cnem][norvane ssl stop cnem finish][message code is 0x%x]"},
    {"[Process ipsec logout]", MSG_MODULE_IPSEC, 8, 0, kLogoutReplies, EngineWait::REPLY,
     MSG_KEYS_LOGOUT, EngineKeyRule::BLOCK, NV_RESULTS(kLogoutResults), nullptr,
     "[Process ipsec logout][norvane ipsec logout start!]",
     "[Process ipsec logout][ui get connect fd failed!]", "[Process ipsec logout][malloc failed!]",
     "[Process ipsec logout][ui ipsec sync send failed!]", &kIpsecLogoutTexts,
     "[Process ipsec logout][norvane ipsec logout finish][message code is 0x%x]"},
    {"[Cfm system config write]", MSG_MODULE_CFM, 1, sizeof(SystemConfig), kCfmReplies,
     EngineWait::REPLY, MSG_KEYS_CFM, EngineKeyRule::BLOCK, NV_RESULTS(kConfigWriteResults),
     nullptr, nullptr, "[Cfm system config write][ui get fd failed!]",
     "[Cfm system config write][malloc failed!]", "[Cfm system config write][ui sync send failed!]",
     nullptr, "[Cfm system config write][ui write system config finish, message code is 0x%x]"},
    {"[Cfm system config read]", MSG_MODULE_CFM, 2, 0, kCfmReplies, EngineWait::REPLY, MSG_KEYS_CFM,
     EngineKeyRule::BLOCK, NV_NO_RESULTS, ReadConfig, nullptr,
     "[Cfm system config read][login connect fd get failed!]",
     "[Cfm system config read][malloc failed!]", "[Cfm system config read][ui sync send failed!]",
     nullptr, "[Cfm system config read][ui read system config finish, message code is 0x%x]"},
    {"[Cfm system config write session]", MSG_MODULE_CFM, 3, sizeof(SessionEntry), kCfmReplies,
     EngineWait::REPLY, MSG_KEYS_CFM, EngineKeyRule::BLOCK, NV_RESULTS(kSessionWriteResults),
     nullptr, nullptr, "[Cfm system config write session][ui get fd failed!]",
     "[Cfm system config write session][malloc failed!]",
     "[Cfm system config write session][ui sync send failed!]", nullptr,
     "[Cfm system config write session][ui write system config finish, message code is 0x%x]"},
    {"[Cfm system config read session]", MSG_MODULE_CFM, 4, 0, kCfmReplies, EngineWait::REPLY,
     MSG_KEYS_CFM, EngineKeyRule::BLOCK, NV_NO_RESULTS, ReadSession, nullptr,
     "[Cfm system config read session][login connect fd get failed!]",
     "[Cfm system config read session][malloc failed!]",
     "[Cfm system config read session][ui sync send failed!]", nullptr,
     "[Cfm system config read session][ui read session finish, message code is 0x%x]"},
    {"[Cfm profile write]", MSG_MODULE_CFM, 5, sizeof(SSLProfileRecord), kCfmReplies,
     EngineWait::REPLY, MSG_KEYS_CFM, EngineKeyRule::BLOCK, NV_RESULTS(kProfileWriteResults),
     nullptr, nullptr, "[Cfm profile write][ui get connect fd failed!]",
     "[Cfm profile write][malloc failed!]", "[Cfm profile write][profile wirte failed]", nullptr,
     "[Cfm profile write][ui write profile finish, message code is 0x%x]"},
    {"[Cfm profile write]", MSG_MODULE_CFM, 7, sizeof(IPSecProfileRecord), kCfmReplies,
     EngineWait::REPLY, MSG_KEYS_CFM, EngineKeyRule::BLOCK, NV_RESULTS(kProfileWriteResults),
     nullptr, nullptr, "[Cfm profile write][ui get connect fd failed!]",
     "[Cfm profile write][malloc failed!]", "[Cfm profile write][profile wirte failed]", nullptr,
     "[Cfm profile write][ui write profile finish, message code is 0x%x]"},
    {kProfileRead, MSG_MODULE_CFM, 6, 0, kCfmReplies, EngineWait::REPLY, MSG_KEYS_CFM,
     EngineKeyRule::BLOCK, NV_NO_RESULTS, ReadSslProfile, nullptr,
     "[Cfm profile read][ui get connect fd failed!]", "[Cfm profile read][malloc failed!]",
     "[Cfm profile read][profile read failed]", nullptr,
     "[Cfm profile read][ui read profile finish, meaasge code is 0x%x]"},
    {kProfileRead, MSG_MODULE_CFM, 8, 0, kCfmReplies, EngineWait::REPLY, MSG_KEYS_CFM,
     EngineKeyRule::BLOCK, NV_NO_RESULTS, ReadIpsecProfile, nullptr,
     "[Cfm profile read][ui get connect fd failed!]", "[Cfm profile read][malloc failed!]",
     "[Cfm profile read][profile read failed]", nullptr,
     "[Cfm profile read][ui read profile finish, meaasge code is 0x%x]"},
    {"[Cfm profile input]", MSG_MODULE_CFM, 9, 0, kCfmReplies, EngineWait::REPLY, MSG_KEYS_CFM,
     EngineKeyRule::READER, NV_NO_RESULTS, ReadProfileInput, nullptr,
     "[Cfm profile input][ui get connect fd failed!]", "[Cfm profile input][malloc failed!]",
     "[Cfm profile input][profile input failed]", nullptr,
     "[Cfm profile input][ui input profile finish, message code is 0x%x]"},
    {"[Cfm profile output]", MSG_MODULE_CFM, 10, sizeof(ProfileOutputRequest), kCfmReplies,
     EngineWait::REPLY, MSG_KEYS_CFM, EngineKeyRule::BLOCK, NV_RESULTS(kProfileOutputResults),
     nullptr, nullptr, "[Cfm profile output][ui get connect fd failed!]",
     "[Cfm profile output][malloc failed!]", "[Cfm profile output][profile output failed]", nullptr,
     "[Cfm profile output][ui output profile finish, message code is 0x%x]"},
    {"[Cfm profile specify link]", MSG_MODULE_CFM, 11, 0, kCfmReplies, EngineWait::REPLY,
     MSG_KEYS_CFM, EngineKeyRule::READER, NV_NO_RESULTS, ReadSpecifyLink, nullptr,
     "[Cfm profile specify link][ui get connect fd failed!]",
     "[Cfm profile specify link][malloc failed!]",
     "[Cfm profile specify link][profile linktype get failed]", nullptr,
     "[Cfm profile specify link][ui get specify profile finish, meaasge code is 0x%x]"},
    {"[Cfm profile delete]", MSG_MODULE_CFM, 12, 0, kCfmReplies, EngineWait::REPLY, MSG_KEYS_CFM,
     EngineKeyRule::BLOCK, NV_RESULTS(kProfileDeleteResults), nullptr, nullptr,
     "[Cfm profile delete][ui get connect fd failed!]", "[Cfm profile delete][malloc failed!]",
     "[Cfm profile delete][profile delete failed]", nullptr,
     "[Cfm profile delete][UI delete profile finish, message code is 0x%x]"},
};

#undef NV_RESULTS
#undef NV_NO_RESULTS

// A row added or removed without a matching change to EngineRequestId stops the build here.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == static_cast<size_t>(EngineRequestId::COUNT),
              "one row per request");

// Each row sits at its request's place.
constexpr bool RowIs(EngineRequestId eId, uint32_t uiModule, uint32_t uiCode) {
    // Compares a row's module and code with literal numbers, so a reordered row or a changed
    // module constant also stops the build.
    return kRows[static_cast<uint32_t>(eId)].uiModule == uiModule &&
           kRows[static_cast<uint32_t>(eId)].uiCode == uiCode;
}
// SSL login and plug-in login send the same module and code; only their place in kRows, checked
// here, decides which reader and result list apply.
static_assert(
    RowIs(EngineRequestId::SITE_PREF, 1, 4) && RowIs(EngineRequestId::SITE_LIST, 1, 19) &&
        RowIs(EngineRequestId::LINK_SELECT, 1, 18) && RowIs(EngineRequestId::SSL_LOGIN, 3, 5) &&
        RowIs(EngineRequestId::PLUGIN_LOGIN, 3, 5) && RowIs(EngineRequestId::DYNAMIC_CODE, 3, 17) &&
        RowIs(EngineRequestId::CERT_LIST, 3, 16) && RowIs(EngineRequestId::PWD_MODIFY, 3, 11) &&
        RowIs(EngineRequestId::SSL_LOGOUT, 3, 8) && RowIs(EngineRequestId::HOST_CHECK, 8, 12) &&
        RowIs(EngineRequestId::CACHE_CLEAR, 8, 14) && RowIs(EngineRequestId::CNEM_START, 5, 10) &&
        RowIs(EngineRequestId::CNEM_STOP, 5, 20) && RowIs(EngineRequestId::IPSEC_LOGOUT, 4, 8),
    "engine rows in their places");
// Profile write and read codes interleave (5 to 8) while the rows list both writes before both
// reads, so each row is checked in its own place.
static_assert(RowIs(EngineRequestId::CFM_CONFIG_WRITE, 9, 1) &&
                  RowIs(EngineRequestId::CFM_CONFIG_READ, 9, 2) &&
                  RowIs(EngineRequestId::CFM_SESSION_WRITE, 9, 3) &&
                  RowIs(EngineRequestId::CFM_SESSION_READ, 9, 4) &&
                  RowIs(EngineRequestId::CFM_SSL_PROFILE_WRITE, 9, 5) &&
                  RowIs(EngineRequestId::CFM_IPSEC_PROFILE_WRITE, 9, 7) &&
                  RowIs(EngineRequestId::CFM_SSL_PROFILE_READ, 9, 6) &&
                  RowIs(EngineRequestId::CFM_IPSEC_PROFILE_READ, 9, 8) &&
                  RowIs(EngineRequestId::CFM_PROFILE_INPUT, 9, 9) &&
                  RowIs(EngineRequestId::CFM_PROFILE_OUTPUT, 9, 10) &&
                  RowIs(EngineRequestId::CFM_PROFILE_SPECIFY_LINK, 9, 11) &&
                  RowIs(EngineRequestId::CFM_PROFILE_DELETE, 9, 12),
              "configuration rows in their places");

}  // namespace

const EngineRequestRow &EngineRow(EngineRequestId eId) {
    // eId is used as an index without a check, so it must be below EngineRequestId::COUNT; the row
    // returned is a constant of the whole program.
    return kRows[static_cast<uint32_t>(eId)];
}
