/*
 * Tests proxy discovery against a fake settings tree built in a temporary folder. The tree holds a
 * profile list whose keys each carry a profile folder, and per-key connection settings stored as
 * one binary value. The fixture points the host-settings seam at that folder and sets HOME, so
 * ProxyGetSystemProxy must pick the profile whose folder matches HOME. ProxyGetServerString,
 * ProxyWriteInfoFile and ProcessGetProxyServerInfo are checked against the same trees, together
 * with the lines they log. Plain tests drive the parsing steps on their own. The last test clears
 * the seam so that discovery falls back to the proxy environment variables.
 */
#include "servicelink/proxy_discovery.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/temp_dir.h"
#include "host/host_settings.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "servicelink/engine_requests.h"

namespace {

// Every level let through, so that the DEBUG lines can be read back.
const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("proxy", 0));

// Encodes the value as four bytes, least significant first, the byte order the settings value
// uses; 8080 (0x1F90) gives 0x90, 0x1F, 0x00, 0x00.
std::string Le32(uint32_t uiValue) {
    std::string strOut;
    for (int i = 0; i < 4; ++i) {
        strOut.push_back(static_cast<char>((uiValue >> (8 * i)) & 0xFF));
    }
    return strOut;
}

// A connection-settings value: 8 bytes nobody reads, the flags, 3 more, then the three texts
// each after its length.
std::string Settings(uint8_t ucFlags, const std::string &strServer, const std::string &strBypass,
                     const std::string &strPac) {
    // The flags byte lands at offset 8 and three zero bytes follow it, so the server length starts
    // at offset 12 and the server text at 16. With "p:1" the bypass length therefore sits at 16 +
    // 3 = 19, the offset the bypass test overwrites.
    std::string strValue = std::string(4, '\x46') + std::string(4, '\x07');
    strValue += static_cast<char>(ucFlags);
    strValue += std::string(3, '\0');
    // The order server, bypass, PAC is the order the discovery reads. An empty text still
    // contributes its four-byte zero length, so every value built here holds all three lengths.
    for (const std::string *pstrText : {&strServer, &strBypass, &strPac}) {
        strValue += Le32(static_cast<uint32_t>(pstrText->size())) + *pstrText;
    }
    return strValue;
}

// The value with the 32-bit field at the offset replaced.
std::string WithLength(std::string strValue, size_t uvAt, uint32_t uiLen) {
    // Overwrites four bytes in place, so the value keeps its size but its length field no longer
    // matches what follows. uvAt must lie within the value or std::string::replace throws
    // std::out_of_range.
    strValue.replace(uvAt, 4, Le32(uiLen));
    return strValue;
}

// Drops the last uvBytes bytes. Cutting 4 from a value whose PAC text is empty removes the PAC
// length field entirely.
std::string Cut(const std::string &strValue, size_t uvBytes) {
    return strValue.substr(0, strValue.size() - uvBytes);
}

// An expected host and port for one protocol. kUnset (empty host, port 0) is what a memset
// ProxyInfo keeps for a protocol the setting never names.
struct Endpoint {
    const char *pscHost;
    uint16_t usPort;
};
constexpr Endpoint kUnset = {"", 0};

// Tags each failure with pscWhat, so the four endpoint checks of one case can be told apart in the
// output.
void ExpectEndpoint(const Endpoint &stWant, const char *pscHost, uint16_t usPort,
                    const char *pscWhat) {
    EXPECT_STREQ(stWant.pscHost, pscHost) << pscWhat;
    EXPECT_EQ(stWant.usPort, usPort) << pscWhat;
}

// Must equal the folder written into the user's profile, since the discovery chooses a profile by
// comparing its folder with HOME.
constexpr char kUserHome[] = "/home/tester";
// Key paths below the seam folder. Each key is a directory and each value is a file named after
// it, with .str for text and .bin for binary values.
constexpr char kProfiles[] = "machine/SOFTWARE/Microsoft/Windows NT/CurrentVersion/ProfileList";
constexpr char kConnections[] =
    "Software/Microsoft/Windows/CurrentVersion/Internet Settings/Connections";

// A settings tree in the test's folder, the seam pointing at it, and the user's home folder.
class ProxyTree : public TempDirTest {
protected:
    // The base SetUp must succeed first because m_strDir comes from it. HOME is held by m_pstHome
    // for the whole fixture lifetime, not only for SetUp.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        HostSettingsTreeSet(m_strDir.c_str());
        m_pstHome.reset(new EnvGuard("HOME", kUserHome));
    }
    // Clears the seam so that tests outside this fixture, such as the environment test, do not
    // read this folder.
    void TearDown() override { HostSettingsTreeSet(nullptr); }

    // Stores the profile folder under the profile-list key; the key is also the name Connections
    // uses, and that shared name is how the two are linked.
    void Profile(const std::string &strKey, const std::string &strFolder) {
        const std::string strDir = m_strDir + "/" + kProfiles + "/" + strKey;
        std::filesystem::create_directories(strDir);
        WriteAll(strDir + "/ProfileImagePath.str", strFolder);
    }
    // The settings go under users/<key>, so a settings value only counts if a profile with the
    // same key exists.
    void Connections(const std::string &strKey, const std::string &strValue) {
        const std::string strDir = m_strDir + "/users/" + strKey + "/" + kConnections;
        std::filesystem::create_directories(strDir);
        WriteAll(strDir + "/DefaultConnectionSettings.bin", strValue);
    }
    // The user's profile, another user's before it (with a proxy of its own), and the user's
    // connection settings.
    void UserWithSettings(const std::string &strValue) {
        // The other profile comes first and carries its own proxy "other:1", so any case that
        // reports "other" shows the lookup took the first profile rather than the one matching
        // HOME.
        Profile("S-1-5-18", "/var/lib/system");
        Connections("S-1-5-18", Settings(3, "other:1", "", ""));
        Profile("S-1-5-21-1001", kUserHome);
        Connections("S-1-5-21-1001", strValue);
    }

    std::unique_ptr<EnvGuard> m_pstHome;
};

