// The first-connect request's parts built without a window: the language type, the address to
// log in to, and the gateway block from a profile (bounded whatever count the engine sent) or
// from the plug-in's login address.
#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/text_field.h"
#include "client/mainwindow/first_connect.h"

namespace {

// A gateway as the tests give it: a host text and a port, which Profile copies into a record slot
// with fixed delay and flag values.
struct Gateway {
    const char *pscAddress;
    int32_t iPort;
};

// Builds a zeroed SSL profile whose server takes delay 7 and whose gateways take distinct delays.
// An iCount of -2 writes the vector's size as the count. Any other value is written as given, so
// counts the engine could send out of range, such as 40 or -5, can be tried against gateways that
// are really there.
SSLProfileRecord Profile(const char *pscServer, int32_t iServerPort,
                         const std::vector<Gateway> &vGateways, int32_t iCount = -2) {
    SSLProfileRecord stProfile;
    // Zeroing first makes unused gateway slots and any padding zero. The whole-entry memcmp
    // comparisons then depend only on the fields set here.
    std::memset(&stProfile, 0, sizeof(stProfile));
    stProfile.profileType = 1;
    stProfile.autoBest = 1;
    TextFieldSet(stProfile.serverAddress, QString::fromUtf8(pscServer));
    stProfile.serverPort = iServerPort;
    // The server entry in a gateway block is expected to carry this delay, which no gateway has.
    stProfile.serverDelay = 7;
    // No more than GATEWAY_MAX slots are written, even when iCount claims more, so a count above
    // the array size still finds only real slots behind it.
    for (size_t i = 0; i < vGateways.size() && i < GATEWAY_MAX; ++i) {
        TextFieldSet(stProfile.gateways[i].address, QString::fromUtf8(vGateways[i].pscAddress));
        stProfile.gateways[i].port = vGateways[i].iPort;
        // Delays 30, 31, ... and flag 5 make each slot differ from the server entry, whose flag is
        // expected to be 0. An entry copied from the wrong slot or with a field dropped then fails
        // the byte comparison.
        stProfile.gateways[i].delay = 30 + static_cast<int32_t>(i);
        stProfile.gateways[i].flag = 5;
    }
    stProfile.gatewayCount = iCount == -2 ? static_cast<int32_t>(vGateways.size()) : iCount;
    return stProfile;
}

// Each case is the loaded language, the stored one and the type expected. A loaded 1041 gives 1
// with a stored 1033 but 0 with 2052 or 1036, so the result depends on both arguments, not just
// the loaded one.
TEST(FirstConnectTest, TheLanguageTypeByLoadedThenStoredLanguage) {
    struct Case {
        int iLoaded, iStored, iType;
    };
    for (const Case &stCase : {Case{2052, 1033, 0}, Case{1033, 2052, 1}, Case{1041, 1033, 1},
                               Case{1041, 2052, 0}, Case{1041, 1036, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(stCase.iType, FirstConnectLanguageType(stCase.iLoaded, stCase.iStored))
            << stCase.iLoaded << "/" << stCase.iStored;
    }
}

// A last address is kept only when it equals the server's or a gateway's "host:port" text.
// Otherwise the server's text is used, then the last counted gateway, then an empty text.
TEST(FirstConnectTest, TheAddressToLogInToKeepsAKnownLastOneElseServerElseLastGateway) {
    const std::vector<Gateway> vGateways = {{"a.example.com", 443}, {"b.example.com", 8443}};
    struct Case {
        const char *pscWhat;
        SSLProfileRecord stProfile;
        const char *pscLast;
        const char *pscChosen;
    };
    // Traces: with the server empty and last "x:1" unknown, the second of the two gateways is
    // chosen. With count 40 all 16 slots are read and slot 15 is zero, giving ":0". With count -5
    // no gateway is known, so even "b.example.com:8443" is dropped, and with no server the answer
    // is empty. A port of 0 still makes "vpn.example.com:0", so only an empty server address skips
    // the server.
    const std::vector<Case> vCases = {
        {"last is the server", Profile("vpn.example.com", 443, vGateways), "vpn.example.com:443",
         "vpn.example.com:443"},
        {"last is a gateway", Profile("vpn.example.com", 443, vGateways), "b.example.com:8443",
         "b.example.com:8443"},
        {"last is unknown: the server", Profile("vpn.example.com", 443, vGateways),
         "c.example.com:443", "vpn.example.com:443"},
        {"no last: the server", Profile("vpn.example.com", 443, vGateways), "",
         "vpn.example.com:443"},
        {"no server: the last gateway", Profile("", 0, vGateways), "x:1", "b.example.com:8443"},
        {"a port of 0 stays in the text", Profile("vpn.example.com", 0, {}), "",
         "vpn.example.com:0"},
        {"neither: empty", Profile("", 0, {}), "vpn.example.com:443", ""},
        // A count the engine sent outside 0..16 is bounded before the gateways are read.
        {"count 40 reads 16", Profile("", 0, vGateways, 40), "", ":0"},
        {"negative count reads none", Profile("", 0, vGateways, -5), "b.example.com:8443", ""},
    };
    for (const Case &stCase : vCases) {
        EXPECT_EQ(QString::fromUtf8(stCase.pscChosen),
                  ChooseLoginAddress(stCase.stProfile, QString::fromUtf8(stCase.pscLast)))
            << stCase.pscWhat;
    }
}

// The block copies the counted gateways in order, then adds the server as one more entry when its
// address is non-empty and fewer than sixteen entries are taken. A count of 17 is held to 16,
// which leaves no room for the server. A count of -1 copies no gateway and leaves the server
// alone, so the count is 1.
TEST(FirstConnectTest, TheGatewayBlockHoldsTheGatewaysThenTheServerWithinSixteen) {
    struct Case {
        const char *pscWhat;
        const char *pscServer;
        int iGateways;
        int32_t iCount;     // as the record says
        int32_t iExpected;  // entries in the block
        bool bServerEntry;  // the last entry is the server's
    };
    const Case astCases[] = {
        {"two gateways and the server", "vpn.example.com", 2, 2, 3, true},
        {"no server", "", 2, 2, 2, false},
        {"fifteen and the server", "vpn.example.com", 15, 15, 16, true},
        {"sixteen leave no room for the server", "vpn.example.com", 16, 16, 16, false},
        {"a count of 17 is held to 16", "vpn.example.com", 16, 17, 16, false},
        {"a negative count is none", "vpn.example.com", 2, -1, 1, true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // The names are all built before any pointer is taken and are not changed afterwards, so
        // the c_str pointers stored in vGateways stay valid while Profile reads them.
        std::vector<std::string> vNames;
        for (int i = 0; i < stCase.iGateways; ++i) {
            vNames.push_back("gw" + std::to_string(i) + ".example.com");
        }
        std::vector<Gateway> vGateways;
        for (const std::string &strName : vNames) {
            vGateways.push_back({strName.c_str(), 443});
        }
        const SSLProfileRecord stProfile =
            Profile(stCase.pscServer, 4433, vGateways, stCase.iCount);
        AutoBestInfo stBlock;
        // The 0x5A fill makes any byte the function leaves unwritten differ from 1, the expected
        // count and the zero tail slots checked below.
        std::memset(&stBlock, 0x5A, sizeof(stBlock));
        FillAutoBestFromProfile(stProfile, &stBlock);
        EXPECT_EQ(1, stBlock.enabled);
        // ASSERT stops the case here because the loops below index entries by this count.
        ASSERT_EQ(stCase.iExpected, stBlock.count);
        // For example, two gateways plus the server give count 3, so entries 0 and 1 are compared
        // byte for byte with the profile's slots.
        const int iGatewaysCopied = stBlock.count - (stCase.bServerEntry ? 1 : 0);
        for (int i = 0; i < iGatewaysCopied; ++i) {
            EXPECT_EQ(
                0, std::memcmp(&stBlock.entries[i], &stProfile.gateways[i], sizeof(GatewayEntry)))
                << i;
        }
        if (stCase.bServerEntry) {
            // The server entry takes the profile's server port 4433 and delay 7, with flag 0
            // instead of the gateways' 5.
            const GatewayEntry &stServer = stBlock.entries[stBlock.count - 1];
            EXPECT_STREQ(stCase.pscServer, stServer.address);
            EXPECT_EQ(4433, stServer.port);
            EXPECT_EQ(7, stServer.delay);
            EXPECT_EQ(0, stServer.flag);
        }
        // Every slot past the count must be all zero, so the 0x5A fill has to be cleared and not
        // just skipped.
        for (int i = stBlock.count; i < static_cast<int>(GATEWAY_MAX); ++i) {
            const GatewayEntry stZero{};
            EXPECT_EQ(0, std::memcmp(&stBlock.entries[i], &stZero, sizeof(stZero))) << i;
        }
    }
}

// The server address fills its whole field with no terminator. The block entry keeps 127 bytes and
// a terminator, while ServerAddressText reads all 128 bytes and stops at the field's end.
TEST(FirstConnectTest, AServerAddressWithoutItsEndIsCutInsideItsField) {
    SSLProfileRecord stProfile = Profile("", 443, {});
    std::memset(stProfile.serverAddress, 'h', sizeof(stProfile.serverAddress));
    AutoBestInfo stBlock;
    FillAutoBestFromProfile(stProfile, &stBlock);
    ASSERT_EQ(1, stBlock.count);
    EXPECT_EQ(std::string(127, 'h'), std::string(stBlock.entries[0].address));
    // Read whole, but never past its field.
    EXPECT_EQ(QString(128, QChar('h')) + QStringLiteral(":443"), ServerAddressText(stProfile));
}

// The plug-in's text is split at its last colon, so "fe80::1:8443" keeps "fe80::1" as its host. A
// missing or non-numeric port gives 0. The block always holds one enabled entry with delay 0.
TEST(FirstConnectTest, ThePluginsAddressIsTheOneGatewayWithSelectionOn) {
    struct Case {
        const char *pscAddress;
        std::string strHost;
        int32_t iPort;
    };
    const std::vector<Case> vCases = {
        {"vpn.example.com:443", "vpn.example.com", 443},
        {"fe80::1:8443", "fe80::1", 8443},
        {"vpn.example.com", "vpn.example.com", 0},
        {"vpn.example.com:x", "vpn.example.com", 0},
    };
    for (const Case &stCase : vCases) {
        AutoBestInfo stBlock;
        std::memset(&stBlock, 0x5A, sizeof(stBlock));
        FillAutoBestFromPluginAddress(QByteArray(stCase.pscAddress), &stBlock);
        EXPECT_EQ(1, stBlock.enabled);
        EXPECT_EQ(1, stBlock.count);
        EXPECT_EQ(stCase.strHost, std::string(stBlock.entries[0].address)) << stCase.pscAddress;
        EXPECT_EQ(stCase.iPort, stBlock.entries[0].port) << stCase.pscAddress;
        EXPECT_EQ(0, stBlock.entries[0].delay);
        // The second slot's port is zero over the 0x5A fill, so the slots after the one entry are
        // cleared too.
        EXPECT_EQ(0, stBlock.entries[1].port);
    }
    // A host that does not fit its field leaves it empty.
    AutoBestInfo stBlock;
    // A 128-byte host leaves the address field empty, but the port after the colon is still read.
    FillAutoBestFromPluginAddress(QByteArray(128, 'h') + ":443", &stBlock);
    EXPECT_EQ(std::string(), std::string(stBlock.entries[0].address));
    EXPECT_EQ(443, stBlock.entries[0].port);
}

}  // namespace
