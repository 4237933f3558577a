// The SSL VPN login sequence against the stand-in engine: the field checks, the bytes of the link
// selection and login requests, the session entry written at a login, success up to the tunnel,
// each refusal of the engine with its box, logout and reveal, the host check's outcomes, the
// tunnel start refused, the first login and the dynamic code and certificate warning answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/mainwindow/certificatedialog.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/dynamictokentodedialog.h"
#include "client/mainwindow/loginkey_fixture.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

const QString kOvertime = QStringLiteral("/GLOBAL/OVERTIMEERROR");

// Types as a person would, also the letters that have no key of their own (they arrive as the
// text of a key press).
void TypeInto(QWidget *pstEdit, const QString &strText) {
    for (const QChar cLetter : strText) {
        QKeyEvent stPress(QEvent::KeyPress, 0, Qt::NoModifier, QString(cLetter));
        QApplication::sendEvent(pstEdit, &stPress);
    }
}

class LoginKeyLoginTest : public LoginKeyTest {
protected:
    // A user-name-and-password form for a remembered login, hidden as for an automatic login.
    void OpenRemembered() {
        ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
        ASSERT_NO_FATAL_FAILURE(HoldSession({1, 0, "alice", "stored-secret"}));
        ASSERT_NO_FATAL_FAILURE(Open());
        Spy();
    }
    void Spy() {
        m_pstResult =
            std::make_unique<QSignalSpy>(m_pstForm.data(), SIGNAL(signal_setLoginSuccess(bool)));
        m_pstDelete =
            std::make_unique<QSignalSpy>(m_pstForm.data(), SIGNAL(signal_LoginkeyUIDelete()));
        m_pstAuto =
            std::make_unique<QSignalSpy>(m_pstForm.data(), SIGNAL(signal_setAutoFlag(bool)));
    }
    // The results signal_setLoginSuccess carried, in order.
    std::vector<bool> Results() const {
        std::vector<bool> vOut;
        for (const QList<QVariant> &lstArgs : *m_pstResult) {
            vOut.push_back(lstArgs.at(0).toBool());
        }
        return vOut;
    }
    bool BothShown() const { return m_pstMain->isVisible() && m_pstForm->isVisible(); }
    void Login() { m_pstForm->LoginKeyUI_Login_click(); }

    std::unique_ptr<QSignalSpy> m_pstResult;
    std::unique_ptr<QSignalSpy> m_pstDelete;
    std::unique_ptr<QSignalSpy> m_pstAuto;
};

TEST_F(LoginKeyLoginTest, EmptyFieldsStopBeforeAnyRequestAndRevealTheForm) {
    const struct {
        int iAuthType;
        const char *pscKey;
    } astCases[] = {{0, "/UI_LOGINKEY/UI_LOGINKEY_USERPWD_EMPTY"},
                    {2, "/UI_LOGINKEY/UI_LOGINKEY_PWD_CERT_EMPTY"},
                    {1, "/UI_LOGINKEY/UI_LOGINKEY_CERT_EMPTY"}};
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscKey);
        UIContext::instance()->setAuthType(stCase.iAuthType);
        ASSERT_NO_FATAL_FAILURE(Open());
        Edit("le_username")->setText(QStringLiteral("   "));
        m_stShown.vecTexts.clear();
        Login();
        EXPECT_EQ(QStringList{QString::fromLatin1(stCase.pscKey)}, m_stShown.vecTexts);
        EXPECT_TRUE(BothShown());
    }
    EXPECT_EQ(0u, Count(MSG_MODULE_PREF, kLinkSelectCode));
}