// One settings value and everything the three public calls should give for it: the ProxyInfo
// fields, then pscText, usPort and uiTextResult for ProxyGetServerString, then the file contents
// for ProxyWriteInfoFile.
struct DiscoveryCase {
    const char *pscName;
    std::string strValue;
    uint32_t uiResult;
    int32_t iType;
    Endpoint stHttp;
    Endpoint stHttps;
    Endpoint stFtp;
    Endpoint stSocks;
    uint32_t uiSame;
    const char *pscBypass;  // null: none handed over
    const char *pscPac;
    const char *pscText;  // the windows' proxy text, its port and result
    uint16_t usPort;
    uint32_t uiTextResult;
    const char *pscFile;  // the description file; null: not written
    const char *pscLog;   // a text the discovery logs; null: none looked for
};

TEST_F(ProxyTree, SettingsValuesFromTheUsersHive) {
    // Ends at "[code:" so that a case matches whatever error code follows.
    constexpr char kReadFailed[] = "[Get proxy failed][reason:get proxy regedit info failed][code:";
    // The server length at offset 12 claims 1000 bytes, while only "p:8080" and the two later
    // length fields follow.
    const std::string strPastEnd = WithLength(Settings(3, "p:8080", "", ""), 12, 1000);
    // The cases show how the flags byte is read. With 3 the server text is used. With 5 the PAC
    // address is used, and with 7 the PAC wins while the HTTP endpoint is still filled. With 9
    // automatic detection is reported. With 1 nothing after the flags is read. Ports that are
    // missing or bad take the protocol default: 1080 for SOCKS, 21 for FTP, 443 for HTTPS.
    const DiscoveryCase astCases[] = {
        {"direct, nothing read after the flags", std::string(8, '\0') + '\x01', 0, PROXY_TYPE_NONE,
         kUnset, kUnset, kUnset, kUnset, 0, nullptr, "", "", 0, 0, "proxy type is :none\n",
         "[Get proxy][current SYSTEM have no proxy]"},
        {"one proxy",
         Settings(3, "p:8080", "", ""),
         0,
         PROXY_TYPE_SAME,
         {"p", 8080},
         {"p", 8080},
         {"p", 8080},
         kUnset,
         1,
         nullptr,
         "",
         "Https:p",
         8080,
         0,
         "proxy type is :manual\nHttpProxy p:8080\nHttpsProxy p:8080\nFtpProxy p:8080\n\n",
         "[Get proxy][final ::same proxy]"},
        {"per protocol",
         Settings(3, "http=a:80;https=b:8443;socks=c", "", ""),
         0,
         PROXY_TYPE_PER_PROTOCOL,
         {"a", 80},
         {"b", 8443},
         kUnset,
         {"c", 1080},
         0,
         nullptr,
         "",
         "Socks5:c",
         1080,
         0,
         "proxy type is :manual\nHttpProxy a:80\nHttpsProxy b:8443\nSocksProxy c:1080\n\n",
         "[Get proxy][final ::diff proxy]"},
        {"gopher fails the discovery",
         Settings(3, "http=a:80;gopher=g:70;https=b:1", "x", ""),
         1,
         PROXY_TYPE_NONE,
         {"a", 80},
         {"b", 1},
         kUnset,
         kUnset,
         0,
         nullptr,
         "",
         "",
         0,
         1,
         nullptr,
         nullptr},
        {"ftp port that is no number",
         Settings(3, "ftp=f:x", "", ""),
         0,
         PROXY_TYPE_PER_PROTOCOL,
         kUnset,
         kUnset,
         {"f", 21},
         kUnset,
         0,
         nullptr,
         "",
         "",
         0,
         0,
         "proxy type is :manual\nFtpProxy f:21\n\n",
         "[Get proxy][proxy port is illegal]"},
        {"port above 65535",
         Settings(3, "https=h:70000", "", ""),
         0,
         PROXY_TYPE_PER_PROTOCOL,
         kUnset,
         {"h", 443},
         kUnset,
         kUnset,
         0,
         nullptr,
         "",
         "Https:h",
         443,
         0,
         "proxy type is :manual\nHttpsProxy h:443\n\n",
         "[Get proxy][proxy port is illegal]"},
        {"local PAC", Settings(5, "", "", "file://C:/proxy.pac"), 0, PROXY_TYPE_LOCAL_PAC, kUnset,
         kUnset, kUnset, kUnset, 0, nullptr, "file://C:/proxy.pac", "", 0, 0,
         "proxy type is :pac\npac path is :file://C:/proxy.pac\n\n",
         "[Get proxy][final ::LOCAL pac]"},
        {"remote PAC", Settings(5, "", "", "http://wpad.corp/proxy.pac"), 0, PROXY_TYPE_REMOTE_PAC,
         kUnset, kUnset, kUnset, kUnset, 0, nullptr, "http://wpad.corp/proxy.pac", "", 0, 0,
         "proxy type is :pac\npac path is :http://wpad.corp/proxy.pac\n\n",
         "[Get proxy][final ::remote pac]"},
        {"automatic detection", Settings(9, "", "", ""), 0, PROXY_TYPE_AUTO_DETECT, kUnset, kUnset,
         kUnset, kUnset, 0, nullptr, "", "", 0, 0, "proxy type is :auto discovery proxy\n",
         "[Get proxy][Auto discovery proxy]"},
        {"bypass list",
         Settings(3, "p:3128", "*.local;<local>", ""),
         0,
         PROXY_TYPE_SAME,
         {"p", 3128},
         {"p", 3128},
         {"p", 3128},
         kUnset,
         1,
         "*.local;<local>",
         "",
         "Https:p",
         3128,
         0,
         "proxy type is :manual\nHttpProxy p:3128\nHttpsProxy p:3128\nFtpProxy p:3128\n\n"
         "bypass is :\n*.local;<local>\n",
         "[Get proxy][proxy server info is *.local;<local>]"},
        {"PAC wins over the manual proxy",
         Settings(7, "http=a:81", "", "http://wpad/p.pac"),
         0,
         PROXY_TYPE_REMOTE_PAC,
         {"a", 81},
         kUnset,
         kUnset,
         kUnset,
         0,
         nullptr,
         "http://wpad/p.pac",
         "Https:a",
         81,
         0,
         "proxy type is :pac\npac path is :http://wpad/p.pac\nHttpProxy a:81\n\n",
         nullptr},
        {"PAC address without its flag",
         Settings(3, "p:1", "", "http://x/p.pac"),
         0,
         PROXY_TYPE_SAME,
         {"p", 1},
         {"p", 1},
         {"p", 1},
         kUnset,
         1,
         nullptr,
         "http://x/p.pac",
         "Https:p",
         1,
         0,
         "proxy type is :manual\npac path is :http://x/p.pac\nHttpProxy p:1\nHttpsProxy p:1\n"
         "FtpProxy p:1\n\n",
         "[Get proxy error][not set pac]"},
        {"PAC address too long", Settings(5, "", "", std::string(255, 'a')), 0, PROXY_TYPE_NONE,
         kUnset, kUnset, kUnset, kUnset, 0, nullptr, "", "", 0, 0, "proxy type is :none\n",
         "[Get proxy error][pac path is too long]"},
        {"server length past the end", strPastEnd, 1, PROXY_TYPE_NONE, kUnset, kUnset, kUnset,
         kUnset, 0, nullptr, "", "", 0, 1, nullptr, kReadFailed},
        {"bypass length past the end", WithLength(Settings(3, "p:1", "ab", ""), 19, 0xFFFFFFFFu), 1,
         PROXY_TYPE_NONE, kUnset, kUnset, kUnset, kUnset, 0, nullptr, "", "", 0, 1, nullptr,
         kReadFailed},
        {"PAC address past the end", Cut(Settings(5, "", "", "file://x.pac"), 2), 1,
         PROXY_TYPE_NONE, kUnset, kUnset, kUnset, kUnset, 0, nullptr, "", "", 0, 1, nullptr,
         kReadFailed},
        {"no PAC length", Cut(Settings(3, "p:1", "", ""), 4), 1, PROXY_TYPE_NONE, kUnset, kUnset,
         kUnset, kUnset, 0, nullptr, "", "", 0, 1, nullptr, kReadFailed},
        {"too short for the flags", std::string(6, '\0'), 1, PROXY_TYPE_NONE, kUnset, kUnset,
         kUnset, kUnset, 0, nullptr, "", "", 0, 1, nullptr, kReadFailed},
    };
    // Reset to "old" before each write, so a failing ProxyWriteInfoFile shows up as an unchanged
    // file.
    const std::string strFile = Path("proxy_info.txt");
    for (const DiscoveryCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // Each case writes the same two profiles and value files again, replacing the previous
        // case's settings.
        UserWithSettings(stCase.strValue);
        ClientLogSince stLog;

        ProxyInfo stInfo;
        // Zeroing makes unnamed endpoints equal kUnset and leaves pscBypass null unless the
        // discovery hands a list over.
        std::memset(&stInfo, 0, sizeof(stInfo));
        // The cases expect 0 on success and 1 on any read or parse failure. The gopher case shows
        // endpoints parsed before the failure stay in stInfo.
        EXPECT_EQ(stCase.uiResult, ProxyGetSystemProxy(&stInfo));
        EXPECT_EQ(stCase.iType, stInfo.iType);
        ExpectEndpoint(stCase.stHttp, stInfo.acHttpHost, stInfo.usHttpPort, "http");
        ExpectEndpoint(stCase.stHttps, stInfo.acHttpsHost, stInfo.usHttpsPort, "https");
        ExpectEndpoint(stCase.stFtp, stInfo.acFtpHost, stInfo.usFtpPort, "ftp");
        ExpectEndpoint(stCase.stSocks, stInfo.acSocksHost, stInfo.usSocksPort, "socks");
        EXPECT_EQ(stCase.uiSame, stInfo.uiSameProxy);
        EXPECT_STREQ(stCase.pscPac, stInfo.acPacAddr);
        // A bypass list handed over is owned by the caller and released with QEL_Free, which must
        // return 0.
        if (stCase.pscBypass == nullptr) {
            EXPECT_EQ(nullptr, stInfo.pscBypass);
        } else {
            ASSERT_NE(nullptr, stInfo.pscBypass);
            EXPECT_STREQ(stCase.pscBypass, stInfo.pscBypass);
            EXPECT_EQ(0u, QEL_Free(stInfo.pscBypass));
        }
        // Flags are compared only when discovery succeeds and the value reaches offset 8; "too
        // short for the flags" has just 6 bytes.
        if (stCase.uiResult == 0 && stCase.strValue.size() > 8) {
            EXPECT_EQ(static_cast<uint8_t>(stCase.strValue[8]), stInfo.uiConnFlags);
        }

        // The "old" text and port 7 reveal whether the call overwrites its outputs. Every case
        // expects "" and 0 whenever nothing is given, even on failure.
        char acText[256] = "old";
        uint16_t usPort = 7;
        // This call takes no ProxyInfo; it reads the tree again by itself. It reports the SOCKS
        // endpoint as "Socks5:" when there is one, and the HTTPS endpoint as "Https:" otherwise.
        EXPECT_EQ(stCase.uiTextResult, ProxyGetServerString(acText, sizeof(acText), &usPort));
        EXPECT_STREQ(stCase.pscText, acText);
        EXPECT_EQ(stCase.usPort, usPort);

        WriteAll(strFile, "old");
        // 0 means the file was written and 1 means it was not. The file then keeps "old", as the
        // next check proves.
        EXPECT_EQ(stCase.pscFile != nullptr ? 0u : 1u, ProxyWriteInfoFile(strFile.c_str()));
        EXPECT_EQ(stCase.pscFile != nullptr ? stCase.pscFile : "old", ReadAll(strFile));
        if (stCase.pscLog != nullptr) {
            // The captured log is printed on failure so the missing line can be found.
            EXPECT_TRUE(stLog.Has(stCase.pscLog)) << stLog.Text();
        }
    }
}

