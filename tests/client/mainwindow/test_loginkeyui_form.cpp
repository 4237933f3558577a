// The SSL VPN login form as the main window makes it, against the stand-in engine: the page by the
// gateway's authentication type with its certificates, the gateway rows and the site list, what
// the session entry restores, the password and user-name fields' rules, the check boxes, the size
// by language, a profile the engine does not give, and the form drawn in English and Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "client/common/grab.h"
#include "client/common/qt_app.h"
#include "client/core/mcombobox_item.h"
#include "client/mainwindow/loginkey_fixture.h"

namespace {

// Registers the Qt application environment with gtest, which takes ownership and sets it up before
// any test runs, so every widget built below has an application object. The pointer is kept only
// so the call runs during static initialisation.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// Adds helpers over the login-key fixture: finding the gateway combo box and named check boxes,
// feeding the engine's site-list answer, and reading the delay text that a gateway row shows.
class LoginKeyFormTest : public LoginKeyTest {
protected:
    QComboBox *Gateways() const { return Child<QComboBox>("cb_ipAddress"); }
    QCheckBox *Box(const char *pscName) const { return Child<QCheckBox>(pscName); }
    // The site list the engine answers with, as it sends it (no byte-order conversion).
    void AnswerSiteList(const std::vector<GatewayEntry> &vEntries) {
        // The payload always spans GATEWAY_MAX entries and is zero past the given ones, so the
        // form gets a full fixed-size table whatever the vector length. For example, two entries
        // leave GATEWAY_MAX - 2 zeroed slots. The vector must hold at most GATEWAY_MAX entries.
        std::vector<uint8_t> vPayload(GATEWAY_MAX * sizeof(GatewayEntry), 0);
        std::memcpy(vPayload.data(), vEntries.data(), vEntries.size() * sizeof(GatewayEntry));
        Answer(MSG_MODULE_PREF, kSiteListCode, 0x10002u, vPayload);
    }
    // The delay text a gateway row shows.
    QString RowDelay(int iRow) const {
        QListWidget *pstList = m_pstForm->gatewayListView();
        QWidget *pstRow = pstList->itemWidget(pstList->item(iRow));
        // This is EXPECT_NE, not ASSERT_NE, because gtest's ASSERT macros can only be used in
        // functions returning void.
        EXPECT_NE(nullptr, pstRow);
        QStringList stTexts;
        // Only labels whose text ends in "ms" or is empty are kept and joined. A measured row
        // yields text such as "20ms", and an unmeasured row yields the empty string, because the
        // empty labels join to nothing.
        for (QLabel *pstLabel : pstRow->findChildren<QLabel *>()) {
            if (pstLabel->text().endsWith(QStringLiteral("ms")) || pstLabel->text().isEmpty()) {
                stTexts.append(pstLabel->text());
            }
        }
        return stTexts.join(QString());
    }
};

TEST_F(LoginKeyFormTest, ThePageFollowsTheAuthenticationTypeAndListsTheNamedCertificates) {
    // Each authentication type is paired with its expected page and with the box that should list
    // certificates. Types 0 and 7 both land on page 0 with no certificate list.
    const struct {
        int iAuthType;
        int iPage;
        const char *pscBox;  // the box that gets the certificates
    } astCases[] = {
        {0, 0, nullptr}, {1, 2, "cb_CertificateList_2"}, {2, 1, "USBKeyList"}, {7, 0, nullptr}};
    // The session and profile are held once. The loop changes only the authentication type before
    // each Open().
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    // The second certificate has no name: it is left out with its identifier.
    HoldCertificates({{"ID-A", "Alice"}, {"ID-B", ""}, {"ID-C", "Carol"}});
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.iAuthType);
        UIContext::instance()->setAuthType(stCase.iAuthType);
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(stCase.iPage, Page());
        if (stCase.pscBox == nullptr) {
            EXPECT_TRUE(m_pstForm->certificateIds().isEmpty());
            continue;
        }
        QComboBox *pstBox = Child<QComboBox>(stCase.pscBox);
        // Three certificates are held but one has no name, so two rows remain. The identifier list
        // skips ID-B as well, which keeps identifiers aligned with the box's rows.
        ASSERT_EQ(2, pstBox->count());
        EXPECT_EQ(QStringLiteral("Alice"), pstBox->itemText(0));
        EXPECT_EQ(QStringLiteral("Carol"), pstBox->itemText(1));
        EXPECT_EQ((QStringList{QStringLiteral("ID-A"), QStringLiteral("ID-C")}),
                  m_pstForm->certificateIds());
    }
}

