// The connect flow against the stand-in engine: the first-connect request's bytes, the best
// gateway it answers, the refusals with their boxes, the login form of each kind of connection
// (one at a time), and the login result, the disconnect and the cancel of automatic login.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/common/when_modal.h"
#include "client/core/request_wait.h"
#include "client/mainwindow/dynamictokentodedialog.h"
#include "client/mainwindow/loginkeyipsecui.h"
#include "client/mainwindow/loginkeyui.h"
#include "common/client_log.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/packet_head.h"

namespace {

// Registers the Qt application environment once for the whole test program, before any test runs,
// so that every fixture in this file can build widgets; gtest takes ownership of the environment
// object.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr uint32_t kSitePref = 4;
constexpr uint32_t kSessionWrite = 3;
constexpr uint32_t kLogout = 8;
constexpr uint32_t kCacheClearOff = 14;
constexpr uint32_t kSslProfileRead = 6;

// The first-connect reply's 412 bytes with a best gateway, integers big-endian.
Bytes SitePrefReply(const char *pscBest, int32_t iPort, int32_t iDelay) {
    // The buffer starts zeroed, so the copied name needs no terminator of its own and every field
    // not written below reads as zero.
    Bytes vReply(412);
    std::memcpy(vReply.data() + 16, pscBest, std::strlen(pscBest));
    // Port at offset 144 and delay at 148, each written big-endian by PutBig. For example,
    // SitePrefReply("b.example.com", 8443, 12) is what makes the first test below find port 8443
    // and delay 12 in the context's best gateway.
    PutBig(vReply.data() + 144, iPort);
    PutBig(vReply.data() + 148, iDelay);
    PutBig(vReply.data() + 152, 1);
    return vReply;
}

class ConnectFlowTest : public MainUiTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        // The record is zeroed whole, padding included, so any field not set here is stored as
        // zero.
        SSLProfileRecord stProfile;
        std::memset(&stProfile, 0, sizeof(stProfile));
        stProfile.profileType = 1;
        stProfile.reserved8 = 1;
        // autoBest together with two gateways and the server address yields the three-entry list
        // the first-connect request carries: the two gateways first, then the server address last,
        // as the first test checks.
        stProfile.autoBest = 1;
        TextFieldSet(stProfile.serverAddress, QStringLiteral("vpn.example.com"));
        stProfile.serverPort = 443;
        TextFieldSet(stProfile.gateways[0].address, QStringLiteral("a.example.com"));
        stProfile.gateways[0].port = 443;
        TextFieldSet(stProfile.gateways[1].address, QStringLiteral("b.example.com"));
        stProfile.gateways[1].port = 8443;
        stProfile.gatewayCount = 2;
        m_stProfile = stProfile;
        char acKey[256] = {};
        int32_t iStatus = 0;
        // Both the call's result (0) and iStatus (1) must show success; acKey is only a buffer the
        // call may fill, and no test reads it.
        ASSERT_EQ(0u, CfmProfileWrite("office.ini", 1, &stProfile, acKey, &iStatus));
        ASSERT_EQ(1, iStatus);
    }
    // The window with the SSL VPN connection "office" (and an L2TP/IPSec one, "lab").
    void OpenWith(int iRemPwd, int iAutoLogin, const char *pscLastAddress) {
        // Each Record entry gives a name, a connection type and the remember-password and
        // auto-login flags, and both sessions get the same flags; because "office" is listed first
        // it is Sessions[0], the entry that receives the last address, the user name and the
        // password.
        SystemConfig stConfig =
            Record({{"office.ini", 1, iRemPwd, iAutoLogin}, {"lab.ini", 2, iRemPwd, iAutoLogin}},
                   "office.ini");
        TextFieldSet(stConfig.Sessions[0].LastLoginAddr, QString::fromUtf8(pscLastAddress));
        TextFieldSet(stConfig.Sessions[0].UserName, QStringLiteral("alice"));
        TextFieldSet(stConfig.Sessions[0].Password, QStringLiteral("s3cret"));
        // Wrapped in ASSERT_NO_FATAL_FAILURE so that a failed assertion inside the helper also
        // ends the test here.
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        // The window is built only after the record is held, because initialize fills the
        // connection list from that record.
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
    }
    // The window with "office" and a second SSL VPN session whose stored name is baStoredName, in
    // the engine's bytes; pscLast is the last used connection.
    void OpenWithSessionStoredAs(const QByteArray &baStoredName, const char *pscLast) {
        // Only "office" goes through Record; Sessions[1] is filled by hand with raw bytes so that
        // its name is stored exactly as given and is never converted. Type 1 makes it an SSL VPN
        // row.
        SystemConfig stConfig = Record({{"office.ini", 1}}, pscLast);
        TextFieldCopy(stConfig.Sessions[1].ProfileName, baStoredName);
        stConfig.Sessions[1].ConnectionType = 1;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
    }
    // The window whose last used connection is a second SSL VPN session stored under baStored
    // (LastAccessSession holding baLast), the engine keeping its profile under the same bytes.
    void OpenWithLastSessionStoredAs(const QByteArray &baStored, const QByteArray &baLast) {
        // The last-used name is left empty here and then copied raw into LastAccessSession, so
        // that its bytes can differ from the stored session's bytes.
        SystemConfig stConfig = Record({{"office.ini", 1}}, "");
        TextFieldCopy(stConfig.LastAccessSession, baLast);
        TextFieldCopy(stConfig.Sessions[1].ProfileName, baStored);
        stConfig.Sessions[1].ConnectionType = 1;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        SSLProfileRecord stWire = m_stProfile;
        ASSERT_EQ(0u, CfmSslProfileHtonl(&stWire));
        const auto *pucWire = reinterpret_cast<const uint8_t *>(&stWire);
        m_stStandin.SetProfile(baStored.toStdString(), PROFILE_TYPE_SSL,
                               Bytes(pucWire, pucWire + sizeof(stWire)));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
    }
    void PressConnect() {
        QTest::mouseClick(m_pstWindow->findChild<QPushButton *>("pb_connect"), Qt::LeftButton);
    }
    // By default the reply names no gateway, with port and delay 0; tests that only need the form
    // to open pass just the code.
    void ScriptSitePref(uint32_t uiCode, Bytes vPayload = SitePrefReply("", 0, 0)) {
        m_stStandin.Script(MSG_MODULE_PREF, kSitePref,
                           {StandinAction::REPLY, {StandinPacketOf(uiCode, std::move(vPayload))}});
    }

    SSLProfileRecord m_stProfile;
};