TEST_F(ProxyTree, AnotherUsersSettingsAreNeverTaken) {
    // Neither profile is the user's: one belongs to someone else, one only shares the start of
    // the name.
    Profile("S-1-5-18", "/var/lib/system");
    Connections("S-1-5-18", Settings(3, "other:1", "", ""));
    // This folder only shares its start with kUserHome ("/home/testers"), so a prefix comparison
    // would wrongly take this profile.
    Profile("S-1-5-21-1000", "/home/testers");
    Connections("S-1-5-21-1000", Settings(3, "neighbour:2", "", ""));
    ClientLogSince stLog;
    ProxyInfo stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    EXPECT_EQ(0u, ProxyGetSystemProxy(&stInfo));
    EXPECT_EQ(PROXY_TYPE_NONE, stInfo.iType);
    EXPECT_STREQ("", stInfo.acHttpsHost);
    // The log numbers each profile key it examines, in order, starting at 1.
    EXPECT_TRUE(stLog.Has("[Get proxy][1 : S-1-5-18]"));
    EXPECT_TRUE(stLog.Has("[Get proxy][2 : S-1-5-21-1000]"));
    EXPECT_TRUE(stLog.Has("[Get proxy][final ::no proxy]"));
    char acText[64];
    uint16_t usPort = 7;
    // Finding no proxy is still a success, with an empty text and port 0.
    EXPECT_EQ(0u, ProxyGetServerString(acText, sizeof(acText), &usPort));
    EXPECT_STREQ("", acText);
    EXPECT_EQ(0, usPort);
    const std::string strFile = Path("proxy_info.txt");
    EXPECT_EQ(0u, ProxyWriteInfoFile(strFile.c_str()));
    EXPECT_EQ("proxy type is :none\n", ReadAll(strFile));

    // The user's own profile, listed after the neighbour's, is found; a trailing separator on
    // its folder still names the user's folder.
    Profile("S-1-5-21-1001", std::string(kUserHome) + "/");
    // Added after the earlier calls and found without any reset, so each call reads the tree
    // afresh. The "/" at the end of this profile's folder still matches HOME.
    Connections("S-1-5-21-1001", Settings(3, "mine:3", "", ""));
    EXPECT_EQ(0u, ProxyGetServerString(acText, sizeof(acText), &usPort));
    EXPECT_STREQ("Https:mine", acText);
    EXPECT_EQ(3, usPort);
    // Returns 1 only when the key exists and its folder names HOME. A different folder, a missing
    // key or a null key all give 0.
    EXPECT_EQ(1u, ProxyMatchProfileImagePath("S-1-5-21-1001", kUserHome));
    EXPECT_EQ(0u, ProxyMatchProfileImagePath("S-1-5-21-1000", kUserHome));
    EXPECT_EQ(0u, ProxyMatchProfileImagePath("S-9-missing", kUserHome));
    EXPECT_EQ(0u, ProxyMatchProfileImagePath(nullptr, kUserHome));
}