TEST_F(LoginKeyFormTest, ARefreshReplacesTheListAndAFailedOneLeavesItEmpty) {
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    HoldCertificates({{"ID-A", "Alice"}});
    UIContext::instance()->setAuthType(2);
    ASSERT_NO_FATAL_FAILURE(Open());
    // The new set is held before the click, so the refresh reads X and Y. A count of 2 rather than
    // 3 shows that the old entry was replaced, not appended to.
    HoldCertificates({{"ID-X", "Xavier"}, {"ID-Y", "Yvonne"}});
    QTest::mouseClick(Child<QToolButton>("tb_refreshCertificate"), Qt::LeftButton);
    QComboBox *pstBox = Child<QComboBox>("USBKeyList");
    pstBox->hidePopup();
    ASSERT_EQ(2, pstBox->count());
    EXPECT_EQ((QStringList{QStringLiteral("ID-X"), QStringLiteral("ID-Y")}),
              m_pstForm->certificateIds());
    // A count the record cannot hold adds nothing.
    std::vector<uint8_t> vPayload(sizeof(CertInfo), 0);
    // CERT_MAX + 1 is one more than the record can hold. Only the count field is written; the rest
    // of the record stays zero.
    const uint32_t uiCount = CERT_MAX + 1;
    std::memcpy(vPayload.data() + offsetof(CertInfo, count), &uiCount, 4);
    m_stStandin.SetOverride(MSG_MODULE_AUTH, kCertListCode,
                            {StandinAction::REPLY, {StandinPacketOf(0x20000u, vPayload)}});
    QTest::mouseClick(Child<QToolButton>("tb_refreshCertificate"), Qt::LeftButton);
    pstBox->hidePopup();
    // After the rejected answer, both the box and the identifier list are empty, so the earlier X
    // and Y entries were cleared, not kept.
    EXPECT_EQ(0, pstBox->count());
    EXPECT_TRUE(m_pstForm->certificateIds().isEmpty());
}

TEST_F(LoginKeyFormTest, TheFirstRowIsTheGatewayTheProfileNames) {
    struct Case {
        const char *pscName;
        SSLProfileRecord stProfile;
        QString strRow;
        bool bBest;
    };
    SSLProfileRecord stBest = ServerProfile();
    stBest.autoBest = 1;
    SSLProfileRecord stDefault = ServerProfile();
    stDefault.gatewayCount = 2;
    stDefault.gateways[0] = Gateway("gw0.example.com", 1000);
    stDefault.gateways[1] = Gateway("gw1.example.com", 1001);
    stDefault.defaultGateway = 1;
    SSLProfileRecord stStale = stDefault;
    stStale.defaultGateway = 5;  // past the used entries
    SSLProfileRecord stEmpty = ServerProfile("");
    // The best case takes the UI context's best gateway. Default index 1, within a gateway count
    // of 2, picks gw1. Index 5 is past that count, so the row falls back to the profile's own
    // address. An empty profile leaves only the colon between host and port.
    const Case astCases[] = {
        // The UI context's best gateway is still zeroed.
        {"best gateway", stBest, QStringLiteral(":0"), true},
        {"default gateway", stDefault, QStringLiteral("gw1.example.com:1001"), false},
        {"stale default", stStale, QStringLiteral("vpn.example.com:443"), false},
        {"nothing", stEmpty, QStringLiteral(":"), false},
    };
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        ASSERT_NO_FATAL_FAILURE(HoldProfile(stCase.stProfile));
        ASSERT_NO_FATAL_FAILURE(Open());
        // At open, before any site list is asked for, the list holds exactly one row, and the
        // combo box and current gateway both show that same row.
        EXPECT_EQ(QStringList{stCase.strRow}, m_pstForm->gatewayRows());
        EXPECT_EQ(1, m_pstForm->gatewayListView()->count());
        EXPECT_EQ(stCase.strRow, Gateways()->currentText());
        EXPECT_EQ(stCase.strRow, m_pstForm->currentGateway());
        // The best-gateway box is checked only in the best case, and then the gateway combo box is
        // disabled.
        EXPECT_EQ(stCase.bBest, Box("cb_Best")->isChecked());
        EXPECT_EQ(!stCase.bBest, Gateways()->isEnabled());
    }
    // This is checked once after the loop, on the form opened for the last case.
    EXPECT_EQ(QStringLiteral("70ms"), RowDelay(0));
}