TEST_F(LoginKeyLoginTest, APasswordBeyondItsFieldsBytesIsRefusedOnBothPasswordPages) {
    // Letters of two bytes each: what the edit counts is half of what the field must hold.
    const QString str127 = QString(63, QChar(0xE9)) + QLatin1Char('a');
    const QString str128 = QString(64, QChar(0xE9));
    ASSERT_EQ(127, str127.toUtf8().size());
    ASSERT_EQ(128, str128.toUtf8().size());
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    HoldCertificates({{"ID-A", "Alice"}});
    const struct {
        int iAuthType;
        const char *pscEdit;
    } astPages[] = {{0, "le_password"}, {2, "le_cerPassword"}};
    for (const auto &stPage : astPages) {
        SCOPED_TRACE(stPage.pscEdit);
        UIContext::instance()->setAuthType(stPage.iAuthType);
        ASSERT_NO_FATAL_FAILURE(Open());
        Edit("le_username")->setText(QStringLiteral("alice"));
        TypeInto(Edit(stPage.pscEdit), str128);
        ASSERT_EQ(str128, Edit(stPage.pscEdit)->text());  // the edit takes all of it
        m_stShown.vecTexts.clear();
        Login();
        EXPECT_EQ(QStringList{QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_PWD_TOO_LONG")},
                  m_stShown.vecTexts);
        EXPECT_TRUE(BothShown());
        EXPECT_TRUE(LoginRequests().empty());
        EXPECT_EQ(0u, Count(MSG_MODULE_PREF, kLinkSelectCode));
    }
    // One byte less goes out whole.
    UIContext::instance()->setAuthType(0);
    ASSERT_NO_FATAL_FAILURE(Open());
    Edit("le_username")->setText(QStringLiteral("alice"));
    TypeInto(Edit("le_password"), str127);
    m_stShown.vecTexts.clear();
    Login();
    const std::vector<SslLoginRequest> vLogins = LoginRequests();
    ASSERT_EQ(1u, vLogins.size());
    EXPECT_EQ(str127.toUtf8(), TextFieldBytes(vLogins[0].password));
}

TEST_F(LoginKeyLoginTest, ARememberedLoginSendsNoPasswordAndGoesOnlineThroughTheChosenGateway) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    AnswerLinkSelect("10.9.8.7", 8443);
    Login();

    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
    EXPECT_EQ(std::vector<bool>{true}, Results());
    EXPECT_EQ(1, m_pstDelete->count());
    ASSERT_EQ(1, m_pstAuto->count());
    EXPECT_FALSE(m_pstAuto->at(0).at(0).toBool());
    EXPECT_EQ(QDialog::Accepted, m_pstForm->result());

    // The link selection asks for the gateway the form shows.
    const auto vSelects = Requests(MSG_MODULE_PREF, kLinkSelectCode);
    ASSERT_EQ(1u, vSelects.size());
    const LinkSelectInfo stSelect = RecordOf<LinkSelectInfo>(vSelects[0]);
    EXPECT_EQ(0, stSelect.bestSwitch);
    EXPECT_EQ("vpn.example.com", TextFieldBytes(stSelect.address).toStdString());
    EXPECT_EQ(443, stSelect.port);

    // The login: the selection's gateway, the user, and zeros where the password would be.
    const std::vector<SslLoginRequest> vLogins = LoginRequests();
    ASSERT_EQ(1u, vLogins.size());
    const SslLoginRequest &stLogin = vLogins[0];
    EXPECT_EQ("10.9.8.7:8443", TextFieldBytes(stLogin.gatewayAddress).toStdString());
    EXPECT_EQ("alice", TextFieldBytes(stLogin.userName).toStdString());
    EXPECT_EQ(std::string(sizeof(stLogin.password), '\0'),
              std::string(stLogin.password, sizeof(stLogin.password)));
    EXPECT_EQ(1, stLogin.deviceCaCheck);
    EXPECT_EQ(1, stLogin.savePassword);
    EXPECT_EQ(1, stLogin.language);
    EXPECT_EQ("office.ini", TextFieldBytes(stLogin.profileFileName).toStdString());
    EXPECT_TRUE(Edit("le_password")->text().isEmpty());

    // The session entry written then keeps the user but no password.
    const auto vSessions = Requests(MSG_MODULE_CFM, kSessionWriteCode);
    ASSERT_EQ(1u, vSessions.size());
    const SessionEntry stEntry = RecordOf<SessionEntry>(vSessions[0]);
    EXPECT_EQ("alice", TextFieldBytes(stEntry.UserName).toStdString());
    EXPECT_TRUE(TextFieldBytes(stEntry.Password).isEmpty());
    EXPECT_EQ("vpn.example.com:443", TextFieldBytes(stEntry.LastLoginAddr).toStdString());

    // The tunnel starts in the profile's mode.
    const auto vTunnels = Requests(MSG_MODULE_CNEM, kTunnelStartCode);
    ASSERT_EQ(1u, vTunnels.size());
    EXPECT_EQ(2, BigAt(vTunnels[0], 0));
    EXPECT_EQ(0u, Count(MSG_MODULE_AUTH, kLogoutCode));
}

