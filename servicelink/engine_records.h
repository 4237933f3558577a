// The records the windows hand to the engine and the background service, and the records the
// engine's replies fill. Each is a wire format: its bytes travel as laid out here, so every field
// keeps a fixed width and offset (checked below) and no record has padding of its own making.
//
// Byte order: the request records travel in the client's own (little-endian) order exactly as
// the windows fill them. The reply records are stored in host order by the requests that fill
// them. The settings record and the profile records are turned between the two orders by the
// configuration converters, field by field (cfm_requests.h).
//
// Texts are NUL-terminated byte arrays, zero-filled to the end of their field.
#ifndef NORVANE_SERVICELINK_ENGINE_RECORDS_H
#define NORVANE_SERVICELINK_ENGINE_RECORDS_H

#include <cstddef>
#include <cstdint>

// ---- Gateways and profiles -----------------------------------------------------------------

constexpr uint32_t GATEWAY_ADDRESS_LEN = 128;
// Both the profile's gateway array and the best-gateway block hold exactly this many entries: 16 ×
// 140 = 2,240 bytes.
constexpr uint32_t GATEWAY_MAX = 16;

// 128 address bytes are followed by three 4-byte integers: 128 + 3 × 4 = 140. That is a multiple
// of four, so arrays of entries keep their integers aligned and have no padding between entries.
struct GatewayEntry {
    char address[GATEWAY_ADDRESS_LEN];
    int32_t port;
    int32_t delay;
    int32_t flag;
};
static_assert(sizeof(GatewayEntry) == 140, "GatewayEntry is 140 bytes");
static_assert(offsetof(GatewayEntry, port) == 128 && offsetof(GatewayEntry, delay) == 132 &&
                  offsetof(GatewayEntry, flag) == 136,
              "GatewayEntry offsets");

// Profile types, equal to the link types of the connections.
constexpr int32_t PROFILE_TYPE_SSL = 1;
// Both profile records begin with profileType at offset 0, so the first four bytes can tell which
// of the two layouts follows.
constexpr int32_t PROFILE_TYPE_IPSEC = 2;

// The 133-byte reserved268 puts serverAddress at the unaligned offset 401 (12 + 256 + 133). The
// 3-byte reserved529 after it (401 + 128 = 529) brings serverPort back to 532, so the compiler
// adds no padding of its own.
struct SSLProfileRecord {
    int32_t profileType;
    int32_t reserved4;
    int32_t reserved8;
    char description[256];
    char reserved268[133];
    char serverAddress[128];
    char reserved529[3];
    int32_t serverPort;
    int32_t serverDelay;
    int32_t reserved540;
    int32_t tunnelMode;
    int32_t autoBest;
    int32_t gatewayCount;
    int32_t defaultGateway;
    // Sixteen 140-byte entries run from 560 to 560 + 2,240 = 2,800, where reserved2800 starts.
    GatewayEntry gateways[GATEWAY_MAX];
    int32_t reserved2800;
    char reserved2804[128];
    int32_t reserved2932;
    char reserved2936[384];
};
static_assert(sizeof(SSLProfileRecord) == 3320, "SSLProfileRecord is 3,320 bytes");
// Every offset is asserted, so a field that is moved, resized or padded by a compiler fails the
// build instead of shifting the wire bytes.
static_assert(offsetof(SSLProfileRecord, reserved4) == 4 &&
                  offsetof(SSLProfileRecord, reserved8) == 8 &&
                  offsetof(SSLProfileRecord, description) == 12 &&
                  offsetof(SSLProfileRecord, reserved268) == 268 &&
                  offsetof(SSLProfileRecord, serverAddress) == 401 &&
                  offsetof(SSLProfileRecord, reserved529) == 529 &&
                  offsetof(SSLProfileRecord, serverPort) == 532 &&
                  offsetof(SSLProfileRecord, serverDelay) == 536 &&
                  offsetof(SSLProfileRecord, reserved540) == 540 &&
                  offsetof(SSLProfileRecord, tunnelMode) == 544 &&
                  offsetof(SSLProfileRecord, autoBest) == 548 &&
                  offsetof(SSLProfileRecord, gatewayCount) == 552 &&
                  offsetof(SSLProfileRecord, defaultGateway) == 556 &&
                  offsetof(SSLProfileRecord, gateways) == 560 &&
                  offsetof(SSLProfileRecord, reserved2800) == 2800 &&
                  offsetof(SSLProfileRecord, reserved2804) == 2804 &&
                  offsetof(SSLProfileRecord, reserved2932) == 2932 &&
                  offsetof(SSLProfileRecord, reserved2936) == 2936,
              "SSLProfileRecord offsets");