// The three flags build the tree one level deeper per case: the list, then a profile, then its
// connections key. The value itself is never written.
struct TreeFailureCase {
    const char *pscName;
    bool bProfileList;
    bool bProfile;
    bool bConnectionsKey;
    const char *pscLog;
};

TEST_F(ProxyTree, MissingKeysAndValuesFailTheDiscovery) {
    const TreeFailureCase astCases[] = {
        {"no profile list", false, false, false,
         "[Get proxy failed][reason:open profilelist regedit failed][code:1]"},
        {"an empty profile list", true, false, false,
         "[Get proxy failed][reason:query profilelist regedit failed][code:"},
        {"no connections key", true, true, false,
         "[Get proxy failed][reason:open Connections regedit failed][code:1]"},
        {"no settings value", true, true, true,
         "[Get proxy failed][reason:get proxy regedit info failed][code:1]"},
    };
    for (const TreeFailureCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // Both trees are removed so each case starts from an empty seam folder.
        std::filesystem::remove_all(m_strDir + "/machine");
        std::filesystem::remove_all(m_strDir + "/users");
        if (stCase.bProfileList) {
            std::filesystem::create_directories(m_strDir + "/" + kProfiles);
        }
        if (stCase.bProfile) {
            // A profile whose folder is HOME, so the failure can only come from the connections
            // part.
            Profile("S-1", kUserHome);
        }
        if (stCase.bConnectionsKey) {
            std::filesystem::create_directories(m_strDir + "/users/S-1/" + kConnections);
        }
        ClientLogSince stLog;
        ProxyInfo stInfo;
        std::memset(&stInfo, 0, sizeof(stInfo));
        // Preset to a proxy type, to show that a failed discovery resets iType to PROXY_TYPE_NONE.
        stInfo.iType = PROXY_TYPE_SAME;
        EXPECT_EQ(1u, ProxyGetSystemProxy(&stInfo));
        EXPECT_EQ(PROXY_TYPE_NONE, stInfo.iType);
        // A missing key logs code 1. A failed query on an empty list logs some code, which is why
        // that pattern stops at "[code:".
        EXPECT_TRUE(stLog.Has(stCase.pscLog)) << stLog.Text();
        char acText[64] = "old";
        uint16_t usPort = 7;
        // The failure still clears the text and sets the port to 0 instead of leaving "old" and 7.
        EXPECT_EQ(1u, ProxyGetServerString(acText, sizeof(acText), &usPort));
        EXPECT_STREQ("", acText);
        EXPECT_EQ(0, usPort);
    }
}

