// The L2TP/IPSec login form as the main window makes it, against the stand-in engine: the login's
// request byte for byte, the session entry it remembers, the engine's statuses up to the success
// bubble or the box that ends the login, the overall deadline, the automatic login at start, a
// connect asked for while a login waits in its box, and the form's fields, boxes, certificate
// widgets and texts, drawn in English and Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/core/user_message.h"
#include "client/mainwindow/ipsec_login_records.h"
#include "client/mainwindow/loginkeyipsecui.h"
#include "client/mainwindow/startup.h"
#include "common/client_log.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet_head.h"

namespace {

// The environment is registered during static initialisation, so gtest owns it and runs its set-up
// before the first test of the program.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The whole program's logins end a second after their request went out: far beyond what the
// stand-in needs, and short enough for the deadline's own test. Read at the first login.
constexpr int kDeadlineMs = 1000;
// This runs during static initialisation, before any login can read the variable. The final
// argument 1 overwrites any value already in the environment. SetUp asserts the result, so every
// test fails at once if setenv failed.
const bool g_bDeadlineSet =
    setenv("NORVANE_TEST_IPSEC_LOGIN_DEADLINE_MS", std::to_string(kDeadlineMs).c_str(), 1) == 0;

constexpr uint32_t kIpsecLogin = 5;    // module 4
constexpr uint32_t kIpsecLogout = 8;   // module 4
constexpr uint32_t kCertList = 16;     // module 3
constexpr uint32_t kSessionWrite = 3;  // module 9
// This code and the next are sent with MSG_MODULE_CFM. kIpsecProfileRead has the same value as
// kIpsecLogout, so checks on sent requests must always compare the (module, code) pair.
constexpr uint32_t kSettingsReadCode = 2;
constexpr uint32_t kIpsecProfileRead = 8;

using Sent = std::vector<std::pair<uint32_t, uint32_t>>;

// The index goes into the low bits. For example, Status(6) is 0x80006 and Status(48) is 0x80030.
// The tests only pass indexes small enough to leave the 0x80000 bit the only high bit.
uint32_t Status(uint32_t uiIndex) {
    return 0x80000u | uiIndex;
}

// These are key paths and not translated sentences. The tests compare them directly with the texts
// the hook records and with the form's titles.
const QString kTimeout = QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_CONNECT_TIMEOUT");
const QString kConnected =
    QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_CONNECT_SUCCESS");
const QString kUserPwdEmpty = QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_USERPWD_EMPTY");
const QString kCertPwdEmpty = QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_CERT_PWD_EMPTY");
const QString kTooLong = QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_PWD_TOO_LONG");
// 64 x U+00E9: 128 bytes of UTF-8.
const char kPassword128Bytes[] =
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
// 64 two-byte sequences make 128 bytes, and the literal adds its terminator, so a dropped or extra
// row fails the build.
static_assert(sizeof(kPassword128Bytes) == 129, "128 bytes and the terminator");

// A profile as the editor stores it, in the client's order.
IPSecProfileRecord Profile(int32_t iIpsec = 1, int32_t iUseLns = 1, int32_t iAuth = 1) {
    // Value-initialisation zeroes every field that is not set below. The defaults (1, 1, 1) give
    // IPSec on, the LNS server as peer, and authentication method 1. The certificate cases pass 3
    // as the method.
    IPSecProfileRecord stProfile{};
    stProfile.profileType = PROFILE_TYPE_IPSEC;
    TextFieldSet(stProfile.lnsServer, QStringLiteral("lns.example.test"));
    TextFieldSet(stProfile.ipsecServer, QStringLiteral("10.20.30.40"));
    stProfile.ipsecEnabled = iIpsec;
    stProfile.useLnsAsIpsecServer = iUseLns;
    stProfile.authMethod = iAuth;
    return stProfile;
}

// Hold copies these into the session entry's RemPwd, AutoLogin, UserName and Password. A default
// {} leaves nothing remembered: both flags 0 and both texts empty.
struct HeldSession {
    int iRemPwd = 0;
    int iAutoLogin = 0;
    const char *pscUser = "";
    const char *pscPassword = "";
};

// The login request the engine should receive, laid out by hand.
Bytes ExpectedRequest(int32_t iSave, const char *pscGateway, const char *pscUser,
                      const char *pscPassword, const char *pscCertificate) {
    // The buffer starts all zero. Each text is copied without its terminator, so the zero fill
    // both ends and pads it. The field widths follow from the offsets: gateway 256 bytes (4 to
    // 259), user 384, password 128, certificate 1024, and profile name 136 (1796 to 1931). iSave
    // is copied in host byte order, unlike the big-endian numbers of the session entry.
    Bytes vBytes(1932, 0);
    std::memcpy(vBytes.data(), &iSave, 4);
    const struct {
        size_t uvAt;
        const char *pscText;
    } kTexts[] = {{4, pscGateway},
                  {260, pscUser},
                  {644, pscPassword},
                  {772, pscCertificate},
                  {1796, "lab.ini"}};
    // Each text is copied at its fixed offset. A text as long as its field would leave no
    // terminator, but the expected strings here are short.
    for (const auto &stText : kTexts) {
        std::memcpy(vBytes.data() + stText.uvAt, stText.pscText, std::strlen(stText.pscText));
    }
    return vBytes;
}

// What a box or bubble showed, and the windows' state while it was up.
struct Seen {
    // strTray is empty when no window exists yet. bFormHidden and bMainHidden also count as true
    // when their window is null.
    QString strText;
    UiMessage::Kind eKind;
    std::string strTray;
    bool bOnline;
    bool bFormHidden;
    bool bMainHidden;
};

class IpsecLoginTest : public MainUiTest {
protected:
    // The steps run in this order. The deadline assert comes first, then the base fixture. The log
    // level drops to 0 so the DEBUG status lines reach the log that the tests search. The online
    // and disconnected flags are reset because UIContext is one instance shared by every test.
    void SetUp() override {
        ASSERT_TRUE(g_bDeadlineSet);
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        ASSERT_EQ(0u, DdmLogSetLevel(0));  // the status lines are DEBUG
        UIContext::instance()->setOnline(false);
        UIContext::instance()->setDisconnected(true);
        // The hook takes its snapshot while the box or bubble would be on screen. This lets the
        // tests check the tray, online flag and window visibility as they were at that moment, not
        // after the box closed.
        UiMessageHookSet([this](const UiMessage &stMessage) {
            m_vSeen.push_back({stMessage.strText, stMessage.eKind,
                               m_pstWindow == nullptr ? std::string() : TrayState(),
                               UIContext::instance()->isOnline(),
                               m_pstForm == nullptr || m_pstForm->isHidden(),
                               m_pstWindow == nullptr || m_pstWindow->isHidden()});
            // A test sets m_fnDuringBox to act while a box is open, as a user could through
            // another window.
            if (m_fnDuringBox) {
                m_fnDuringBox();
            }
            // Every message is answered with 0, so no box waits for a user.
            return 0;
        });
    }
    void TearDown() override {
        // The hook captures this, so it is cleared before the base fixture tears the windows down.
        // Otherwise a message raised during teardown would call into a fixture being destroyed.
        UiMessageHookSet(nullptr);
        m_fnDuringBox = nullptr;
        MainUiTest::TearDown();
    }

