// The profile editor's flows against the stand-in engine: the checks of both pages before a
// profile is stored (the fields they mark, the taken names of the profile folder, the texts too
// long for their fields), creating and saving, reading the edited profile, importing a profile
// file and exporting the edited one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/when_modal.h"
#include "client/core/text_field.h"
#include "common/env_guard.h"
#include "editor_fixture.h"
#include "linkup/link_fixture.h"
#include "servicelink/packet_head.h"

namespace {

namespace fs = std::filesystem;

// Created before any test, so the widgets of every test in this file have a Qt application.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr uint32_t kSettingsRead = 2;
constexpr uint32_t kSslRead = 6;
constexpr uint32_t kIpsecRead = 8;
constexpr uint32_t kImport = 9;
constexpr uint32_t kExport = 10;
constexpr uint32_t kLinkType = 11;

const QString kOvertime = QStringLiteral("/GLOBAL/OVERTIMEERROR");
const QString kNameExists = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_CONNECTIONNAME_EXIST");
const QString kCreateFailed =
    QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_CREATECONNECTION_FAIL");
const QString kGatewayListed = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_EXIST");
const QString kCheckFailed = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_FILE_CHECK_FAILD");
const QString kImportRefused = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_IMPORT_FILE_FAIL");
// Prefix of the keys for the engine's returned codes; tests append the code's name, as in kCfm +
// "PROFILE_INPUT_TOO_BIG".
const QString kCfm = QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_");

// The red border of a field in error and the background of the selected menu entry.
const char kErrorRed[] = "rgb(255, 0, 0)";
// Found in the button's style sheet when its menu entry is the selected one; Selected looks for
// it.
const char kSelectedRed[] = "rgb(194, 34, 51)";

// A text of n characters that take two UTF-8 bytes each.
QString TwoByteText(int n) {
    // U+00E9 takes two bytes in UTF-8, so TwoByteText(128) is 256 bytes, and 127 of them plus one
    // ASCII letter are 255.
    return QString(n, QChar(0xE9));
}

// A payload's text up to its first zero (or its end).
std::string TextOf(const std::vector<uint8_t> &vBytes, size_t uvFrom = 0, size_t uvLen = SIZE_MAX) {
    std::string strOut;
    // Stops at whichever comes first: a zero byte, the end of the payload, or uvLen bytes from
    // uvFrom. For example, TextOf(v, 0, 132) reads at most the first 132 bytes.
    for (size_t i = uvFrom; i < vBytes.size() && i - uvFrom < uvLen && vBytes[i] != 0; ++i) {
        strOut.push_back(static_cast<char>(vBytes[i]));
    }
    return strOut;
}

class FlowsTest : public EditorTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EditorTest::SetUp());
        qRegisterMetaType<LINK_TYPE>("LINK_TYPE");
        // The engine's profile folder under this program's application data.
        m_strFolder = LinkAppData() + "/Norvane/config";
        std::error_code stErr;
        // Files left by an earlier test would count as taken names. create_directories returns
        // true only when it creates the folder, so the removal must succeed first.
        fs::remove_all(m_strFolder, stErr);
        ASSERT_TRUE(fs::create_directories(m_strFolder));
    }
    void TearDown() override {
        // Plug-in mode is a shared setting that several cases switch on; reset before the editor
        // and the folder go.
        UIContext::instance()->setPluginMode(0);
        EditorTest::TearDown();
        std::error_code stErr;
        fs::remove_all(m_strFolder, stErr);
    }

    // A profile file the engine keeps in its folder.
    void Keep(const std::string &strFile) const {
        // Only the file's name matters to the name check, so a one-line body is enough.
        std::ofstream(m_strFolder + "/" + strFile) << "[profile]\n";
    }
    void Click(const char *pscName) const { Widget<QAbstractButton>(pscName)->click(); }
    // Text typed into a field as the keyboard brings it, in one key press.
    static void Type(QLineEdit *pstField, const QString &strText) {
        // Unlike setText, the text arrives as a key press with text, which a QLineEdit takes as
        // user input. Whatever the editor ties to typed text then runs as it would for a person
        // typing.
        QKeyEvent stPress(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, strText);
        QApplication::sendEvent(pstField, &stPress);
    }
    // The fields of the editor that show the red border, by name.
    QStringList Marked() const {
        // Sorted, so that expected lists compare regardless of the order in which findChildren
        // returns the fields.
        QStringList lstOut;
        for (QLineEdit *pstEdit : m_pstEditor->findChildren<QLineEdit *>()) {
            if (pstEdit->styleSheet().contains(QLatin1String(kErrorRed))) {
                lstOut << pstEdit->objectName();
            }
        }
        lstOut.sort();
        return lstOut;
    }
    bool Selected(const char *pscButton) const {
        return Widget<QAbstractButton>(pscButton)->styleSheet().contains(
            QLatin1String(kSelectedRed));
    }

    // A new profile's pages filled so that they pass their checks.
    void FillSsl(const QString &strName) {
        Edit("le_connectNameSSL")->setText(strName);
        Edit("le_gatewayAddress")->setText(QStringLiteral("vpn.example.test"));
        Edit("le_port")->setText(QStringLiteral("443"));
    }
    void FillIpsec(const QString &strName) {
        // The IPSec entry must be clicked first so that the page's fields are the ones checked
        // when pb_ok is clicked.
        Click("pb_IPSec");
        Edit("le_connectNameIPSEC")->setText(strName);
        Edit("le_LNSServer")->setText(QStringLiteral("10.0.0.1"));
        Edit("le_tunnelName")->setText(QStringLiteral("tunnel"));
    }
    // Switches IPSec on with a pre-shared key typed in.
    void IpsecOn() {
        // The checkbox is clicked rather than set, so the editor's handling of the switch runs.
        // The key is typed so that it counts as user input.
        Click("cb_useIPSEC");
        Type(Edit("le_statusConfirm"), QStringLiteral("secret"));
    }

    // Profiles the engine keeps for an edited window.
    static SSLProfileRecord SslRecord(int32_t iGateways = 0) {
        // Gateway and route counts are parameters so that tests can hold records at and beyond the
        // list limits.
        SSLProfileRecord stRecord{};
        stRecord.profileType = PROFILE_TYPE_SSL;
        stRecord.reserved8 = 1;
        TextFieldSet(stRecord.serverAddress, QStringLiteral("vpn.example.test"));
        stRecord.serverPort = 443;
        stRecord.tunnelMode = 2;
        stRecord.gatewayCount = iGateways;
        return stRecord;
    }
    static IPSecProfileRecord IpsecRecord(int32_t iRoutes = 0) {
        IPSecProfileRecord stRecord{};
        stRecord.profileType = PROFILE_TYPE_IPSEC;
        TextFieldSet(stRecord.lnsServer, QStringLiteral("10.0.0.1"));
        TextFieldSet(stRecord.tunnelName, QStringLiteral("tunnel"));
        stRecord.routeCount = iRoutes;
        return stRecord;
    }

    std::string m_strFolder;
};