TEST_F(LoginKeyFormTest, OpeningTheListAddsEachSiteGatewayOnceAndThenOnlyUpdatesDelays) {
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(Open());
    // The first entry repeats the profile's gateway, the third has no host, and the fourth has a
    // delay of 50 but a last field of 0. The expected rows show the repeat merged, with its delay
    // set to 20, the empty host dropped, and the fourth kept with no delay shown.
    AnswerSiteList({Gateway("vpn.example.com", 443, 20, 1), Gateway("b.example.com", 8443, 35, 1),
                    Gateway("", 1, 1, 1), Gateway("c.example.com", 443, 50, 0)});
    // Pressing the combo box is what asks for and applies the site list. hidePopup then closes the
    // list it opened.
    QTest::mousePress(Gateways(), Qt::LeftButton);
    Gateways()->hidePopup();
    const QStringList stRows = {QStringLiteral("vpn.example.com:443"),
                                QStringLiteral("b.example.com:8443"),
                                QStringLiteral("c.example.com:443")};
    EXPECT_EQ(stRows, m_pstForm->gatewayRows());
    ASSERT_EQ(3, m_pstForm->gatewayListView()->count());
    EXPECT_EQ(QStringLiteral("20ms"), RowDelay(0));
    EXPECT_EQ(QStringLiteral("35ms"), RowDelay(1));
    EXPECT_EQ(QString(), RowDelay(2));  // not measured

    // The second answer names only b with a delay of 5. The rows stay the same, so known gateways
    // are not added again, and only b's delay changes.
    AnswerSiteList({Gateway("b.example.com", 8443, 5, 1)});
    QTest::mousePress(Gateways(), Qt::LeftButton);
    Gateways()->hidePopup();
    EXPECT_EQ(stRows, m_pstForm->gatewayRows());
    EXPECT_EQ(QStringLiteral("5ms"), RowDelay(1));
    // The chosen gateway stays; with the best gateway on, the list is not asked for.
    EXPECT_EQ(QStringLiteral("vpn.example.com:443"), m_pstForm->currentGateway());
    Box("cb_Best")->setChecked(true);
    // The request count is taken before the press, so an equal count afterwards shows that the
    // press with the best gateway on sent nothing.
    const size_t uvAsked = Count(MSG_MODULE_PREF, kSiteListCode);
    QTest::mousePress(Gateways(), Qt::LeftButton);
    EXPECT_EQ(uvAsked, Count(MSG_MODULE_PREF, kSiteListCode));
}