    // The engine holds the profile of "lab" and a settings record whose only session is lab's
    // (the last one used), unless bWithEntry is false.
    void Hold(const IPSecProfileRecord &stProfile, const HeldSession &stSession,
              bool bWithEntry = true) {
        // The profile is converted to network order on a copy, so the caller's record stays in
        // host order. Its raw bytes are then kept under the name lab.ini, which every expected
        // request carries at offset 1796.
        IPSecProfileRecord stWire = stProfile;
        ASSERT_EQ(0u, CfmIpsecProfileHtonl(&stWire));
        const auto *pucBytes = reinterpret_cast<const uint8_t *>(&stWire);
        m_stStandin.SetProfile("lab.ini", PROFILE_TYPE_IPSEC,
                               Bytes(pucBytes, pucBytes + sizeof(stWire)));
        SystemConfig stConfig = Record({}, "lab.ini");
        // When bWithEntry is false, Sessions[0] stays as Record made it, so the form finds no
        // session for lab.
        if (bWithEntry) {
            SessionEntry &stEntry = stConfig.Sessions[0];
            TextFieldSet(stEntry.ProfileName, QStringLiteral("lab.ini"));
            stEntry.ConnectionType = LINK_TYPE_IPSEC;
            stEntry.RemPwd = stSession.iRemPwd;
            stEntry.AutoLogin = stSession.iAutoLogin;
            TextFieldSet(stEntry.UserName, QString::fromUtf8(stSession.pscUser));
            TextFieldSet(stEntry.Password, QString::fromUtf8(stSession.pscPassword));
        }
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
    }
    // The engine's certificate list: (identifier, display name) pairs.
    void HoldCertificates(const std::vector<std::pair<std::string, std::string>> &vCerts) {
        // Every certificate-list request is answered with one packet built from these pairs, in
        // their order. Calling this again changes what the next list or refresh reads, as the
        // certificate test does after its cases.
        m_stStandin.SetOverride(
            MSG_MODULE_AUTH, kCertList,
            {StandinAction::REPLY, {StandinPacketOf(0x20000u, CertListPayload(vCerts))}});
    }

    // The main window shown with "lab" chosen, then its connect: the form it makes (shown, as
    // the session asks for no automatic login).
    void OpenForm() {
        // The form pointer is nulled first, so messages raised while the new window is built
        // report the form as hidden. Replacing m_pstWindow destroys the previous window, and the
        // previous form with it. The link type and name are set before the connect, which then
        // makes the IPSec form for lab.
        m_pstForm = nullptr;
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
        UIContext::instance()->setLinkType(LINK_TYPE_IPSEC);
        UIContext::instance()->setConnectionName(QStringLiteral("lab"));
        m_pstWindow->MainUI_LoginKey_Show();
        m_pstForm = qobject_cast<LoginKeyIPSECUI *>(m_pstWindow->loginForm());
        ASSERT_NE(nullptr, m_pstForm.data());
        // The spies are made only now, so signals the form emitted while it was being made are not
        // counted.
        Spy();
    }
    void Spy() {
        // Each OpenForm makes new spies for the new form; the unique_ptr assignments drop the old
        // ones.
        m_pstMainShow =
            std::make_unique<QSignalSpy>(m_pstForm.data(), SIGNAL(signal_setMainShow(bool)));
        m_pstSuccess = std::make_unique<QSignalSpy>(m_pstForm.data(),
                                                    SIGNAL(signal_setLoginSuccessIPSEC(bool)));
        m_pstAuto = std::make_unique<QSignalSpy>(m_pstForm.data(), SIGNAL(signal_AutoFlag(bool)));
    }
    // This returns the first argument of each recorded emission, in order. For example, one
    // emission of true gives {true}.
    static std::vector<bool> Values(const QSignalSpy &stSpy) {
        std::vector<bool> vOut;
        for (const QList<QVariant> &lstArgs : stSpy) {
            vOut.push_back(lstArgs.at(0).toBool());
        }
        return vOut;
    }

    template <typename T>
    T *Child(const char *pscName) const {
        // Lookups always start from m_pstForm, so after OpenForm they find the current form's
        // widgets.
        return ChildNamed<T>(m_pstForm.data(), pscName);
    }
    QLineEdit *Edit(const char *pscName) const { return Child<QLineEdit>(pscName); }
    QCheckBox *Box(const char *pscName) const { return Child<QCheckBox>(pscName); }
    // A real mouse click, so the login runs through the button's own clicked path and not a direct
    // slot call.
    void PressLogin() { QTest::mouseClick(Child<QPushButton>("pb_login"), Qt::LeftButton); }
    // Types into an edit as the user would: a first press, then the keys.
    void Type(const char *pscName, const QString &strText) {
        QLineEdit *pstEdit = Edit(pscName);
        // The click comes first because the form clears the remembered-password marker on the
        // first press. clear() then removes anything left, so the typed text replaces what was
        // there. Keys, unlike setText, emit textEdited, which is what marks the password as
        // edited.
        QTest::mouseClick(pstEdit, Qt::LeftButton);
        pstEdit->clear();
        for (const QChar cLetter : strText) {
            // ASCII letters, spaces included, go through keyClick. Anything else is sent as a key
            // press with key 0 that carries only text.
            if (cLetter.unicode() < 0x80) {
                QTest::keyClick(pstEdit, cLetter.toLatin1());
            } else {
                // A letter without a key of its own arrives as the text of a key press.
                QKeyEvent stPress(QEvent::KeyPress, 0, Qt::NoModifier, QString(cLetter));
                QApplication::sendEvent(pstEdit, &stPress);
            }
        }
    }

    // The last session entry written, its three numbers turned back from big-endian.
    SessionEntry LastSessionWrite() const {
        // Only the last write counts. The size check stops a short or long write from being copied
        // into the struct. Text fields stay as raw bytes; only the three numbers are read back
        // from big-endian at their offsets.
        const std::vector<Bytes> vWrites = Requests(MSG_MODULE_CFM, kSessionWrite);
        SessionEntry stEntry{};
        EXPECT_FALSE(vWrites.empty());
        // When no write exists, both EXPECT_FALSE and ADD_FAILURE report, and a zeroed entry is
        // returned so callers can go on checking.
        if (vWrites.empty() || vWrites.back().size() != sizeof(stEntry)) {
            ADD_FAILURE() << "no session entry of its size";
            return stEntry;
        }
        std::memcpy(&stEntry, vWrites.back().data(), sizeof(stEntry));
        stEntry.ConnectionType = BigAt(vWrites.back(), offsetof(SessionEntry, ConnectionType));
        stEntry.RemPwd = BigAt(vWrites.back(), offsetof(SessionEntry, RemPwd));
        stEntry.AutoLogin = BigAt(vWrites.back(), offsetof(SessionEntry, AutoLogin));
        return stEntry;
    }
    std::vector<QString> SeenTexts() const {
        std::vector<QString> vOut;
        for (const Seen &stSeen : m_vSeen) {
            vOut.push_back(stSeen.strText);
        }
        return vOut;
    }