// ---- The name check ----------------------------------------------------------------------------

// A person's answer to a file dialog: the file chosen, or the dialog cancelled.
void AnswerFileDialog(QFileDialog *pstDialog, bool bChosen, const std::string &strFile) {
    if (bChosen) {
        pstDialog->selectFile(QString::fromStdString(strFile));
        static_cast<QDialog *>(pstDialog)->accept();  // QFileDialog hides it
    } else {
        pstDialog->reject();
    }
}

// A blank or taken name is refused before anything is written. A taken name also brings a box and
// clears the field, while blanks stay as typed. In plug-in mode any name, even an empty one, is
// stored.
TEST_F(FlowsTest, ANameIsRefusedWhenBlankOrTakenIgnoringCaseAndPlugInModeTakesAny) {
    const struct Case {
        const char *pscWhat;
        QString strName;
        int iPluginMode;
        bool bStored;
        QStringList lstBoxes;
        QString strNameAfter;
    } kCases[] = {
        {"empty", QString(), 0, false, {}, QString()},
        {"blanks only", QStringLiteral("   "), 0, false, {}, QStringLiteral("   ")},
        {"taken in another case", QStringLiteral("Office"), 0, false, {kNameExists}, QString()},
        {"free", QStringLiteral("branch"), 0, true, {}, QStringLiteral("branch")},
        {"taken, in plug-in mode", QStringLiteral("Office"), 1, true, {}, QStringLiteral("Office")},
        {"empty, in plug-in mode", QString(), 1, true, {}, QString()},
    };
    // office.ini makes "Office" taken, because the comparison ignores case.
    Keep("office.ini");
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        UIContext::instance()->setPluginMode(stCase.iPluginMode);
        Open();
        FillSsl(stCase.strName);
        m_stShown.vecTexts.clear();
        m_stShown.vecMessages.clear();
        // Writes accumulate across iterations, so each case compares against the count before its
        // click.
        const size_t uvWrites = SslWrites().size();

        Click("pb_ok");

        EXPECT_EQ(uvWrites + (stCase.bStored ? 1 : 0), SslWrites().size());
        EXPECT_EQ(stCase.lstBoxes, m_stShown.vecTexts);
        EXPECT_EQ(stCase.bStored ? QStringList() : QStringList{QStringLiteral("le_connectNameSSL")},
                  Marked());
        EXPECT_EQ(stCase.strNameAfter, Edit("le_connectNameSSL")->text());
        // Only the taken-name case shows a box: a critical box titled /GLOBAL/ERROR, with one OK
        // button that accepts, parented on the editor.
        if (!stCase.lstBoxes.isEmpty()) {
            const UiMessage &stBox = m_stShown.vecMessages[0];
            EXPECT_EQ(UiMessage::Kind::Critical, stBox.eKind);
            EXPECT_EQ(QStringLiteral("/GLOBAL/ERROR"), stBox.strTitle);
            ASSERT_EQ(1, stBox.vecButtons.size());
            EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
            EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
            EXPECT_EQ(m_pstEditor.data(), stBox.pstParent);
        }
    }
}

// The L2TP/IPSec page has its own name field: "LAB" against lab.ini clears and marks that field,
// not the SSL one.
TEST_F(FlowsTest, ATakenNameOnTheL2tpIpsecPageClearsAndMarksThatPagesField) {
    Keep("lab.ini");
    Open();
    FillIpsec(QStringLiteral("LAB"));
    Click("pb_ok");
    EXPECT_EQ(QStringList{kNameExists}, m_stShown.vecTexts);
    EXPECT_EQ(QString(), Edit("le_connectNameIPSEC")->text());
    EXPECT_EQ(QStringList{QStringLiteral("le_connectNameIPSEC")}, Marked());
    EXPECT_TRUE(IpsecWrites().empty());
}

TEST_F(FlowsTest, ANameIsFoundTakenInAProfileFolderWithNonAsciiLetters) {
    // The user's folder as the file system names it: the check must look in that very folder.
    const std::string strAppData = m_stDir.Dir() + "/用户资料";
    // The profile folder sits under a path with non-ASCII letters, and APPDATA points there while
    // stAppData lives.
    ASSERT_TRUE(fs::create_directories(strAppData + "/Norvane/config"));
    std::ofstream(strAppData + "/Norvane/config/office.ini") << "[profile]\n";
    const EnvGuard stAppData("APPDATA", strAppData.c_str());
    Open();
    FillSsl(QStringLiteral("Office"));
    Click("pb_ok");
    EXPECT_EQ(QStringList{kNameExists}, m_stShown.vecTexts);
    EXPECT_TRUE(SslWrites().empty());
}

// ---- The SSL VPN page --------------------------------------------------------------------------