TEST_F(LoginKeyFormTest, ClickingARowChoosesItsGatewayUpToATab) {
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(Open());
    m_pstForm->addGatewayItem(QStringLiteral("tab.example.com:443\tmain site"), 3);
    QListWidget *pstList = m_pstForm->gatewayListView();
    // Row 1 is the added item, because row 0 is the profile's gateway from the open.
    auto *pstRow = qobject_cast<MComboboxItem *>(pstList->itemWidget(pstList->item(1)));
    ASSERT_NE(nullptr, pstRow);
    QTest::mousePress(pstRow, Qt::LeftButton);
    QTest::mouseRelease(pstRow, Qt::LeftButton);
    // Choosing a row keeps only the text before the tab. The combo box's item keeps the whole
    // string, tab included.
    EXPECT_EQ(QStringLiteral("tab.example.com:443"), m_pstForm->currentGateway());
    EXPECT_EQ(QStringLiteral("tab.example.com:443\tmain site"), Gateways()->itemText(0));
}

TEST_F(LoginKeyFormTest, TheSessionEntryRestoresUserMarkerAndBoxesButNeverThePassword) {
    const struct {
        HeldSession stSession;
        QString strUser;
        QString strPassword;
        bool bSave;
        bool bAuto;
    } astCases[] = {
        {{1, 1, "alice", "stored-secret"},
         QStringLiteral("alice"),
         QStringLiteral("******"),
         true,
         true},
        {{1, 0, "alice", ""}, QStringLiteral("alice"), QString(), true, false},
        {{0, 0, "alice", "stored-secret"}, QString(), QString(), false, false},
    };
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    for (const auto &stCase : astCases) {
        // The trace packs both flags into two digits; for example, 10 means remember on and
        // automatic login off.
        SCOPED_TRACE(stCase.stSession.iRemPwd * 10 + stCase.stSession.iAutoLogin);
        ASSERT_NO_FATAL_FAILURE(HoldSession(stCase.stSession));
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(stCase.strUser, Edit("le_username")->text());
        EXPECT_EQ(stCase.strPassword, Edit("le_password")->text());
        EXPECT_EQ(stCase.bSave, Box("cb_savePass")->isChecked());
        EXPECT_EQ(stCase.bAuto, Box("cb_autoLogin")->isChecked());
    }
    // None of the three openings shows a message.
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(LoginKeyFormTest, WithoutASessionEntryOrAProfileTheFormSaysSo) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}, 1, 1033, false));
    ASSERT_NO_FATAL_FAILURE(Open());
    // With these session arguments the read fails, and the form shows that failure's message key
    // path as its only text. The user name stays empty.
    EXPECT_EQ(
        QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL")},
        m_stShown.vecTexts);
    EXPECT_TRUE(Edit("le_username")->text().isEmpty());

    // A profile the engine refuses: its key's text, and a form that stays unprepared.
    m_stShown.vecTexts.clear();
    // This answer makes the engine refuse the profile read on the next Open().
    Answer(MSG_MODULE_CFM, kSslProfileReadCode, 0xD000Cu);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(1, m_stShown.vecTexts.size());
    // Only the prefix is checked, since the rest of the key follows the refusal code.
    EXPECT_TRUE(m_stShown.vecTexts[0].startsWith(QStringLiteral("/RETURN_CFM_MSGCODE/")));
    EXPECT_EQ(0, m_pstForm->gatewayListView()->count());
    Edit("le_username")->setText(QStringLiteral("alice"));
    Edit("le_password")->setText(QStringLiteral("pw"));
    QTest::mouseClick(Child<QPushButton>("pb_login_SSL"), Qt::LeftButton);
    // Clicking login on the unprepared form sends no link-select request, even with a user name
    // and password filled in.
    EXPECT_EQ(0u, Count(MSG_MODULE_PREF, kLinkSelectCode));
}