    // The tests clear this before a press, so messages from opening the form do not count.
    std::vector<Seen> m_vSeen;
    std::function<void()> m_fnDuringBox;
    // The QPointer becomes null when the form is deleted; the connect test relies on this to see
    // whether a form survived.
    QPointer<LoginKeyIPSECUI> m_pstForm;
    std::unique_ptr<QSignalSpy> m_pstMainShow;
    std::unique_ptr<QSignalSpy> m_pstSuccess;
    std::unique_ptr<QSignalSpy> m_pstAuto;
};

// ---- The login ------------------------------------------------------------------------------

TEST_F(IpsecLoginTest, ARememberedLoginIsOnlineFromTheSendAndEndsInTheSuccessBubble) {
    // RemPwd 1 with a stored password makes the form show the six-asterisk marker instead of the
    // password.
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {1, 0, "alice", "stored"}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    ASSERT_TRUE(m_pstForm->isVisible());
    ASSERT_EQ(QStringLiteral("******"), Edit("le_password")->text());
    // Right after the send, before any status: what the window shows then.
    std::vector<std::string> vTrayAtSend;
    std::vector<size_t> vLoginsAtSend;
    // The slot runs when the success signal is emitted, right after the request goes out and
    // before any status. The tray must already read "01" then.
    QObject::connect(m_pstForm.data(), &LoginKeyIPSECUI::signal_setLoginSuccessIPSEC, [&]() {
        vTrayAtSend.push_back(TrayState());
        vLoginsAtSend.push_back(Requests(MSG_MODULE_IPSEC, kIpsecLogin).size());
    });
    // SentSince(uvBefore) later returns only the requests caused by the press.
    const size_t uvBefore = SentCount();
    const ClientLogSince stLog(LinkAppData());

    PressLogin();

    // The default statuses: steps 1 to 7, then the connection.
    ASSERT_EQ(std::vector<QString>{kConnected}, SeenTexts());
    // The one message is the connection bubble. At that point both windows are already hidden and
    // the tray reads "01".
    const Seen &stBubble = m_vSeen[0];
    EXPECT_EQ(kConnected, stBubble.strText);
    EXPECT_EQ(UiMessage::Kind::Bubble, stBubble.eKind);
    EXPECT_EQ("01", stBubble.strTray);
    EXPECT_TRUE(stBubble.bFormHidden);
    EXPECT_TRUE(stBubble.bMainHidden);
    EXPECT_EQ(std::vector<std::string>{"01"}, vTrayAtSend);
    EXPECT_TRUE(WaitFor([&] { return Requests(MSG_MODULE_IPSEC, kIpsecLogin).size() == 1; }));
    // The automatic-login box is unchecked, so signal_AutoFlag reports false once.
    EXPECT_EQ(std::vector<bool>{false}, Values(*m_pstAuto));
    EXPECT_EQ(std::vector<bool>{true}, Values(*m_pstSuccess));
    // signal_setMainShow comes only when a login ends without a connection, so a success leaves it
    // at zero.
    EXPECT_EQ(0, m_pstMainShow->count());
    EXPECT_TRUE(UIContext::instance()->isOnline());
    EXPECT_TRUE(m_pstForm->isHidden());
    EXPECT_TRUE(m_pstWindow->isHidden());

    // The session entry, the settings read back, the login; no logout.
    EXPECT_EQ((Sent{{MSG_MODULE_CFM, kSessionWrite},
                    {MSG_MODULE_CFM, kSettingsReadCode},
                    {MSG_MODULE_IPSEC, kIpsecLogin}}),
              SentSince(uvBefore));
    // The remembered password is neither sent nor remembered again.
    const std::vector<Bytes> vLogins = Requests(MSG_MODULE_IPSEC, kIpsecLogin);
    ASSERT_EQ(1u, vLogins.size());
    // The first argument is the save flag, 1 because the session remembers the password. The
    // password field stays empty because the marker was never edited.
    EXPECT_EQ(ExpectedRequest(1, "lns.example.test", "alice", "", ""), vLogins[0]);
    const SessionEntry stEntry = LastSessionWrite();
    EXPECT_EQ(LINK_TYPE_IPSEC, stEntry.ConnectionType);
    EXPECT_EQ(1, stEntry.RemPwd);
    EXPECT_EQ(0, stEntry.AutoLogin);
    EXPECT_EQ("lab.ini", TextFieldBytes(stEntry.ProfileName).toStdString());
    EXPECT_EQ("alice", TextFieldBytes(stEntry.UserName).toStdString());
    // The entry's password field is written as all zero bytes, not with the stored password.
    EXPECT_EQ(std::string(sizeof(stEntry.Password), '\0'),
              std::string(stEntry.Password, sizeof(stEntry.Password)));
    // LastLoginAddr gets the gateway the request used, here the LNS server.
    EXPECT_EQ("lns.example.test", TextFieldBytes(stEntry.LastLoginAddr).toStdString());
    EXPECT_TRUE(Edit("le_password")->text().isEmpty());
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG", "[IPSEC pswd is not changed]")) << stLog.Text();
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG",
                              "[IPSEC LogInRecv receive the MsgCode][MsgCode is "
                              "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP7_OK]"));
}

TEST_F(IpsecLoginTest, EachRequestCarriesTheGatewayOfItsProfileAndWhatWasTyped) {
    struct Case {
        const char *pscWhat;
        IPSecProfileRecord stProfile;
        HeldSession stSession;
        const char *pscTypedUser;      // null: as loaded
        const char *pscTypedPassword;  // null: not typed
        int iCertificate;              // -1: none chosen
        Bytes vRequest;
        const char *pscStoredUser;
        const char *pscStoredPassword;
    };
    // Case 2 uses Profile(1, 0), so the peer is the IPSec server. Its empty session leaves the
    // save box unchecked, so the flag is 0 and nothing is stored. Case 3 shows that with IPSec off
    // the LNS server is used even though useLnsAsIpsecServer is 0. Case 4 picks index 1, which is
    // ID-C because ID-B is dropped.
    const Case kCases[] = {
        {"IPSec on, the LNS server is the peer",
         Profile(1, 1),
         {1, 0, "alice", "stored"},
         nullptr,
         nullptr,
         -1,
         ExpectedRequest(1, "lns.example.test", "alice", "", ""),
         "alice",
         ""},
        {"IPSec on, a peer of its own; trimmed texts, nothing remembered",
         Profile(1, 0),
         {},
         "  bob  ",
         " pw 1 ",
         -1,
         ExpectedRequest(0, "10.20.30.40", "bob", "pw 1", ""),
         "",
         ""},
        {"IPSec off: the LNS server, whatever peer is stored",
         Profile(0, 0),
         {1, 0, "carol", "old"},
         nullptr,
         "new-pw",
         -1,
         ExpectedRequest(1, "lns.example.test", "carol", "new-pw", ""),
         "carol",
         "new-pw"},
        {"certificate: the chosen one's identifier",
         Profile(1, 1, 3),
         {1, 0, "dave", ""},
         nullptr,
         "1234",
         1,
         ExpectedRequest(1, "lns.example.test", "dave", "1234", "ID-C"),
         "dave",
         "1234"},
    };
    // The second certificate has no name: it is left out with its identifier.
    HoldCertificates({{"ID-A", "Alice"}, {"ID-B", ""}, {"ID-C", "Carol"}});
    // Each case holds its records again and opens a new window, so nothing from the previous
    // case's form remains.
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(Hold(stCase.stProfile, stCase.stSession));
        ASSERT_NO_FATAL_FAILURE(OpenForm());
        if (stCase.pscTypedUser != nullptr) {
            Type("le_username", QString::fromUtf8(stCase.pscTypedUser));
        }
        if (stCase.pscTypedPassword != nullptr) {
            Type("le_password", QString::fromUtf8(stCase.pscTypedPassword));
        }
        if (stCase.iCertificate >= 0) {
            Child<QComboBox>("cb_CertList")->setCurrentIndex(stCase.iCertificate);
        }
        // The count before the press; exactly one more login must follow.
        const size_t uvLogins = Requests(MSG_MODULE_IPSEC, kIpsecLogin).size();
        m_vSeen.clear();

        PressLogin();

        EXPECT_EQ(std::vector<QString>{kConnected}, SeenTexts());
        const std::vector<Bytes> vLogins = Requests(MSG_MODULE_IPSEC, kIpsecLogin);
        ASSERT_EQ(uvLogins + 1, vLogins.size());
        EXPECT_EQ(stCase.vRequest, vLogins.back());
        const SessionEntry stEntry = LastSessionWrite();
        EXPECT_EQ(stCase.pscStoredUser, TextFieldBytes(stEntry.UserName).toStdString());
        EXPECT_EQ(stCase.pscStoredPassword, TextFieldBytes(stEntry.Password).toStdString());
        // Each login left the context online, so it is reset for the next case as SetUp would.
        UIContext::instance()->setOnline(false);
    }
}