TEST_F(FlowsTest, TheSslPageMarksExactlyTheFieldsThatFailAndStoresOnlyWhenNoneDoes) {
    // Each case fills the name, address and port, an optional listed gateway and a description,
    // then clicks OK and checks the writes, the marks, the boxes and what is left in the address
    // field.
    const QStringList kNone;
    const struct Case {
        const char *pscWhat;
        QString strGateway;
        QString strPort;
        const char *pscListed;  // a gateway already in the list
        QString strDescription;
        bool bStored;
        QStringList lstMarked;
        QStringList lstBoxes;
        QString strGatewayAfter;
    } kCases[] = {
        {"address and port",
         QStringLiteral("vpn.example.test"),
         QStringLiteral("443"),
         nullptr,
         QString(),
         true,
         kNone,
         {},
         QStringLiteral("vpn.example.test")},
        {"dotted address",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("443"),
         nullptr,
         QString(),
         true,
         kNone,
         {},
         QStringLiteral("10.0.0.1")},
        {"no address",
         QString(),
         QStringLiteral("443"),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_gatewayAddress")},
         {},
         QString()},
        {"no port",
         QStringLiteral("10.0.0.1"),
         QString(),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_port")},
         {},
         QStringLiteral("10.0.0.1")},
        {"neither",
         QString(),
         QString(),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_gatewayAddress"), QStringLiteral("le_port")},
         {},
         QString()},
        {"neither, but a listed gateway",
         QString(),
         QString(),
         "10.0.0.9",
         QString(),
         true,
         kNone,
         {},
         QString()},
        {"no address rule takes it",
         QStringLiteral("gate_way!"),
         QStringLiteral("443"),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_gatewayAddress")},
         {},
         QString()},
        {"already listed",
         QStringLiteral("10.0.0.9"),
         QStringLiteral("443"),
         "10.0.0.9",
         QString(),
         false,
         kNone,
         {kGatewayListed},
         QString()},
        {"port 0",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("0"),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_port")},
         {},
         QStringLiteral("10.0.0.1")},
        {"port 1",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("1"),
         nullptr,
         QString(),
         true,
         kNone,
         {},
         QStringLiteral("10.0.0.1")},
        {"port 65535",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("65535"),
         nullptr,
         QString(),
         true,
         kNone,
         {},
         QStringLiteral("10.0.0.1")},
        {"port 65536",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("65536"),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_port")},
         {},
         QStringLiteral("10.0.0.1")},
        {"port 70000",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("70000"),
         nullptr,
         QString(),
         false,
         {QStringLiteral("le_port")},
         {},
         QStringLiteral("10.0.0.1")},
        {"description of 255 bytes",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("443"),
         nullptr,
         TwoByteText(127) + QStringLiteral("x"),
         true,
         kNone,
         {},
         QStringLiteral("10.0.0.1")},
        {"description of 256 bytes",
         QStringLiteral("10.0.0.1"),
         QStringLiteral("443"),
         nullptr,
         TwoByteText(128),
         false,
         {QStringLiteral("le_descriptionMsgSSL")},
         {},
         QStringLiteral("10.0.0.1")},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Open();
        Edit("le_connectNameSSL")->setText(QStringLiteral("branch"));
        Edit("le_gatewayAddress")->setText(stCase.strGateway);
        Edit("le_port")->setText(stCase.strPort);
        // The row is added straight to the tree, as a listed gateway with port 443. A listed row
        // lets an empty address and port pass, but an address equal to a listed one brings
        // kGatewayListed and clears the field.
        if (stCase.pscListed != nullptr) {
            new QTreeWidgetItem(Widget<QTreeWidget>("tw_serverAddress"),
                                {QString::fromLatin1(stCase.pscListed), QStringLiteral("443")});
        }
        {
            // However the text got there: the field's own limit is not what is tested here.
            const QSignalBlocker stQuiet(Edit("le_descriptionMsgSSL"));
            Edit("le_descriptionMsgSSL")->setText(stCase.strDescription);
        }
        m_stShown.vecTexts.clear();
        // The writes before the click, so that the check counts only this case's write.
        const std::vector<ReceivedProfile<SSLProfileRecord>> vBefore = SslWrites();

        Click("pb_ok");

        const std::vector<ReceivedProfile<SSLProfileRecord>> vAfter = SslWrites();
        ASSERT_EQ(vBefore.size() + (stCase.bStored ? 1 : 0), vAfter.size());
        EXPECT_EQ(stCase.lstMarked, Marked());
        EXPECT_EQ(stCase.lstBoxes, m_stShown.vecTexts);
        EXPECT_EQ(stCase.strGatewayAfter, Edit("le_gatewayAddress")->text());
        // A stored description must arrive whole: the 255-byte text comes back unchanged, and the
        // 256-byte one is never written.
        if (stCase.bStored) {
            EXPECT_EQ(stCase.strDescription, TextFieldText(vAfter.back().stRecord.description));
        }
    }
}

// A stored list whose gateway has a port outside 1 to 65535: the page check selects those rows,
// says why in a box and stores nothing.
TEST_F(FlowsTest, TheSslPageRefusesAListedGatewayWithAPortOutOfRange) {
    const struct {
        const char *pscPort;
        bool bStored;
    } kCases[] = {{"0", false}, {"1", true}, {"65535", true}, {"65536", false}, {"70000", false}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscPort);
        Open();
        Edit("le_connectNameSSL")->setText(QStringLiteral("branch"));
        auto *pstList = Widget<QTreeWidget>("tw_serverAddress");
        // The first row is valid, so only the second row, the one with the case's port, may end up
        // selected.
        new QTreeWidgetItem(pstList, {QStringLiteral("10.0.0.8"), QStringLiteral("443")});
        auto *pstRow = new QTreeWidgetItem(pstList, {QStringLiteral("10.0.0.9"), stCase.pscPort});
        m_stShown.vecTexts.clear();
        const size_t uvBefore = SslWrites().size();

        Click("pb_ok");

        EXPECT_EQ(uvBefore + (stCase.bStored ? 1 : 0), SslWrites().size());
        if (stCase.bStored) {
            EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
            continue;
        }
        EXPECT_EQ(QStringList{QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_PORT_FAIL")},
                  m_stShown.vecTexts);
        // The refused row is selected so that the user sees which gateway the box is about.
        EXPECT_EQ(QList<QTreeWidgetItem *>{pstRow}, pstList->selectedItems());
    }
}

