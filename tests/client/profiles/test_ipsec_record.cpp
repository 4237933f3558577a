// The L2TP/IPSec profile record's rules as tables: the codes of the editor's lists both ways, the
// two-valued fields read back, the record a page gives (IPSec off, the identity and PFS rules, the
// secrets, the routes up to the record's room), the lifetimes and routes a read record shows, and
// the check of a record read back.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/text_field.h"
#include "client/profiles/ipsec_record.h"
#include "client/profiles/profileinfoui.h"
#include "common/client_log.h"
#include "common/temp_dir.h"

namespace IpsecRecord {
// Failure messages show a route row as its two texts.
void PrintTo(const RouteRow &stRow, std::ostream *pstOut) {
    *pstOut << stRow.strAddress.toStdString() << "/" << stRow.strMask.toStdString();
}
}  // namespace IpsecRecord

namespace {

using namespace IpsecRecord;

// Adding the environments in namespace-scope initializers makes gtest set them up before the first
// test and tear them down after the last one, and gtest takes ownership of each one. The pointers
// are held only so that the calls run.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("ipsecrecord"));

// ---- Codes ----------------------------------------------------------------------------------

struct ListCodes {
    // The label that SCOPED_TRACE shows, so a failure names the list it happened in.
    const char *pscList;
    CodeList eList;
    // Element i is the code written for editor position i. In the first list, position 2 writes
    // 0x80000.
    std::vector<int32_t> vCodes;  // by position
};

// These positions carry through to the full page below. ESP authentication 2 gives 0x80000, ESP
// encryption 4 gives 0x40002000, IKE hash 1 gives 1, IKE encryption 3 gives 9, Diffie-Hellman 2
// gives 5, and a PFS group at position 1 gives 2.
const ListCodes kLists[] = {
    {"ESP authentication", CodeList::ESP_AUTH, {0x10000, 0x20000, 0x80000, 0x200000}},
    {"ESP encryption",
     CodeList::ESP_ENCRYPTION,
     {0x8000000, 0x1000000, 0x40000000, 0x40001000, 0x40002000}},
    {"IKE hash", CodeList::IKE_AUTH, {2, 1, 4, 6}},
    {"IKE encryption", CodeList::IKE_ENCRYPTION, {1, 5, 8, 9, 10}},
    {"Diffie-Hellman group", CodeList::DH_GROUP, {1, 2, 5}},
};

// Each code must map to exactly one position and back again. Without that, a record that is saved
// and then read would move the box to a different entry.
TEST(IpsecRecordCodesTest, EachPositionWritesItsCodeAndEachCodeReadsBackToItsPosition) {
    for (const ListCodes &stList : kLists) {
        SCOPED_TRACE(stList.pscList);
        const int iCount = static_cast<int>(stList.vCodes.size());
        for (int i = 0; i < iCount; ++i) {
            EXPECT_EQ(stList.vCodes[i], CodeOfIndex(stList.eList, i)) << "position " << i;
            EXPECT_EQ(std::optional<int>(i), IndexOfCode(stList.eList, stList.vCodes[i]))
                << "code 0x" << std::hex << stList.vCodes[i];
        }
        // No selection, or a position past the list: the field stays zero.
        EXPECT_EQ(0, CodeOfIndex(stList.eList, -1));
        EXPECT_EQ(0, CodeOfIndex(stList.eList, iCount));
        // A code the list does not know leaves the box as it is; so does 0 (nothing stored).
        EXPECT_EQ(std::nullopt, IndexOfCode(stList.eList, 0));
        // No list contains 3, so it checks a code that is unknown everywhere.
        EXPECT_EQ(std::nullopt, IndexOfCode(stList.eList, 3));
        EXPECT_EQ(std::nullopt, IndexOfCode(stList.eList, -1));
    }
    // A code of one list means nothing in another.
    EXPECT_EQ(std::nullopt, IndexOfCode(CodeList::ESP_AUTH, 0x8000000));
    EXPECT_EQ(std::nullopt, IndexOfCode(CodeList::DH_GROUP, 8));
}

// Each stored value maps to one of two positions. Only 2 reads as main mode, only 1 reads as the
// IP identity type (position 0), and only 0 reads as PAP. Any other value, including negative or
// INT32_MAX, takes the other position. For example, stored 2 gives not aggressive, id position 1
// and tunnel position 1.
TEST(IpsecRecordCodesTest, TwoValuedFieldsReadBackWithTheirExceptions) {
    const struct {
        int32_t iStored;
        bool bAggressive;  // any mode but main is aggressive
        int iIdType;       // any type but IP is Name
        int iTunnelAuth;   // any mode but PAP is CHAP
    } kCases[] = {
        {0, true, 1, 0}, {1, true, 0, 1},  {2, false, 1, 1},        {3, true, 1, 1},
        {4, true, 1, 1}, {-1, true, 1, 1}, {INT32_MAX, true, 1, 1},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iStored);
        EXPECT_EQ(stCase.bAggressive, IsAggressiveMode(stCase.iStored));
        EXPECT_EQ(stCase.iIdType, IdTypeIndex(stCase.iStored));
        EXPECT_EQ(stCase.iTunnelAuth, TunnelAuthModeIndex(stCase.iStored));
    }
    // Written: Name only at position 1, PAP only at position 0.
    const struct {
        int iIndex;
        int32_t iIdType;
        int32_t iTunnelAuth;
    } kWrites[] = {{-1, 1, 1}, {0, 1, 0}, {1, 2, 1}, {2, 1, 1}};
    for (const auto &stWrite : kWrites) {
        SCOPED_TRACE(stWrite.iIndex);
        EXPECT_EQ(stWrite.iIdType, IdTypeOfIndex(stWrite.iIndex));
        EXPECT_EQ(stWrite.iTunnelAuth, TunnelAuthModeOfIndex(stWrite.iIndex));
    }
}