TEST_F(IpsecLoginTest, AStatusThatEndsTheLoginShowsItsTextLogsOutAndShowsTheFormAgain) {
    const struct {
        const char *pscWhat;
        std::vector<uint32_t> vCodes;
        QString strText;
    } kCases[] = {
        // On a clean connection the packet is taken, and refused for its module.
        {"another module's packet", {Status(0), 0x30001u}, kTimeout},
        {"re-negotiation ends like an error",
         {Status(0), Status(6), Status(8), Status(9)},
         QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP3_IPSEC_RENEGO_OK")},
        {"PPP authentication failed",
         {Status(0), Status(6), Status(8), Status(11), Status(22), Status(36)},
         QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP6_PPP_AUTH_FAILED")},
        {"an index past the table",
         {Status(48)},
         QStringLiteral("/RETURN_ERROR_MSGCODE/MSGCODE_ERROR_RETURN_FAIL")},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Each login remembers the account without its password: the stored one comes back.
        ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {1, 0, "alice", "stored"}));
        // The engine answers this case's login with exactly these codes in order. Each sequence
        // ends on a code that finishes the login without a connection.
        m_stStandin.SetIpsecStatusCodes(stCase.vCodes);
        ASSERT_NO_FATAL_FAILURE(OpenForm());
        m_vSeen.clear();
        const size_t uvBefore = SentCount();

        PressLogin();

        // Exactly one message, a Warning. No connection bubble comes before it.
        ASSERT_EQ(1u, m_vSeen.size());
        EXPECT_EQ(stCase.strText, m_vSeen[0].strText);
        EXPECT_EQ(UiMessage::Kind::Warning, m_vSeen[0].eKind);
        // The box comes while the connection still counts as up.
        EXPECT_EQ("01", m_vSeen[0].strTray);
        EXPECT_TRUE(m_vSeen[0].bFormHidden);
        EXPECT_EQ(std::vector<bool>{true}, Values(*m_pstSuccess));
        // The login first reported success when it sent, then ended with setMainShow(true). The
        // main window reacts to that by logging out and showing itself.
        EXPECT_EQ(std::vector<bool>{true}, Values(*m_pstMainShow));
        // The main window ended the connection and shows itself; the form is back, emptied.
        const Sent vSent = SentSince(uvBefore);
        ASSERT_FALSE(vSent.empty());
        // The logout is the last request the press caused.
        EXPECT_EQ((std::pair<uint32_t, uint32_t>{MSG_MODULE_IPSEC, kIpsecLogout}), vSent.back());
        EXPECT_FALSE(UIContext::instance()->isOnline());
        // After the logout the tray changes from "01" during the box to "10".
        EXPECT_EQ("10", TrayState());
        EXPECT_TRUE(m_pstWindow->isVisible());
        EXPECT_TRUE(m_pstForm->isVisible());
        // The ended login leaves both the user name and the password empty.
        EXPECT_TRUE(Edit("le_username")->text().isEmpty());
        EXPECT_TRUE(Edit("le_password")->text().isEmpty());
    }
}

TEST_F(IpsecLoginTest, AConnectionClosedDuringTheStatusesEndsLikeATimeOut) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {1, 0, "alice", "stored"}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    // The engine sends one progress status and then closes the connection before the login
    // settles.
    m_stStandin.Script(MSG_MODULE_IPSEC, kIpsecLogin,
                       {StandinAction::CLOSE_AFTER, {StandinPacketOf(Status(0))}});
    PressLogin();
    EXPECT_EQ(std::vector<QString>{kTimeout}, SeenTexts());
    EXPECT_EQ(std::vector<bool>{true}, Values(*m_pstMainShow));
    EXPECT_TRUE(m_pstForm->isVisible());
    EXPECT_TRUE(Edit("le_username")->text().isEmpty());
    EXPECT_TRUE(LinkLogHolds("[Process ipsec login recvive][ui recv packet failed!]"));
}

// An engine that keeps reporting progress but never settles must not hold the window: the login
// ends at its deadline as one that timed out. A status that settles it still counts, however late.
TEST_F(IpsecLoginTest, ALoginPastItsDeadlineEndsAtTheNextProgressStatus) {
    // This builds uiCount progress statuses, each delayed by uiDelayMs, followed by one final
    // status with the same delay. For the first case that is 2 * 1000 / 50 = 40 progress packets,
    // 2000 ms in all, so the 1000 ms deadline passes during the drip.
    const auto fnDrip = [](uint32_t uiCount, uint32_t uiDelayMs, uint32_t uiLast) {
        std::vector<StandinPacket> vPackets;
        for (uint32_t i = 0; i < uiCount; ++i) {
            StandinPacket stPacket = StandinPacketOf(Status(0));
            stPacket.uiDelayMs = uiDelayMs;
            vPackets.push_back(stPacket);
        }
        StandinPacket stLast = StandinPacketOf(uiLast);
        stLast.uiDelayMs = uiDelayMs;
        vPackets.push_back(stLast);
        return vPackets;
    };
    const struct {
        const char *pscWhat;
        std::vector<StandinPacket> vPackets;
        QString strText;
        bool bEnded;  // signal_setMainShow(true)
        bool bDeadlineLine;
    } kCases[] = {
        // Without the deadline these would connect, once the drip is through.
        {"progress every 50 ms for twice the deadline",
         fnDrip(2 * kDeadlineMs / 50, 50, Status(47)), kTimeout, true, true},
        {"the connection after one and a half deadlines",
         fnDrip(0, kDeadlineMs * 3 / 2, Status(47)), kConnected, false, false},
        {"a failure after one and a half deadlines", fnDrip(0, kDeadlineMs * 3 / 2, Status(7)),
         QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_ERR"), true, false},
    };
    // The second and third cases send their only status after 1500 ms. The deadline passes while
    // nothing arrives, and the late status still decides the outcome. No deadline line is logged
    // for them.
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {1, 0, "alice", "stored"}));
        ASSERT_NO_FATAL_FAILURE(OpenForm());
        // Script replaces the engine's answer to the login for this case only.
        m_stStandin.Script(MSG_MODULE_IPSEC, kIpsecLogin, {StandinAction::REPLY, stCase.vPackets});
        m_vSeen.clear();
        const ClientLogSince stLog(LinkAppData());

        PressLogin();

        EXPECT_EQ(std::vector<QString>{stCase.strText}, SeenTexts());
        EXPECT_EQ(stCase.bEnded ? std::vector<bool>{true} : std::vector<bool>{},
                  Values(*m_pstMainShow));
        // Only an ended login shows the form again with its user name emptied; a connection leaves
        // the form hidden.
        EXPECT_EQ(stCase.bEnded, m_pstForm->isVisible());
        EXPECT_EQ(stCase.bEnded, Edit("le_username")->text().isEmpty());
        EXPECT_EQ(stCase.bDeadlineLine,
                  stLog.HasLine("UI", "WARN", "[IPSEC login deadline passed]"))
            << stLog.Text();
        // The connected case leaves the context online, so it is reset before the next case.
        UIContext::instance()->setOnline(false);
    }
}

