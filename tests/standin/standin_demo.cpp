#include "standin/standin_demo.h"

#include <cstring>

namespace {

// The settings record.
constexpr uint32_t PRODUCT_NAME_AT = 0;
// Fields sit back to back where the offsets allow it: the product name ends at 16, where the
// version begins, and the version ends at 48, where the customized text begins.
constexpr uint32_t PRODUCT_NAME_LEN = 16;
constexpr uint32_t VERSION_AT = 16;
constexpr uint32_t VERSION_LEN = 32;
constexpr uint32_t CUSTOMIZED_AT = 48;
constexpr uint32_t CUSTOMIZED_LEN = 16;
constexpr uint32_t LATEST_VERSION_CHECK_AT = 68;
constexpr uint32_t AUTO_BOOT_AT = 72;
constexpr uint32_t LANGUAGE_ID_AT = 76;
constexpr uint32_t SERVER_CHECK_AT = 80;
constexpr uint32_t LAST_ACCESS_SESSION_AT = 88;
constexpr uint32_t LAST_ACCESS_SESSION_LEN = 133;
constexpr uint32_t PROXY_TYPE_AT = 224;

// A session entry.
constexpr uint32_t SESSION_TYPE_AT = 0;
// An entry's texts follow each other: the address covers 12 to 156, the profile name 156 to 289,
// the user 289 to 545 and the password 545 to 673, all inside the 676-byte entry.
constexpr uint32_t SESSION_REM_PWD_AT = 4;
constexpr uint32_t SESSION_AUTO_LOGIN_AT = 8;
constexpr uint32_t SESSION_ADDR_AT = 12;
constexpr uint32_t SESSION_ADDR_LEN = 144;
constexpr uint32_t SESSION_USER_AT = 289;
constexpr uint32_t SESSION_USER_LEN = 256;
constexpr uint32_t SESSION_PASSWORD_AT = 545;
constexpr uint32_t SESSION_PASSWORD_LEN = 128;

// An SSL VPN profile and its gateway entries.
constexpr uint32_t SSL_TYPE_AT = 0;
// The description ends at 268 and the server text starts at 401. The two gateway entries of 140
// bytes from 560 end at 840, well inside the 3320-byte profile.
constexpr uint32_t SSL_WORD8_AT = 8;
constexpr uint32_t SSL_DESCRIPTION_AT = 12;
constexpr uint32_t SSL_DESCRIPTION_LEN = 256;
constexpr uint32_t SSL_SERVER_AT = 401;
constexpr uint32_t SSL_SERVER_LEN = 128;
constexpr uint32_t SSL_PORT_AT = 532;
constexpr uint32_t SSL_TUNNEL_MODE_AT = 544;
constexpr uint32_t SSL_AUTO_BEST_AT = 548;
constexpr uint32_t SSL_GATEWAY_COUNT_AT = 552;
constexpr uint32_t SSL_DEFAULT_GATEWAY_AT = 556;
constexpr uint32_t SSL_GATEWAYS_AT = 560;
constexpr uint32_t GATEWAY_LEN = 140;
constexpr uint32_t GATEWAY_ADDRESS_LEN = 128;
// A gateway's port follows its 128-byte address directly.
constexpr uint32_t GATEWAY_PORT_AT = 128;

constexpr uint32_t SESSION_TYPE_SSL = 1;

// A text field: the text and a NUL must fit, which every text of the demo does.
void PutText(std::vector<uint8_t> &vRecord, uint32_t uiAt, uint32_t uiLen, const char *pscText) {
    const size_t uvLen = std::strlen(pscText);
    if (uvLen < uiLen) {
        std::memcpy(vRecord.data() + uiAt, pscText, uvLen);
    }
}

// A word in the client's own order: the settings record's words other than the few that travel
// big-endian, and the session entries' words inside the record.
void PutLe32(std::vector<uint8_t> &vRecord, uint32_t uiAt, uint32_t uiValue) {
    // Least significant byte first: 1 is written as 01 00 00 00.
    for (uint32_t b = 0; b < 4; ++b) {
        vRecord[uiAt + b] = static_cast<uint8_t>(uiValue >> (8 * b));
    }
}

void PutBe32(std::vector<uint8_t> &vRecord, uint32_t uiAt, uint32_t uiValue) {
    StandinPut32(vRecord.data() + uiAt, uiValue);
}

}  // namespace

const std::vector<StandinDemoConnection> &StandinDemoConnections() {
    // Built once, on the first call, and kept for the rest of the run, so the returned reference
    // stays valid. Its order sets the session slots and the order of the profile writes.
    static const std::vector<StandinDemoConnection> kConnections = {
        {"Head office.ini",
         "Head office.ini",
         "alice",
         "vpn.example.com:443",
         "Head office",
         "vpn.example.com",
         443,
         {{"vpn.example.com", 443}, {"vpn-backup.example.com", 8443}}},
        {"Branch lab.ini",
         "Branch lab.ini",
         "bob",
         "lab.example.net:443",
         "Branch lab",
         "lab.example.net",
         443,
         {{"lab.example.net", 443}, {"lab2.example.net", 10443}}},
        // "总部.ini" (head office): UTF-8 for the client, GBK as the engine keeps it.
        {"\xE6\x80\xBB\xE9\x83\xA8.ini",
         "\xD7\xDC\xB2\xBF.ini",
         "carol",
         "hq.example.com:443",
         "\xE6\x80\xBB\xE9\x83\xA8",
         "hq.example.com",
         443,
         {{"hq.example.com", 443}, {"hq-backup.example.com", 8443}}},
    };
    return kConnections;
}