// ---- Lifetimes ------------------------------------------------------------------------------

TEST(IpsecRecordLifetimeTest, AReadLifetimeOutsideItsRangeShowsTheDefault) {
    // The IKE lifetime shows as stored only within 60..604800, and otherwise shows 86400. The
    // IPSec lifetime accepts 30..604800, and otherwise shows 3600. Stored 59 therefore shows IKE
    // 86400 and IPSec 59, while 604801 falls back for both.
    const struct {
        int32_t iStored;
        int32_t iIke;
        int32_t iIpsec;
    } kCases[] = {
        {INT32_MIN, 86400, 3600},
        {-60, 86400, 3600},
        {0, 86400, 3600},
        {29, 86400, 3600},
        {30, 86400, 30},
        {59, 86400, 59},
        {60, 60, 60},
        {3600, 3600, 3600},
        {604800, 604800, 604800},
        {604801, 86400, 3600},
        {INT32_MAX, 86400, 3600},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iStored);
        EXPECT_EQ(stCase.iIke, ShownIkeSaLifetime(stCase.iStored));
        EXPECT_EQ(stCase.iIpsec, ShownIpsecSaLifetime(stCase.iStored));
    }
}

// The whole text must be a decimal int32. A sign is accepted, leading zeros are read as decimal
// ("060" is 60), and anything else gives 0, including suffixes, hex and values beyond int32. A
// stored -5 is only replaced by the default when it is read back.
TEST(IpsecRecordLifetimeTest, ALifetimeFieldIsStoredAsItsDecimalValueOrZero) {
    const struct {
        QString strText;
        int32_t iStored;
    } kCases[] = {
        {QStringLiteral("86400"), 86400}, {QStringLiteral("060"), 60},
        {QStringLiteral(""), 0},          {QStringLiteral("abc"), 0},
        {QStringLiteral("3600s"), 0},     {QStringLiteral("0x10"), 0},
        {QStringLiteral("-5"), -5},       {QStringLiteral("99999999999"), 0},
    };
    for (const auto &stCase : kCases) {
        EXPECT_EQ(stCase.iStored, LifetimeOfText(stCase.strText)) << stCase.strText.toStdString();
    }
}

// ---- Routes ---------------------------------------------------------------------------------

