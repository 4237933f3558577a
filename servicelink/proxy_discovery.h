// The proxy the user set up for the system: read from the connection-settings value of the user's
// settings (host/host_settings.h), decoded and classified. It gives the windows their proxy text
// and the fault report its proxy description file. Every step logs under the module PROXY.
//
// How the user is found: the home folder (HostHomeDirGet) stands for the user's profile folder;
// the profile key of the machine's profile list whose "ProfileImagePath" begins with it names the
// user's settings. No matching profile key means no proxy (type 0, result 0). No home folder is a
// failure.
//
// The connection-settings value ("DefaultConnectionSettings", little-endian numbers):
//   offset 8: flags (1 direct, 2 proxy server, 4 automatic-configuration address, 8 automatic
//   detection); offset 12: length S and S bytes of the proxy server text; then length B and B
//   bytes of the bypass list; then length P and P bytes of the automatic-configuration address.
// A length that runs past the end of the value makes the value unreadable: the discovery fails.
//
// Results are 0 for success and 1 for failure unless stated otherwise. Called on one thread at a
// time (the windows' thread).
#ifndef NORVANE_SERVICELINK_PROXY_DISCOVERY_H
#define NORVANE_SERVICELINK_PROXY_DISCOVERY_H

#include <cstdint>

constexpr uint32_t PROXY_HOST_LEN = 256;
constexpr uint32_t PROXY_PAC_LEN = 256;
// The longest PAC address kept, and the longest file path taken.
constexpr uint32_t PROXY_PAC_MAX = 254;
constexpr uint32_t PROXY_PATH_MAX = 260;

// Proxy types.
enum : int32_t {
    PROXY_TYPE_NONE = 0,
    PROXY_TYPE_AUTO_DETECT = 0x1003,
    PROXY_TYPE_SAME = 0x1011,          // one proxy for all protocols
    PROXY_TYPE_PER_PROTOCOL = 0x1012,  // proxies per protocol
    PROXY_TYPE_LOCAL_PAC = 0x1101,     // the address holds "file://"
    PROXY_TYPE_REMOTE_PAC = 0x1102,
};

// Connection flags.
enum : uint32_t {
    PROXY_FLAG_DIRECT = 1,
    PROXY_FLAG_SERVER = 2,
    PROXY_FLAG_PAC = 4,
    PROXY_FLAG_AUTO_DETECT = 8,
};

// Protocols of the items of a proxy server text.
enum : uint32_t {
    PROXY_PROTO_SAME = 0,  // an item without "="
    PROXY_PROTO_HTTP = 1,
    PROXY_PROTO_HTTPS = 2,
    PROXY_PROTO_FTP = 3,
    PROXY_PROTO_SOCKS = 4,
    PROXY_PROTO_GOPHER = 5,  // recognised, not supported
};

// Default ports; the one-proxy form takes the HTTPS port.
constexpr uint16_t PROXY_PORT_HTTP = 80;
constexpr uint16_t PROXY_PORT_HTTPS = 443;
constexpr uint16_t PROXY_PORT_FTP = 21;
constexpr uint16_t PROXY_PORT_SOCKS = 1080;

// One discovery's result. The caller zero-fills it before the discovery.
struct ProxyInfo {
    int32_t iType;
    char acHttpHost[PROXY_HOST_LEN];  // host or address, no port
    char acHttpsHost[PROXY_HOST_LEN];
    char acFtpHost[PROXY_HOST_LEN];
    char acSocksHost[PROXY_HOST_LEN];
    uint16_t usHttpPort;  // 0 when not set
    uint16_t usHttpsPort;
    uint16_t usFtpPort;
    uint16_t usSocksPort;
    // The proxy exceptions exactly as stored, from QEL_Malloc (the caller releases it with
    // QEL_Free), or null.
    char *pscBypass;
    uint32_t uiSameProxy;  // 1 when one proxy serves all protocols
    char acPacAddr[PROXY_PAC_LEN];
    uint32_t uiConnFlags;  // the flags byte of the value
};

// The discovery: fills the record. Failure: type 0 and no bypass list.
uint32_t ProxyGetSystemProxy(ProxyInfo *pstInfo);
// The proxy the windows use, as "Socks5:<host>" (a SOCKS host that is shorter than the
// destination), else "Https:<host>" with the HTTPS host, else "Https:<host>" with the HTTP host,
// and its port in *pusPort. No proxy host: an empty text, port 0, result 0. A failed discovery, a
// null argument or a destination too small for the text: 1 with an empty text (when there is room
// for one) and port 0.
uint32_t ProxyGetServerString(char *pscDest, uint32_t uiDestSize, uint16_t *pusPort);
// Replaces the file with the proxy description, the file readable and writable by its owner
// alone. 1 for a null path, a path longer than PROXY_PATH_MAX characters, a failed discovery
// (nothing is written, the file is not opened) or a file that cannot be opened or written.
uint32_t ProxyWriteInfoFile(const char *pscPath);
// 1 when the "ProfileImagePath" of the profile key begins with the whole user profile folder
// (case-sensitive) and a part of the path ends there (the path ends or a separator follows), else
// 0 (also when it cannot be read).
uint32_t ProxyMatchProfileImagePath(const char *pscProfileKey, const char *pscUserProfile);
// Fills hosts, ports, the same-proxy flag and the type from a proxy server text.
uint32_t ProxyParseServer(ProxyInfo *pstInfo, const char *pscServer);
// The protocol of one item and the text after its first "=" (*ppscRest, into the item).
uint32_t ProxyParseProtocol(uint32_t *puiProtocol, const char **ppscRest, const char *pscItem);
// Splits "host[:port]". A port that is no number from 1 to 65535 leaves the default port. 1 when
// the host does not fit the destination.
uint32_t ProxyExtractHostPort(char *pscHost, uint32_t uiHostSize, uint16_t *pusPort,
                              const char *pscText, uint16_t usDefaultPort);
// The little-endian 32-bit value of the 4 bytes; 0 for null.
uint32_t ProxyReadLe32(const uint8_t *pucBuf);

#endif