TEST_F(LoginKeyFormTest, TheFirstPressIntoARememberedPasswordEmptiesItAndNoLaterOne) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({1, 0, "alice", "stored"}));
    ASSERT_NO_FATAL_FAILURE(Open());
    QLineEdit *pstPassword = Edit("le_password");
    // The first click clears the masked remembered password. The second click leaves the typed
    // "new" alone, so the clearing happens only once.
    QTest::mouseClick(pstPassword, Qt::LeftButton);
    EXPECT_TRUE(pstPassword->text().isEmpty());
    pstPassword->setText(QStringLiteral("new"));
    QTest::mouseClick(pstPassword, Qt::LeftButton);
    EXPECT_EQ(QStringLiteral("new"), pstPassword->text());
}

TEST_F(LoginKeyFormTest, PasswordFieldsRefusePasteCopyAndTheMiddleButton) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const char *pscName : {"le_password", "le_cerPassword"}) {
        SCOPED_TRACE(pscName);
        QLineEdit *pstEdit = Edit(pscName);
        // Both password fields cap input at 127 characters and show no context menu, so neither
        // field offers copy or paste through a menu.
        EXPECT_EQ(127, pstEdit->maxLength());
        EXPECT_EQ(Qt::NoContextMenu, pstEdit->contextMenuPolicy());
        QKeyEvent stPaste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        // Under Qt's event-filter rules, returning true consumes the event. Ctrl+V, Ctrl+C and a
        // middle-button release are consumed, while a plain letter returns false and reaches the
        // field.
        EXPECT_TRUE(m_pstForm->eventFilter(pstEdit, &stPaste));
        QKeyEvent stCopy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(m_pstForm->eventFilter(pstEdit, &stCopy));
        QMouseEvent stMiddle(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::MiddleButton,
                             Qt::NoButton, Qt::NoModifier);
        EXPECT_TRUE(m_pstForm->eventFilter(pstEdit, &stMiddle));
        QKeyEvent stLetter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        EXPECT_FALSE(m_pstForm->eventFilter(pstEdit, &stLetter));
    }
}

TEST_F(LoginKeyFormTest, AUserNameOverItsBytesPutsThePreviousOneBack) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(Open());
    QLineEdit *pstUser = Edit("le_username");
    // 85 three-byte characters are 255 bytes; one more is over.
    const QString strFits(85, QChar(0x4E2D));
    pstUser->setText(strFits);
    EXPECT_EQ(strFits, pstUser->text());
    // The 86-character text is rolled back as a whole to the earlier 85 characters; it is not cut
    // down to fit.
    pstUser->setText(strFits + QChar(0x4E2D));
    EXPECT_EQ(strFits, pstUser->text());
}

TEST_F(LoginKeyFormTest, TheTwoBoxesFollowEachOtherAndTheMainWindowCancelsAutoLogin) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(Open());
    // Checking automatic login also checks save-password, and unchecking save-password clears
    // automatic login.
    Box("cb_autoLogin")->setChecked(true);
    EXPECT_TRUE(Box("cb_savePass")->isChecked());
    Box("cb_savePass")->setChecked(false);
    EXPECT_FALSE(Box("cb_autoLogin")->isChecked());
    Box("cb_autoLogin")->setChecked(true);
    // The main window's cancel-automatic-login signal reaches the form.
    QMetaObject::invokeMethod(m_pstMain.get(), "signal_Main_DisAutoLogin", Q_ARG(bool, false));
    EXPECT_FALSE(Box("cb_autoLogin")->isChecked());
    EXPECT_TRUE(Box("cb_savePass")->isChecked());
}

TEST_F(LoginKeyFormTest, ClosingShowsTheMainWindowAndEndsTheForm) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    ASSERT_NO_FATAL_FAILURE(Open());
    // Each spy uses the old string-based signal syntax. close() returning true means the close was
    // accepted, and each signal must fire exactly once.
    QSignalSpy stShow(m_pstForm.data(), SIGNAL(signal_ShowMainui()));
    QSignalSpy stDelete(m_pstForm.data(), SIGNAL(signal_LoginkeyUIDelete()));
    m_pstForm->show();
    EXPECT_TRUE(m_pstForm->close());
    EXPECT_EQ(1, stShow.count());
    EXPECT_EQ(1, stDelete.count());
}

