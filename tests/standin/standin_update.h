// The update start as the stand-in service receives it: the client hands the background service
// the update record (module 1, code 0x1000E, 834 bytes in all) and reads no reply; the service
// then starts the updater with the update list as the program's argv[0]. The stand-in never
// answers it (Standin has no default reply for it); tests read it back with these functions and
// start the updater themselves, the way the service would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/standin.h"

constexpr uint32_t STANDIN_UPDATE_MODULE = 1;
constexpr uint32_t STANDIN_UPDATE_START_CODE = 0x1000E;
constexpr uint32_t STANDIN_UPDATE_RECORD_LEN = 809;
// The record and one NUL behind it.
constexpr uint32_t STANDIN_UPDATE_PAYLOAD_LEN = STANDIN_UPDATE_RECORD_LEN + 1;

// The record's texts, each the bytes up to its terminator as they came.
struct StandinUpdateStart {
    std::string strUpdaterPath;    // at 0, 260 bytes
    std::string strInstallerPath;  // at 260, 260 bytes
    std::string strDownloadUrl;    // at 520, 256 bytes
    std::string strUserName;       // at 776, 32 bytes
    uint8_t ucPluginFlag = 0;      // at 808: 'Y' or 0
};

// Whether the packet is a whole update start (module 1, code 0x1000E, a payload of 810 bytes, the
// last a NUL, and the header's length word saying so); its record into *pstStart.
bool StandinUpdateStartRead(const StandinRecvPacket &stPacket, StandinUpdateStart *pstStart);
// Every whole update start the service connection has received, oldest first.
std::vector<StandinUpdateStart> StandinUpdateStarts(const Standin &stStandin);
// The update list the service starts the updater with: installer path, download address, user
// name and plug-in flag ("Y" or nothing), separated by ";", the bytes as the record holds them.
std::string StandinUpdateList(const StandinUpdateStart &stStart);