TEST_F(ProxyTree, TheWindowsTextNeedsRoomForItsHost) {
    // The SOCKS host has 8 characters, exactly the size of acText.
    UserWithSettings(Settings(3, "http=a:80;https=b:8443;socks=cccccccc", "", ""));
    // The SOCKS host is no shorter than the destination: the HTTPS proxy is given instead.
    char acText[8];
    uint16_t usPort = 0;
    // The SOCKS text is skipped, and "Https:b" (7 characters plus the terminator) fills the 8
    // bytes exactly.
    EXPECT_EQ(0u, ProxyGetServerString(acText, sizeof(acText), &usPort));
    EXPECT_STREQ("Https:b", acText);
    EXPECT_EQ(8443, usPort);
    // Room for neither: nothing is given, and the call says it failed.
    char acTiny[6] = "old";
    // Six bytes hold neither text, so the call fails but still clears the buffer and zeroes the
    // port.
    EXPECT_EQ(1u, ProxyGetServerString(acTiny, sizeof(acTiny), &usPort));
    EXPECT_STREQ("", acTiny);
    EXPECT_EQ(0, usPort);
    // A null buffer or a null port pointer fails at once.
    EXPECT_EQ(1u, ProxyGetServerString(nullptr, 8, &usPort));
    EXPECT_EQ(1u, ProxyGetServerString(acText, sizeof(acText), nullptr));
}