// The session written at a login is the stored one, under its own bytes: its name turned into
// GBK again would write another session (a name stored in UTF-8) or none (undecodable bytes).
TEST_F(LoginKeyLoginTest, TheSessionWrittenAtALoginKeepsTheBytesItIsStoredUnder) {
    const struct Case {
        const char *pscWhat;
        QByteArray baStored;
        QString strShown;
    } astCases[] = {
        {"UTF-8", QByteArray("\xE4\xB8\xAD.ini"), QStringLiteral("中")},
        {"GBK", QByteArray("\xD6\xD0.ini"), QStringLiteral("中")},
        {"a byte that is no UTF-8", QByteArray("ab\xE4.ini"),
         QStringLiteral("ab") + QChar(QChar::ReplacementCharacter)},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        SystemConfig stConfig{};
        stConfig.ServerCheck = 1;
        stConfig.LanguageID = 1033;
        SessionEntry &stEntry = stConfig.Sessions[0];
        TextFieldCopy(stEntry.ProfileName, stCase.baStored);
        stEntry.ConnectionType = LINK_TYPE_SSL;
        stEntry.RemPwd = 1;
        TextFieldSet(stEntry.UserName, QStringLiteral("alice"));
        TextFieldSet(stEntry.Password, QStringLiteral("stored-secret"));
        m_stStandin.SetSettingsRecord(SettingsWire(stConfig));
        ASSERT_TRUE(SystemProfile::instance()->read());
        SSLProfileRecord stWire = ServerProfile();
        ASSERT_EQ(0u, CfmSslProfileHtonl(&stWire));
        const auto *pucWire = reinterpret_cast<const uint8_t *>(&stWire);
        m_stStandin.SetProfile(stCase.baStored.toStdString(), PROFILE_TYPE_SSL,
                               std::vector<uint8_t>(pucWire, pucWire + sizeof(stWire)));
        UIContext::instance()->setConnectionName(stCase.strShown);
        const size_t uvWrites = Count(MSG_MODULE_CFM, kSessionWriteCode);

        ASSERT_NO_FATAL_FAILURE(Open());
        Spy();
        AnswerLinkSelect("10.9.8.7", 8443);
        Login();

        EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
        EXPECT_EQ(std::vector<bool>{true}, Results());
        const auto vSessions = Requests(MSG_MODULE_CFM, kSessionWriteCode);
        ASSERT_EQ(uvWrites + 1, vSessions.size());
        const SessionEntry stWritten = RecordOf<SessionEntry>(vSessions.back());
        EXPECT_EQ(stCase.baStored, TextFieldBytes(stWritten.ProfileName));
        EXPECT_EQ("alice", TextFieldBytes(stWritten.UserName).toStdString());
        m_stShown.vecTexts.clear();
        m_pstMain.reset();
    }
}

