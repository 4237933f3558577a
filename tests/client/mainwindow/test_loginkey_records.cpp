// The records of the SSL VPN login form without a window: the login request's bytes from each
// page's fields, the link selection and dynamic code requests, the first gateway a profile gives,
// the site list's gateways and the session entry written at a login.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/text_field.h"
#include "client/mainwindow/loginkey_records.h"

using namespace LoginKeyRecords;

namespace {

// Whether every byte of a field is zero.
template <size_t N>
bool AllZero(const char (&acField)[N]) {
    // Checks every byte, including those after a terminator, so leftover bytes of earlier text are
    // caught, not only a non-empty start.
    for (const char c : acField) {
        if (c != 0) {
            return false;
        }
    }
    return true;
}

// Converts to std::string so EXPECT_EQ prints readable values when a case fails.
std::string Str(const QString &strText) {
    return strText.toStdString();
}

template <size_t N>
std::string FieldOf(const char (&acField)[N]) {
    return TextFieldBytes(acField).toStdString();
}

// One login case: the fields given, and the expected auth page, user, password, certificate and
// device CA check.
struct LoginCase {
    const char *pscName;
    LoginFields stFields;
    int iAuthPage;
    std::string strUser;
    std::string strPassword;
    std::string strCertificate;
    int iDeviceCaCheck;
};

// A certificate counts as chosen exactly when pscCert is given. The profile file is always
// "office.ini", which every case expects back in the request.
LoginFields Fields(int iPage, const char *pscUser, const char *pscPassword, bool bEdited,
                   const char *pscCert = nullptr) {
    LoginFields stFields;
    stFields.iPage = iPage;
    stFields.strUserName = QString::fromUtf8(pscUser);
    stFields.strPassword = QString::fromUtf8(pscPassword);
    stFields.bPasswordEdited = bEdited;
    stFields.bCertificateChosen = pscCert != nullptr;
    stFields.strCertificateId = pscCert == nullptr ? QString() : QString::fromUtf8(pscCert);
    stFields.iServerCheck = 1;
    stFields.strProfileFileName = QStringLiteral("office.ini");
    return stFields;
}

// Only this flag turns the expected deviceCaCheck from 1 to 0.
LoginFields Skipping(LoginFields stFields) {
    stFields.bSkipDeviceCaCheck = true;
    return stFields;
}

TEST(LoginRequestTest, EachPageFillsItsOwnFieldsAndNothingElse) {
    const std::string strLong(128, 'p');  // one byte over the password field
    // Page 0 sends a trimmed user and password, but only a password marked as edited, and never
    // one over the field. Page 1 sends only the password and certificate, with authPage 2, and its
    // password goes even when not edited ("pin"). Page 2 sends only the certificate, with authPage
    // 1. On pages 1 and 2, no chosen certificate means authPage 0 and nothing sent.
    const LoginCase astCases[] = {
        // A remembered password the user never typed over is not sent back.
        {"untyped password", Fields(0, " alice ", "******", false), 0, "alice", "", "", 1},
        {"typed password", Fields(0, "alice", " s3cret ", true), 0, "alice", "s3cret", "", 1},
        {"password too long", Fields(0, "alice", strLong.c_str(), true), 0, "alice", "", "", 1},
        {"cert and password", Fields(1, "alice", " pin ", false, "CERT-ID-1"), 2, "", "pin",
         "CERT-ID-1", 1},
        {"cert page, none chosen", Fields(1, "alice", "pin", true), 0, "", "", "", 1},
        {"cert only", Fields(2, "alice", "pin", true, "CERT-ID-2"), 1, "", "", "CERT-ID-2", 1},
        {"cert only, none chosen", Fields(2, "", "", false), 0, "", "", "", 1},
        {"warning accepted", Skipping(Fields(0, "alice", "x", true)), 0, "alice", "x", "", 0},
    };
    for (const LoginCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        SslLoginRequest stRequest;
        // The 0xAB fill makes any field a page fails to write show up in the AllZero checks.
        std::memset(&stRequest, 0xAB, sizeof(stRequest));
        FillLoginRequest(stCase.stFields, &stRequest);
        EXPECT_EQ(stCase.iAuthPage, stRequest.authPage);
        EXPECT_EQ(stCase.strUser, FieldOf(stRequest.userName));
        EXPECT_EQ(stCase.strPassword, FieldOf(stRequest.password));
        EXPECT_EQ(stCase.strCertificate, FieldOf(stRequest.certificate));
        EXPECT_EQ(stCase.iDeviceCaCheck, stRequest.deviceCaCheck);
        EXPECT_EQ(1, stRequest.loginType);
        EXPECT_EQ("office.ini", FieldOf(stRequest.profileFileName));
        // Whatever a page does not fill stays zero, the password field above all.
        if (stCase.strPassword.empty()) {
            EXPECT_TRUE(AllZero(stRequest.password));
        }
        EXPECT_TRUE(AllZero(stRequest.gatewayAddress));
        EXPECT_TRUE(AllZero(stRequest.reserved1812));
    }
}

// The language field is 2 for 2052, 1 for 1033 and 0 for anything else, 0 included. Save-password
// is set in only one case, so both of its values are seen.
TEST(LoginRequestTest, LanguageSavePasswordAndTheLongestProfileName) {
    const struct {
        int iLcid;
        int iField;
    } astLanguages[] = {{2052, 2}, {1033, 1}, {1036, 0}, {0, 0}};
    for (const auto &stLanguage : astLanguages) {
        LoginFields stFields = Fields(0, "a", "b", true);
        stFields.iLanguageId = stLanguage.iLcid;
        stFields.bSavePassword = stLanguage.iLcid == 2052;
        SslLoginRequest stRequest;
        FillLoginRequest(stFields, &stRequest);
        EXPECT_EQ(stLanguage.iField, stRequest.language) << stLanguage.iLcid;
        EXPECT_EQ(stLanguage.iLcid == 2052 ? 1 : 0, stRequest.savePassword);
    }
    // 132 bytes fit the session entry's name field with its terminator; 133 do not, and the
    // request then carries no name rather than another profile's.
    for (const int iLength : {132, 133}) {
        LoginFields stFields = Fields(0, "a", "b", true);
        stFields.strProfileFileName = QString(iLength, QLatin1Char('n'));
        SslLoginRequest stRequest;
        FillLoginRequest(stFields, &stRequest);
        EXPECT_EQ(iLength == 132 ? static_cast<size_t>(iLength) : 0u,
                  FieldOf(stRequest.profileFileName).size());
    }
}

// The gateway address that the request leaves zero is filled in afterwards from the link
// selection's answer, as "address:port".
TEST(LoginRequestTest, TheGatewayAddressIsTheLinkSelectionsAnswer) {
    LinkSelectInfo stAnswer{};
    TextFieldSet(stAnswer.address, QStringLiteral("10.0.0.7"));
    stAnswer.port = 8443;
    SslLoginRequest stRequest;
    FillLoginRequest(Fields(0, "a", "b", true), &stRequest);
    SetLoginGateway(stAnswer, &stRequest);
    EXPECT_EQ("10.0.0.7:8443", FieldOf(stRequest.gatewayAddress));
}

// The switch is 1 exactly when bBest is set. With no colon the whole text is the host and the port
// is 0, even for "443". A port that is not a number also gives 0, and ":" gives an empty host.
TEST(LinkSelectTest, TheGatewayTextSplitsAtItsLastColon) {
    const struct {
        bool bBest;
        const char *pscGateway;
        int iSwitch;
        std::string strHost;
        int iPort;
    } astCases[] = {
        {false, "vpn.example.com:443", 0, "vpn.example.com", 443},
        {true, "fe80::1:8443", 1, "fe80::1", 8443},
        {false, "no-colon", 0, "no-colon", 0},
        {false, "443", 0, "443", 0},
        {false, "host:abc", 0, "host", 0},
        {false, ":0", 0, "", 0},
        {false, ":", 0, "", 0},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscGateway);
        LinkSelectInfo stRequest;
        // The 0xCD fill shows that the host, port and switch are written in every case, including
        // the empty ones.
        std::memset(&stRequest, 0xCD, sizeof(stRequest));
        FillLinkSelect(stCase.bBest, QString::fromLatin1(stCase.pscGateway), &stRequest);
        EXPECT_EQ(stCase.iSwitch, stRequest.bestSwitch);
        EXPECT_EQ(stCase.strHost, FieldOf(stRequest.address));
        EXPECT_EQ(stCase.iPort, stRequest.port);
    }
    // A host longer than its field goes empty, never cut.
    LinkSelectInfo stRequest;
    FillLinkSelect(false, QString(128, QLatin1Char('h')) + QStringLiteral(":1"), &stRequest);
    EXPECT_TRUE(AllZero(stRequest.address));
    EXPECT_EQ(1, stRequest.port);
}