// The proxy dialog's request: a system without a proxy is a success with an empty text; only a
// setting that cannot be read is a failure.
TEST_F(ProxyTree, TheDialogsRequestTellsFoundFromUnreadable) {
    // pscSettings selects the server text, and iFound is what the request reports back.
    struct Case {
        const char *pscName;
        const char *pscSettings;  // null: no settings at all
        uint32_t uiRet;
        int32_t iFound;
        const char *pscText;
        uint16_t usPort;
        const char *pscLog;
    };
    // "no proxy" writes flags 1 with an empty server, a readable setting without a proxy.
    // "unreadable" writes no tree at all.
    const Case astCases[] = {
        {"a proxy", "p:8080", 0, 1, "Https:p", 8080,
         "[Process get proxy server info][get SystemProxy info success !]"},
        {"no proxy", "", 0, 1, "", 0,
         "[Process get proxy server info][get SystemProxy info success !]"},
        {"unreadable", nullptr, 1, 0, "", 0,
         "[Process get proxy server info][get SystemProxy info error !]"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        std::filesystem::remove_all(m_strDir + "/machine");
        std::filesystem::remove_all(m_strDir + "/users");
        if (stCase.pscSettings != nullptr) {
            // Flags 3 makes a non-empty server text count as the proxy; flags 1 is used for the
            // empty one.
            UserWithSettings(
                Settings(stCase.pscSettings[0] != '\0' ? 3 : 1, stCase.pscSettings, "", ""));
        }
        ClientLogSince stLog;
        char acText[64] = "old";
        uint16_t usPort = 7;
        int32_t iFound = -1;
        // Passed as a non-null pointer. The last check shows a null in this place makes the
        // request invalid.
        const char cReserved = 0;
        // iFound is 1 whenever the setting could be read, even without a proxy, and 0 only when it
        // could not. The return value follows the same split.
        EXPECT_EQ(stCase.uiRet,
                  ProcessGetProxyServerInfo(acText, sizeof(acText), &usPort, &cReserved, &iFound));
        EXPECT_EQ(stCase.iFound, iFound);
        EXPECT_STREQ(stCase.pscText, acText);
        EXPECT_EQ(stCase.usPort, usPort);
        EXPECT_TRUE(stLog.Has(stCase.pscLog)) << stLog.Text();
    }
    char acText[8];
    uint16_t usPort = 0;
    int32_t iFound = -1;
    ClientLogSince stLog;
    // With the null argument the request fails before any discovery, leaving iFound at -1 and
    // logging an invalid parameter.
    EXPECT_EQ(1u, ProcessGetProxyServerInfo(acText, sizeof(acText), &usPort, nullptr, &iFound));
    EXPECT_EQ(-1, iFound);
    EXPECT_TRUE(stLog.Has("[Process get proxy server info][invalid parameter!]"));
}

TEST_F(ProxyTree, DescriptionFilePathsAreCheckedFirst) {
    // A proxy exists, so any failure below comes from the path alone.
    UserWithSettings(Settings(3, "p:1", "", ""));
    EXPECT_EQ(1u, ProxyWriteInfoFile(nullptr));
    std::string strLong = m_strDir + "/";
    // Pads with 'f' to exactly 261 characters, one past the longest accepted path. This assumes
    // m_strDir is shorter than that.
    strLong += std::string(261 - strLong.size(), 'f');
    ASSERT_EQ(261u, strLong.size());
    EXPECT_EQ(1u, ProxyWriteInfoFile(strLong.c_str()));
    const std::string strFits = strLong.substr(0, 260);
    // 260 characters are accepted. The listing that follows shows that only this file was created
    // next to the tree folders, so the 261-character path never reached the disk.
    EXPECT_EQ(0u, ProxyWriteInfoFile(strFits.c_str()));
    EXPECT_EQ((std::vector<std::string>{strFits.substr(m_strDir.size() + 1), "machine", "users"}),
              FolderEntries(m_strDir));
    // The folder is not created, so a path whose parent is missing fails.
    EXPECT_EQ(1u, ProxyWriteInfoFile(Path("missing/proxy_info.txt").c_str()));
}

// ---- The parsing steps on their own ----

struct ExtractCase {
    // The text, the default port, the expected return, then the host and port expected afterwards,
    // and whether the illegal-port warning should be logged.
    std::string strText;
    uint16_t usDefault;
    uint32_t uiResult;
    std::string strHost;
    uint16_t usPort;
    bool bIllegal;
};

TEST(ProxyParsing, HostAndPort) {
    // The port is read from the digits after the first colon until the first non-digit ("80abc"
    // gives 80, "1:2" gives 1). A missing, zero, non-numeric, negative or above-65535 port takes
    // the default with a warning. A host that does not fit the buffer fails and leaves both
    // outputs untouched.
    const ExtractCase astCases[] = {
        {"h:8080", 443, 0, "h", 8080, false},
        {"h", 443, 0, "h", 443, false},
        {"h:65535", 80, 0, "h", 65535, false},
        {"h:80abc", 1, 0, "h", 80, false},
        {":81", 1, 0, "", 81, false},
        {"h:", 21, 0, "h", 21, true},
        {"h:0", 21, 0, "h", 21, true},
        {"h:x", 21, 0, "h", 21, true},
        {"h:65536", 443, 0, "h", 443, true},
        {"h:70000", 443, 0, "h", 443, true},
        {"h:-1", 80, 0, "h", 80, true},
        {"h:99999999999", 80, 0, "h", 80, true},
        {"h:1:2", 80, 0, "h", 1, false},
        {std::string(255, 'a') + ":1", 80, 0, std::string(255, 'a'), 1, false},
        {std::string(256, 'a') + ":1", 80, 1, "unchanged", 7, false},
        {std::string(256, 'a'), 80, 1, "unchanged", 7, false},
    };
    for (const ExtractCase &stCase : astCases) {
        SCOPED_TRACE(stCase.strText);
        // The sentinels show that a failing call writes neither the host nor the port.
        char acHost[PROXY_HOST_LEN] = "unchanged";
        uint16_t usPort = 7;
        ClientLogSince stLog;
        EXPECT_EQ(stCase.uiResult, ProxyExtractHostPort(acHost, sizeof(acHost), &usPort,
                                                        stCase.strText.c_str(), stCase.usDefault));
        EXPECT_EQ(stCase.strHost, acHost);
        EXPECT_EQ(stCase.usPort, usPort);
        // The warning must come at WARN level and name the illegal port. A default port taken
        // because no colon is present is not a warning.
        EXPECT_EQ(stCase.bIllegal,
                  stLog.Has("[ PROXY  WARN   ") && stLog.Has("[Get proxy][proxy port is illegal]"));
        if (stCase.uiResult != 0) {
            EXPECT_TRUE(stLog.Has("[Get proxy failed][reason:buf is too small]"));
        }
    }
}

struct ProtocolCase {
    const char *pscItem;
    uint32_t uiResult;
    uint32_t uiProtocol;
    const char *pscRest;
};

TEST(ProxyParsing, ProtocolOfAnItem) {
    // Protocol names match without regard to case, and the rest starts after the first '=' only
    // ("c=d" stays whole). An item without '=' is the same-proxy form with the whole item as its
    // rest. An unknown name fails and leaves the protocol at 99 and the rest null.
    const ProtocolCase astCases[] = {
        {"http=a:1", 0, PROXY_PROTO_HTTP, "a:1"},
        {"HTTPS=b", 0, PROXY_PROTO_HTTPS, "b"},
        {"Ftp=c=d", 0, PROXY_PROTO_FTP, "c=d"},
        {"socks=", 0, PROXY_PROTO_SOCKS, ""},
        {"gopher=g:70", 0, PROXY_PROTO_GOPHER, "g:70"},
        {"p:8080", 0, PROXY_PROTO_SAME, "p:8080"},
        {"foo=b", 1, 99, nullptr},
        {"httpx=b", 1, 99, nullptr},
    };
    for (const ProtocolCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscItem);
        uint32_t uiProtocol = 99;
        const char *pscRest = nullptr;
        ClientLogSince stLog;
        EXPECT_EQ(stCase.uiResult, ProxyParseProtocol(&uiProtocol, &pscRest, stCase.pscItem));
        EXPECT_EQ(stCase.uiProtocol, uiProtocol);
        if (stCase.pscRest == nullptr) {
            EXPECT_EQ(nullptr, pscRest);
            EXPECT_TRUE(stLog.Has("[Get proxy failed][reason:proxy server not support]"));
        } else {
            EXPECT_STREQ(stCase.pscRest, pscRest);
        }
    }
}