TEST_F(ConnectFlowTest, AnSslConnectSendsTheFirstConnectRequestAndOpensItsLoginForm) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, "b.example.com:8443"));
    ScriptSitePref(0x10000, SitePrefReply("b.example.com", 8443, 12));
    PressConnect();

    // Requests returns the payload of each request that was sent with this module and code, in the
    // order sent.
    const std::vector<Bytes> vRequests = Requests(MSG_MODULE_PREF, kSitePref);
    ASSERT_EQ(1u, vRequests.size());
    // The size check comes before the memcpy, so the copy never reads past the payload.
    ASSERT_EQ(sizeof(UISSL_FIRST_CONN), vRequests[0].size());
    UISSL_FIRST_CONN stSent;
    std::memcpy(&stSent, vRequests[0].data(), sizeof(stSent));
    EXPECT_EQ(1, stSent.languageType);  // English loaded
    EXPECT_STREQ("b.example.com:8443", stSent.lastLoginAddress);
    EXPECT_EQ(1, stSent.autoBestInfo.enabled);
    // Three entries: the profile's two gateways plus its server address.
    ASSERT_EQ(3, stSent.autoBestInfo.count);
    EXPECT_STREQ("a.example.com", stSent.autoBestInfo.entries[0].address);
    EXPECT_EQ(8443, stSent.autoBestInfo.entries[1].port);
    EXPECT_STREQ("vpn.example.com", stSent.autoBestInfo.entries[2].address);
    EXPECT_EQ(443, stSent.autoBestInfo.entries[2].port);

    const GatewayEntry *pstBest = UIContext::instance()->bestGateway();
    EXPECT_STREQ("b.example.com", pstBest->address);
    EXPECT_EQ(8443, pstBest->port);
    EXPECT_EQ(12, pstBest->delay);
    auto *pstForm = qobject_cast<LoginKeyUI *>(m_pstWindow->loginForm());
    ASSERT_NE(nullptr, pstForm);
    EXPECT_TRUE(pstForm->isVisible());
    EXPECT_EQ(m_pstWindow.get(), pstForm->parent());
    EXPECT_TRUE(m_pstWindow->loginFormExists());
    // The same tray state that a failed login or a disconnect leaves, as the later tests show.
    EXPECT_EQ("10", TrayState());
    // No message box was shown on the way to the form.
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(ConnectFlowTest, ARefusedOrUnansweredFirstConnectShowsItsBoxAndClearsTheBestGateway) {
    struct Case {
        uint32_t uiCode;  // 0: no answer
        const char *pscText;
    };
    // Each refusal code shows its own box; code 0 is scripted as NO_REPLY, so the request goes
    // unanswered and the timeout box appears instead.
    const Case astCases[] = {
        {0x1000B, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_PROXY_AUTH_FAILED"},
        {0x1000C, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_PROXY_NEED_AUTH_ERROR"},
        {0x1000D, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_PROXY_CONNECT_ERROR"},
        {0x10001, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_FAIL"},
        {0, "/GLOBAL/OVERTIMEERROR"},
    };
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscText);
        // A non-empty best gateway is set before every case, so an empty address afterwards proves
        // this connect cleared it, rather than showing that it was never set.
        GatewayEntry stOld{};
        TextFieldSet(stOld.address, QStringLiteral("old.example.com"));
        UIContext::instance()->setBestGateway(&stOld);
        if (stCase.uiCode == 0) {
            m_stStandin.Script(MSG_MODULE_PREF, kSitePref, {StandinAction::NO_REPLY, {}});
        } else {
            ScriptSitePref(stCase.uiCode, SitePrefReply("best.example.com", 443, 1));
        }
        // Cleared per case so that only this connect's boxes are compared.
        m_stShown.vecTexts.clear();
        PressConnect();
        EXPECT_EQ(QStringList{QString::fromLatin1(stCase.pscText)}, m_stShown.vecTexts);
        EXPECT_STREQ("", UIContext::instance()->bestGateway()->address);
        EXPECT_EQ(nullptr, m_pstWindow->loginForm());
    }
}

TEST_F(ConnectFlowTest, AProfileOrSessionThatCannotBeHadStopsBeforeTheRequest) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    // A profile the engine does not hold.
    UIContext::instance()->setConnectionName(QStringLiteral("gone"));
    PressConnect();
    ASSERT_EQ(1, m_stShown.vecTexts.size());
    EXPECT_TRUE(m_stShown.vecTexts[0].startsWith(QStringLiteral("/RETURN_CFM_MSGCODE/")));

    // A profile the engine holds, without its session entry.
    char acKey[256] = {};
    int32_t iStatus = 0;
    // This profile is stored, but the held settings record has no session for "nosession", so the
    // session read fails. Neither case sends the first-connect request.
    ASSERT_EQ(0u, CfmProfileWrite("nosession.ini", 1, &m_stProfile, acKey, &iStatus));
    UIContext::instance()->setConnectionName(QStringLiteral("nosession"));
    m_stShown.vecTexts.clear();
    PressConnect();
    EXPECT_EQ(
        QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL")},
        m_stShown.vecTexts);
    EXPECT_TRUE(Requests(MSG_MODULE_PREF, kSitePref).empty());
    EXPECT_EQ(nullptr, m_pstWindow->loginForm());
}

TEST_F(ConnectFlowTest, AChineseNameStoredInGbkIsShownAndConnectsEvenWhenItsBytesLookLikeUtf8) {
    // 学院 in GBK is also valid UTF-8 ("ѧԺ"), which has no GBK form: read that way the connect
    // failed before anything was sent.
    char acKey[256] = {};
    int32_t iStatus = 0;
    ASSERT_EQ(0u, CfmProfileWrite("学院.ini", 1, &m_stProfile, acKey, &iStatus));
    ASSERT_NO_FATAL_FAILURE(
        OpenWithSessionStoredAs(QByteArray("\xD1\xA7\xD4\xBA.ini"), "学院.ini"));
    // Row 0 is not a session: in the next test one stored session gives two rows, with that
    // session at row 1.
    ASSERT_EQ(3, m_pstWindow->listView()->count());
    EXPECT_EQ(QStringLiteral("学院"), m_pstWindow->rowWidget(2)->text());
    EXPECT_EQ(QStringLiteral("学院"), UIContext::instance()->connectionName());  // the last one

    // A successful code, so the connect goes on to open the login form.
    ScriptSitePref(0x10000);
    PressConnect();
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
    EXPECT_EQ(1u, Requests(MSG_MODULE_PREF, kSitePref).size());
    EXPECT_NE(nullptr, qobject_cast<LoginKeyUI *>(m_pstWindow->loginForm()));
}

// A connection the editor has just created (its profile stored, then the settings record read
// again, as the editor does) is listed from the record at the next start of the window and
// connects: the engine gave the profile its session entry.
TEST_F(ConnectFlowTest, AConnectionWhoseProfileWasJustStoredIsListedFromTheRecordAndConnects) {
    // An empty record is held first, so the only session listed is the one the profile write below
    // gives the engine.
    ASSERT_NO_FATAL_FAILURE(HoldRecord(Record({}, "")));
    char acKey[256] = {};
    int32_t iStatus = 0;
    ASSERT_EQ(0u, CfmProfileWrite("branch.ini", 1, &m_stProfile, acKey, &iStatus));
    ASSERT_EQ(1, iStatus);
    // Without reading the record again, the window would be built from the empty record held
    // above.
    ASSERT_TRUE(SystemProfile::instance()->read());
    m_pstWindow = std::make_unique<MainUI>();
    m_pstWindow->initialize();
    m_pstWindow->show();
    ASSERT_EQ(2, m_pstWindow->listView()->count());
    EXPECT_EQ(QStringLiteral("branch"), m_pstWindow->rowWidget(1)->text());
    EXPECT_EQ(QStringLiteral("branch"), UIContext::instance()->connectionName());

    ScriptSitePref(0x10000);
    PressConnect();
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
    EXPECT_EQ(1u, Requests(MSG_MODULE_PREF, kSitePref).size());
    EXPECT_NE(nullptr, qobject_cast<LoginKeyUI *>(m_pstWindow->loginForm()));
}

// Whatever a stored session's name reads as, the engine knows it by the bytes it stored: the
// profile read of the connect and the delete of its row carry those, not the name turned into
// GBK again (which named another profile, or none, or could not be made at all).
TEST_F(ConnectFlowTest, TheRequestsAboutAStoredSessionCarryTheBytesItIsStoredUnder) {
    // The replacement character is what the shown name holds in place of bytes that do not decode,
    // as the last two cases expect.
    const QString strBad(QChar(QChar::ReplacementCharacter));
    const struct Case {
        const char *pscWhat;
        QByteArray baStored;
        QByteArray baLast;  // as LastAccessSession holds it
        QString strShown;
    } astCases[] = {
        {"UTF-8", QByteArray("\xE4\xB8\xAD.ini"), QByteArray("\xE4\xB8\xAD.ini"),
         QStringLiteral("中")},
        {"GBK, as the session write stores it", QByteArray("\xD6\xD0.ini"),
         QByteArray("\xE4\xB8\xAD.ini"), QStringLiteral("中")},
        {"GBK that reads as UTF-8 too", QByteArray("\xD1\xA7\xD4\xBA.ini"),
         QStringLiteral("学院.ini").toUtf8(), QStringLiteral("学院")},
        {"UTF-8 without a GBK form", QByteArray("\xE0\xB8\x81.ini"), QByteArray("\xE0\xB8\x81.ini"),
         QString::fromUtf8("\xE0\xB8\x81")},
        {"a byte that is no UTF-8", QByteArray("ab\xE4.ini"), QByteArray("ab\xE4.ini"),
         QStringLiteral("ab") + strBad},
        {"cut at the field's end", QByteArray("ab\xE4"), QByteArray("ab\xE4"),
         QStringLiteral("ab") + strBad},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Cleared so that each case's chosen name comes from LastAccessSession, not from the
        // previous case.
        UIContext::instance()->setConnectionName(QString());
        ASSERT_NO_FATAL_FAILURE(OpenWithLastSessionStoredAs(stCase.baStored, stCase.baLast));
        ASSERT_EQ(3, m_pstWindow->listView()->count());
        EXPECT_EQ(stCase.strShown, m_pstWindow->rowWidget(2)->text());
        EXPECT_EQ(stCase.strShown, UIContext::instance()->connectionName());

        // The request log keeps growing across cases, so the count is taken first and only this
        // connect's reads are compared.
        const size_t uvReads = CfmRequests(kSslProfileRead).size();
        ScriptSitePref(0x10000);
        PressConnect();
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
        // The window and the login form each read it.
        const std::vector<Bytes> vReads = CfmRequests(kSslProfileRead);
        // At least one new read is required, so the loop below cannot pass vacuously.
        ASSERT_LT(uvReads, vReads.size());
        for (size_t i = uvReads; i < vReads.size(); ++i) {
            EXPECT_EQ(stCase.baStored.toStdString(),
                      std::string(vReads[i].begin(), vReads[i].end()));
        }
        EXPECT_NE(nullptr, qobject_cast<LoginKeyUI *>(m_pstWindow->loginForm()));

        // The row's button deletes the session's profile; exactly one new delete must name the
        // stored bytes.
        const size_t uvDeletes = CfmRequests(kProfileDelete).size();
        m_stShown.vecTexts.clear();
        ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(2)));
        const std::vector<Bytes> vDeletes = CfmRequests(kProfileDelete);
        ASSERT_EQ(uvDeletes + 1, vDeletes.size());
        EXPECT_EQ(stCase.baStored.toStdString(),
                  std::string(vDeletes.back().begin(), vDeletes.back().end()));
        // The window is destroyed and deferred deletions are flushed, so the next case starts with
        // a fresh window and no leftover rows or forms.
        m_stShown.vecTexts.clear();
        m_pstWindow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Two sessions may show the same name (one stored in GBK, one in UTF-8): the row chosen is the
// session its requests name.
TEST_F(ConnectFlowTest, OfTwoSessionsShownAlikeTheChosenRowIsTheOneItsRequestsName) {
    // Two sessions whose names differ in bytes but display alike, placed at rows 1 and 2.
    SystemConfig stConfig = Record({{"\xD6\xD0.ini", 1}, {"\xE4\xB8\xAD.ini", 1}}, "");
    ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
    m_pstWindow = std::make_unique<MainUI>();
    m_pstWindow->initialize();
    m_pstWindow->show();
    ASSERT_EQ(3, m_pstWindow->listView()->count());
    ASSERT_EQ(QStringLiteral("中"), m_pstWindow->rowWidget(1)->text());
    ASSERT_EQ(QStringLiteral("中"), m_pstWindow->rowWidget(2)->text());

    // A click on the second row (its signal, as the row sends it), then the connect.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow->rowWidget(2), "signal_showItem",
                                          Q_ARG(QString, QStringLiteral("中")),
                                          Q_ARG(LINK_TYPE, LINK_TYPE_SSL)));
    EXPECT_EQ(2, Combo()->currentIndex());
    const size_t uvReads = CfmRequests(kSslProfileRead).size();
    ScriptSitePref(0x10000);
    PressConnect();
    // Every profile read of this connect names the second session's bytes, never the first's.
    const std::vector<Bytes> vReads = CfmRequests(kSslProfileRead);
    ASSERT_LT(uvReads, vReads.size());
    for (size_t i = uvReads; i < vReads.size(); ++i) {
        EXPECT_EQ(std::string("\xE4\xB8\xAD.ini"), std::string(vReads[i].begin(), vReads[i].end()));
    }
    // The second row's remove button deletes that session's profile.
    m_stShown.vecTexts.clear();
    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(2)));
    const std::vector<Bytes> vDeletes = CfmRequests(kProfileDelete);
    ASSERT_EQ(1u, vDeletes.size());
    EXPECT_EQ(std::string("\xE4\xB8\xAD.ini"), std::string(vDeletes[0].begin(), vDeletes[0].end()));
    // Flushes what the delete left for deferred deletion before the fixture tears down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A name no stored session bears (one typed for a new profile) still reaches the engine only in