constexpr uint32_t ROUTE_MAX = 64;

// Address and mask with the first octet in the most significant byte.
struct RouteEntry {
    uint32_t address;
    uint32_t mask;
};
static_assert(sizeof(RouteEntry) == 8 && offsetof(RouteEntry, mask) == 4, "RouteEntry layout");

// 2,556 bytes. description sits at 8 here rather than at 12 as in the SSL record, because this
// record has one fewer leading integer.
struct IPSecProfileRecord {
    int32_t profileType;
    int32_t reserved4;
    char description[256];
    char lnsServer[64];
    int32_t ipsecEnabled;
    int32_t authMethod;
    char presharedKey[128];
    char reserved464[128];
    char tunnelName[128];
    int32_t tunnelAuthMode;
    int32_t tunnelAuthEnabled;
    char tunnelPassword[128];
    int32_t routeMode;
    char dnsSuffix[64];
    int32_t routeCount;
    // 64 entries of 8 bytes run from 928 to 928 + 512 = 1,440, where ipsecServer begins.
    RouteEntry routes[ROUTE_MAX];
    // This 16-byte text puts useLnsAsIpsecServer at 1,456, so the integers that follow stay 4-byte
    // aligned.
    char ipsecServer[16];
    int32_t useLnsAsIpsecServer;
    int32_t encapsulation;
    int32_t reserved1464;
    int32_t reserved1468;
    int32_t espAuth;
    int32_t espEncryption;
    char localId[512];
    char remoteId[512];
    int32_t ikeAuth;
    int32_t ikeEncryption;
    int32_t negotiationMode;
    int32_t idType;
    int32_t dhGroup;
    // Four reserved integers run from 2,524 to 2,540, where pfsEnabled begins. The record ends at
    // 2,552 + 4 = 2,556.
    int32_t reserved2524[4];
    int32_t pfsEnabled;
    int32_t pfsGroup;
    int32_t ikeSaLifetime;
    int32_t ipsecSaLifetime;
};
static_assert(sizeof(IPSecProfileRecord) == 2556, "IPSecProfileRecord is 2,556 bytes");
static_assert(offsetof(IPSecProfileRecord, reserved4) == 4 &&
                  offsetof(IPSecProfileRecord, description) == 8 &&
                  offsetof(IPSecProfileRecord, lnsServer) == 264 &&
                  offsetof(IPSecProfileRecord, ipsecEnabled) == 328 &&
                  offsetof(IPSecProfileRecord, authMethod) == 332 &&
                  offsetof(IPSecProfileRecord, presharedKey) == 336 &&
                  offsetof(IPSecProfileRecord, reserved464) == 464 &&
                  offsetof(IPSecProfileRecord, tunnelName) == 592 &&
                  offsetof(IPSecProfileRecord, tunnelAuthMode) == 720 &&
                  offsetof(IPSecProfileRecord, tunnelAuthEnabled) == 724 &&
                  offsetof(IPSecProfileRecord, tunnelPassword) == 728 &&
                  offsetof(IPSecProfileRecord, routeMode) == 856 &&
                  offsetof(IPSecProfileRecord, dnsSuffix) == 860 &&
                  offsetof(IPSecProfileRecord, routeCount) == 924 &&
                  offsetof(IPSecProfileRecord, routes) == 928 &&
                  offsetof(IPSecProfileRecord, ipsecServer) == 1440 &&
                  offsetof(IPSecProfileRecord, useLnsAsIpsecServer) == 1456 &&
                  offsetof(IPSecProfileRecord, encapsulation) == 1460 &&
                  offsetof(IPSecProfileRecord, reserved1464) == 1464 &&
                  offsetof(IPSecProfileRecord, reserved1468) == 1468 &&
                  offsetof(IPSecProfileRecord, espAuth) == 1472 &&
                  offsetof(IPSecProfileRecord, espEncryption) == 1476 &&
                  offsetof(IPSecProfileRecord, localId) == 1480 &&
                  offsetof(IPSecProfileRecord, remoteId) == 1992 &&
                  offsetof(IPSecProfileRecord, ikeAuth) == 2504 &&
                  offsetof(IPSecProfileRecord, ikeEncryption) == 2508 &&
                  offsetof(IPSecProfileRecord, negotiationMode) == 2512 &&
                  offsetof(IPSecProfileRecord, idType) == 2516 &&
                  offsetof(IPSecProfileRecord, dhGroup) == 2520 &&
                  offsetof(IPSecProfileRecord, reserved2524) == 2524 &&
                  offsetof(IPSecProfileRecord, pfsEnabled) == 2540 &&
                  offsetof(IPSecProfileRecord, pfsGroup) == 2544 &&
                  offsetof(IPSecProfileRecord, ikeSaLifetime) == 2548 &&
                  offsetof(IPSecProfileRecord, ipsecSaLifetime) == 2552,
              "IPSecProfileRecord offsets");