// The code is not trimmed: " 12 34 " goes with its spaces. 127 bytes fit, 128 leave the field
// empty, and reserved is cleared over the 0xEE fill.
TEST(DynamicCodeTest, TheCodeGoesAsTypedWithinItsField) {
    for (const auto &strCode :
         {std::string(" 12 34 "), std::string(), std::string(127, '9'), std::string(128, '9')}) {
        DynamicCodeRequest stRequest;
        std::memset(&stRequest, 0xEE, sizeof(stRequest));
        FillDynamicCode(QString::fromStdString(strCode), &stRequest);
        EXPECT_EQ(0, stRequest.reserved);
        EXPECT_EQ(strCode.size() <= 127 ? strCode : std::string(), FieldOf(stRequest.dynamicCode));
    }
}

// One gateway choice case: the profile's auto-best flag, count and default index, its server, and
// the expected text, delay and default index.
struct ChoiceCase {
    const char *pscName;
    int iAutoBest;
    int iCount;
    int iDefault;
    const char *pscServer;
    std::string strText;
    int iDelay;
    int iIndex;
};

// With auto-best, the best entry's text and delay are used. Otherwise a default inside the count
// held to 0..16 gives that slot and its index, then the server with delay 5, then slot 0, then ":"
// with delay 70. For example, count 40 is held to 16, so default 15 gives "gw15:1015" with delay
// 25, while default 16 falls through to slot 0.
TEST(GatewayChoiceTest, BestThenDefaultThenServerThenFirstGatewayThenNothing) {
    const ChoiceCase astCases[] = {
        {"best on", 1, 2, 1, "srv", "best.example.com:4433", 12, -1},
        {"default", 0, 2, 1, "srv", "gw1:1001", 11, 1},
        {"no default", 0, 2, -1, "srv", "srv:443", 5, -1},
        {"no server", 0, 2, -1, "", "gw0:1000", 10, -1},
        {"nothing", 0, 0, -1, "", ":", 70, -1},
        // Indexes and counts the engine got wrong name no entry.
        {"default past the count", 0, 2, 2, "srv", "srv:443", 5, -1},
        {"default past the list", 0, 2, 16, "srv", "srv:443", 5, -1},
        {"default below -1", 0, 2, -7, "srv", "srv:443", 5, -1},
        {"negative count", 0, -3, 0, "", ":", 70, -1},
        {"count above 16", 0, 40, 15, "", "gw15:1015", 25, 15},
        {"count above 16, past", 0, 40, 16, "", "gw0:1000", 10, -1},
    };
    GatewayEntry stBest = {};
    TextFieldSet(stBest.address, QStringLiteral("best.example.com"));
    stBest.port = 4433;
    stBest.delay = 12;
    for (const ChoiceCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        SSLProfileRecord stProfile{};
        stProfile.autoBest = stCase.iAutoBest;
        stProfile.gatewayCount = stCase.iCount;
        stProfile.defaultGateway = stCase.iDefault;
        TextFieldSet(stProfile.serverAddress, QString::fromLatin1(stCase.pscServer));
        stProfile.serverPort = 443;
        stProfile.serverDelay = 5;
        // All sixteen slots are named, also past the count, so a slot read outside the held count
        // would show up as a wrong name.
        for (int i = 0; i < static_cast<int>(GATEWAY_MAX); ++i) {
            TextFieldSet(stProfile.gateways[i].address, QStringLiteral("gw%1").arg(i));
            stProfile.gateways[i].port = 1000 + i;
            stProfile.gateways[i].delay = 10 + i;
        }
        const GatewayChoice stChoice = ChooseGateway(stProfile, stBest);
        EXPECT_EQ(stCase.strText, Str(stChoice.text()));
        EXPECT_EQ(stCase.iDelay, stChoice.iDelay);
        EXPECT_EQ(stCase.iIndex, stChoice.iDefaultIndex);
        // The remembered default is shown again only when it is one of the used entries.
        EXPECT_EQ(stCase.iIndex >= 0 ? stCase.strText : std::string(),
                  Str(DefaultGatewayText(stProfile)));
    }
}