// GBK: one without a GBK form is refused before anything is sent.
TEST_F(ConnectFlowTest, ANameWithoutAGbkFormIsSaidToBeSoAndNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    // A Thai letter, which the engine's GBK cannot carry, and which no session is stored under.
    UIContext::instance()->setConnectionName(QString::fromUtf8("\xE0\xB8\x81"));
    UIContext::instance()->setLinkType(LINK_TYPE_SSL);

    // The total of packets sent; an unchanged total after the press proves nothing reached the
    // engine.
    const size_t uvSent = SentCount();
    PressConnect();
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_PROFILENAME_NOT_GBK")},
              m_stShown.vecTexts);
    EXPECT_EQ(uvSent, SentCount());
    EXPECT_TRUE(LinkLogHolds("has no GBK form, nothing sent]"));
    EXPECT_EQ(nullptr, m_pstWindow->loginForm());
}

TEST_F(ConnectFlowTest, NoConnectionChosenSaysSo) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    UIContext::instance()->setLinkType(LINK_TYPE_NONE);
    // The slot is called directly, the path the connect button and the tray share, so the
    // no-connection check is reached without a click.
    m_pstWindow->MainUI_LoginKey_Show();
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_NO_AVAILABLE_CONNECTION")},
              m_stShown.vecTexts);
    EXPECT_TRUE(Requests(MSG_MODULE_PREF, kSitePref).empty());
}