TEST(ProxyParsing, ItemsOfAServerText) {
    ProxyInfo stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    // An item without "=" fails the text, the walk goes on.
    EXPECT_EQ(1u, ProxyParseServer(&stInfo, "http=a;b;Socks=s:9"));
    EXPECT_EQ(PROXY_TYPE_PER_PROTOCOL, stInfo.iType);
    EXPECT_STREQ("a", stInfo.acHttpHost);
    EXPECT_EQ(80, stInfo.usHttpPort);
    EXPECT_STREQ("s", stInfo.acSocksHost);
    EXPECT_EQ(9, stInfo.usSocksPort);

    // An unknown protocol ends the walk at once.
    std::memset(&stInfo, 0, sizeof(stInfo));
    ClientLogSince stLog;
    // The unknown name stops the walk before "http=a" is reached, so the HTTP host stays empty.
    EXPECT_EQ(1u, ProxyParseServer(&stInfo, "foo=1;http=a"));
    EXPECT_STREQ("", stInfo.acHttpHost);
    EXPECT_TRUE(stLog.Has("[Get proxy failed][reason:get proxy server protocol fail]"));

    std::memset(&stInfo, 0, sizeof(stInfo));
    // Empty items from repeated or trailing ';' are skipped. A per-protocol text leaves
    // uiSameProxy at 0, and FTP's default port is 21.
    EXPECT_EQ(0u, ProxyParseServer(&stInfo, ";;FTP=f;https=h:1;"));
    EXPECT_STREQ("f", stInfo.acFtpHost);
    EXPECT_EQ(21, stInfo.usFtpPort);
    EXPECT_STREQ("h", stInfo.acHttpsHost);
    EXPECT_EQ(0u, stInfo.uiSameProxy);

    // A host too long for its field fails the same-proxy form.
    std::memset(&stInfo, 0, sizeof(stInfo));
    // 300 characters do not fit a host field, so the same-proxy form fails. A null ProxyInfo or a
    // null text fails as well.
    EXPECT_EQ(1u, ProxyParseServer(&stInfo, std::string(300, 'h').c_str()));
    EXPECT_EQ(1u, ProxyParseServer(nullptr, "p"));
    EXPECT_EQ(1u, ProxyParseServer(&stInfo, nullptr));
}

TEST(ProxyParsing, LittleEndianWords) {
    const uint8_t aucBytes[] = {0x78, 0x56, 0x34, 0x12};
    ClientLogSince stLog;
    // Reads four bytes least significant first and logs its steps; the test pins that exact log
    // line. A null buffer gives 0.
    EXPECT_EQ(0x12345678u, ProxyReadLe32(aucBytes));
    EXPECT_TRUE(stLog.Has("[Get proxy][pucBuf is 34 , value is 345678]"));
    EXPECT_EQ(0u, ProxyReadLe32(nullptr));
}

// ---- The system's own settings: the proxy environment ----