TEST(IpsecRecordRouteTest, ADottedTextBecomesItsNumberAndAnythingElseZero) {
    const struct {
        QString strText;
        uint32_t uiNumber;
    } kCases[] = {
        {QStringLiteral("192.168.1.0"), 0xC0A80100u},
        {QStringLiteral("255.255.255.0"), 0xFFFFFF00u},
        {QStringLiteral("010.000.00.0"), 0x0A000000u},  // leading zeros are decimal
        {QStringLiteral("1.2.3.4"), 0x01020304u},
        {QStringLiteral("255.255.255.255"), 0xFFFFFFFFu},
        {QStringLiteral("0.0.0.0"), 0u},
        {QStringLiteral("7"), 0u},  // a digit text is an address to the editor, but no route
        {QStringLiteral("1.2.3"), 0u},
        {QStringLiteral("256.1.1.1"), 0u},
        {QStringLiteral("1.2.3.4 "), 0u},
        {QStringLiteral("lan.example.test"), 0u},
        {QString(), 0u},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.strText.toStdString());
        EXPECT_EQ(stCase.uiNumber, Ipv4Number(stCase.strText));
    }
    // Ipv4Text is the inverse of Ipv4Number for every number, high byte first.
    EXPECT_EQ(QStringLiteral("192.168.1.0"), Ipv4Text(0xC0A80100u));
    EXPECT_EQ(QStringLiteral("0.0.0.0"), Ipv4Text(0));
    EXPECT_EQ(QStringLiteral("255.255.255.255"), Ipv4Text(0xFFFFFFFFu));
}

// Builds a value-initialised (zeroed) record whose count is set apart from the entries, so the
// tests can make the count disagree with the entries. Copying stops at ROUTE_MAX, so a longer
// vector cannot run past the array.
IPSecProfileRecord WithRoutes(int32_t iCount, const std::vector<RouteEntry> &vRoutes) {
    IPSecProfileRecord stRecord{};
    stRecord.routeCount = iCount;
    for (size_t i = 0; i < vRoutes.size() && i < ROUTE_MAX; ++i) {
        stRecord.routes[i] = vRoutes[i];
    }
    return stRecord;
}

// Reading clamps the first octet to 1..223 before comparing rows. Then a row equal to an earlier
// row (same address and mask) is dropped, and only the first routeCount entries are read.
TEST(IpsecRecordRouteTest, AReadRecordListsItsRoutesClampedAndEachOnce) {
    const RouteEntry stZero = {0x00000000u, 0x00000000u};
    const RouteEntry stOne = {0x01000000u, 0x00000000u};
    // First octet 230 lies above 223, so it is shown as 223.1.1.0.
    const RouteEntry stMulticast = {0xE6010100u, 0xFFFFFF00u};  // 230.1.1.0
    const RouteEntry stLan = {0xC0A80100u, 0xFFFFFF00u};
    const RouteEntry stLanWide = {0xC0A80100u, 0xFFFF0000u};
    const struct {
        const char *pscWhat;
        IPSecProfileRecord stRecord;
        QVector<RouteRow> vecRows;
    } kCases[] = {
        {"first octet held to 1..223",
         WithRoutes(3, {stZero, stMulticast, stLan}),
         {{QStringLiteral("1.0.0.0"), QStringLiteral("0.0.0.0")},
          {QStringLiteral("223.1.1.0"), QStringLiteral("255.255.255.0")},
          {QStringLiteral("192.168.1.0"), QStringLiteral("255.255.255.0")}}},
        // Equal once clamped: the second is the first again.
        {"a repeat is left out",
         WithRoutes(4, {stLan, stZero, stOne, stLan}),
         {{QStringLiteral("192.168.1.0"), QStringLiteral("255.255.255.0")},
          {QStringLiteral("1.0.0.0"), QStringLiteral("0.0.0.0")}}},
        {"the same address with another mask stays",
         WithRoutes(2, {stLan, stLanWide}),
         {{QStringLiteral("192.168.1.0"), QStringLiteral("255.255.255.0")},
          {QStringLiteral("192.168.1.0"), QStringLiteral("255.255.0.0")}}},
        {"only the used entries",
         WithRoutes(1, {stLan, stLanWide}),
         {{QStringLiteral("192.168.1.0"), QStringLiteral("255.255.255.0")}}},
        {"no count", WithRoutes(0, {stLan}), {}},
        {"a negative count", WithRoutes(-3, {stLan}), {}},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        EXPECT_EQ(stCase.vecRows, RouteRowsOf(stCase.stRecord));
    }
    // A count beyond the record (which its check refuses) reads no further than the record.
    std::vector<RouteEntry> vMany;
    // The ROUTE_MAX entries are distinct (10.0.i.0), so removing repeats cannot shorten the list.
    // The size seen then shows only the cap on routeCount.
    for (uint32_t i = 0; i < ROUTE_MAX; ++i) {
        vMany.push_back({0x0A000000u + (i << 8), 0xFFFFFF00u});
    }
    EXPECT_EQ(static_cast<int>(ROUTE_MAX), RouteRowsOf(WithRoutes(INT32_MAX, vMany)).size());
}