TEST_F(ConnectFlowTest, AutomaticLoginKeepsTheFormHidden) {
    // Remember-password and automatic login are both set, which keeps the form hidden.
    ASSERT_NO_FATAL_FAILURE(OpenWith(1, 1, ""));
    ScriptSitePref(0x10000);
    PressConnect();
    ASSERT_NE(nullptr, m_pstWindow->loginForm());
    EXPECT_FALSE(m_pstWindow->loginForm()->isVisible());
}

TEST_F(ConnectFlowTest, ASecondConnectReplacesTheFirstForm) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    ScriptSitePref(0x10000);
    PressConnect();
    // QPointer turns null once the dialog is deleted, which lets the test see, after the flush
    // below, that the first form went by deferred deletion.
    QPointer<QDialog> pstFirst = m_pstWindow->loginForm();
    ASSERT_NE(nullptr, pstFirst.data());
    ScriptSitePref(0x10000);
    PressConnect();
    EXPECT_NE(pstFirst.data(), m_pstWindow->loginForm());
    EXPECT_TRUE(m_pstWindow->loginFormExists());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pstFirst.isNull());
    // Exactly one login form remains among the window's children.
    EXPECT_EQ(1, m_pstWindow->findChildren<LoginKeyUI *>().size());
}

TEST_F(ConnectFlowTest, AnL2tpIpsecConnectOpensItsFormWithoutTheFirstConnect) {
    struct Case {
        int iRemPwd, iAutoLogin;
        bool bShown;
    };
    // The form is shown unless both remember-password and automatic login are set; automatic login
    // alone decides isAutoLogin.
    for (const Case &stCase : {Case{0, 0, true}, Case{1, 0, true}, Case{1, 1, false}}) {
        SCOPED_TRACE(std::to_string(stCase.iRemPwd) + std::to_string(stCase.iAutoLogin));
        ASSERT_NO_FATAL_FAILURE(OpenWith(stCase.iRemPwd, stCase.iAutoLogin, ""));
        UIContext::instance()->setLinkType(LINK_TYPE_IPSEC);
        UIContext::instance()->setConnectionName(QStringLiteral("lab"));
        m_pstWindow->MainUI_LoginKey_Show();
        auto *pstForm = qobject_cast<LoginKeyIPSECUI *>(m_pstWindow->loginForm());
        ASSERT_NE(nullptr, pstForm);
        EXPECT_EQ(stCase.bShown, pstForm->isVisible());
        EXPECT_EQ(stCase.iAutoLogin != 0, UIContext::instance()->isAutoLogin());
        EXPECT_EQ("10", TrayState());
        // A fresh window per case; none of the three cases sends the first-connect request.
        m_pstWindow.reset();
    }
    EXPECT_TRUE(Requests(MSG_MODULE_PREF, kSitePref).empty());
}