TEST_F(LoginKeyLoginTest, ATypedPasswordIsSentAndTheBestGatewaySwitchGoesAlong) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    QLineEdit *pstPassword = Edit("le_password");
    QTest::mouseClick(pstPassword, Qt::LeftButton);  // empties the marker
    QTest::keyClicks(pstPassword, QStringLiteral("typed-pw"));
    GatewayEntry stBest = Gateway("best.example.com", 4433);
    UIContext::instance()->setBestGateway(&stBest);
    Child<QCheckBox>("cb_Best")->setChecked(true);
    Login();
    const std::vector<SslLoginRequest> vLogins = LoginRequests();
    ASSERT_EQ(1u, vLogins.size());
    EXPECT_EQ("typed-pw", TextFieldBytes(vLogins[0].password).toStdString());
    const LinkSelectInfo stSelect =
        RecordOf<LinkSelectInfo>(Requests(MSG_MODULE_PREF, kLinkSelectCode).at(0));
    EXPECT_EQ(1, stSelect.bestSwitch);
    EXPECT_EQ("best.example.com", TextFieldBytes(stSelect.address).toStdString());
    EXPECT_EQ(4433, stSelect.port);
    // Remembering the password keeps what was typed.
    const SessionEntry stEntry =
        RecordOf<SessionEntry>(Requests(MSG_MODULE_CFM, kSessionWriteCode).at(0));
    EXPECT_EQ("typed-pw", TextFieldBytes(stEntry.Password).toStdString());
}

TEST_F(LoginKeyLoginTest, ACertificatePageSendsTheChosenCertificatesIdentifier) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    HoldCertificates({{"ID-A", "Alice"}, {"ID-B", ""}, {"ID-C", "Carol"}});
    UIContext::instance()->setAuthType(2);
    ASSERT_NO_FATAL_FAILURE(Open());
    Child<QComboBox>("USBKeyList")->setCurrentIndex(1);
    QTest::keyClicks(Edit("le_cerPassword"), QStringLiteral("1234"));
    Login();
    const std::vector<SslLoginRequest> vLogins = LoginRequests();
    ASSERT_EQ(1u, vLogins.size());
    EXPECT_EQ(2, vLogins[0].authPage);
    EXPECT_EQ("ID-C", TextFieldBytes(vLogins[0].certificate).toStdString());
    EXPECT_EQ("1234", TextFieldBytes(vLogins[0].password).toStdString());
    // Only the user-name page writes the session entry.
    EXPECT_EQ(0u, Count(MSG_MODULE_CFM, kSessionWriteCode));
}

// One refusal of the login request and what the form does with it.
struct RefusalCase {
    const char *pscName;
    uint32_t uiReply;
    int32_t iPwdChangeAllowed;
    bool bLogout;
    bool bShown;    // main window and form shown
    bool bFailure;  // signal_setLoginSuccess(false), fields cleared
};

TEST_F(LoginKeyLoginTest, EachRefusalShowsItsKeyAndLogsOutRevealsOrFailsAsItShould) {
    const RefusalCase astCases[] = {
        {"password expired, strong", 0x30007u, 0, true, false, false},
        {"password expired, weak", 0x30008u, 0, true, false, false},
        {"certificate refused", 0x30009u, 0, false, true, false},
        {"device rejected", 0x3000cu, 0, false, true, false},
        {"other refusal", 0x30001u, 0, false, true, true},
        // A new password is demanded but may not be set here: say so, end the half-made session.
        {"first login, no change allowed", 0x30006u, 0, true, true, false},
    };
    for (const RefusalCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        ASSERT_NO_FATAL_FAILURE(OpenRemembered());
        m_stShown.vecTexts.clear();
        const size_t uvLogouts = Count(MSG_MODULE_AUTH, kLogoutCode);
        ReplyWords stWords;
        stWords.iPwdChangeAllowed = stCase.iPwdChangeAllowed;
        AnswerLogin(stCase.uiReply, stWords);
        Login();
        ASSERT_EQ(1, m_stShown.vecTexts.size());
        EXPECT_TRUE(m_stShown.vecTexts[0].startsWith(QStringLiteral("/RETURN_AUTH_MSGCODE/")))
            << m_stShown.vecTexts[0].toStdString();
        EXPECT_EQ(stCase.bLogout ? uvLogouts + 1 : uvLogouts, Count(MSG_MODULE_AUTH, kLogoutCode));
        EXPECT_EQ(stCase.bShown, BothShown());
        EXPECT_EQ(stCase.bFailure ? std::vector<bool>{false} : std::vector<bool>{}, Results());
        EXPECT_EQ(stCase.bFailure, Edit("le_username")->text().isEmpty());
        EXPECT_EQ(0, m_pstDelete->count());
    }
    EXPECT_EQ(0u, Count(MSG_MODULE_CNEM, kTunnelStartCode));
}

