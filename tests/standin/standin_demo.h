// What the stand-in's configuration store holds in its demo (norvane-standin --demo): a settings
// record with three SSL VPN connections, one of them with a Chinese name, and their profiles, so
// that a client run against it shows a filled connection list instead of an empty one.
//
// The records are written down from the wire layout, as the stand-in keeps everything, and held
// as they travel: the settings record and its session entries as a settings write brings them,
// the profiles as a profile write brings them (their converted words big-endian).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/standin.h"

struct StandinDemoGateway {
    const char *pscAddress;
    uint32_t uiPort;
};

// One connection of the demo: its session entry and its SSL VPN profile.
struct StandinDemoConnection {
    const char *pscName;        // the profile's file name as the client knows it (UTF-8)
    const char *pscStoredName;  // the same name as the engine keeps it (GBK)
    const char *pscUser;
    const char *pscLastLoginAddr;  // host, ":" and port
    const char *pscDescription;
    const char *pscServer;
    uint32_t uiServerPort;
    StandinDemoGateway astGateways[2];
};

// The settings record's texts.
constexpr char STANDIN_DEMO_PRODUCT[] = "Norvane";
constexpr char STANDIN_DEMO_VERSION[] = "1.0.0.1";
constexpr char STANDIN_DEMO_LAST_SESSION[] = "Head office.ini";
// The profile's tunnel mode (adaptive) and best-gateway switch (on).
constexpr uint32_t STANDIN_DEMO_TUNNEL_MODE = 2;
constexpr uint32_t STANDIN_DEMO_AUTO_BEST = 1;

// The connections, in the order of their session entries (slots 0 to 2; the other 13 are empty).
const std::vector<StandinDemoConnection> &StandinDemoConnections();

std::vector<uint8_t> StandinDemoSettings();
std::vector<uint8_t> StandinDemoSslProfile(const StandinDemoConnection &stConnection);

// Gives the stand-in the demo's settings record and profiles.
void StandinLoadDemo(Standin &stStandin);

// The password the first connection remembers once StandinDemoAutomaticLogin made it log in.
constexpr char STANDIN_DEMO_PASSWORD[] = "secret";
// The demo's first connection ("Head office", the last one used) then logs in by itself at the
// client's start: its password remembered and automatic login on. Call after StandinLoadDemo.
void StandinDemoAutomaticLogin(Standin &stStandin);