TEST_F(ConnectFlowTest, AnL2tpIpsecConnectWithoutItsSessionLeavesTheTrayClosed) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    // The engine holds the profile, so that the form gets as far as the session entry.
    IPSecProfileRecord stProfile{};
    stProfile.profileType = PROFILE_TYPE_IPSEC;
    char acKey[256] = {};
    int32_t iStatus = 0;
    ASSERT_EQ(0u, CfmProfileWrite("gone.ini", PROFILE_TYPE_IPSEC, &stProfile, acKey, &iStatus));
    UIContext::instance()->setLinkType(LINK_TYPE_IPSEC);
    UIContext::instance()->setConnectionName(QStringLiteral("gone"));
    m_pstWindow->MainUI_LoginKey_Show();
    // The form's own session load says it first, then the window.
    const QString strNoSession =
        QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL");
    // The same box twice, once from the form and once from the window.
    EXPECT_EQ((QStringList{strNoSession, strNoSession}), m_stShown.vecTexts);
    ASSERT_NE(nullptr, m_pstWindow->loginForm());
    EXPECT_FALSE(m_pstWindow->loginForm()->isVisible());
    // A different tray state from the "10" that an opened form leaves.
    EXPECT_EQ("00", TrayState());
}

// ---- Login result, disconnect, cancel of automatic login ------------------------------------