TEST_F(LoginKeyLoginTest, ARefusedLinkSelectionEndsTheAttemptBeforeTheLogin) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    Answer(MSG_MODULE_PREF, kLinkSelectCode, 0x10005u, std::vector<uint8_t>(136, 0));
    Login();
    EXPECT_EQ(QStringList{QStringLiteral("/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_FAIL")},
              m_stShown.vecTexts);
    EXPECT_EQ(0u, Count(MSG_MODULE_AUTH, kLoginCode));
    EXPECT_TRUE(Results().empty());
    // The form is usable again. The remembered password went with the first attempt, so the user
    // types one before the next press.
    EXPECT_TRUE(Edit("le_password")->text().isEmpty());
    QTest::keyClicks(Edit("le_password"), QStringLiteral("again"));
    Login();
    EXPECT_EQ(std::vector<bool>{true}, Results());
}

TEST_F(LoginKeyLoginTest, ALoginWithoutAnswerShowsTheTimeOutTextAndRevealsTheForm) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    m_stStandin.Script(MSG_MODULE_AUTH, kLoginCode, {StandinAction::NO_REPLY, {}});
    Login();
    EXPECT_EQ(QStringList{kOvertime}, m_stShown.vecTexts);
    EXPECT_TRUE(BothShown());
    EXPECT_TRUE(Results().empty());
    EXPECT_EQ(0u, Count(MSG_MODULE_AUTH, kLogoutCode));
}

TEST_F(LoginKeyLoginTest, TheHostCheckDecidesWhetherTheTunnelStarts) {
    const struct {
        const char *pscName;
        int32_t iHostCheck;
        int32_t iCacheClear;
        uint32_t uiHostReply;   // 0: not asked
        uint32_t uiCacheReply;  // 0: not asked
        bool bTunnel;
        int iBoxes;
    } astCases[] = {
        {"none asked", 0, 0, 0, 0, true, 0},
        {"passed", 1, 0, 0x50000u, 0, true, 0},
        {"refused", 1, 0, 0x50001u, 0, false, 1},
        {"unknown flag", 2, 0, 0, 0, false, 0},
        // A failed cache clear is only logged.
        {"cache clear refused", 0, 1, 0, 0x50003u, true, 0},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        ASSERT_NO_FATAL_FAILURE(OpenRemembered());
        m_stShown.vecTexts.clear();
        const size_t uvHostChecks = Count(MSG_MODULE_EPS, kHostCheckCode);
        const size_t uvCacheClears = Count(MSG_MODULE_EPS, kCacheClearCode);
        const size_t uvLogouts = Count(MSG_MODULE_AUTH, kLogoutCode);
        const size_t uvTunnels = Count(MSG_MODULE_CNEM, kTunnelStartCode);
        if (stCase.uiHostReply != 0) {
            Answer(MSG_MODULE_EPS, kHostCheckCode, stCase.uiHostReply);
        }
        if (stCase.uiCacheReply != 0) {
            Answer(MSG_MODULE_EPS, kCacheClearCode, stCase.uiCacheReply);
        }
        ReplyWords stWords;
        stWords.iHostCheck = stCase.iHostCheck;
        stWords.iCacheClear = stCase.iCacheClear;
        AnswerLogin(0x20000u, stWords);
        Login();
        EXPECT_EQ(uvHostChecks + (stCase.iHostCheck == 1 ? 1 : 0),
                  Count(MSG_MODULE_EPS, kHostCheckCode));
        EXPECT_EQ(uvCacheClears + (stCase.iCacheClear != 0 ? 1 : 0),
                  Count(MSG_MODULE_EPS, kCacheClearCode));
        EXPECT_EQ(uvTunnels + (stCase.bTunnel ? 1 : 0), Count(MSG_MODULE_CNEM, kTunnelStartCode));
        EXPECT_EQ(uvLogouts + (stCase.bTunnel ? 0 : 1), Count(MSG_MODULE_AUTH, kLogoutCode));
        EXPECT_EQ(stCase.iBoxes, m_stShown.vecTexts.size());
        EXPECT_EQ(stCase.bTunnel ? std::vector<bool>{true} : std::vector<bool>{}, Results());
        EXPECT_EQ(stCase.bTunnel, !BothShown());
        EXPECT_EQ(stCase.iCacheClear, UIContext::instance()->cacheClear());
    }
}