// ---- The record of a page -------------------------------------------------------------------

// A page with every field filled and IPSec on, pre-shared key typed, aggressive mode by name.
IpsecPage FullPage() {
    IpsecPage stPage;
    stPage.strDescription = QStringLiteral("实验室 lab");
    stPage.strLnsServer = QStringLiteral("lns.example.test");
    stPage.strTunnelName = QStringLiteral("tunnel-1");
    stPage.iTunnelAuthMode = 1;
    stPage.bTunnelAuth = true;
    stPage.bTunnelPasswordEdited = true;
    stPage.strTunnelPassword = QStringLiteral("tunnel-pw");
    stPage.bIpsec = true;
    stPage.bPresharedKey = true;
    stPage.bPresharedKeyEdited = true;
    stPage.strPresharedKey = QStringLiteral("psk");
    stPage.bLnsIsIpsecServer = false;
    stPage.strIpsecServer = QStringLiteral("10.1.2.3");
    stPage.bTunnelEncapsulation = false;
    stPage.iEspAuth = 2;
    stPage.iEspEncryption = 4;
    stPage.bAggressive = true;
    stPage.iIdType = 1;
    stPage.strLocalId = QStringLiteral("client.example.test");
    stPage.strRemoteId = QStringLiteral("gw.example.test");
    stPage.iIkeAuth = 1;
    stPage.iIkeEncryption = 3;
    stPage.iDhGroup = 2;
    stPage.bPfs = true;
    stPage.iPfsGroup = 1;
    stPage.strIkeSaLifetime = QStringLiteral("28800");
    stPage.strIpsecSaLifetime = QStringLiteral("1800");
    stPage.bManualRoutes = true;
    stPage.vecRoutes = {{QStringLiteral("192.168.1.0"), QStringLiteral("255.255.255.0")},
                        {QStringLiteral("lan"), QStringLiteral("255.0.0.0")}};
    stPage.strDnsSuffix = QStringLiteral("corp.example.test");
    return stPage;
}

// The non-zero fill makes sure FillIpsecRecord writes every byte itself. A byte it skipped would
// keep the fill and fail the zero checks.
IPSecProfileRecord RecordOf(const IpsecPage &stPage) {
    IPSecProfileRecord stRecord;
    std::memset(&stRecord, 0x5A, sizeof(stRecord));  // whatever was there before goes
    FillIpsecRecord(stPage, &stRecord);
    return stRecord;
}

// Gives the raw bytes [uvFrom, uvTo) of the record. The caller keeps uvFrom ≤ uvTo ≤
// sizeof(record).
std::string Bytes(const IPSecProfileRecord &stRecord, size_t uvFrom, size_t uvTo) {
    return std::string(reinterpret_cast<const char *>(&stRecord) + uvFrom, uvTo - uvFrom);
}