TEST_F(ConnectFlowTest, TheLoginResultSetsTheStateTheWidgetsAndTheTray) {
    struct Case {
        const char *pscWhat;
        int iLinkType;
        int iAuthType;
        bool bOk;
        bool bPasswordChange;
    };
    const Case astCases[] = {
        {"SSL VPN with a password", LINK_TYPE_SSL, 0, true, true},
        {"SSL VPN by certificate only", LINK_TYPE_SSL, 1, true, false},
        {"L2TP/IPSec", LINK_TYPE_IPSEC, 0, true, false},
        {"failed", LINK_TYPE_SSL, 0, false, false},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
        UIContext::instance()->setLinkType(stCase.iLinkType);
        UIContext::instance()->setAuthType(stCase.iAuthType);
        // Called through the meta-object by its name with the result as its argument, as a signal
        // would deliver it.
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(),
                                              "MainUI_GlobalLogin_GetLoginReturn_Update",
                                              Q_ARG(bool, stCase.bOk)));
        EXPECT_EQ(stCase.bOk, UIContext::instance()->isOnline());
        EXPECT_EQ(!stCase.bOk, UIContext::instance()->isDisconnected());
        // Success gives "01", failure "10".
        EXPECT_EQ(stCase.bOk ? "01" : "10", TrayState());
        // Password change is enabled only after a successful SSL VPN login with auth type 0.
        EXPECT_EQ(stCase.bPasswordChange,
                  m_pstWindow->trayAction(MainUI::TRAY_CHANGE_PASSWORD)->isEnabled());
        EXPECT_EQ(!stCase.bOk, Combo()->isEnabled());
        EXPECT_EQ(!stCase.bOk, m_pstWindow->findChild<QPushButton *>("pb_disConnect")->isHidden());
        // Online hides the window; a failed login leaves it where it is.
        EXPECT_EQ(!stCase.bOk, m_pstWindow->isVisible());
        // The context outlives the window, so it is set offline again for the next case.
        UIContext::instance()->setOnline(false);
        m_pstWindow.reset();
    }
}