// The arguments are the received value, the continue and done flags, and whether the deadline has
// passed. In the table, any nonzero received value times out, continue 0 refuses, and continue 1
// with done 1 connects. Only (0, 1, 0) changes with the deadline, from NEXT to TIMED_OUT.
TEST(IpsecStatusStepTest, TheDeadlineEndsOnlyALoginThatWouldGoOn) {
    using IpsecLoginRecords::StatusStep;
    const struct {
        uint32_t uiReceived;
        int32_t iContinue;
        int32_t iDone;
        StatusStep eInTime;
        StatusStep ePastDeadline;
    } kCases[] = {
        {0, 1, 0, StatusStep::NEXT, StatusStep::TIMED_OUT},
        {0, 1, 1, StatusStep::CONNECTED, StatusStep::CONNECTED},
        {0, 0, 0, StatusStep::REFUSED, StatusStep::REFUSED},
        {0, 0, 1, StatusStep::REFUSED, StatusStep::REFUSED},  // done without going on: no
        {1, 1, 0, StatusStep::TIMED_OUT, StatusStep::TIMED_OUT},
        {1, 0, 0, StatusStep::TIMED_OUT, StatusStep::TIMED_OUT},
    };
    for (const auto &stCase : kCases) {
        // The trace joins the three numbers, so the first case reads "010".
        SCOPED_TRACE(testing::Message() << stCase.uiReceived << stCase.iContinue << stCase.iDone);
        EXPECT_EQ(stCase.eInTime, IpsecLoginRecords::NextStatusStep(
                                      stCase.uiReceived, stCase.iContinue, stCase.iDone, false));
        EXPECT_EQ(stCase.ePastDeadline,
                  IpsecLoginRecords::NextStatusStep(stCase.uiReceived, stCase.iContinue,
                                                    stCase.iDone, true));
    }
}

TEST_F(IpsecLoginTest, AnEmptyFieldStopsBeforeAnyRequestAndShowsBothWindowsAgain) {
    struct Case {
        const char *pscWhat;
        IPSecProfileRecord stProfile;
        HeldSession stSession;
        const char *pscUser;      // typed; null: as loaded
        const char *pscPassword;  // typed; null: as loaded
        QString strText;
    };
    // The blank cases show that the texts are trimmed before the check. "no password" relies on
    // the empty session, which leaves no marker in the password edit. The certificate case has no
    // certificates to choose, because the list held below is empty.
    const Case kCases[] = {
        {"no user name", Profile(), {1, 0, "", "stored"}, nullptr, nullptr, kUserPwdEmpty},
        {"a blank user name", Profile(), {}, "   ", "pw", kUserPwdEmpty},
        {"no password", Profile(), {}, "alice", nullptr, kUserPwdEmpty},
        {"a blank password", Profile(), {}, "alice", "  ", kUserPwdEmpty},
        {"certificate mode without a certificate",
         Profile(1, 1, 3),
         {},
         "alice",
         "pw",
         kCertPwdEmpty},
        // 64 letters that the edit takes, 128 bytes that the request's field does not.
        {"a password one byte too long", Profile(), {}, "alice", kPassword128Bytes, kTooLong},
    };
    // An empty list leaves certificate mode with nothing to choose.
    HoldCertificates({});
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(Hold(stCase.stProfile, stCase.stSession));
        ASSERT_NO_FATAL_FAILURE(OpenForm());
        if (stCase.pscUser != nullptr) {
            Type("le_username", QString::fromUtf8(stCase.pscUser));
        }
        if (stCase.pscPassword != nullptr) {
            Type("le_password", QString::fromUtf8(stCase.pscPassword));
        }
        // The user text is read after typing, to show that a refused login leaves it as it was.
        const QString strUser = Edit("le_username")->text();
        m_vSeen.clear();
        const size_t uvBefore = SentCount();

        PressLogin();

        ASSERT_EQ(1u, m_vSeen.size());
        EXPECT_EQ(stCase.strText, m_vSeen[0].strText);
        // A check that stops the login shows a Critical box while both windows are hidden, and
        // sends nothing.
        EXPECT_EQ(UiMessage::Kind::Critical, m_vSeen[0].eKind);
        EXPECT_TRUE(m_vSeen[0].bFormHidden);
        EXPECT_TRUE(m_vSeen[0].bMainHidden);
        EXPECT_TRUE(SentSince(uvBefore).empty());
        EXPECT_TRUE(m_pstWindow->isVisible());
        EXPECT_TRUE(m_pstForm->isVisible());
        EXPECT_EQ(strUser, Edit("le_username")->text());
        EXPECT_EQ(0, m_pstSuccess->count());
        // signal_AutoFlag(false) is still emitted once, even though the login stops before any
        // request.
        EXPECT_EQ(std::vector<bool>{false}, Values(*m_pstAuto));
    }
}

// A connect from the tray while the login's box is open would delete the form under its own
// login; it is ignored until the login has ended.
TEST_F(IpsecLoginTest, AConnectWhileTheLoginsBoxIsOpenLeavesTheFormAlone) {
    // The empty session makes the login stop at its first check, so the box is the empty-field
    // box.
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    // This copy keeps watching the first form after later connects change what the window holds.
    const QPointer<LoginKeyIPSECUI> pstForm = m_pstForm;
    // During the box, the main window is asked to connect again. Pending deferred deletes are then
    // flushed, so a form the connect dropped would be deleted before the box returns.
    m_fnDuringBox = [this]() {
        m_pstWindow->MainUI_LoginKey_Show();
        // What the box's own event loop would do with a form dropped meanwhile.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    PressLogin();
    m_fnDuringBox = nullptr;
    EXPECT_EQ(std::vector<QString>{kUserPwdEmpty}, SeenTexts());
    ASSERT_FALSE(pstForm.isNull());
    EXPECT_EQ(pstForm.data(), m_pstWindow->loginForm());
    EXPECT_TRUE(pstForm->isVisible());
    EXPECT_TRUE(LinkLogHolds("[main ui ][a login is under way, connect ignored]"));

    // Once the login has ended, a connect replaces the form as ever.
    m_pstWindow->MainUI_LoginKey_Show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pstForm.isNull());
    EXPECT_NE(nullptr, qobject_cast<LoginKeyIPSECUI *>(m_pstWindow->loginForm()));
}

