/*
 * Tests a settings layer that offers keys and values in two forms: a folder tree under a test
 * directory, and a system back-end that makes up its keys when no tree is set. In the tree,
 * folders are keys and files ending in .str or .bin are text or byte values; other files are no
 * value. HostSettingsTreeSet is the seam: SettingsTree sets it to its temp folder in SetUp and
 * clears it in TearDown, so the SystemSettings tests see only the system back-end. OpenKey wraps
 * open and close, lists subkeys by index, and reads values in two calls (size first, then data).
 * ProxyEnv sets up the proxy variables so the byte value built from them can be checked against
 * ConnectionValue's layout.
 */
#include "host/host_settings.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "host/host_errno.h"
#include "host/host_settings_internal.h"

namespace {

// The key whose values the system's own back-end makes up.
constexpr char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// kConnections starts with a backslash so that UserKey() + kConnections forms "<uid>\Software\..."
// under the users root.
constexpr char kProfileList[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char kConnections[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Writes the lowest byte first (little-endian); for example, 8080 (0x1F90) becomes bytes 0x90,
// 0x1F, 0, 0.
std::string Le32(uint32_t uiValue) {
    std::string strOut;
    for (int i = 0; i < 4; ++i) {
        strOut.push_back(static_cast<char>((uiValue >> (8 * i)) & 0xFF));
    }
    return strOut;
}

// A connection-settings value as the system's back-end lays it out.
std::string ConnectionValue(uint8_t ucFlags, const std::string &strServer,
                            const std::string &strBypass) {
    // The layout is 8 zero bytes, the flags byte, 3 zero bytes, the server's length and text, the
    // bypass's length and text, then a zero 32-bit word. For flags 3, server "https=p:1" (9 bytes)
    // and an empty bypass, that is 12+4+9+4+0+4 = 33 bytes.
    return std::string(8, '\0') + static_cast<char>(ucFlags) + std::string(3, '\0') +
           Le32(static_cast<uint32_t>(strServer.size())) + strServer +
           Le32(static_cast<uint32_t>(strBypass.size())) + strBypass + Le32(0);
}

// The effective uid in decimal, which the system back-end lists as the only user under the users
// root and the profile list.
std::string UserKey() {
    return std::to_string(static_cast<unsigned long>(geteuid()));
}

// A key open for the life of the object.
class OpenKey {
public:
    // m_hKey starts as null from its member initializer, so the destructor closes only a handle
    // the open actually gave.
    OpenKey(uint32_t uiRoot, const std::string &strPath) {
        m_iResult = HostSettingsOpen(uiRoot, strPath.c_str(), &m_hKey);
    }
    ~OpenKey() {
        if (m_hKey != nullptr) {
            HostSettingsClose(m_hKey);
        }
    }
    // Copying is deleted so that exactly one object closes each handle.
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    int32_t Result() const { return m_iResult; }
    HostSettingsKey Key() const { return m_hKey; }

    // After reading every name by index, it also checks that index uiCount gives NO_MORE, so each
    // listing tests where the enumeration ends.
    std::vector<std::string> Subkeys() const {
        std::vector<std::string> vNames;
        uint32_t uiCount = 0;
        EXPECT_EQ(HOST_SETTINGS_OK, HostSettingsSubkeyCount(m_hKey, &uiCount));
        for (uint32_t i = 0; i < uiCount; ++i) {
            char acName[256];
            EXPECT_EQ(HOST_SETTINGS_OK, HostSettingsSubkeyName(m_hKey, i, acName, sizeof(acName)));
            vNames.push_back(acName);
        }
        char acName[256];
        EXPECT_EQ(HOST_SETTINGS_NO_MORE,
                  HostSettingsSubkeyName(m_hKey, uiCount, acName, sizeof(acName)));
        return vNames;
    }
    // The value read the two-step way (size, then data); empty with *puiResult set on failure.
    std::string Value(const char *pscName, uint32_t *puiType = nullptr,
                      int32_t *piResult = nullptr) const {
        // 99 is no real type, so the caller can tell whether the read wrote the type even on
        // failure; a missing value yields TYPE_NONE.
        uint32_t uiType = 99;
        uint32_t uiSize = 0;
        // A null data buffer asks only for the size. The second call fills a buffer of that size,
        // and the final resize keeps the length that call reports.
        int32_t iResult = HostSettingsValueRead(m_hKey, pscName, &uiType, nullptr, &uiSize);
        std::string strData;
        if (iResult == HOST_SETTINGS_OK) {
            strData.resize(uiSize);
            iResult = HostSettingsValueRead(m_hKey, pscName, &uiType, &strData[0], &uiSize);
            strData.resize(uiSize);
        }
        if (puiType != nullptr) {
            *puiType = uiType;
        }
        if (piResult != nullptr) {
            *piResult = iResult;
        }
        return iResult == HOST_SETTINGS_OK ? strData : std::string();
    }

private:
    HostSettingsKey m_hKey = nullptr;
    int32_t m_iResult = -1;
};

// A test tree of keys and values, the seam pointing at it for the test's life.
class SettingsTree : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        // The seam is set only after the base SetUp has made m_strDir, and TearDown clears it so
        // later tests reach the system back-end.
        HostSettingsTreeSet(m_strDir.c_str());
    }
    void TearDown() override { HostSettingsTreeSet(nullptr); }

    // Makes the key's folder ("/" between the parts here) and returns it.
    std::string Key(const std::string &strRootAndPath) {
        // The first part names the root ("machine" or "users"); the rest follows the key path, one
        // folder per part.
        const std::string strDir = m_strDir + "/" + strRootAndPath;
        std::filesystem::create_directories(strDir);
        return strDir;
    }
};

TEST_F(SettingsTree, KeysListInByteOrderAndValuesReadInTwoSteps) {
    const std::string strVendor = Key("machine/SOFTWARE/Vendor");
    Key("machine/SOFTWARE/Vendor/Zeta");
    Key("machine/SOFTWARE/Vendor/alpha");
    Key("machine/SOFTWARE/Vendor/Beta");
    WriteAll(strVendor + "/Name.str", "Norvane");
    // Built with an explicit length so the embedded NUL and 0xff bytes stay in the value.
    const std::string strBlob("\x01\x00\x02\xff", 4);
    WriteAll(strVendor + "/Blob.bin", strBlob);
    WriteAll(strVendor + "/notes.txt", "not a value");

    // The path differs in case from the folders yet opens; the listing still shows the names as
    // stored.
    OpenKey stKey(HOST_SETTINGS_MACHINE, "software\\VENDOR");
    ASSERT_EQ(HOST_SETTINGS_OK, stKey.Result());
    // Byte order puts all uppercase letters before lowercase ones, so "alpha" comes after "Zeta".
    EXPECT_EQ((std::vector<std::string>{"Beta", "Zeta", "alpha"}), stKey.Subkeys());

    // Index 1 is "Zeta", which needs 5 bytes with its terminator. Four bytes give MORE_DATA and
    // leave the buffer empty.
    char acShort[4] = "xyz";
    EXPECT_EQ(HOST_SETTINGS_MORE_DATA,
              HostSettingsSubkeyName(stKey.Key(), 1, acShort, sizeof(acShort)));
    EXPECT_STREQ("", acShort);

    // Too small a buffer: the size needed and the type, the buffer as it was.
    char acData[8];
    std::memset(acData, 'g', sizeof(acData));
    uint32_t uiType = 0;
    // The text value "Norvane" is 7 bytes plus its NUL, so 8 are needed. The data buffer stays all
    // 'g', and the last error is set to the same code.
    uint32_t uiSize = 4;
    EXPECT_EQ(HOST_SETTINGS_MORE_DATA,
              HostSettingsValueRead(stKey.Key(), "name", &uiType, acData, &uiSize));
    EXPECT_EQ(8u, uiSize);
    EXPECT_EQ(HOST_SETTINGS_TYPE_TEXT, uiType);
    EXPECT_EQ(std::string(8, 'g'), std::string(acData, sizeof(acData)));
    EXPECT_EQ(static_cast<uint32_t>(HOST_SETTINGS_MORE_DATA), HostLastErrorGet());

    // Text values come back with their terminating NUL, hence the 8-byte expected string.
    EXPECT_EQ(std::string("Norvane", 8), stKey.Value("NAME", &uiType));
    EXPECT_EQ(HOST_SETTINGS_TYPE_TEXT, uiType);
    EXPECT_EQ(strBlob, stKey.Value("blob", &uiType));
    EXPECT_EQ(HOST_SETTINGS_TYPE_BYTES, uiType);

    int32_t iResult = HOST_SETTINGS_OK;
    EXPECT_EQ("", stKey.Value("notes", &uiType, &iResult));
    EXPECT_EQ(HOST_SETTINGS_NOT_FOUND, iResult);
    EXPECT_EQ(HOST_SETTINGS_TYPE_NONE, uiType);
    EXPECT_EQ(static_cast<uint32_t>(HOST_SETTINGS_NOT_FOUND), HostLastErrorGet());

    // An empty path opens the root itself.
    OpenKey stRoot(HOST_SETTINGS_MACHINE, "");
    ASSERT_EQ(HOST_SETTINGS_OK, stRoot.Result());
    EXPECT_EQ((std::vector<std::string>{"SOFTWARE"}), stRoot.Subkeys());
    // The two roots are apart.
    EXPECT_EQ(HOST_SETTINGS_NOT_FOUND, OpenKey(HOST_SETTINGS_USERS, "SOFTWARE\\Vendor").Result());
}

TEST_F(SettingsTree, PathsThatLeaveTheTreeOrHaveEmptyPartsNameNoKey) {
    Key("machine/SOFTWARE/Vendor");
    Key("users/u1");
    const char *const apscPaths[] = {
        "SOFTWARE\\..\\..\\machine", "SOFTWARE\\.",     "..",      "\\SOFTWARE", "SOFTWARE\\",
        "SOFTWARE\\\\Vendor",        "SOFTWARE/Vendor", "Missing",
    };
    for (const char *pscPath : apscPaths) {
        // The handle is preset to a non-null value to prove that a failed open writes null into
        // it.
        HostSettingsKey hKey = reinterpret_cast<HostSettingsKey>(1);
        EXPECT_EQ(HOST_SETTINGS_NOT_FOUND, HostSettingsOpen(HOST_SETTINGS_MACHINE, pscPath, &hKey))
            << pscPath;
        EXPECT_EQ(nullptr, hKey) << pscPath;
    }
    HostSettingsKey hKey = nullptr;
    // An unknown root (7) or a null path or null out-pointer gives INVALID rather than NOT_FOUND.
    EXPECT_EQ(HOST_SETTINGS_INVALID, HostSettingsOpen(7, "", &hKey));
    EXPECT_EQ(HOST_SETTINGS_INVALID, HostSettingsOpen(HOST_SETTINGS_USERS, nullptr, &hKey));
    EXPECT_EQ(HOST_SETTINGS_INVALID, HostSettingsOpen(HOST_SETTINGS_USERS, "", nullptr));
    uint32_t uiSize = 0;
    EXPECT_EQ(HOST_SETTINGS_INVALID,
              HostSettingsValueRead(nullptr, "x", nullptr, nullptr, &uiSize));
}

// A key opened while the tree was set keeps reading the tree after the seam is cleared, while a
// key opened afterwards reads the system back-end's different ProductName.
TEST_F(SettingsTree, AKeyKeepsItsBackEndWhenTheSeamMoves) {
    WriteAll(Key("machine/SOFTWARE/Microsoft/Windows NT/CurrentVersion") + "/ProductName.str",
             "Fixture OS");
    OpenKey stTreeKey(HOST_SETTINGS_MACHINE, kCurrentVersion);
    ASSERT_EQ(HOST_SETTINGS_OK, stTreeKey.Result());
    HostSettingsTreeSet(nullptr);
    EXPECT_EQ(std::string("Fixture OS", 11), stTreeKey.Value("ProductName"));
    OpenKey stSystemKey(HOST_SETTINGS_MACHINE, kCurrentVersion);
    ASSERT_EQ(HOST_SETTINGS_OK, stSystemKey.Result());
    EXPECT_NE(std::string("Fixture OS", 11), stSystemKey.Value("ProductName"));
}

// ---- The system's own keys ----

TEST(SystemSettings, OneProfileWhoseFolderIsTheHomeFolder) {
    // HOME has a trailing slash; ProfileImagePath drops it and adds a NUL, so "/home/someone" is
    // 13 + 1 = 14 bytes.
    EnvGuard stHome("HOME", "/home/someone/");
    OpenKey stList(HOST_SETTINGS_MACHINE, kProfileList);
    ASSERT_EQ(HOST_SETTINGS_OK, stList.Result());
    ASSERT_EQ((std::vector<std::string>{UserKey()}), stList.Subkeys());
    OpenKey stProfile(HOST_SETTINGS_MACHINE, std::string(kProfileList) + "\\" + UserKey());
    ASSERT_EQ(HOST_SETTINGS_OK, stProfile.Result());
    uint32_t uiType = 0;
    EXPECT_EQ(std::string("/home/someone", 14), stProfile.Value("ProfileImagePath", &uiType));
    EXPECT_EQ(HOST_SETTINGS_TYPE_TEXT, uiType);
    EXPECT_EQ(std::vector<std::string>{}, stProfile.Subkeys());
}

// Under Microsoft the system back-end offers only "Windows NT", and CurrentVersion lists only
// ProfileList; ProfileImagePath belongs to the profile key, not here.
TEST(SystemSettings, TheKeysAreTheOnesTheClientReadsAndNoBrowserKey) {
    OpenKey stMicrosoft(HOST_SETTINGS_MACHINE, "software\\microsoft");
    ASSERT_EQ(HOST_SETTINGS_OK, stMicrosoft.Result());
    EXPECT_EQ((std::vector<std::string>{"Windows NT"}), stMicrosoft.Subkeys());
    EXPECT_EQ(HOST_SETTINGS_NOT_FOUND,
              OpenKey(HOST_SETTINGS_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer").Result());
    OpenKey stUsers(HOST_SETTINGS_USERS, "");
    ASSERT_EQ(HOST_SETTINGS_OK, stUsers.Result());
    EXPECT_EQ((std::vector<std::string>{UserKey()}), stUsers.Subkeys());
    OpenKey stVersion(HOST_SETTINGS_MACHINE, kCurrentVersion);
    ASSERT_EQ(HOST_SETTINGS_OK, stVersion.Result());
    EXPECT_EQ((std::vector<std::string>{"ProfileList"}), stVersion.Subkeys());
    int32_t iResult = HOST_SETTINGS_OK;
    stVersion.Value("ProfileImagePath", nullptr, &iResult);
    EXPECT_EQ(HOST_SETTINGS_NOT_FOUND, iResult);
}

TEST(SystemSettings, BuildIsTheKernelsReleaseAndVersion) {
    struct utsname stName;
    ASSERT_EQ(0, uname(&stName));
    OpenKey stVersion(HOST_SETTINGS_MACHINE, kCurrentVersion);
    ASSERT_EQ(HOST_SETTINGS_OK, stVersion.Result());
    const std::string strBuild = std::string(stName.release) + " " + stName.version;
    // BuildLabEx is uname's release, a space and its version, with a trailing NUL like every text
    // value.
    EXPECT_EQ(strBuild + '\0', stVersion.Value("BuildLabEx"));
    const std::string strProduct = stVersion.Value("ProductName");
    ASSERT_GT(strProduct.size(), 1u);
    EXPECT_EQ('\0', strProduct.back());
}

struct PrettyNameCase {
    const char *pscText;
    bool bFound;
    const char *pscName;
};

// The last PRETTY_NAME wins and its quotes are removed. A backslash before a quote or a dollar is
// dropped, but "\n" stays two characters, and a CR before the newline is cut. Commented lines and
// longer keys do not match, and a text with no match leaves the output string unchanged.
TEST(SystemSettings, PrettyNameOfAnOsReleaseText) {
    const PrettyNameCase astCases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", true,
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", true, "Single quoted"},
        {"PRETTY_NAME=Bare\r\n", true, "Bare"},
        {"PRETTY_NAME=\"A \\\"quoted\\\" \\$name \\n\"\n", true, "A \"quoted\" $name \\n"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"", true, "second"},
        {"PRETTY_NAME=\"\"\n", true, ""},
        {"# PRETTY_NAME=\"comment\"\nNAME=x\n", false, ""},
        {"XPRETTY_NAME=no\nPRETTY_NAMES=no\n", false, ""},
        {"", false, ""},
    };
    for (const PrettyNameCase &stCase : astCases) {
        std::string strName = "unchanged";
        EXPECT_EQ(stCase.bFound, HostSettingsPrettyName(stCase.pscText, &strName))
            << stCase.pscText;
        EXPECT_EQ(stCase.bFound ? stCase.pscName : "unchanged", strName) << stCase.pscText;
    }
}

// Sets the proxy environment for the life of the object: every proxy variable cleared, then the
// given ones set.
class ProxyEnv {
public:
    explicit ProxyEnv(const std::vector<std::pair<const char *, const char *>> &vSet) {
        const char *const apscAll[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
        // Every proxy variable is cleared first, so values from the running environment cannot
        // reach a case that does not set them.
        for (const char *pscName : apscAll) {
            m_vGuards.emplace_back(new EnvGuard(pscName, nullptr));
        }
        for (const auto &stSet : vSet) {
            m_vGuards.emplace_back(new EnvGuard(stSet.first, stSet.second));
        }
    }

private:
    std::vector<std::unique_ptr<EnvGuard>> m_vGuards;
};

struct ProxyEnvCase {
    std::vector<std::pair<const char *, const char *>> vSet;
    uint8_t ucFlags;
    const char *pscServer;
    const char *pscBypass;
};

// Flags are 3 when the server list is non-empty and 1 otherwise, even when no_proxy fills the
// bypass. A lower-case variable wins unless it is empty. Scheme, user info, path, query and
// fragment are stripped. Any socks scheme becomes "socks=", while all_proxy without a socks
// scheme, or with socks6, is ignored. Entries join in the order https;http;socks. A host with ';'
// or '=', an empty host, or a bracketed address is left out, and the other entries are kept.
TEST(SystemSettings, ConnectionValueFromTheProxyEnvironment) {
    const ProxyEnvCase astCases[] = {
        {{}, 1, "", ""},
        {{{"https_proxy", "http://p:8080"}}, 3, "https=p:8080", ""},
        {{{"HTTPS_PROXY", "http://P:1"}}, 3, "https=P:1", ""},
        {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://UP:2"}}, 3, "https=low:1", ""},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "up:2"}}, 3, "https=up:2", ""},
        {{{"http_proxy", "http://user:pa:ss@q:3128/path/?x#y"}}, 3, "http=q:3128", ""},
        {{{"http_proxy", "q:3128"}}, 3, "http=q:3128", ""},
        {{{"http_proxy", "http://q/"}}, 3, "http=q", ""},
        {{{"all_proxy", "socks5h://s:1080"}}, 3, "socks=s:1080", ""},
        {{{"ALL_PROXY", "SOCKS4A://s"}}, 3, "socks=s", ""},
        {{{"all_proxy", "socks://s:9"}}, 3, "socks=s:9", ""},
        {{{"all_proxy", "http://a:1"}}, 1, "", ""},
        {{{"all_proxy", "s:1080"}}, 1, "", ""},
        {{{"all_proxy", "socks6://s:1"}}, 1, "", ""},
        {{{"all_proxy", "socks5://u:pw@s:1080"},
          {"http_proxy", "http://q:3128"},
          {"https_proxy", "https://p:8080/"}},
         3,
         "https=p:8080;http=q:3128;socks=s:1080",
         ""},
        {{{"http_proxy", "http://a;b:1"}}, 1, "", ""},
        {{{"http_proxy", "http://a=b:1"}}, 1, "", ""},
        {{{"http_proxy", "http://u@"}}, 1, "", ""},
        {{{"http_proxy", "http://:80"}}, 1, "", ""},
        {{{"http_proxy", "http://[::1]:3128"}, {"https_proxy", "p:1"}}, 3, "https=p:1", ""},
        {{{"https_proxy", "p:1"}, {"no_proxy", "localhost,.corp"}},
         3,
         "https=p:1",
         "localhost,.corp"},
        {{{"NO_PROXY", "127.0.0.1"}}, 1, "", "127.0.0.1"},
    };
    const std::string strPath = UserKey() + kConnections;
    for (const ProxyEnvCase &stCase : astCases) {
        ProxyEnv stEnv(stCase.vSet);
        const std::string strWant =
            ConnectionValue(stCase.ucFlags, stCase.pscServer, stCase.pscBypass);
        // The value must be the same when built directly and when read as
        // DefaultConnectionSettings (bytes) under the user's Connections key.
        EXPECT_EQ(strWant, HostSettingsProxyValue()) << stCase.pscServer;
        OpenKey stKey(HOST_SETTINGS_USERS, strPath);
        ASSERT_EQ(HOST_SETTINGS_OK, stKey.Result());
        uint32_t uiType = 0;
        EXPECT_EQ(strWant, stKey.Value("DefaultConnectionSettings", &uiType)) << stCase.pscServer;
        EXPECT_EQ(HOST_SETTINGS_TYPE_BYTES, uiType);
    }
}

}  // namespace