TEST_F(LoginKeyFormTest, InPluginModeTheFormPreparesNothingAndOnlyAwaitsThePluginsLogins) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({1, 1, "alice", "stored"}));
    // Plug-in mode is on only around Open() and is reset right after, so the checks below reflect
    // what Open() did and later tests start with it off.
    UIContext::instance()->setPluginMode(1);
    ASSERT_NO_FATAL_FAILURE(Open());
    UIContext::instance()->setPluginMode(0);
    // No profile-read request is sent, so no gateway row appears. The remembered session is not
    // applied either: the user name is empty and automatic login is unchecked.
    EXPECT_EQ(0u, Count(MSG_MODULE_CFM, kSslProfileReadCode));
    EXPECT_EQ(0, m_pstForm->gatewayListView()->count());
    EXPECT_TRUE(Edit("le_username")->text().isEmpty());
    EXPECT_FALSE(Box("cb_autoLogin")->isChecked());
    // The main window's cancel-automatic-login signal is not connected in plug-in mode.
    Box("cb_autoLogin")->setChecked(true);
    QMetaObject::invokeMethod(m_pstMain.get(), "signal_Main_DisAutoLogin", Q_ARG(bool, false));
    EXPECT_TRUE(Box("cb_autoLogin")->isChecked());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(LoginKeyFormTest, TheWindowSizeFollowsTheLanguage) {
    const struct {
        int iLcid;
        QSize stSize;
    } astCases[] = {{1036, QSize(500, 336)},
                    {2052, QSize(400, 314)},
                    {2070, QSize(550, 348)},
                    {1033, QSize(400, 314)}};
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({}));
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.iLcid);
        // The language is reloaded before each Open(), so the size comes from that language's
        // setting.
        LanguageSetting::instance()->load(stCase.iLcid, m_strAppDir);
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(stCase.stSize, m_pstForm->minimumSize());
        EXPECT_EQ(stCase.stSize, m_pstForm->maximumSize());
    }
}

// The form as the user sees it, in both shipped languages and on each page, kept as pictures in
// the screenshot folder.
TEST_F(LoginKeyFormTest, TheFormIsDrawnInEnglishAndChineseOnEveryPage) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({1, 0, "alice", "stored"}));
    HoldCertificates({{"ID-A", "Alice's certificate"}});
    for (const int iLcid : {1033, 2052}) {
        LanguageSetting::instance()->load(iLcid, ProgramDir());
        // Types 0, 1 and 2 cover all three pages, which the first test maps to pages 0, 2 and 1.
        for (const int iAuthType : {0, 1, 2}) {
            UIContext::instance()->setAuthType(iAuthType);
            ASSERT_NO_FATAL_FAILURE(Open());
            // The form is shown so the grab renders it and isVisible() reports true for its
            // visible labels.
            m_pstForm->show();
            SaveGrab(m_pstForm.data(),
                     QStringLiteral("loginkeyui_%1_auth%2.png").arg(iLcid).arg(iAuthType));
            // Every label and button shows its whole text.
            for (QLabel *pstLabel : m_pstForm->findChildren<QLabel *>()) {
                // Hidden or empty labels are skipped. A label as wide as its size hint shows its
                // whole text, and a failure names the language and the label.
                if (!pstLabel->isVisible() || pstLabel->text().isEmpty()) {
                    continue;
                }
                EXPECT_GE(pstLabel->width(), pstLabel->sizeHint().width())
                    << iLcid << " " << pstLabel->objectName().toStdString();
            }
            // The form is hidden before the next Open(), so each grab shows only the current
            // language and page.
            m_pstForm->hide();
        }
    }
}

}  // namespace