// ---- The L2TP/IPSec page -----------------------------------------------------------------------

TEST_F(FlowsTest, TheL2tpIpsecPageMarksExactlyTheFieldsThatFailAndStoresOnlyWhenNoneDoes) {
    const QString kDigits63(63, QLatin1Char('7'));
    const QString kDigits64(64, QLatin1Char('7'));
    using Arrange = std::function<void()>;
    // text() and type() build arrangers: text sets the field programmatically, and type sends a
    // key press, which is what the password and key fields are expected to count as input.
    const auto text = [this](const char *pscField, const QString &strText) {
        return [this, pscField, strText] { Edit(pscField)->setText(strText); };
    };
    const auto type = [this](const char *pscField, const QString &strText) {
        return [this, pscField, strText] { Type(Edit(pscField), strText); };
    };
    const Arrange ipsecOn = [this] { IpsecOn(); };
    const Arrange peerOwn = [this] {
        IpsecOn();
        Click("cb_LNSServer");  // the IPSec peer is not the LNS server
    };
    const Arrange aggressiveByName = [this] {
        IpsecOn();
        Click("rb_negoBarMode");
        Widget<QComboBox>("cb_IDType")->setCurrentIndex(1);
    };
    const struct Case {
        const char *pscWhat;
        std::vector<Arrange> vArrange;
        QStringList lstMarked;  // empty: stored
    } kCases[] = {
        {"name, LNS address and tunnel name", {}, {}},
        {"no LNS address", {text("le_LNSServer", QString())}, {QStringLiteral("le_LNSServer")}},
        {"an LNS address no rule takes",
         {text("le_LNSServer", QStringLiteral("lns_server!"))},
         {QStringLiteral("le_LNSServer")}},
        {"an LNS number of 63 digits", {text("le_LNSServer", kDigits63)}, {}},
        {"an LNS number of 64 digits",
         {text("le_LNSServer", kDigits64)},
         {QStringLiteral("le_LNSServer")}},
        {"a blank tunnel name",
         {text("le_tunnelName", QStringLiteral("  "))},
         {QStringLiteral("le_tunnelName")}},
        {"a tunnel name of 128 bytes",
         {text("le_tunnelName", TwoByteText(64))},
         {QStringLiteral("le_tunnelName")}},
        {"tunnel authentication without password",
         {[this] { Click("cb_useTunnel"); }},
         {QStringLiteral("le_tunnelPassword")}},
        {"a tunnel password of 126 bytes",
         {[this] { Click("cb_useTunnel"); }, type("le_tunnelPassword", TwoByteText(63))},
         {}},
        {"a tunnel password of 128 bytes",
         {[this] { Click("cb_useTunnel"); }, type("le_tunnelPassword", TwoByteText(64))},
         {QStringLiteral("le_tunnelPassword")}},
        {"IPSec without a pre-shared key",
         {[this] { Click("cb_useIPSEC"); }},
         {QStringLiteral("le_statusConfirm")}},
        {"a pre-shared key of 128 bytes",
         {[this] { Click("cb_useIPSEC"); }, type("le_statusConfirm", TwoByteText(64))},
         {QStringLiteral("le_statusConfirm")}},
        {"aggressive mode by IP needs no identity names",
         {ipsecOn, [this] { Click("rb_negoBarMode"); }},
         {}},
        {"aggressive mode by name without names",
         {aggressiveByName},
         {QStringLiteral("le_localGatewayName"), QStringLiteral("le_remoteGatewayName")}},
        {"aggressive mode by name without the gateway's",
         {aggressiveByName, text("le_localGatewayName", QStringLiteral("client"))},
         {QStringLiteral("le_remoteGatewayName")}},
        {"identity names of 511 and 512 bytes",
         {aggressiveByName,
          [this] {
              // However the texts got there: the fields' own limit is not what is tested here.
              const QSignalBlocker stLocal(Edit("le_localGatewayName"));
              const QSignalBlocker stRemote(Edit("le_remoteGatewayName"));
              Edit("le_localGatewayName")->setText(QString(511, QLatin1Char('n')));
              Edit("le_remoteGatewayName")->setText(QString(512, QLatin1Char('n')));
          }},
         {QStringLiteral("le_remoteGatewayName")}},
        {"IPSec with a key and the LNS server as its peer", {ipsecOn}, {}},
        {"an own IPSec peer left empty", {peerOwn}, {QStringLiteral("le_IPSECServer")}},
        {"an own IPSec peer no rule takes",
         {peerOwn, text("le_IPSECServer", QStringLiteral("pe_er"))},
         {QStringLiteral("le_IPSECServer")}},
        {"an own IPSec peer named in 16 characters",
         {peerOwn, text("le_IPSECServer", QStringLiteral("peer.example.org"))},
         {QStringLiteral("le_IPSECServer")}},
        {"an own IPSec peer by address",
         {peerOwn, text("le_IPSECServer", QStringLiteral("10.0.0.2"))},
         {}},
        {"a description of 256 bytes",
         {[this] {
             const QSignalBlocker stQuiet(Edit("le_descriptionMsgIPSEC"));
             Edit("le_descriptionMsgIPSEC")->setText(TwoByteText(128));
         }},
         {QStringLiteral("le_descriptionMsgIPSEC")}},
        {"a DNS suffix of 64 bytes",
         {text("le_routerDNS", QString(64, QLatin1Char('d')))},
         {QStringLiteral("le_routerDNS")}},
        {"every test runs",
         {text("le_LNSServer", QString()), text("le_tunnelName", QString()),
          [this] { Click("cb_useTunnel"); }},
         {QStringLiteral("le_LNSServer"), QStringLiteral("le_tunnelName"),
          QStringLiteral("le_tunnelPassword")}},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Open();
        FillIpsec(QStringLiteral("lab"));
        // The arrangers run in order after the page is filled with a valid name, LNS address and
        // tunnel name, so each case changes only what it names.
        for (const Arrange &fnArrange : stCase.vArrange) {
            fnArrange();
        }
        // Taken before the click and compared afterwards: whatever the checks decide, the IPSec
        // peer's text stays as it was.
        const QString strPeer = Edit("le_IPSECServer")->text();
        const size_t uvWrites = IpsecWrites().size();

        Click("pb_ok");

        EXPECT_EQ(stCase.lstMarked, Marked());
        EXPECT_EQ(uvWrites + (stCase.lstMarked.isEmpty() ? 1 : 0), IpsecWrites().size());
        // A refused peer keeps its text; a refused LNS address by the rules is cleared.
        EXPECT_EQ(strPeer, Edit("le_IPSECServer")->text());
    }
}