std::vector<uint8_t> StandinDemoSettings() {
    std::vector<uint8_t> vRecord(STANDIN_SETTINGS_LEN);
    PutText(vRecord, PRODUCT_NAME_AT, PRODUCT_NAME_LEN, STANDIN_DEMO_PRODUCT);
    PutText(vRecord, VERSION_AT, VERSION_LEN, STANDIN_DEMO_VERSION);
    // The empty text copies nothing, so the field stays all zero.
    PutText(vRecord, CUSTOMIZED_AT, CUSTOMIZED_LEN, "");
    PutLe32(vRecord, LATEST_VERSION_CHECK_AT, 0);
    PutLe32(vRecord, AUTO_BOOT_AT, 0);
    // No language yet: the client takes the system's and saves it.
    PutBe32(vRecord, LANGUAGE_ID_AT, 0);
    PutLe32(vRecord, SERVER_CHECK_AT, 0);
    PutText(vRecord, LAST_ACCESS_SESSION_AT, LAST_ACCESS_SESSION_LEN, STANDIN_DEMO_LAST_SESSION);
    PutBe32(vRecord, PROXY_TYPE_AT, 0);

    // Each connection takes the next slot, 676 bytes further on: the entries start at 744, 1420
    // and 2096, and the remaining slots stay zero.
    uint32_t uiEntryAt = STANDIN_SETTINGS_SESSIONS_AT;
    for (const StandinDemoConnection &stConnection : StandinDemoConnections()) {
        PutLe32(vRecord, uiEntryAt + SESSION_TYPE_AT, SESSION_TYPE_SSL);
        PutLe32(vRecord, uiEntryAt + SESSION_REM_PWD_AT, 0);
        PutLe32(vRecord, uiEntryAt + SESSION_AUTO_LOGIN_AT, 0);
        PutText(vRecord, uiEntryAt + SESSION_ADDR_AT, SESSION_ADDR_LEN,
                stConnection.pscLastLoginAddr);
        // The entry carries the stored (GBK) name, the same bytes StandinLoadDemo gives
        // SetProfile, so that entry and profile name the same file.
        PutText(vRecord, uiEntryAt + STANDIN_SESSION_NAME_AT, STANDIN_SESSION_NAME_LEN,
                stConnection.pscStoredName);
        PutText(vRecord, uiEntryAt + SESSION_USER_AT, SESSION_USER_LEN, stConnection.pscUser);
        uiEntryAt += STANDIN_SESSION_LEN;
    }
    return vRecord;
}

std::vector<uint8_t> StandinDemoSslProfile(const StandinDemoConnection &stConnection) {
    std::vector<uint8_t> vRecord(STANDIN_SSL_PROFILE_LEN);
    PutBe32(vRecord, SSL_TYPE_AT, STANDIN_PROFILE_SSL);
    // The word at 8 is 1 in every profile the client's editor writes.
    PutBe32(vRecord, SSL_WORD8_AT, 1);
    PutText(vRecord, SSL_DESCRIPTION_AT, SSL_DESCRIPTION_LEN, stConnection.pscDescription);
    PutText(vRecord, SSL_SERVER_AT, SSL_SERVER_LEN, stConnection.pscServer);
    PutBe32(vRecord, SSL_PORT_AT, stConnection.uiServerPort);
    PutBe32(vRecord, SSL_TUNNEL_MODE_AT, STANDIN_DEMO_TUNNEL_MODE);
    PutBe32(vRecord, SSL_AUTO_BEST_AT, STANDIN_DEMO_AUTO_BEST);
    // The array's extent, so every profile here gets exactly 2 gateways.
    const uint32_t uiCount = sizeof(stConnection.astGateways) / sizeof(stConnection.astGateways[0]);
    PutBe32(vRecord, SSL_GATEWAY_COUNT_AT, uiCount);
    PutBe32(vRecord, SSL_DEFAULT_GATEWAY_AT, 0);
    for (uint32_t i = 0; i < uiCount; ++i) {
        // Gateway 0 sits at 560 with its port at 688, gateway 1 at 700 with its port at 828.
        const uint32_t uiAt = SSL_GATEWAYS_AT + i * GATEWAY_LEN;
        PutText(vRecord, uiAt, GATEWAY_ADDRESS_LEN, stConnection.astGateways[i].pscAddress);
        PutBe32(vRecord, uiAt + GATEWAY_PORT_AT, stConnection.astGateways[i].uiPort);
    }
    return vRecord;
}

void StandinLoadDemo(Standin &stStandin) {
    stStandin.SetSettingsRecord(StandinDemoSettings());
    for (const StandinDemoConnection &stConnection : StandinDemoConnections()) {
        // Keyed by the stored name, so a later SetProfile with the same bytes replaces this
        // profile.
        stStandin.SetProfile(stConnection.pscStoredName, STANDIN_PROFILE_SSL,
                             StandinDemoSslProfile(stConnection));
    }
}

void StandinDemoAutomaticLogin(Standin &stStandin) {
    // Starts from the record the store holds now rather than from StandinDemoSettings, so changes
    // made since StandinLoadDemo are kept.
    std::vector<uint8_t> vRecord = stStandin.SettingsRecord();
    // Only slot 0 changes: its words at 748 and 752 become 1 and the password text goes to 1289.
    const uint32_t uiEntryAt = STANDIN_SETTINGS_SESSIONS_AT;
    PutLe32(vRecord, uiEntryAt + SESSION_REM_PWD_AT, 1);
    PutLe32(vRecord, uiEntryAt + SESSION_AUTO_LOGIN_AT, 1);
    PutText(vRecord, uiEntryAt + SESSION_PASSWORD_AT, SESSION_PASSWORD_LEN, STANDIN_DEMO_PASSWORD);
    stStandin.SetSettingsRecord(vRecord);
}