TEST(IpsecRecordPageTest, AFullPageFillsEveryFieldWithItsCode) {
    const IPSecProfileRecord stRecord = RecordOf(FullPage());
    EXPECT_EQ(PROFILE_TYPE_IPSEC, stRecord.profileType);
    EXPECT_EQ(QStringLiteral("实验室 lab"), TextFieldText(stRecord.description));
    EXPECT_EQ("lns.example.test", TextFieldBytes(stRecord.lnsServer).toStdString());
    EXPECT_EQ(1, stRecord.ipsecEnabled);
    EXPECT_EQ(kAuthPresharedKey, stRecord.authMethod);
    EXPECT_EQ("psk", TextFieldBytes(stRecord.presharedKey).toStdString());
    EXPECT_EQ("tunnel-1", TextFieldBytes(stRecord.tunnelName).toStdString());
    EXPECT_EQ(1, stRecord.tunnelAuthMode);
    EXPECT_EQ(1, stRecord.tunnelAuthEnabled);
    EXPECT_EQ("tunnel-pw", TextFieldBytes(stRecord.tunnelPassword).toStdString());
    EXPECT_EQ(kRouteManual, stRecord.routeMode);
    EXPECT_EQ("corp.example.test", TextFieldBytes(stRecord.dnsSuffix).toStdString());
    ASSERT_EQ(2, stRecord.routeCount);
    EXPECT_EQ(0xC0A80100u, stRecord.routes[0].address);
    EXPECT_EQ(0xFFFFFF00u, stRecord.routes[0].mask);
    // The address that does not parse becomes 0, but the row is still counted and its mask still
    // stored.
    EXPECT_EQ(0u, stRecord.routes[1].address);  // "lan" is no IPv4 address
    EXPECT_EQ(0xFF000000u, stRecord.routes[1].mask);
    EXPECT_EQ("10.1.2.3", TextFieldBytes(stRecord.ipsecServer).toStdString());
    EXPECT_EQ(0, stRecord.useLnsAsIpsecServer);
    // With tunnel encapsulation off, the record holds transport.
    EXPECT_EQ(kEncapsulationTransport, stRecord.encapsulation);
    EXPECT_EQ(0x80000, stRecord.espAuth);
    EXPECT_EQ(0x40002000, stRecord.espEncryption);
    EXPECT_EQ("client.example.test", TextFieldBytes(stRecord.localId).toStdString());
    EXPECT_EQ("gw.example.test", TextFieldBytes(stRecord.remoteId).toStdString());
    EXPECT_EQ(1, stRecord.ikeAuth);
    EXPECT_EQ(9, stRecord.ikeEncryption);
    EXPECT_EQ(kNegotiationAggressive, stRecord.negotiationMode);
    EXPECT_EQ(kIdTypeName, stRecord.idType);
    EXPECT_EQ(5, stRecord.dhGroup);
    EXPECT_EQ(1, stRecord.pfsEnabled);
    EXPECT_EQ(2, stRecord.pfsGroup);
    EXPECT_EQ(28800, stRecord.ikeSaLifetime);
    EXPECT_EQ(1800, stRecord.ipsecSaLifetime);
    // The engine's own words and the reserved bytes stay zero.
    EXPECT_EQ(0, stRecord.reserved4);
    // The reserved block runs up to tunnelName, so its whole span must be zero despite the fill.
    EXPECT_EQ(std::string(sizeof(stRecord.reserved464), '\0'),
              Bytes(stRecord, offsetof(IPSecProfileRecord, reserved464),
                    offsetof(IPSecProfileRecord, tunnelName)));
    EXPECT_EQ(0, stRecord.reserved1464);
    EXPECT_EQ(0, stRecord.reserved1468);
    for (const int32_t iWord : stRecord.reserved2524) {
        EXPECT_EQ(0, iWord);
    }
    // Each entry is 8 bytes (two 32-bit words), so +16 skips the two used routes. The unused
    // entries must be zero all the way to ipsecServer.
    EXPECT_EQ(std::string(8 * (ROUTE_MAX - 2), '\0'),
              Bytes(stRecord, offsetof(IPSecProfileRecord, routes) + 16,
                    offsetof(IPSecProfileRecord, ipsecServer)));
}