// After a refusal the field is empty and marked. A valid address on the second click removes the
// mark and sends that address in the one write.
TEST_F(FlowsTest, AnLnsAddressNoRuleTakesIsClearedAndAFixedFieldLosesItsMark) {
    Open();
    FillIpsec(QStringLiteral("lab"));
    Edit("le_LNSServer")->setText(QStringLiteral("lns_server!"));
    Click("pb_ok");
    EXPECT_EQ(QString(), Edit("le_LNSServer")->text());
    EXPECT_EQ(QStringList{QStringLiteral("le_LNSServer")}, Marked());

    Edit("le_LNSServer")->setText(QStringLiteral("lns.example.test"));
    Click("pb_ok");
    EXPECT_EQ(QStringList(), Marked());
    const std::vector<ReceivedProfile<IPSecProfileRecord>> vWrites = IpsecWrites();
    ASSERT_EQ(1u, vWrites.size());
    EXPECT_EQ(QStringLiteral("lns.example.test"), TextFieldText(vWrites[0].stRecord.lnsServer));
}

// ---- Create ------------------------------------------------------------------------------------

TEST_F(FlowsTest, ACreatedProfileReachesTheEngineIsReportedAndTheWindowCloses) {
    // Each kind is opened fresh, and the expected count of one write holds per kind because the
    // write lists are kept per request code.
    for (const LINK_TYPE eType : {LINK_TYPE_SSL, LINK_TYPE_IPSEC}) {
        SCOPED_TRACE(eType);
        Open();
        QSignalSpy stCreated(m_pstEditor.data(), SIGNAL(signal_newconnect(QString, LINK_TYPE)));
        // A successful create reads the settings record once more, so the count before the click
        // is taken to check the +1.
        const size_t uvReads = CfmRequests(kSettingsRead).size();
        if (eType == LINK_TYPE_SSL) {
            FillSsl(QStringLiteral("branch"));
        } else {
            FillIpsec(QStringLiteral("branch"));
        }

        Click("pb_ok");

        if (eType == LINK_TYPE_SSL) {
            const std::vector<ReceivedProfile<SSLProfileRecord>> vWrites = SslWrites();
            ASSERT_EQ(1u, vWrites.size());
            // The profile is written under the typed name with ".ini" added.
            EXPECT_EQ("branch.ini", vWrites[0].strName);
            EXPECT_EQ(443, vWrites[0].stRecord.serverPort);
        } else {
            const std::vector<ReceivedProfile<IPSecProfileRecord>> vWrites = IpsecWrites();
            ASSERT_EQ(1u, vWrites.size());
            EXPECT_EQ("branch.ini", vWrites[0].strName);
            EXPECT_EQ(QStringLiteral("tunnel"), TextFieldText(vWrites[0].stRecord.tunnelName));
        }
        ASSERT_EQ(1, stCreated.count());
        EXPECT_EQ(QStringLiteral("branch"), stCreated.at(0).at(0).toString());
        EXPECT_EQ(eType, stCreated.at(0).at(1).value<LINK_TYPE>());
        // The settings record is read again for the new profile's session.
        EXPECT_EQ(uvReads + 1, CfmRequests(kSettingsRead).size());
        EXPECT_FALSE(m_pstEditor->isVisible());
        // The dialog ends accepted, not just hidden.
        EXPECT_EQ(QDialog::Accepted, m_pstEditor->result());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    }
}

TEST_F(FlowsTest, ARefusedWriteShowsTheEnginesTextThenTheCreateFailureAndReportsNothing) {
    Open();
    QSignalSpy stCreated(m_pstEditor.data(), SIGNAL(signal_newconnect(QString, LINK_TYPE)));
    FillSsl(QStringLiteral("branch"));
    // Only the write is refused; the name check has already passed.
    m_stStandin.Script(MSG_MODULE_CFM, EditorTest::kSslWriteCode,
                       {StandinAction::REPLY, {StandinPacketOf(0xD000A)}});

    Click("pb_ok");

    // Two boxes in this order: the engine's refusal key, then the editor's create-failure box.
    EXPECT_EQ((QStringList{kCfm + QStringLiteral("PROFILE_WRITE_SSL_FAIL"), kCreateFailed}),
              m_stShown.vecTexts);
    ASSERT_EQ(2, m_stShown.vecMessages.size());
    // The second box is the create failure: critical, titled /GLOBAL/WARNING, one accepting
    // button, parented on the editor.
    const UiMessage &stBox = m_stShown.vecMessages[1];
    EXPECT_EQ(UiMessage::Kind::Critical, stBox.eKind);
    EXPECT_EQ(QStringLiteral("/GLOBAL/WARNING"), stBox.strTitle);
    ASSERT_EQ(1, stBox.vecButtons.size());
    EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
    EXPECT_EQ(m_pstEditor.data(), stBox.pstParent);
    EXPECT_EQ(0, stCreated.count());
    // The window closes even though nothing was stored, and no creation is reported.
    EXPECT_FALSE(m_pstEditor->isVisible());
}

TEST_F(FlowsTest, ASettingsRecordThatCannotBeReReadLeavesTheWindowOpenAfterTheReport) {
    Open();
    QSignalSpy stCreated(m_pstEditor.data(), SIGNAL(signal_newconnect(QString, LINK_TYPE)));
    FillSsl(QStringLiteral("branch"));
    // The write succeeds and the creation is reported, but the settings read gets no answer. The
    // window then stays open instead of closing.
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead, {StandinAction::NO_REPLY, {}});

    Click("pb_ok");

    EXPECT_EQ(1u, SslWrites().size());
    EXPECT_EQ(1, stCreated.count());
    EXPECT_TRUE(m_pstEditor->isVisible());
}