// ---- Settings record -----------------------------------------------------------------------

constexpr uint32_t SESSION_MAX = 16;
// 133 is not a multiple of four. Each record holding a profile name either follows it with a
// padding field or with another text field.
constexpr uint32_t PROFILE_NAME_LEN = 133;

// 676 bytes: 12 + 144 = 156, + 133 = 289, + 256 = 545, + 128 = 673. padding673 fills to 676, a
// multiple of four, so each ConnectionType in Sessions starts aligned.
struct SessionEntry {
    int32_t ConnectionType;
    int32_t RemPwd;
    int32_t AutoLogin;
    char LastLoginAddr[144];
    char ProfileName[PROFILE_NAME_LEN];
    char UserName[256];
    char Password[128];
    char padding673[3];
};
static_assert(sizeof(SessionEntry) == 676, "SessionEntry is 676 bytes");
static_assert(offsetof(SessionEntry, RemPwd) == 4 && offsetof(SessionEntry, AutoLogin) == 8 &&
                  offsetof(SessionEntry, LastLoginAddr) == 12 &&
                  offsetof(SessionEntry, ProfileName) == 156 &&
                  offsetof(SessionEntry, UserName) == 289 &&
                  offsetof(SessionEntry, Password) == 545 &&
                  offsetof(SessionEntry, padding673) == 673,
              "SessionEntry offsets");

// 11,560 bytes: the head takes 744 and the sessions take 16 × 676 = 10,816. padding221 lifts
// ProxyType from 221 to 224 after the 133-byte LastAccessSession.
struct SystemConfig {
    char ProductName[16];
    char Version[32];
    char Customized[16];
    int32_t Reserved;
    int32_t LatestVersionCheck;
    int32_t AutoBoot;
    int32_t LanguageID;
    int32_t ServerCheck;
    int32_t ShowLogflag;
    char LastAccessSession[PROFILE_NAME_LEN];
    char padding221[3];
    int32_t ProxyType;
    char ProxyServer[128];
    int32_t ProxyPort;
    char ProxyUser[256];
    char ProxyPassword[128];
    SessionEntry Sessions[SESSION_MAX];
};
static_assert(sizeof(SystemConfig) == 11560, "SystemConfig is 11,560 bytes");
static_assert(
    offsetof(SystemConfig, Version) == 16 && offsetof(SystemConfig, Customized) == 48 &&
        offsetof(SystemConfig, Reserved) == 64 &&
        offsetof(SystemConfig, LatestVersionCheck) == 68 &&
        offsetof(SystemConfig, AutoBoot) == 72 && offsetof(SystemConfig, LanguageID) == 76 &&
        offsetof(SystemConfig, ServerCheck) == 80 && offsetof(SystemConfig, ShowLogflag) == 84 &&
        offsetof(SystemConfig, LastAccessSession) == 88 &&
        offsetof(SystemConfig, padding221) == 221 && offsetof(SystemConfig, ProxyType) == 224 &&
        offsetof(SystemConfig, ProxyServer) == 228 && offsetof(SystemConfig, ProxyPort) == 356 &&
        offsetof(SystemConfig, ProxyUser) == 360 && offsetof(SystemConfig, ProxyPassword) == 616 &&
        offsetof(SystemConfig, Sessions) == 744,
    "SystemConfig offsets");

// The export request: profile name and file path, both GBK.
struct ProfileOutputRequest {
    // Only text fields, so there is no padding: 133 + 260 = 393, an odd size that the assertion
    // pins.
    char profileName[PROFILE_NAME_LEN];
    char filePath[260];
};
static_assert(sizeof(ProfileOutputRequest) == 393 &&
                  offsetof(ProfileOutputRequest, filePath) == 133,
              "ProfileOutputRequest layout");

// ---- The SSL VPN login road ----------------------------------------------------------------