TEST_F(IpsecLoginTest, AnAutomaticLoginAtStartRunsHiddenToTheConnection) {
    // Profile(1, 0) makes the peer the IPSec server. AutoLogin 1 lets StartMainWindow log in
    // without showing the form.
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(1, 0), {1, 1, "alice", "stored"}));
    m_pstWindow = std::make_unique<MainUI>();
    m_pstWindow->initialize();

    ASSERT_TRUE(StartMainWindow(m_pstWindow.get()));

    auto *pstForm = qobject_cast<LoginKeyIPSECUI *>(m_pstWindow->loginForm());
    ASSERT_NE(nullptr, pstForm);
    EXPECT_EQ(LINK_TYPE_IPSEC, UIContext::instance()->linkType());
    EXPECT_EQ(QStringLiteral("lab"), UIContext::instance()->connectionName());
    ASSERT_EQ(std::vector<QString>{kConnected}, SeenTexts());
    EXPECT_TRUE(m_vSeen[0].bMainHidden);
    EXPECT_TRUE(pstForm->isHidden());
    EXPECT_TRUE(m_pstWindow->isHidden());
    EXPECT_TRUE(UIContext::instance()->isOnline());
    // The context keeps the automatic-login flag, and the tray's cancel action stays enabled after
    // the connection.
    EXPECT_TRUE(UIContext::instance()->isAutoLogin());
    EXPECT_EQ("01", TrayState());
    // The automatic login can still be cancelled from the tray.
    EXPECT_TRUE(m_pstWindow->trayAction(MainUI::TRAY_CANCEL_AUTO_LOGIN)->isEnabled());

    const std::vector<Bytes> vLogins = Requests(MSG_MODULE_IPSEC, kIpsecLogin);
    ASSERT_EQ(1u, vLogins.size());
    // The remembered password is not sent, just as in a manual login, and the address is the IPSec
    // server's.
    EXPECT_EQ(ExpectedRequest(1, "10.20.30.40", "alice", "", ""), vLogins[0]);
    const SessionEntry stEntry = LastSessionWrite();
    EXPECT_EQ(1, stEntry.RemPwd);
    EXPECT_EQ(1, stEntry.AutoLogin);
    EXPECT_EQ("alice", TextFieldBytes(stEntry.UserName).toStdString());
    EXPECT_TRUE(TextFieldBytes(stEntry.Password).isEmpty());
    EXPECT_EQ("10.20.30.40", TextFieldBytes(stEntry.LastLoginAddr).toStdString());
}

TEST_F(IpsecLoginTest, AnAutomaticLoginWhoseProfileCannotBeReadEndsWithTheReadsBoxAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(1, 0), {1, 1, "alice", "stored"}));
    // The profile read is answered with a code that fails it. The box text then starts with the
    // CFM message prefix, as checked below.
    m_stStandin.Script(MSG_MODULE_CFM, kIpsecProfileRead,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0010u)}});
    m_pstWindow = std::make_unique<MainUI>();
    m_pstWindow->initialize();
    const size_t uvBefore = SentCount();

    ASSERT_TRUE(StartMainWindow(m_pstWindow.get()));

    // The read's box, and the window to choose again from; nothing after the read went out.
    ASSERT_EQ(1u, m_vSeen.size());
    EXPECT_TRUE(m_vSeen[0].strText.startsWith(QStringLiteral("/RETURN_CFM_MSGCODE/")))
        << m_vSeen[0].strText.toStdString();
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_FALSE(UIContext::instance()->isOnline());
    // The failed profile read is the only request, so the session entry, the login and the logout
    // never go out.
    EXPECT_EQ((Sent{{MSG_MODULE_CFM, kIpsecProfileRead}}), SentSince(uvBefore));
    EXPECT_TRUE(Requests(MSG_MODULE_IPSEC, kIpsecLogin).empty());
    EXPECT_TRUE(Requests(MSG_MODULE_IPSEC, kIpsecLogout).empty());
    EXPECT_TRUE(CfmRequests(kSessionWrite).empty());
    EXPECT_TRUE(LinkLogHolds("[IPSEC login][the profile was not read, nothing sent]"));
}

// ---- The form -------------------------------------------------------------------------------

TEST_F(IpsecLoginTest, TheCertificateWidgetsShowOnlyInCertificateMode) {
    const struct {
        const char *pscWhat;
        IPSecProfileRecord stProfile;
        bool bCertificates;
    } kCases[] = {
        {"pre-shared key", Profile(1, 1, 1), false},
        {"USB key", Profile(1, 1, 3), true},
        {"USB key with IPSec off", Profile(0, 1, 3), false},
    };
    // ID-B has an empty name, so it is dropped from the list together with its identifier.
    HoldCertificates({{"ID-A", "Alice"}, {"ID-B", ""}, {"ID-C", "Carol"}});
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(Hold(stCase.stProfile, {}));
        // The number of certificate lists before opening: certificate mode adds exactly one, other
        // modes none.
        const size_t uvLists = Requests(MSG_MODULE_AUTH, kCertList).size();
        ASSERT_NO_FATAL_FAILURE(OpenForm());
        for (const char *pscName : {"l_certificate", "cb_CertList", "tb_refreshCertificate"}) {
            EXPECT_EQ(stCase.bCertificates, Child<QWidget>(pscName)->isVisible()) << pscName;
        }
        // With IPSec off, method 3 does not count as certificate mode, so the widgets stay hidden
        // and no list is requested.
        EXPECT_EQ(stCase.bCertificates, m_pstForm->certificateMode());
        EXPECT_EQ(uvLists + (stCase.bCertificates ? 1 : 0),
                  Requests(MSG_MODULE_AUTH, kCertList).size());
        QComboBox *pstList = Child<QComboBox>("cb_CertList");
        if (!stCase.bCertificates) {
            EXPECT_EQ(0, pstList->count());
            EXPECT_TRUE(m_pstForm->certificateIds().isEmpty());
            continue;
        }
        // Item i names identifier i.
        ASSERT_EQ(2, pstList->count());
        EXPECT_EQ(QStringLiteral("Alice"), pstList->itemText(0));
        EXPECT_EQ(QStringLiteral("Carol"), pstList->itemText(1));
        EXPECT_EQ((QStringList{QStringLiteral("ID-A"), QStringLiteral("ID-C")}),
                  m_pstForm->certificateIds());
    }
    // The refresh button lists the engine's certificates anew.
    HoldCertificates({{"ID-X", "Xavier"}});
    QTest::mouseClick(Child<QToolButton>("tb_refreshCertificate"), Qt::LeftButton);
    Child<QComboBox>("cb_CertList")->hidePopup();
    EXPECT_EQ(1, Child<QComboBox>("cb_CertList")->count());
    EXPECT_EQ(QStringList{QStringLiteral("ID-X")}, m_pstForm->certificateIds());
}