// ---- Save --------------------------------------------------------------------------------------

TEST_F(FlowsTest, ASaveReportsTheEditedProfileAndClosesWhetherOrNotTheWriteSucceeds) {
    for (const LINK_TYPE eType : {LINK_TYPE_SSL, LINK_TYPE_IPSEC}) {
        for (const bool bRefused : {false, true}) {
            SCOPED_TRACE(testing::Message() << eType << (bRefused ? " refused" : " stored"));
            const uint32_t uiWrite =
                eType == LINK_TYPE_SSL ? EditorTest::kSslWriteCode : EditorTest::kIpsecWriteCode;
            if (eType == LINK_TYPE_SSL) {
                // Each iteration holds the profile again before opening it, so the engine has it
                // to read for the edited window.
                ASSERT_NO_FATAL_FAILURE(HoldSsl("office.ini", SslRecord()));
            } else {
                ASSERT_NO_FATAL_FAILURE(HoldIpsec("office.ini", IpsecRecord()));
            }
            OpenExisting(QStringLiteral("office"), eType);
            QSignalSpy stSaved(m_pstEditor.data(),
                               SIGNAL(signal_sendNewConnect(QString, QString, LINK_TYPE)));
            if (bRefused) {
                m_stStandin.Script(MSG_MODULE_CFM, uiWrite,
                                   {StandinAction::REPLY, {StandinPacketOf(0xD000A)}});
            }
            m_stShown.vecTexts.clear();
            const size_t uvWrites = CfmRequests(uiWrite).size();

            // The save writes and reports the edited name twice, with its kind, whether the engine
            // stores it or refuses it. A refusal adds one box, and the window closes either way.
            Click("pb_save");

            EXPECT_EQ(uvWrites + 1, CfmRequests(uiWrite).size());
            ASSERT_EQ(1, stSaved.count());
            EXPECT_EQ(QStringLiteral("office"), stSaved.at(0).at(0).toString());
            EXPECT_EQ(QStringLiteral("office"), stSaved.at(0).at(1).toString());
            EXPECT_EQ(eType, stSaved.at(0).at(2).value<LINK_TYPE>());
            EXPECT_EQ(bRefused ? 1 : 0, m_stShown.vecTexts.size());
            EXPECT_FALSE(m_pstEditor->isVisible());
        }
    }
}

TEST_F(FlowsTest, ASaveWhoseCheckFailsWritesAndReportsNothing) {
    ASSERT_NO_FATAL_FAILURE(HoldSsl("office.ini", SslRecord()));
    OpenExisting(QStringLiteral("office"), LINK_TYPE_SSL);
    QSignalSpy stSaved(m_pstEditor.data(),
                       SIGNAL(signal_sendNewConnect(QString, QString, LINK_TYPE)));
    // Clearing both fields with no gateway listed makes the page check fail before any write.
    Edit("le_port")->clear();
    Edit("le_gatewayAddress")->clear();

    Click("pb_save");

    EXPECT_TRUE(SslWrites().empty());
    EXPECT_EQ(0, stSaved.count());
    EXPECT_TRUE(m_pstEditor->isVisible());
    EXPECT_EQ((QStringList{QStringLiteral("le_gatewayAddress"), QStringLiteral("le_port")}),
              Marked());
}

// ---- Reading the edited profile ----------------------------------------------------------------

TEST_F(FlowsTest, AnUnknownOrUnansweredLinkTypeIsShownOutsidePluginModeAndNothingIsRead) {
    // Plug-in mode hides the box for an unknown kind and for a query without an answer. Outside
    // it, the first shows PROFILE_SPECIFY_FAIL and the second the time-out.
    const struct Case {
        int iPluginMode;
        bool bAnswered;
        QStringList lstBoxes;
    } kCases[] = {
        {0, true, {kCfm + QStringLiteral("PROFILE_SPECIFY_FAIL")}},
        {1, true, {}},
        {0, false, {kOvertime}},
        {1, false, {}},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(testing::Message() << stCase.iPluginMode << stCase.bAnswered);
        UIContext::instance()->setPluginMode(stCase.iPluginMode);
        // An answered query finds no profile held under the name, so the engine answers with a
        // failure rather than a kind.
        if (!stCase.bAnswered) {
            m_stStandin.Script(MSG_MODULE_CFM, kLinkType, {StandinAction::NO_REPLY, {}});
        }
        m_stShown.vecTexts.clear();

        // The engine keeps no profile of the name.
        OpenExisting(QStringLiteral("office"), LINK_TYPE_SSL);

        EXPECT_EQ(stCase.lstBoxes, m_stShown.vecTexts);
        EXPECT_TRUE(CfmRequests(kSslRead).empty());
        EXPECT_TRUE(CfmRequests(kIpsecRead).empty());
        // With no kind known, the menu keeps all four entries and the window stays on page 0, as
        // for a new profile.
        for (const char *pscEntry : {"pb_SSL", "pb_IPSec", "pb_input", "pb_output"}) {
            EXPECT_FALSE(Widget<QWidget>(pscEntry)->isHidden()) << pscEntry;
        }
        EXPECT_EQ(0, Page());
    }
    const std::vector<std::vector<uint8_t>> vAsked = CfmRequests(kLinkType);
    ASSERT_FALSE(vAsked.empty());
    // The link-type query carries the file name with ".ini" added.
    EXPECT_EQ("office.ini", TextOf(vAsked[0]));
}