TEST_F(LoginKeyLoginTest, ARefusedTunnelStartLogsOutAndKeepsTheFormOpen) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    Answer(MSG_MODULE_CNEM, kTunnelStartCode, 0x70001u);
    Login();
    ASSERT_EQ(1, m_stShown.vecTexts.size());
    EXPECT_TRUE(m_stShown.vecTexts[0].startsWith(QStringLiteral("/RETURN_")));
    EXPECT_EQ(1u, Count(MSG_MODULE_AUTH, kLogoutCode));
    EXPECT_TRUE(Results().empty());
    EXPECT_EQ(0, m_pstDelete->count());
    EXPECT_TRUE(BothShown());
}

TEST_F(LoginKeyLoginTest, ThePasswordExpiryNoticeNamesTheDaysLeft) {
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033,
                                  {{QStringLiteral("UI_LOGINKEY/UI_LOGINKEY_MATURITY"),
                                    QStringLiteral("Expires in 0 days")}}));
    LanguageSetting::instance()->load(1033, m_strAppDir);
    const struct {
        int32_t iAllowed;
        int16_t sAlarm;
        int16_t sDays;
        QStringList stShown;
    } astCases[] = {
        {1, 1, 12, {QStringLiteral("Expires in 12 days")}},
        {0, 1, 12, {}},
        {1, 0, 12, {}},
        {1, 1, 0, {}},
        {1, 1, -3, {}},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.sDays);
        ASSERT_NO_FATAL_FAILURE(OpenRemembered());
        m_stShown.vecTexts.clear();
        ReplyWords stWords;
        stWords.iPwdChangeAllowed = stCase.iAllowed;
        stWords.sExpiryAlarm = stCase.sAlarm;
        stWords.sExpiryDays = stCase.sDays;
        AnswerLogin(0x20000u, stWords);
        Login();
        EXPECT_EQ(stCase.stShown, m_stShown.vecTexts);
        EXPECT_EQ(std::vector<bool>{true}, Results());
    }
}

TEST_F(LoginKeyLoginTest, AFirstLoginThatMayChangeThePasswordClosesTheFormOffline) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    ReplyWords stWords;
    stWords.iPwdChangeAllowed = 1;
    AnswerLogin(0x30006u, stWords);
    UIContext::instance()->setFirstLogin(false);
    // The user leaves the password dialog through its close button.
    const auto pbRan = WhenModalOpens<ChangePwd>([](ChangePwd *pstDialog) { pstDialog->close(); });
    Login();
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(UIContext::instance()->isFirstLogin());
    // The key's text as a notice, then the logout once the password dialog is done.
    EXPECT_EQ(QStringList{QStringLiteral(
                  "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_USER_FIRST_LOGIN_ERROR")},
              m_stShown.vecTexts);
    EXPECT_EQ(1u, Count(MSG_MODULE_AUTH, kLogoutCode));
    EXPECT_EQ(0u, Count(MSG_MODULE_CNEM, kTunnelStartCode));
    EXPECT_TRUE(Results().empty());
    EXPECT_EQ(QDialog::Accepted, m_pstForm->result());
    EXPECT_TRUE(m_pstMain->isVisible());
}