// The best path always writes "address:port", so a zeroed best entry gives ":0" with delay 0, not
// the ":" and 70 given when nothing is chosen.
TEST(GatewayChoiceTest, AZeroedBestGatewayGivesColonZero) {
    SSLProfileRecord stProfile{};
    stProfile.autoBest = 1;
    const GatewayChoice stChoice = ChooseGateway(stProfile, GatewayEntry{});
    EXPECT_EQ(":0", Str(stChoice.text()));
    EXPECT_EQ(0, stChoice.iDelay);
}

// The address fills its field with no terminator, and the expected text is all GATEWAY_ADDRESS_LEN
// bytes then ":1", so reading stops at the field's end.
TEST(GatewayChoiceTest, AnUnterminatedAddressIsReadWithinItsField) {
    SSLProfileRecord stProfile{};
    stProfile.gatewayCount = 1;
    stProfile.defaultGateway = 0;
    std::memset(stProfile.gateways[0].address, 'a', GATEWAY_ADDRESS_LEN);
    stProfile.gateways[0].port = 1;
    EXPECT_EQ(std::string(GATEWAY_ADDRESS_LEN, 'a') + ":1",
              Str(ChooseGateway(stProfile, GatewayEntry{}).text()));
}

// Only entries with an address are listed, in array order, so the empty slots 1 and 3 to 14 are
// skipped. The delay is given only for flag 1, and -1 otherwise.
TEST(SiteGatewaysTest, EntriesWithAnAddressInOrderWithTheirDelayWhenMeasured) {
    GatewayEntry astEntries[GATEWAY_MAX] = {};
    TextFieldSet(astEntries[0].address, QStringLiteral("a.example.com"));
    astEntries[0].port = 443;
    astEntries[0].delay = 30;
    astEntries[0].flag = 1;
    TextFieldSet(astEntries[2].address, QStringLiteral("10.1.1.1"));
    astEntries[2].port = 8443;
    astEntries[2].delay = 99;
    astEntries[2].flag = 2;                                         // not measured
    std::memset(astEntries[15].address, 'z', GATEWAY_ADDRESS_LEN);  // no terminator
    astEntries[15].port = 1;
    astEntries[15].delay = 7;
    astEntries[15].flag = 1;
    const QVector<SiteGateway> vecGateways = SiteGateways(astEntries);
    ASSERT_EQ(3, vecGateways.size());
    EXPECT_EQ("a.example.com:443", Str(vecGateways[0].strText));
    EXPECT_EQ(30, vecGateways[0].iDelay);
    EXPECT_EQ("10.1.1.1:8443", Str(vecGateways[1].strText));
    EXPECT_EQ(-1, vecGateways[1].iDelay);
    EXPECT_EQ(std::string(GATEWAY_ADDRESS_LEN, 'z') + ":1", Str(vecGateways[2].strText));
    EXPECT_EQ(7, vecGateways[2].iDelay);
}