// Turning IPSec off must clear only the IPSec fields. The tunnel and route settings typed on the
// same page must survive byte for byte.
TEST(IpsecRecordPageTest, IpsecOffZeroesTheIpsecPartAndKeepsTheL2tpAndRouteParts) {
    const IPSecProfileRecord stOn = RecordOf(FullPage());
    IpsecPage stPage = FullPage();
    stPage.bIpsec = false;
    const IPSecProfileRecord stOff = RecordOf(stPage);

    EXPECT_EQ(0, stOff.ipsecEnabled);
    // The IPSec part: the authentication method with its key, and everything from the IPSec
    // peer to the lifetimes. The full page has something in each of them.
    const struct {
        size_t uvFrom;
        size_t uvTo;
    } kIpsecPart[] = {
        {offsetof(IPSecProfileRecord, authMethod), offsetof(IPSecProfileRecord, reserved464)},
        {offsetof(IPSecProfileRecord, ipsecServer), sizeof(IPSecProfileRecord)},
    };
    for (const auto &stRange : kIpsecPart) {
        SCOPED_TRACE(stRange.uvFrom);
        EXPECT_EQ(std::string(stRange.uvTo - stRange.uvFrom, '\0'),
                  Bytes(stOff, stRange.uvFrom, stRange.uvTo));
        // The full page fills each range, so these must differ. This keeps the zero check above
        // from passing for a range the page never wrote.
        EXPECT_NE(Bytes(stOff, stRange.uvFrom, stRange.uvTo),
                  Bytes(stOn, stRange.uvFrom, stRange.uvTo));
    }
    // Type, description, LNS server; then the L2TP part and the route part, byte for byte.
    EXPECT_EQ(Bytes(stOn, 0, offsetof(IPSecProfileRecord, ipsecEnabled)),
              Bytes(stOff, 0, offsetof(IPSecProfileRecord, ipsecEnabled)));
    // This span holds the L2TP part and the routes, including the reserved block just before
    // tunnelName, which was checked earlier.
    EXPECT_EQ(Bytes(stOn, offsetof(IPSecProfileRecord, tunnelName),
                    offsetof(IPSecProfileRecord, ipsecServer)),
              Bytes(stOff, offsetof(IPSecProfileRecord, tunnelName),
                    offsetof(IPSecProfileRecord, ipsecServer)));
    EXPECT_EQ(2, stOff.routeCount);
    EXPECT_EQ(kRouteManual, stOff.routeMode);
    EXPECT_EQ("tunnel-pw", TextFieldBytes(stOff.tunnelPassword).toStdString());
}