TEST_F(IpsecLoginTest, TheTwoBoxesFollowEachOtherAndTheMainWindowCancelsAutoLogin) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    // Checking automatic login also checks the save box. Unchecking save then unchecks automatic
    // login.
    Box("cb_autoLogin")->setChecked(true);
    EXPECT_TRUE(Box("cb_savePass")->isChecked());
    Box("cb_savePass")->setChecked(false);
    EXPECT_FALSE(Box("cb_autoLogin")->isChecked());
    Box("cb_autoLogin")->setChecked(true);
    // The main window's signal is emitted by name. The form's slot unchecks automatic login and
    // leaves the save box as it was.
    QMetaObject::invokeMethod(m_pstWindow.get(), "signal_Main_DisAutoLogin", Q_ARG(bool, false));
    EXPECT_FALSE(Box("cb_autoLogin")->isChecked());
    EXPECT_TRUE(Box("cb_savePass")->isChecked());
}

TEST_F(IpsecLoginTest, TheSessionEntryRestoresUserMarkerAndBoxesButNeverThePassword) {
    const struct {
        HeldSession stSession;
        QString strUser;
        QString strPassword;
        bool bSave;
        bool bAuto;
    } kCases[] = {
        {{1, 0, "alice", "stored"}, QStringLiteral("alice"), QStringLiteral("******"), true, false},
        {{1, 0, "alice", ""}, QStringLiteral("alice"), QString(), true, false},
        {{0, 0, "alice", "stored"}, QString(), QString(), false, false},
    };
    // Case 2 shows that the marker appears only when a password is stored. Case 3 shows that with
    // RemPwd 0 even the user name is not restored.
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.stSession.iRemPwd);
        ASSERT_NO_FATAL_FAILURE(Hold(Profile(), stCase.stSession));
        ASSERT_NO_FATAL_FAILURE(OpenForm());
        EXPECT_EQ(stCase.strUser, Edit("le_username")->text());
        EXPECT_EQ(stCase.strPassword, Edit("le_password")->text());
        EXPECT_EQ(stCase.bSave, Box("cb_savePass")->isChecked());
        EXPECT_EQ(stCase.bAuto, Box("cb_autoLogin")->isChecked());
        EXPECT_EQ(QStringLiteral("lns.example.test"), Edit("le_serverAddress")->text());
    }
    // Loading a session raises no message in any case.
    EXPECT_TRUE(m_vSeen.empty());
}

TEST_F(IpsecLoginTest, TheFirstPressClearsTheMarkerOnlyAndTypingMarksThePasswordEdited) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {1, 0, "alice", "stored"}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    QLineEdit *pstPassword = Edit("le_password");
    pstPassword->setText(QStringLiteral("******"));
    // setText does not emit textEdited, so text the program puts in does not count as edited.
    EXPECT_FALSE(m_pstForm->passwordEdited());  // put in by the program
    // The first press clears only the marker text. The second press leaves other text ("kept") in
    // place.
    QTest::mouseClick(pstPassword, Qt::LeftButton);
    EXPECT_TRUE(pstPassword->text().isEmpty());
    pstPassword->setText(QStringLiteral("kept"));
    QTest::mouseClick(pstPassword, Qt::LeftButton);
    EXPECT_EQ(QStringLiteral("kept"), pstPassword->text());
    EXPECT_FALSE(m_pstForm->passwordEdited());
    // A real key emits textEdited, which sets the edited flag.
    QTest::keyClicks(pstPassword, QStringLiteral("x"));
    EXPECT_TRUE(m_pstForm->passwordEdited());
}

TEST_F(IpsecLoginTest, ThePasswordRefusesCopyPasteAndTheMiddleButtonButOtherFieldsDoNot) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    QLineEdit *pstPassword = Edit("le_password");
    QKeyEvent stPaste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QKeyEvent stCopy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QMouseEvent stMiddle(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::MiddleButton, Qt::NoButton,
                         Qt::NoModifier);
    QMouseEvent stLeft(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    QKeyEvent stLetter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The filter is called directly; true means the event is swallowed. Paste, copy and
    // middle-button release are swallowed on the password only. Left release, plain letters, and
    // paste on the user name pass through.
    EXPECT_TRUE(m_pstForm->eventFilter(pstPassword, &stPaste));
    EXPECT_TRUE(m_pstForm->eventFilter(pstPassword, &stCopy));
    EXPECT_TRUE(m_pstForm->eventFilter(pstPassword, &stMiddle));
    EXPECT_FALSE(m_pstForm->eventFilter(pstPassword, &stLeft));
    EXPECT_FALSE(m_pstForm->eventFilter(pstPassword, &stLetter));
    EXPECT_FALSE(m_pstForm->eventFilter(Edit("le_username"), &stPaste));
    EXPECT_EQ(Qt::NoContextMenu, pstPassword->contextMenuPolicy());
    EXPECT_EQ(QLineEdit::Password, pstPassword->echoMode());
    // The edit takes up to 127 characters. The 128-byte check comes at login time, in bytes, for
    // texts such as 64 two-byte letters.
    EXPECT_EQ(127, pstPassword->maxLength());
    // Typed through the widget: an ideograph is refused, the rest goes in.
    QTest::keyClick(pstPassword, Qt::Key_A);
    // The ideograph arrives as a key event with text only, the way an input method would deliver
    // it. The edit refuses it while the letters around it go in.
    QTest::sendKeyEvent(QTest::Click, pstPassword, Qt::Key_unknown, QString(QChar(0x4E2D)),
                        Qt::NoModifier);
    QTest::keyClick(pstPassword, Qt::Key_B);
    EXPECT_EQ(QStringLiteral("ab"), pstPassword->text());
}

TEST_F(IpsecLoginTest, AUserNameOverTwoHundredFiftyFiveBytesPutsThePreviousOneBack) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    QLineEdit *pstUser = Edit("le_username");
    // 85 three-byte characters are 255 bytes; one more is over.
    const QString strFits(85, QChar(0x4E2D));
    pstUser->setText(strFits);
    EXPECT_EQ(strFits, pstUser->text());
    // Both setText and typing past 255 bytes restore the previous text, not a truncated one.
    pstUser->setText(strFits + QChar(0x4E2D));
    EXPECT_EQ(strFits, pstUser->text());
    QTest::keyClicks(pstUser, QStringLiteral("a"));
    EXPECT_EQ(strFits, pstUser->text());
    // 255 one-byte letters are exactly at the limit and are kept.
    pstUser->setText(QString(255, QLatin1Char('a')));
    EXPECT_EQ(255, pstUser->text().size());
}