// The user and password are kept when either save-password or auto-login is on, and both are left
// empty when neither is. An empty password stays empty even with both on.
TEST(SessionEntryTest, UserAndPasswordAreKeptOnlyWhenABoxAsksForIt) {
    const struct {
        bool bSave;
        bool bAuto;
        const char *pscPassword;
        std::string strUser;
        std::string strPassword;
    } astCases[] = {
        {false, false, "typed", "", ""},
        {true, false, "typed", "alice", "typed"},
        {false, true, "typed", "alice", "typed"},
        // The edit was cleared because the remembered password was not typed over.
        {true, true, "", "alice", ""},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(std::to_string(stCase.bSave) + std::to_string(stCase.bAuto));
        SessionFields stFields;
        stFields.iLinkType = 1;
        stFields.strProfileFileName = QStringLiteral("office.ini");
        stFields.bSavePassword = stCase.bSave;
        stFields.bAutoLogin = stCase.bAuto;
        stFields.strUserName = QStringLiteral("alice");
        stFields.strPassword = QString::fromLatin1(stCase.pscPassword);
        stFields.strLastAddress = QStringLiteral("vpn.example.com:443");
        SessionEntry stEntry;
        // The 0x5A fill makes any unwritten byte fail the AllZero checks on the password and the
        // padding.
        std::memset(&stEntry, 0x5A, sizeof(stEntry));
        FillSessionEntry(stFields, &stEntry);
        EXPECT_EQ(1, stEntry.ConnectionType);
        EXPECT_EQ(stCase.bSave ? 1 : 0, stEntry.RemPwd);
        EXPECT_EQ(stCase.bAuto ? 1 : 0, stEntry.AutoLogin);
        EXPECT_EQ("office.ini", FieldOf(stEntry.ProfileName));
        EXPECT_EQ("vpn.example.com:443", FieldOf(stEntry.LastLoginAddr));
        EXPECT_EQ(stCase.strUser, FieldOf(stEntry.UserName));
        EXPECT_EQ(stCase.strPassword, FieldOf(stEntry.Password));
        if (stCase.strPassword.empty()) {
            EXPECT_TRUE(AllZero(stEntry.Password));
        }
        EXPECT_TRUE(AllZero(stEntry.padding673));
    }
}

}  // namespace