TEST_F(ConnectFlowTest, DisconnectLogsOutByLinkTypeAndShowsTheWindow) {
    struct Case {
        int iLinkType;
        int iCacheClear;
        std::vector<std::pair<uint32_t, uint32_t>> vSent;  // module, code in order
    };
    // Only SSL VPN with cache clearing set sends the cache-clear-off request, and it sends it
    // before the logout. IPSec logs out under its own module whatever the cache setting; no link
    // type sends nothing, yet still ends offline with the window shown.
    const std::vector<Case> vCases = {
        {LINK_TYPE_SSL, 1, {{MSG_MODULE_EPS, kCacheClearOff}, {MSG_MODULE_AUTH, kLogout}}},
        {LINK_TYPE_SSL, 0, {{MSG_MODULE_AUTH, kLogout}}},
        {LINK_TYPE_IPSEC, 1, {{MSG_MODULE_IPSEC, kLogout}}},
        {LINK_TYPE_NONE, 1, {}},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.iLinkType);
        ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
        UIContext::instance()->setLinkType(stCase.iLinkType);
        UIContext::instance()->setCacheClear(stCase.iCacheClear);
        UIContext::instance()->setOnline(true);
        // Hidden first, so a visible window afterwards proves the disconnect showed it.
        m_pstWindow->hide();
        const size_t uvBefore = SentCount();
        m_pstWindow->trayAction(MainUI::TRAY_DISCONNECT)->setEnabled(true);
        m_pstWindow->trayAction(MainUI::TRAY_DISCONNECT)->trigger();
        EXPECT_EQ(stCase.vSent, SentSince(uvBefore));
        EXPECT_FALSE(UIContext::instance()->isOnline());
        EXPECT_FALSE(UIContext::instance()->isDisconnecting());
        EXPECT_TRUE(m_pstWindow->isVisible());
        EXPECT_EQ("10", TrayState());
        EXPECT_TRUE(Combo()->isEnabled());
        m_pstWindow.reset();
    }
}

TEST_F(ConnectFlowTest, CancellingAutomaticLoginRewritesTheSessionWithoutItsPassword) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(1, 1, "vpn.example.com:443"));
    // Records each emission of the signal with its bool argument; each cancel must emit false.
    QSignalSpy stSpy(m_pstWindow.get(), SIGNAL(signal_Main_DisAutoLogin(bool)));
    QAction *pstCancel = m_pstWindow->trayAction(MainUI::TRAY_CANCEL_AUTO_LOGIN);
    // Run twice, so a repeated cancel writes the session again and emits again.
    for (int iTime = 1; iTime <= 2; ++iTime) {
        SCOPED_TRACE(iTime);
        pstCancel->setEnabled(true);
        pstCancel->trigger();
        const std::vector<Bytes> vWrites = CfmRequests(kSessionWrite);
        ASSERT_EQ(static_cast<size_t>(iTime), vWrites.size());
        const Bytes &vEntry = vWrites.back();
        ASSERT_EQ(sizeof(SessionEntry), vEntry.size());
        // The sent entry is read big-endian: type at 0, remember-password at 4, automatic login at
        // 8, file name at 156, user name at 289, and a 128-byte password field at 545 that must be
        // all zero.
        EXPECT_EQ(1, BigAt(vEntry, 0));  // SSL VPN
        EXPECT_EQ(1, BigAt(vEntry, 4));  // the password stays remembered...
        EXPECT_EQ(0, BigAt(vEntry, 8));  // ...but no automatic login
        EXPECT_EQ(std::string("office.ini"),
                  std::string(reinterpret_cast<const char *>(vEntry.data() + 156)));
        EXPECT_EQ(std::string("alice"),
                  std::string(reinterpret_cast<const char *>(vEntry.data() + 289)));
        EXPECT_EQ(Bytes(128, 0), Bytes(vEntry.begin() + 545, vEntry.begin() + 673));
        // This run keeps the password for a login.
        const SessionEntry *pstHeld =
            SystemProfile::instance()->findSession(QStringLiteral("office.ini"));
        ASSERT_NE(nullptr, pstHeld);
        EXPECT_EQ(0, pstHeld->AutoLogin);
        EXPECT_STREQ("s3cret", pstHeld->Password);
        EXPECT_FALSE(pstCancel->isEnabled());
        ASSERT_EQ(iTime, stSpy.count());
        EXPECT_FALSE(stSpy.back().at(0).toBool());
    }
}