TEST_F(IpsecLoginTest, TheFormHasItsFixedSizeTextsTipsAndTabOrder) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {}));
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    // Equal minimum and maximum sizes fix the form at 400 by 314.
    EXPECT_EQ(QSize(400, 314), m_pstForm->minimumSize());
    EXPECT_EQ(QSize(400, 314), m_pstForm->maximumSize());
    EXPECT_EQ(QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_TITLE"), m_pstForm->windowTitle());
    EXPECT_EQ(QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_LABEL_AUTOLOGIN"),
              Box("cb_autoLogin")->text());
    EXPECT_EQ(QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_PUSHBUTTON_LOGIN"),
              Child<QPushButton>("pb_login")->text());
    const QString strTip = QStringLiteral("/UI_LOGINKEYIPSEC/UI_LOGINKEY_USERNAME_TOOLTIP");
    EXPECT_EQ(strTip, Edit("le_username")->toolTip());
    EXPECT_EQ(strTip, Edit("le_password")->toolTip());
    EXPECT_TRUE(Edit("le_serverAddress")->isReadOnly());
    EXPECT_EQ(Qt::WindowModal, m_pstForm->windowModality());
    EXPECT_EQ(m_pstWindow.get(), m_pstForm->parentWidget());
    const std::vector<QWidget *> vOrder = {Edit("le_username"), Edit("le_password"),
                                           Box("cb_savePass"), Child<QPushButton>("pb_login")};
    // Tab goes to the next widget of the focus chain that takes focus by tab.
    const auto fnNextTabStop = [](QWidget *pstFrom) {
        QWidget *pstNext = pstFrom->nextInFocusChain();
        while (pstNext != pstFrom && (pstNext->focusPolicy() & Qt::TabFocus) == 0) {
            pstNext = pstNext->nextInFocusChain();
        }
        return pstNext;
    };
    // Each widget's next tab stop must be the following one in vOrder. The last widget's next stop
    // is not checked.
    for (size_t i = 0; i + 1 < vOrder.size(); ++i) {
        EXPECT_EQ(vOrder[i + 1], fnNextTabStop(vOrder[i])) << i;
    }
}

// The main window connects the signals and the cancel-automatic-login slot by their signatures.
TEST(IpsecLoginFormTest, TheSignalsAndSlotsAreTheClassOwnMethodsInOrder) {
    const QMetaObject &stMeta = LoginKeyIPSECUI::staticMetaObject;
    QStringList vecMethods;
    // methodOffset skips the methods inherited from the base classes, so only the class's own
    // signals and slots are listed, in declaration order.
    for (int i = stMeta.methodOffset(); i < stMeta.methodCount(); ++i) {
        vecMethods << QString::fromLatin1(stMeta.method(i).methodSignature());
    }
    EXPECT_EQ((QStringList{QStringLiteral("signal_setMainShow(bool)"),
                           QStringLiteral("signal_setLoginSuccessIPSEC(bool)"),
                           QStringLiteral("signal_AutoFlag(bool)"),
                           QStringLiteral("on_tb_refreshCertificate_clicked()"),
                           QStringLiteral("on_cb_autoLogin_stateChanged(int)"),
                           QStringLiteral("on_cb_savePass_stateChanged(int)"),
                           QStringLiteral("on_le_password_textEdited(QString)"),
                           QStringLiteral("on_le_username_textChanged(QString)"),
                           QStringLiteral("LoginKeyIPSECUI_Change_AutoLogin_slot(bool)"),
                           QStringLiteral("LoginKeyIPSECUI_Login()")}),
              vecMethods);
    // The first three methods must be signals, since the main window connects to them by these
    // signatures.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QMetaMethod::Signal, stMeta.method(stMeta.methodOffset() + i).methodType());
    }
}

TEST_F(IpsecLoginTest, WithoutItsProfileTheFormShowsButItsButtonDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Hold(Profile(), {1, 0, "alice", "stored"}));
    // The profile read fails. The form still opens, but with no session and no gateway loaded.
    m_stStandin.Script(MSG_MODULE_CFM, kIpsecProfileRead,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0010u)}});
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    ASSERT_EQ(1u, m_vSeen.size());
    EXPECT_TRUE(m_vSeen[0].strText.startsWith(QStringLiteral("/RETURN_CFM_MSGCODE/")));
    EXPECT_TRUE(m_pstForm->isVisible());
    // No session was loaded and no gateway is shown.
    EXPECT_TRUE(Edit("le_username")->text().isEmpty());
    EXPECT_TRUE(Edit("le_serverAddress")->text().isEmpty());
    EXPECT_TRUE(LinkLogHolds("[Init IPSEC buf faild!]"));
    Type("le_username", QStringLiteral("alice"));
    Type("le_password", QStringLiteral("pw"));
    const size_t uvBefore = SentCount();
    PressLogin();
    // With no profile read, the login button sends nothing and does not even emit signal_AutoFlag.
    EXPECT_TRUE(SentSince(uvBefore).empty());
    EXPECT_EQ(0, m_pstAuto->count());
}

// The form as the user sees it, in both shipped languages and both modes, with the program's own
// font, kept as pictures in the screenshot folder.
TEST_F(IpsecLoginTest, TheFormIsDrawnWholeInEnglishAndChinese) {
    HoldCertificates({{"ID-A", "Alice's certificate"}});
    const ClientFontScope stFont;
    // Each language is loaded from the program's directory. 1033 is saved as "en" and the other as
    // "zh".
    for (const int iLcid : {1033, 2052}) {
        LanguageSetting::instance()->load(iLcid, ProgramDir());
        for (const bool bCertificate : {false, true}) {
            SCOPED_TRACE(testing::Message() << iLcid << (bCertificate ? " certificate" : ""));
            ASSERT_NO_FATAL_FAILURE(
                Hold(Profile(1, 1, bCertificate ? 3 : 1), {1, 0, "alice", "stored"}));
            ASSERT_NO_FATAL_FAILURE(OpenForm());
            ASSERT_TRUE(m_pstForm->isVisible());
            // The form must keep its fixed size in every language and mode.
            EXPECT_EQ(QSize(400, 314), m_pstForm->size());
            SaveGrab(m_pstForm.data(),
                     QStringLiteral("loginkeyipsecui_%1_%2.png")
                         .arg(iLcid == 1033 ? QStringLiteral("en") : QStringLiteral("zh"))
                         .arg(bCertificate ? QStringLiteral("certificate")
                                           : QStringLiteral("password")));
            // Every text is shown whole, and every widget lies inside the window.
            for (QLabel *pstLabel : m_pstForm->findChildren<QLabel *>()) {
                // Hidden or empty labels are skipped. Every other label must be at least as wide
                // as its size hint and, by InkOnBottomRow, must leave its bottom row free of ink.
                if (!pstLabel->isVisible() || pstLabel->text().isEmpty()) {
                    continue;
                }
                EXPECT_GE(pstLabel->width(), pstLabel->sizeHint().width())
                    << pstLabel->objectName().toStdString();
                EXPECT_FALSE(InkOnBottomRow(pstLabel)) << pstLabel->objectName().toStdString();
            }
            for (QAbstractButton *pstButton : m_pstForm->findChildren<QAbstractButton *>()) {
                // The refresh tool button is left out of the width check; every other visible
                // button with text must be at least as wide as its size hint.
                if (pstButton->isVisible() && !pstButton->text().isEmpty() &&
                    pstButton->objectName() != QLatin1String("tb_refreshCertificate")) {
                    EXPECT_GE(pstButton->width(), pstButton->sizeHint().width())
                        << pstButton->objectName().toStdString();
                }
            }
            for (QWidget *pstChild : m_pstForm->findChildren<QWidget *>()) {
                if (!pstChild->isVisible()) {
                    continue;
                }
                // Each visible child's rectangle is mapped into form coordinates, so nested
                // widgets are checked against the form's own rectangle.
                const QRect stInForm(pstChild->mapTo(m_pstForm.data(), QPoint(0, 0)),
                                     pstChild->size());
                EXPECT_TRUE(m_pstForm->rect().contains(stInForm))
                    << pstChild->objectName().toStdString();
            }
            m_pstForm->hide();
        }
    }
}

}  // namespace