struct EnvCase {
    // vSet lists the variables to set, followed by the fields, server text and port expected from
    // them.
    std::vector<std::pair<const char *, const char *>> vSet;
    int32_t iType;
    Endpoint stHttps;
    Endpoint stSocks;
    const char *pscBypass;
    const char *pscText;
    uint16_t usPort;
};

TEST(ProxyFromEnvironment, TheVariablesEveryProgramHonours) {
    constexpr char kSecret[] = "s3cr3tpw";
    // Lowercase names win over uppercase ("low" over "UP"). The scheme, the user and password and
    // any trailing '/' are stripped. A socks5 URL fills the SOCKS endpoint. With http_proxy alone
    // the HTTPS endpoint stays unset, yet the text still reads "Https:q". no_proxy alone yields no
    // proxy and hands no bypass over.
    const EnvCase astCases[] = {
        {{{"https_proxy", "http://p:8080"}, {"no_proxy", "localhost"}},
         PROXY_TYPE_PER_PROTOCOL,
         {"p", 8080},
         kUnset,
         "localhost",
         "Https:p",
         8080},
        {{{"HTTPS_PROXY", "http://p:8080"}, {"NO_PROXY", "localhost"}},
         PROXY_TYPE_PER_PROTOCOL,
         {"p", 8080},
         kUnset,
         "localhost",
         "Https:p",
         8080},
        {{{"all_proxy", "socks5://u:s3cr3tpw@s:1080"}},
         PROXY_TYPE_PER_PROTOCOL,
         kUnset,
         {"s", 1080},
         nullptr,
         "Socks5:s",
         1080},
        {{{"ALL_PROXY", "socks5://u:s3cr3tpw@s:1080/"}},
         PROXY_TYPE_PER_PROTOCOL,
         kUnset,
         {"s", 1080},
         nullptr,
         "Socks5:s",
         1080},
        {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://UP:2"}},
         PROXY_TYPE_PER_PROTOCOL,
         {"low", 1},
         kUnset,
         nullptr,
         "Https:low",
         1},
        {{{"http_proxy", "http://q:3128"}},
         PROXY_TYPE_PER_PROTOCOL,
         kUnset,
         kUnset,
         nullptr,
         "Https:q",
         3128},
        {{}, PROXY_TYPE_NONE, kUnset, kUnset, nullptr, "", 0},
        {{{"no_proxy", "localhost"}}, PROXY_TYPE_NONE, kUnset, kUnset, nullptr, "", 0},
    };
    // Without a seam the discovery reads the environment variables, which is the path this test
    // covers.
    HostSettingsTreeSet(nullptr);
    EnvGuard stHome("HOME", kUserHome);
    TempDir stDir("proxyenv");
    const std::string strFile = stDir.Path("proxy_info.txt");
    for (const EnvCase &stCase : astCases) {
        std::vector<std::unique_ptr<EnvGuard>> vEnv;
        // All eight variables are unset first so that the runner's own environment cannot leak
        // into a case.
        for (const char *pscName : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                    "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            vEnv.emplace_back(new EnvGuard(pscName, nullptr));
        }
        std::string strTrace;
        for (const auto &stSet : stCase.vSet) {
            vEnv.emplace_back(new EnvGuard(stSet.first, stSet.second));
            strTrace += std::string(stSet.first) + "=" + stSet.second + " ";
        }
        SCOPED_TRACE(strTrace);
        ClientLogSince stLog;

        ProxyInfo stInfo;
        std::memset(&stInfo, 0, sizeof(stInfo));
        // Reading the environment counts as success even when no variable is set.
        ASSERT_EQ(0u, ProxyGetSystemProxy(&stInfo));
        EXPECT_EQ(stCase.iType, stInfo.iType);
        ExpectEndpoint(stCase.stHttps, stInfo.acHttpsHost, stInfo.usHttpsPort, "https");
        ExpectEndpoint(stCase.stSocks, stInfo.acSocksHost, stInfo.usSocksPort, "socks");
        if (stCase.pscBypass == nullptr) {
            EXPECT_EQ(nullptr, stInfo.pscBypass);
        } else {
            ASSERT_NE(nullptr, stInfo.pscBypass);
            EXPECT_STREQ(stCase.pscBypass, stInfo.pscBypass);
            (void)QEL_Free(stInfo.pscBypass);
        }
        char acText[256];
        uint16_t usPort = 7;
        EXPECT_EQ(0u, ProxyGetServerString(acText, sizeof(acText), &usPort));
        EXPECT_STREQ(stCase.pscText, acText);
        EXPECT_EQ(stCase.usPort, usPort);
        ASSERT_EQ(0u, ProxyWriteInfoFile(strFile.c_str()));
        // The file contents are pinned only for the no-proxy case; the other cases check just that
        // the write succeeds.
        if (stCase.iType == PROXY_TYPE_NONE) {
            EXPECT_EQ("proxy type is :none\n", ReadAll(strFile));
        }
        // The lines went to the log, and the password to none of them.
        EXPECT_TRUE(stLog.Has("[Get proxy][current user is /home/tester]"));
        // The password inside the proxy URL must reach neither the log nor the description file.
        EXPECT_EQ(std::string::npos, stLog.Text().find(kSecret));
        EXPECT_EQ(std::string::npos, ReadAll(strFile).find(kSecret));
    }
}

}  // namespace