// Each case changes one thing on a fresh full page, so a check sees the effect of that change
// alone.
TEST(IpsecRecordPageTest, ModeIdentityPfsAndSecretsStoreOnlyWhatTheyStandFor) {
    struct Case {
        const char *pscWhat;
        void (*pfnChange)(IpsecPage &);
        void (*pfnCheck)(const IPSecProfileRecord &);
    };
    const Case kCases[] = {
        {"main mode: no identity, whatever the fields hold",
         [](IpsecPage &p) { p.bAggressive = false; },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(kNegotiationMain, r.negotiationMode);
             // In main mode the identity type is 0, not a written list position, and the typed
             // names are dropped.
             EXPECT_EQ(0, r.idType);
             EXPECT_TRUE(TextFieldBytes(r.localId).isEmpty());
             EXPECT_TRUE(TextFieldBytes(r.remoteId).isEmpty());
         }},
        {"aggressive mode by IP: type 1, no names", [](IpsecPage &p) { p.iIdType = 0; },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(kNegotiationAggressive, r.negotiationMode);
             EXPECT_EQ(kIdTypeIp, r.idType);
             EXPECT_TRUE(TextFieldBytes(r.localId).isEmpty());
             EXPECT_TRUE(TextFieldBytes(r.remoteId).isEmpty());
         }},
        {"PFS off: no group, whatever the list shows", [](IpsecPage &p) { p.bPfs = false; },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(0, r.pfsEnabled);
             // PFS off clears only its own group, and the Diffie-Hellman group (position 2, code
             // 5) stays.
             EXPECT_EQ(0, r.pfsGroup);
             EXPECT_EQ(5, r.dhGroup);
         }},
        {"secrets not typed: zero",
         [](IpsecPage &p) {
             // The edit flag alone decides whether a secret is stored. Left unedited, all 128
             // bytes stay zero even though the field holds the marker text.
             p.bPresharedKeyEdited = false;
             p.bTunnelPasswordEdited = false;
             p.strPresharedKey = p.strTunnelPassword = QStringLiteral("******");
         },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(kAuthPresharedKey, r.authMethod);
             // The whole 128-byte field is compared, so not even a stray byte of the fill may
             // remain.
             EXPECT_EQ(std::string(128, '\0'), std::string(r.presharedKey, 128));
             EXPECT_EQ(1, r.tunnelAuthEnabled);
             EXPECT_EQ(std::string(128, '\0'), std::string(r.tunnelPassword, 128));
         }},
        {"typed secrets go even when they read like the marker",
         [](IpsecPage &p) { p.strPresharedKey = p.strTunnelPassword = QStringLiteral("******"); },
         [](const IPSecProfileRecord &r) {
             // With the edit flags still set from the full page, text equal to the marker is
             // stored as typed.
             EXPECT_EQ("******", TextFieldBytes(r.presharedKey).toStdString());
             EXPECT_EQ("******", TextFieldBytes(r.tunnelPassword).toStdString());
         }},
        {"USB key: method 3 and no key", [](IpsecPage &p) { p.bPresharedKey = false; },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(kAuthUsbKey, r.authMethod);
             EXPECT_TRUE(TextFieldBytes(r.presharedKey).isEmpty());
         }},
        {"tunnel authentication off: no password, PAP kept",
         [](IpsecPage &p) {
             // With authentication off the password is dropped, but the chosen mode is still
             // written.
             p.bTunnelAuth = false;
             p.iTunnelAuthMode = 0;
         },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(0, r.tunnelAuthEnabled);
             EXPECT_EQ(0, r.tunnelAuthMode);
             EXPECT_TRUE(TextFieldBytes(r.tunnelPassword).isEmpty());
         }},
        {"the LNS server as IPSec peer: no peer address",
         [](IpsecPage &p) { p.bLnsIsIpsecServer = true; },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(1, r.useLnsAsIpsecServer);
             EXPECT_TRUE(TextFieldBytes(r.ipsecServer).isEmpty());
         }},
        {"tunnel encapsulation, Mode Config, no selections, lifetimes no number",
         [](IpsecPage &p) {
             p.bTunnelEncapsulation = true;
             p.bManualRoutes = false;
             // A position of -1 has no code, so these fields are written as 0.
             p.iEspAuth = p.iEspEncryption = p.iIkeAuth = p.iIkeEncryption = p.iDhGroup = -1;
             p.strIkeSaLifetime = QStringLiteral("long");
             p.strIpsecSaLifetime = QString();
         },
         [](const IPSecProfileRecord &r) {
             EXPECT_EQ(kEncapsulationTunnel, r.encapsulation);
             EXPECT_EQ(kRouteModeConfig, r.routeMode);
             // Mode Config changes only routeMode, and the routes typed earlier are kept in the
             // record.
             EXPECT_EQ(2, r.routeCount);  // the routes are stored all the same
             EXPECT_EQ(0, r.espAuth);
             EXPECT_EQ(0, r.espEncryption);
             EXPECT_EQ(0, r.ikeAuth);
             EXPECT_EQ(0, r.ikeEncryption);
             EXPECT_EQ(0, r.dhGroup);
             EXPECT_EQ(0, r.ikeSaLifetime);
             EXPECT_EQ(0, r.ipsecSaLifetime);
         }},
    };
    // Starting from FullPage() every time keeps one case's change out of the next case.
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        IpsecPage stPage = FullPage();
        stCase.pfnChange(stPage);
        stCase.pfnCheck(RecordOf(stPage));
    }
}

// Texts are stored whole or not at all: a cut address or identity would stand for another.
TEST(IpsecRecordPageTest, ATextLongerThanItsFieldLeavesTheFieldEmpty) {
    const struct {
        const char *pscField;
        QString IpsecPage::*pstrText;
        size_t uvAt;
        size_t uvWidth;
    } kFields[] = {
        {"description", &IpsecPage::strDescription, offsetof(IPSecProfileRecord, description), 256},
        {"LNS server", &IpsecPage::strLnsServer, offsetof(IPSecProfileRecord, lnsServer), 64},
        {"IPSec peer", &IpsecPage::strIpsecServer, offsetof(IPSecProfileRecord, ipsecServer), 16},
        {"local name", &IpsecPage::strLocalId, offsetof(IPSecProfileRecord, localId), 512},
        {"DNS suffix", &IpsecPage::strDnsSuffix, offsetof(IPSecProfileRecord, dnsSuffix), 64},
    };
    for (const auto &stField : kFields) {
        for (const bool bFits : {true, false}) {
            SCOPED_TRACE(std::string(stField.pscField) + (bFits ? " fits" : " too long"));
            IpsecPage stPage = FullPage();
            // Two-byte characters up to the field less one byte, and one byte more.
            QString strText(static_cast<int>((stField.uvWidth - 1) / 2), QChar(0x00E9));
            if (stField.uvWidth % 2 == 0) {
                strText += QLatin1Char('x');
            }
            ASSERT_EQ(static_cast<int>(stField.uvWidth - 1), strText.toUtf8().size());
            if (!bFits) {
                // With 'y' the text takes the full width and leaves no zero byte after it, so the
                // whole field must stay zero.
                strText += QLatin1Char('y');
            }
            // Writes through the member pointer, so one loop covers every field.
            stPage.*stField.pstrText = strText;
            const IPSecProfileRecord stRecord = RecordOf(stPage);
            std::string strExpected(stField.uvWidth, '\0');
            if (bFits) {
                // When it fits, the text's bytes come first and the rest of the field is zero.
                strExpected.replace(0, strText.toUtf8().size(), strText.toUtf8().toStdString());
            }
            EXPECT_EQ(strExpected, Bytes(stRecord, stField.uvAt, stField.uvAt + stField.uvWidth));
        }
    }
}