TEST_F(LoginKeyLoginTest, ADynamicCodeDialogClosedWithoutACodeFailsTheLogin) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    AnswerLogin(0x3000au);
    const auto pbRan =
        WhenModalOpens<DynamicTokenTodeDialog>([](DynamicTokenTodeDialog *pstDialog) {
            QTest::keyClicks(pstDialog->findChild<QLineEdit *>("le_number"), "123");
            pstDialog->reject();
        });
    Login();
    EXPECT_TRUE(*pbRan);
    EXPECT_EQ(QStringList{QStringLiteral("/UI_LOGINKEY/UI_LOGINKEY_DYNAMIC_CODE_EMPTY")},
              m_stShown.vecTexts);
    EXPECT_EQ(std::vector<bool>{false}, Results());
    EXPECT_TRUE(Edit("le_username")->text().isEmpty());
    EXPECT_TRUE(BothShown());
    EXPECT_EQ(0u, Count(MSG_MODULE_AUTH, kDynamicCodeCode));
}

TEST_F(LoginKeyLoginTest, ADeclinedCertificateWarningEndsTheLoginWithoutASecondRequest) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    AnswerLogin(0x3000bu);
    const auto pbRan = WhenModalOpens<certificateDialog>([](certificateDialog *pstDialog) {
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("pb_CancleConnect"), Qt::LeftButton);
    });
    Login();
    EXPECT_TRUE(*pbRan);
    EXPECT_EQ(1u, LoginRequests().size());
    EXPECT_TRUE(BothShown());
    EXPECT_TRUE(Results().empty());
    EXPECT_FALSE(m_pstForm->skipDeviceCaCheck());
}

TEST_F(LoginKeyLoginTest, ACommittedDynamicCodeGoesToTheEngineAndItsSuccessConnects) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    AnswerLogin(0x3000au);
    Answer(MSG_MODULE_AUTH, kDynamicCodeCode, 0x20000u, LoginReplyPayload({}));
    const auto pbRan =
        WhenModalOpens<DynamicTokenTodeDialog>([](DynamicTokenTodeDialog *pstDialog) {
            QTest::keyClicks(pstDialog->findChild<QLineEdit *>("le_number"), " 123456");
            QTest::mouseClick(pstDialog->findChild<QPushButton *>("pb_commit"), Qt::LeftButton);
        });
    Login();
    ASSERT_TRUE(*pbRan);
    const std::vector<std::vector<uint8_t>> vCodes = Requests(MSG_MODULE_AUTH, kDynamicCodeCode);
    ASSERT_EQ(1u, vCodes.size());
    const DynamicCodeRequest stCode = RecordOf<DynamicCodeRequest>(vCodes[0]);
    EXPECT_EQ(" 123456", TextFieldBytes(stCode.dynamicCode).toStdString());  // as typed
    EXPECT_EQ(std::vector<bool>{true}, Results());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
}

TEST_F(LoginKeyLoginTest, AnAcceptedCertificateWarningLogsInAgainOnceWithoutTheCheck) {
    ASSERT_NO_FATAL_FAILURE(OpenRemembered());
    AnswerLogin(0x3000bu);
    QSignalSpy stHelp(m_pstForm, SIGNAL(signal_MainUI_OpenHelp()));
    const auto pbRan = WhenModalOpens<certificateDialog>([](certificateDialog *pstDialog) {
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("pb_OpenHelp"), Qt::LeftButton);
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("pb_KeepSafe"), Qt::LeftButton);
    });
    Login();
    ASSERT_TRUE(*pbRan);
    EXPECT_EQ(1, stHelp.count());
    const std::vector<SslLoginRequest> vLogins = LoginRequests();
    ASSERT_EQ(2u, vLogins.size());
    EXPECT_EQ(1, vLogins[0].deviceCaCheck);  // the settings record's
    EXPECT_EQ(0, vLogins[1].deviceCaCheck);
    EXPECT_EQ(std::vector<bool>{true}, Results());
    // The skip was used by the second request: a later login checks again.
    EXPECT_FALSE(m_pstForm->skipDeviceCaCheck());
}

}  // namespace