TEST_F(FlowsTest, AReadRecordBeyondItsListLimitIsRefusedWithItsBoxAndNotShown) {
    const struct Case {
        LINK_TYPE eType;
        int32_t iCount;
        bool bShown;
    } kCases[] = {
        {LINK_TYPE_SSL, 16, true},
        {LINK_TYPE_SSL, 17, false},
        {LINK_TYPE_IPSEC, 64, true},
        {LINK_TYPE_IPSEC, 65, false},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(testing::Message() << stCase.eType << " " << stCase.iCount);
        if (stCase.eType == LINK_TYPE_SSL) {
            ASSERT_NO_FATAL_FAILURE(HoldSsl("office.ini", SslRecord(stCase.iCount)));
        } else {
            ASSERT_NO_FATAL_FAILURE(HoldIpsec("office.ini", IpsecRecord(stCase.iCount)));
        }
        m_stShown.vecTexts.clear();

        OpenExisting(QStringLiteral("office"), stCase.eType);

        EXPECT_EQ(stCase.bShown ? QStringList() : QStringList{kCheckFailed}, m_stShown.vecTexts);
        const char *pscAddress =
            stCase.eType == LINK_TYPE_SSL ? "le_gatewayAddress" : "le_LNSServer";
        EXPECT_EQ(stCase.bShown, !Edit(pscAddress)->text().isEmpty());
        // The window stays usable: the menu of the edited kind.
        EXPECT_EQ(stCase.eType == LINK_TYPE_SSL, !Widget<QWidget>("pb_SSL")->isHidden());
    }
}

TEST_F(FlowsTest, TheMenuOfAnEditedProfileHoldsItsKindsEntryAndTheExportOnly) {
    for (const LINK_TYPE eType : {LINK_TYPE_SSL, LINK_TYPE_IPSEC}) {
        SCOPED_TRACE(eType);
        if (eType == LINK_TYPE_SSL) {
            ASSERT_NO_FATAL_FAILURE(HoldSsl("office.ini", SslRecord()));
        } else {
            ASSERT_NO_FATAL_FAILURE(HoldIpsec("office.ini", IpsecRecord()));
        }
        OpenExisting(QStringLiteral("office"), eType);
        // An edited profile's menu shows only its own kind's entry and the export; the import is
        // hidden. The page is 0 for SSL VPN and 1 for IPSec.
        EXPECT_EQ(eType == LINK_TYPE_SSL, !Widget<QWidget>("pb_SSL")->isHidden());
        EXPECT_EQ(eType == LINK_TYPE_IPSEC, !Widget<QWidget>("pb_IPSec")->isHidden());
        EXPECT_TRUE(Widget<QWidget>("pb_input")->isHidden());
        EXPECT_FALSE(Widget<QWidget>("pb_output")->isHidden());
        EXPECT_EQ(eType == LINK_TYPE_SSL ? 0 : 1, Page());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    }
}

// ---- Import ------------------------------------------------------------------------------------

TEST_F(FlowsTest, AnImportSendsAnAcceptedFileAndReportsItsConnectionByTheEnginesKind) {
    // A name with a blank or hyphen, or of 128 characters, is refused before sending: the box
    // appears and the path is cleared. An empty path is only marked.
    const struct Case {
        const char *pscWhat;
        QString strPath;
        std::vector<StandinPlan> vPlans;
        bool bSent;
        QStringList lstBoxes;
        QString strReported;  // empty: nothing reported
        LINK_TYPE eType;
        QString strPathAfter;
        QStringList lstMarked;
    } kCases[] = {
        {"no path",
         QString(),
         {},
         false,
         {},
         QString(),
         LINK_TYPE_NONE,
         QString(),
         {QStringLiteral("le_inputProfile")}},
        {"a blank in the name",
         QStringLiteral("/data/head office.ini"),
         {},
         false,
         {kImportRefused},
         QString(),
         LINK_TYPE_NONE,
         QString(),
         {}},
        {"a hyphen in the name",
         QStringLiteral("/data/head-office.ini"),
         {},
         false,
         {kImportRefused},
         QString(),
         LINK_TYPE_NONE,
         QString(),
         {}},
        {"a name of 128 characters",
         QStringLiteral("/data/") + QString(128, QLatin1Char('a')) + QStringLiteral(".ini"),
         {},
         false,
         {kImportRefused},
         QString(),
         LINK_TYPE_NONE,
         QString(),
         {}},
        {"two dots",
         QStringLiteral("/data/x.y.ini"),
         {},
         true,
         {},
         QStringLiteral("x.y"),
         LINK_TYPE_IPSEC,
         QStringLiteral("/data/x.y.ini"),
         {}},
        {"no dot",
         QStringLiteral("/data/plain"),
         {},
         true,
         {},
         QStringLiteral("plain"),
         LINK_TYPE_IPSEC,
         QStringLiteral("/data/plain"),
         {}},
        {"refused by the engine",
         QStringLiteral("/data/big.ini"),
         {{StandinAction::REPLY, {StandinPacketOf(0xD0013)}}},
         true,
         {kCfm + QStringLiteral("PROFILE_INPUT_TOO_BIG")},
         QString(),
         LINK_TYPE_NONE,
         QStringLiteral("/data/big.ini"),
         {}},
        {"no answer",
         QStringLiteral("/data/slow.ini"),
         {{StandinAction::NO_REPLY, {}}},
         true,
         {kOvertime},
         QString(),
         LINK_TYPE_NONE,
         QStringLiteral("/data/slow.ini"),
         {}},
    };
    m_stStandin.SetImportLinkType(2);
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Open();
        QSignalSpy stCreated(m_pstEditor.data(), SIGNAL(signal_newconnect(QString, LINK_TYPE)));
        Click("pb_input");
        // Page 2 is the import page that pb_input opens.
        ASSERT_EQ(2, Page());
        Edit("le_inputProfile")->setText(stCase.strPath);
        for (const StandinPlan &stPlan : stCase.vPlans) {
            m_stStandin.Script(MSG_MODULE_CFM, kImport, stPlan);
        }
        m_stShown.vecTexts.clear();
        const size_t uvSent = CfmRequests(kImport).size();

        Click("pb_ok");

        const std::vector<std::vector<uint8_t>> vSent = CfmRequests(kImport);
        ASSERT_EQ(uvSent + (stCase.bSent ? 1 : 0), vSent.size());
        if (stCase.bSent) {
            // The request carries the path as typed, up to its zero.
            EXPECT_EQ(stCase.strPath.toStdString(), TextOf(vSent.back()));
        }
        EXPECT_EQ(stCase.lstBoxes, m_stShown.vecTexts);
        EXPECT_EQ(stCase.strPathAfter, Edit("le_inputProfile")->text());
        EXPECT_EQ(stCase.lstMarked, Marked());
        // The connection's name is the file's name up to its last dot ("x.y.ini" gives "x.y"), or
        // the whole name without a dot. Refused or unanswered imports keep the path and report
        // nothing.
        if (stCase.strReported.isEmpty()) {
            EXPECT_EQ(0, stCreated.count());
            EXPECT_TRUE(m_pstEditor->isVisible());
        } else {
            ASSERT_EQ(1, stCreated.count());
            EXPECT_EQ(stCase.strReported, stCreated.at(0).at(0).toString());
            EXPECT_EQ(stCase.eType, stCreated.at(0).at(1).value<LINK_TYPE>());
            EXPECT_FALSE(m_pstEditor->isVisible());
        }
    }
}