// The best-gateway block of the first-connect request.
struct AutoBestInfo {
    // enabled sits at 0, the sixteen entries run from 4 to 2,244, and count sits at 2,244, for
    // 2,248 bytes in all.
    int32_t enabled;
    GatewayEntry entries[GATEWAY_MAX];
    int32_t count;
};
static_assert(sizeof(AutoBestInfo) == 2248 && offsetof(AutoBestInfo, entries) == 4 &&
                  offsetof(AutoBestInfo, count) == 2244,
              "AutoBestInfo layout");

// The first-connect (site preference) request.
struct UISSL_FIRST_CONN {
    int32_t languageType;
    char lastLoginAddress[256];
    // Starts at 4 + 256 = 260, giving 260 + 2,248 = 2,508 bytes in all.
    AutoBestInfo autoBestInfo;
};
static_assert(sizeof(UISSL_FIRST_CONN) == 2508 &&
                  offsetof(UISSL_FIRST_CONN, lastLoginAddress) == 4 &&
                  offsetof(UISSL_FIRST_CONN, autoBestInfo) == 260,
              "UISSL_FIRST_CONN layout");

// The first-connect reply; the payload has the same layout (integers big-endian there).
struct UIFIRST_CONNECT_CONF_S {
    // The payload carries these fields at the same offsets, and the reply record holds them in
    // host order. bestGateway spans 16 to 156 and newClientAddress spans 156 to 412.
    int32_t cauthType;
    int32_t verification;
    int32_t versionMs;
    int32_t versionLs;
    GatewayEntry bestGateway;
    char newClientAddress[256];
};
static_assert(sizeof(UIFIRST_CONNECT_CONF_S) == 412 &&
                  offsetof(UIFIRST_CONNECT_CONF_S, verification) == 4 &&
                  offsetof(UIFIRST_CONNECT_CONF_S, versionMs) == 8 &&
                  offsetof(UIFIRST_CONNECT_CONF_S, versionLs) == 12 &&
                  offsetof(UIFIRST_CONNECT_CONF_S, bestGateway) == 16 &&
                  offsetof(UIFIRST_CONNECT_CONF_S, newClientAddress) == 156,
              "UIFIRST_CONNECT_CONF_S layout");

// The link selection: the best-gateway switch in a request, the selection result in a reply.
struct LinkSelectInfo {
    // One 136-byte record (4 + 128 + 4) is used both ways: ProcessSslLinkSelect sends one and
    // receives the selection into another.
    int32_t bestSwitch;
    char address[GATEWAY_ADDRESS_LEN];
    int32_t port;
};
static_assert(sizeof(LinkSelectInfo) == 136 && offsetof(LinkSelectInfo, address) == 4 &&
                  offsetof(LinkSelectInfo, port) == 132,
              "LinkSelectInfo layout");

// 1,980 bytes. certificate spans 20 to 1,044, gatewayAddress to 1,300, userName to 1,684, password
// to 1,812, reserved1812 to 1,844 and profileFileName to 1,980. ProcessSslLogin and
// ProcessPluginLogin both send it.
struct SslLoginRequest {
    int32_t deviceCaCheck;
    int32_t authPage;
    int32_t savePassword;
    int32_t loginType;
    int32_t language;
    char certificate[1024];
    char gatewayAddress[256];
    char userName[384];
    char password[128];
    char reserved1812[32];
    char profileFileName[136];
};
static_assert(sizeof(SslLoginRequest) == 1980 && offsetof(SslLoginRequest, language) == 16 &&
                  offsetof(SslLoginRequest, certificate) == 20 &&
                  offsetof(SslLoginRequest, gatewayAddress) == 1044 &&
                  offsetof(SslLoginRequest, userName) == 1300 &&
                  offsetof(SslLoginRequest, password) == 1684 &&
                  offsetof(SslLoginRequest, reserved1812) == 1812 &&
                  offsetof(SslLoginRequest, profileFileName) == 1844,
              "SslLoginRequest layout");

// 32 bytes: seven 4-byte integers up to 28, then two 2-byte integers at 28 and 30.
// SupportSslLoginNtohl fills it field by field from a big-endian payload.
struct SslLoginReply {
    int32_t unused[4];
    int32_t hostCheck;
    int32_t cacheClear;
    int32_t pwdChangeAllowed;
    int16_t expiryAlarm;
    int16_t expiryDays;
};
static_assert(sizeof(SslLoginReply) == 32 && offsetof(SslLoginReply, hostCheck) == 16 &&
                  offsetof(SslLoginReply, cacheClear) == 20 &&
                  offsetof(SslLoginReply, pwdChangeAllowed) == 24 &&
                  offsetof(SslLoginReply, expiryAlarm) == 28 &&
                  offsetof(SslLoginReply, expiryDays) == 30,
              "SslLoginReply layout");