// Rows beyond ROUTE_MAX are dropped, and the count stored is the number actually written.
TEST(IpsecRecordPageTest, SixtyFourRoutesAreStoredAndALongerListStopsAtTheRecordsEnd) {
    for (const int iRows : {63, 64, 65, 200}) {
        SCOPED_TRACE(iRows);
        IpsecPage stPage = FullPage();
        stPage.vecRoutes.clear();
        // i % 256 keeps the third part valid for 200 rows. Only the first ROUTE_MAX rows are
        // checked anyway.
        for (int i = 0; i < iRows; ++i) {
            stPage.vecRoutes.append(
                {QStringLiteral("10.0.%1.0").arg(i % 256), QStringLiteral("255.255.255.0")});
        }
        const IPSecProfileRecord stRecord = RecordOf(stPage);
        const int iStored = std::min(iRows, static_cast<int>(ROUTE_MAX));
        ASSERT_EQ(iStored, stRecord.routeCount);
        for (int i = 0; i < iStored; ++i) {
            // Row i is 10.0.i.0, so row 3 is 0x0A000300.
            EXPECT_EQ(0x0A000000u + (static_cast<uint32_t>(i) << 8), stRecord.routes[i].address);
            EXPECT_EQ(0xFFFFFF00u, stRecord.routes[i].mask);
        }
        // The field after the routes keeps its own text.
        EXPECT_EQ("10.1.2.3", TextFieldBytes(stRecord.ipsecServer).toStdString());
        // Every list length, even one that was cut off, must yield a record that the read-back
        // check accepts.
        EXPECT_TRUE(ProfileInfoUI::checkIpsecProfileRecord(&stRecord));
    }
}

// ---- The check of a record read back ----------------------------------------------------------

class IpsecRecordCheckTest : public ::testing::Test {
protected:
    // Loads, from a fresh directory, a language whose texts are their keys. A box can then be
    // matched by its key.
    void SetUp() override {
        ASSERT_TRUE(m_stDir.Create("ipseccheck"));
        const QString strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
    }
    // Declared before m_stShown, so it is destroyed after it.
    TempDir m_stDir;
    ShownMessages m_stShown;
};

TEST_F(IpsecRecordCheckTest, MoreThanSixtyFourRoutesAreRefusedWithTheCheckBox) {
    const QString strFailed = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_FILE_CHECK_FAILD");
    const struct {
        int32_t iCount;
        bool bPasses;
    } kCases[] = {{0, true},     {1, true},          {64, true}, {65, false},
                  {1000, false}, {INT32_MAX, false}, {-1, true}, {INT32_MIN, true}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iCount);
        const IPSecProfileRecord stRecord = WithRoutes(stCase.iCount, {});
        // Cleared for each case, so every case sees only its own boxes.
        m_stShown.vecTexts.clear();
        EXPECT_EQ(stCase.bPasses, ProfileInfoUI::checkIpsecProfileRecord(&stRecord));
        // A refused record shows exactly one box, the check failure key. A record that passes
        // shows none.
        EXPECT_EQ(stCase.bPasses ? QStringList() : QStringList{strFailed}, m_stShown.vecTexts);
    }
    m_stShown.vecTexts.clear();
    // A null record is refused without showing a box.
    EXPECT_FALSE(ProfileInfoUI::checkIpsecProfileRecord(nullptr));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

}  // namespace