TEST_F(FlowsTest, TheFileToImportIsChosenInAFileDialogOverTheWindow) {
    Open();
    Click("pb_input");
    const std::string strChosen = m_stDir.Path("office.ini");
    std::ofstream(strChosen) << "[profile]\n";
    for (const bool bChosen : {false, true}) {
        SCOPED_TRACE(bChosen);
        QString strTitle;
        QStringList lstFilters;
        QWidget *pstParent = nullptr;
        // The callback runs when the modal file dialog opens, reads its title, filters and parent,
        // then accepts or cancels it. *pbRan shows that the dialog did open.
        const std::shared_ptr<bool> pbRan =
            WhenModalOpens<QFileDialog>([&](QFileDialog *pstDialog) {
                strTitle = pstDialog->windowTitle();
                lstFilters = pstDialog->nameFilters();
                pstParent = pstDialog->parentWidget();
                AnswerFileDialog(pstDialog, bChosen, strChosen);
            });
        Click("pb_inputProfile");
        ASSERT_TRUE(*pbRan);
        EXPECT_EQ(QStringLiteral("Open Profile"), strTitle);
        EXPECT_EQ(QStringList{QStringLiteral("(*.ini)")}, lstFilters);
        EXPECT_EQ(m_pstEditor.data(), pstParent);
        // A cancelled dialog leaves the path field empty. A chosen file puts its full path there.
        EXPECT_EQ(bChosen ? QString::fromStdString(strChosen) : QString(),
                  Edit("le_inputProfile")->text());
        // The dialog does not stay behind.
        EXPECT_TRUE(m_pstEditor->findChildren<QFileDialog *>().isEmpty());
    }
}

// ---- Export ------------------------------------------------------------------------------------

TEST_F(FlowsTest, AnExportHandsTheChosenPathToTheEngineAndTheMenuShowsTheOutcome) {
    // For each case the profile is held and opened again, the export is clicked, and the dialog is
    // answered.
    const std::string strTarget = m_stDir.Path("exported.ini");
    const struct Case {
        const char *pscWhat;
        bool bChosen;
        std::vector<StandinPlan> vPlans;
        QStringList lstBoxes;
        bool bExportStaysSelected;
    } kCases[] = {
        {"cancelled", false, {}, {}, false},
        {"written", true, {}, {}, false},
        {"refused",
         true,
         {{StandinAction::REPLY, {StandinPacketOf(0xD001D)}}},
         {kCfm + QStringLiteral("PROFILE_OUTPUT_PATH_INVALID")},
         true},
        {"no answer", true, {{StandinAction::NO_REPLY, {}}}, {kOvertime}, true},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(HoldSsl("office.ini", SslRecord()));
        OpenExisting(QStringLiteral("office"), LINK_TYPE_SSL);
        for (const StandinPlan &stPlan : stCase.vPlans) {
            m_stStandin.Script(MSG_MODULE_CFM, kExport, stPlan);
        }
        m_stShown.vecTexts.clear();
        const size_t uvSent = CfmRequests(kExport).size();
        QString strCaption;
        QString strProposed;
        bool bExportSelectedMeanwhile = false;
        const std::shared_ptr<bool> pbRan =
            WhenModalOpens<QFileDialog>([&](QFileDialog *pstDialog) {
                strCaption = pstDialog->windowTitle();
                strProposed = pstDialog->selectedFiles().value(0);
                // Taken while the dialog is open: the export entry is the selected one and the SSL
                // entry is not.
                bExportSelectedMeanwhile = Selected("pb_output") && !Selected("pb_SSL");
                AnswerFileDialog(pstDialog, stCase.bChosen, strTarget);
            });

        Click("pb_output");

        ASSERT_TRUE(*pbRan);
        EXPECT_EQ(QStringLiteral("/GLOBAL/SAVEAS"), strCaption);
        EXPECT_TRUE(strProposed.endsWith(QStringLiteral("/office.ini")))
            << strProposed.toStdString();
        EXPECT_TRUE(bExportSelectedMeanwhile);
        const std::vector<std::vector<uint8_t>> vSent = CfmRequests(kExport);
        // A cancelled dialog sends nothing; a chosen file sends one request.
        ASSERT_EQ(uvSent + (stCase.bChosen ? 1 : 0), vSent.size());
        if (stCase.bChosen) {
            // The profile's name in the first 132 bytes, the path from byte 133.
            EXPECT_EQ("office.ini", TextOf(vSent.back(), 0, 132));
            // The path starts at byte 133, after the name's 132 bytes and one byte more.
            EXPECT_EQ(strTarget, TextOf(vSent.back(), 133));
        }
        EXPECT_EQ(stCase.lstBoxes, m_stShown.vecTexts);
        // On success or cancel the SSL entry is selected again. On a refusal or time-out the
        // export entry stays selected after its box.
        EXPECT_EQ(stCase.bExportStaysSelected, Selected("pb_output"));
        EXPECT_EQ(!stCase.bExportStaysSelected, Selected("pb_SSL"));
    }
}

}  // namespace