// What the engine answers a login made for the browser plug-in; the client only forwards it.
struct PluginLoginReply {
    // 4 + 4 + 64 + 1,024 = 1,096 bytes, with both texts starting at 4-byte offsets.
    uint32_t value1;
    uint32_t value2;
    char text1[64];
    char text2[1024];
};
static_assert(sizeof(PluginLoginReply) == 1096 && offsetof(PluginLoginReply, value2) == 4 &&
                  offsetof(PluginLoginReply, text1) == 8 && offsetof(PluginLoginReply, text2) == 72,
              "PluginLoginReply layout");

// 4 + 128 = 132 bytes; ProcessSslSendDynamicCode sends it whole.
struct DynamicCodeRequest {
    int32_t reserved;
    char dynamicCode[128];
};
static_assert(sizeof(DynamicCodeRequest) == 132 && offsetof(DynamicCodeRequest, dynamicCode) == 4,
              "DynamicCodeRequest layout");

// ids takes 32 × 1,024 = 32,768 bytes and names takes 32 × 132 = 4,224. count therefore lands at
// 36,992, and the record is 36,996 bytes.
constexpr uint32_t CERT_MAX = 32;
constexpr uint32_t CERT_ID_LEN = 1024;
constexpr uint32_t CERT_NAME_LEN = 132;

struct CertInfo {
    char ids[CERT_MAX][CERT_ID_LEN];
    char names[CERT_MAX][CERT_NAME_LEN];
    int32_t count;  // little-endian on the wire, unlike every other reply field
};
static_assert(sizeof(CertInfo) == 36996 && offsetof(CertInfo, names) == 32768 &&
                  offsetof(CertInfo, count) == 36992,
              "CertInfo layout");

// 128 + 128 = 256 bytes; ProcessSslPwdModify sends it whole.
struct PwdModifyRequest {
    char oldPassword[128];
    char newPassword[128];
};
static_assert(sizeof(PwdModifyRequest) == 256 && offsetof(PwdModifyRequest, newPassword) == 128,
              "PwdModifyRequest layout");

// The gateway's rules, filled by a refused password change.
struct PasswordPolicy {
    // Seven 4-byte integers, 28 bytes in all; ProcessSslPwdModify passes this record as the
    // reply's out-record.
    int32_t minLength;
    int32_t maxLength;
    int32_t minDigits;
    int32_t minLetters;
    int32_t mixedCase;
    int32_t differFromOld;
    int32_t differFromUser;
};
static_assert(sizeof(PasswordPolicy) == 28 && offsetof(PasswordPolicy, differFromUser) == 24,
              "PasswordPolicy layout");

// ---- L2TP/IPSec and update -----------------------------------------------------------------

struct IpsecLoginRequest {
    // The same texts as SslLoginRequest in another order, led by one integer instead of five.
    // gatewayAddress sits at 4, and the record ends with profileFileName at 1,796 + 136 = 1,932.
    int32_t savePassword;
    char gatewayAddress[256];
    char userName[384];
    char password[128];
    char certificate[1024];
    char profileFileName[136];
};
static_assert(sizeof(IpsecLoginRequest) == 1932 &&
                  offsetof(IpsecLoginRequest, gatewayAddress) == 4 &&
                  offsetof(IpsecLoginRequest, userName) == 260 &&
                  offsetof(IpsecLoginRequest, password) == 644 &&
                  offsetof(IpsecLoginRequest, certificate) == 772 &&
                  offsetof(IpsecLoginRequest, profileFileName) == 1796,
              "IpsecLoginRequest layout");

// What the background service needs to start the updater; texts in the local 8-bit encoding.
struct UpdateStartRecord {
    // Only text fields and one byte, so the size stays the odd 809 (260 + 260 + 256 + 32 + 1) with
    // no tail padding.
    char updaterPath[260];
    char installerPath[260];
    char downloadUrl[256];
    char userName[32];
    char pluginFlag;
};
static_assert(sizeof(UpdateStartRecord) == 809 &&
                  offsetof(UpdateStartRecord, installerPath) == 260 &&
                  offsetof(UpdateStartRecord, downloadUrl) == 520 &&
                  offsetof(UpdateStartRecord, userName) == 776 &&
                  offsetof(UpdateStartRecord, pluginFlag) == 808,
              "UpdateStartRecord layout");

#endif