// Chosen from a tray menu served over the session bus while a request waits: the choice reaches
// the engine once the request has its answer, instead of being refused beside it (which left the
// engine logging in automatically with the stored password).
TEST_F(ConnectFlowTest, CancellingAutomaticLoginDuringAWaitReachesTheEngineAfterIt) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(1, 1, "vpn.example.com:443"));
    RequestWait stWait;
    // Marks the log's current end, so Has looks only at lines written after this point.
    const ClientLogSince stLog(LinkAppData());
    QAction *pstCancel = m_pstWindow->trayAction(MainUI::TRAY_CANCEL_AUTO_LOGIN);
    pstCancel->setEnabled(true);
    // Queued, so the trigger runs from the event loop later, like a menu choice arriving over the
    // bus, rather than inside this call.
    QMetaObject::invokeMethod(pstCancel, "trigger", Qt::QueuedConnection);
    EXPECT_EQ(1, HostCheckHeldUntil([&stLog] {
                  return stLog.Has("[main ui][a request is waiting, tray action runs after it: ");
              }));
    // WaitQt waits, running events, until the deferred session write has reached the engine.
    ASSERT_TRUE(WaitQt([this] { return CfmRequests(kSessionWrite).size() == 1; }));
    const Bytes vEntry = CfmRequests(kSessionWrite).back();
    ASSERT_EQ(sizeof(SessionEntry), vEntry.size());
    EXPECT_EQ(0, BigAt(vEntry, 8));  // no automatic login
    EXPECT_EQ(Bytes(128, 0), Bytes(vEntry.begin() + 545, vEntry.begin() + 673));
    EXPECT_FALSE(pstCancel->isEnabled());
    // The choice was deferred, not run inside the waiting request.
    EXPECT_FALSE(stLog.Has("inside another request of the engine connection"));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(',').toStdString();
}

TEST_F(ConnectFlowTest, CancellingAutomaticLoginWithoutASessionChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(1, 1, ""));
    // No session is named "gone", so the cancel shows the read failure and writes nothing.
    UIContext::instance()->setConnectionName(QStringLiteral("gone"));
    m_pstWindow->trayAction(MainUI::TRAY_CANCEL_AUTO_LOGIN)->setEnabled(true);
    m_pstWindow->trayAction(MainUI::TRAY_CANCEL_AUTO_LOGIN)->trigger();
    EXPECT_EQ(
        QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL")},
        m_stShown.vecTexts);
    EXPECT_TRUE(CfmRequests(kSessionWrite).empty());
}

TEST_F(ConnectFlowTest, AConnectWhileTheLoginWaitsInItsDialogLeavesThatFormAlone) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(0, 0, ""));
    ScriptSitePref(0x10000);
    PressConnect();
    QPointer<QDialog> pstForm = m_pstWindow->loginForm();
    ASSERT_NE(nullptr, pstForm.data());
    QTest::keyClicks(pstForm->findChild<QLineEdit *>("le_username"), QStringLiteral("alice"));
    QTest::keyClicks(pstForm->findChild<QLineEdit *>("le_password"), QStringLiteral("s3cret"));
    // The login asks for a dynamic code; meanwhile the tray's connect is chosen.
    m_stStandin.Script(MSG_MODULE_AUTH, 5, {StandinAction::REPLY, {StandinPacketOf(0x3000a)}});
    // The callback runs once the dialog is open, and the returned flag records whether it ran;
    // asserting on it afterwards ensures the checks inside really took place.
    const auto pbRan = WhenModalOpens<DynamicTokenTodeDialog>([&](DynamicTokenTodeDialog *pstCode) {
        m_pstWindow->MainUI_LoginKey_Show();
        // Flushing deferred deletions here means that a form scheduled for deletion by the second
        // connect would already be gone before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(pstForm.data(), m_pstWindow->loginForm());
        // Rejecting the dialog ends its modal loop, so the click below returns.
        pstCode->reject();
    });
    QTest::mouseClick(pstForm->findChild<QPushButton *>("pb_login_SSL"), Qt::LeftButton);
    ASSERT_TRUE(*pbRan);
    EXPECT_FALSE(pstForm.isNull());
    EXPECT_TRUE(LinkLogHolds("[main ui ][a login is under way, connect ignored]"));
    // Only the first connect sent its first-connect request; the ignored one sent nothing.
    EXPECT_EQ(1u, Requests(MSG_MODULE_PREF, kSitePref).size());
}

}  // namespace
