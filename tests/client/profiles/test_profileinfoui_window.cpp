// The profile editor's window without the engine: the form as set up and as initialised in each
// mode, the menu column and its sub-menu, the width by language, the texts by key, the input
// limits, the key, focus, clipboard and wheel filter, and the window drawn in English and
// Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QValidator>
#include <QWheelEvent>

#include <memory>
#include <ostream>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/event_recorder.h"
#include "client/common/grab.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/profiles/profileinfoui.h"
#include "common/client_log.h"
#include "common/temp_dir.h"

// Failure messages show texts as text.
void PrintTo(const QString &strText, std::ostream *pstOut) {
    *pstOut << '"' << strText.toStdString() << '"';
}

namespace {

// The log environment is registered before the Qt application, so gtest sets it up first.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("profwin"));
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The background of the selected menu entry.
const char kSelectedRed[] = "rgb(194, 34, 51)";

// Fixture that builds the editor window without the engine. Each test sets the language and the
// shared UI context first, then builds a fresh window with Make().
class ProfileInfoUIWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        // The client's own font, so that sizes are the ones the program shows.
        QApplication::setFont(QFont(QStringLiteral("TakaoPGothic"), 12));
        // A fresh temporary directory holds the language file, so tests never read the program's
        // own texts unless they ask for them.
        ASSERT_TRUE(m_stDir.Create("profwin"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        // Every language without a file of its own falls back to this one.
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 2052));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        // The context is one shared instance. Setting it again in every SetUp undoes what a
        // previous test changed, such as an edited or online profile.
        UIContext *pstContext = UIContext::instance();
        pstContext->setNewProfile(true);
        pstContext->setOnline(false);
        pstContext->setSystemType(1);
        pstContext->setLinkType(1);
        pstContext->setConnectionName(QStringLiteral("office"));
    }
    // The editor is destroyed while the fixture's language directory and context still exist.
    void TearDown() override { m_pstEditor.reset(); }

    void Make(bool bInitialize = true) {
        // In the loops, a second Make builds the new window before the old one is released by the
        // assignment.
        m_pstEditor = std::make_unique<ProfileInfoUI>(nullptr);
        // Make(false) gives the form as constructed. The clipboard test needs this to install its
        // recorders before initialize().
        if (bInitialize) {
            m_pstEditor->initialize();
        }
    }
    // Shown and laid out as the user first sees it.
    void Show() {
        m_pstEditor->show();
        // An ASSERT inside a void helper, so callers wrap Show() in ASSERT_NO_FATAL_FAILURE to
        // stop on a window that never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstEditor.get()));
        Settle();
    }
    // Lets pending show and layout events run, so positions and visibility are final before they
    // are read.
    static void Settle() { QApplication::processEvents(); }
    // The arrow-key test needs the window active, or the buttons cannot take key focus.
    void Activate() {
        Show();
        QApplication::setActiveWindow(m_pstEditor.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pstEditor.get()));
    }

    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstEditor.get(), pscName);
    }
    QWidget *Widget(const char *pscName) const { return Child<QWidget>(pscName); }
    QLineEdit *Edit(const char *pscName) const { return Child<QLineEdit>(pscName); }
    QPushButton *Button(const char *pscName) const { return Child<QPushButton>(pscName); }
    QComboBox *Combo(const char *pscName) const { return Child<QComboBox>(pscName); }
    // The tests below read 0 as the SSL page, 1 as the IPSec page and 2 as the input page.
    int Page() const { return Child<QStackedWidget>("stackedWidget")->currentIndex(); }
    QStringList Items(const char *pscName) const {
        QStringList lstItems;
        QComboBox *pstCombo = Combo(pscName);
        for (int i = 0; i < pstCombo->count(); ++i) {
            lstItems << pstCombo->itemText(i);
        }
        return lstItems;
    }
    static QStringList Headers(QTreeWidget *pstTree) {
        QStringList lstHeaders;
        for (int i = 0; i < pstTree->columnCount(); ++i) {
            lstHeaders << pstTree->headerItem()->text(i);
        }
        return lstHeaders;
    }
    // Which of the three menu entries is drawn as the selected one.
    std::vector<bool> Highlighted() const {
        std::vector<bool> vOut;
        for (const char *pscName : {"pb_SSL", "pb_IPSec", "pb_input"}) {
            vOut.push_back(Button(pscName)->styleSheet().contains(QLatin1String(kSelectedRed)));
        }
        return vOut;
    }

    TempDir m_stDir;
    QString m_strAppDir;
    ShownMessages m_stShown;
    std::unique_ptr<ProfileInfoUI> m_pstEditor;
};

QString Key(const char *pscSuffix) {
    return QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_") + QLatin1String(pscSuffix);
}

TEST_F(ProfileInfoUIWindowTest, TheFormAloneLeavesTheIpsecPageAndTheSubMenuInTheMenuColumn) {
    // Before initialize(), the form shows the IPSec page with its sub-menu open, as the third item
    // in the menu column, at 600 by 570.
    Make(false);
    EXPECT_EQ(1, Page());
    QWidget *pstSubMenu = Widget("w_menuIPSec");
    EXPECT_FALSE(pstSubMenu->isHidden());
    EXPECT_EQ(2, Widget("w_left")->layout()->indexOf(pstSubMenu));
    EXPECT_EQ(QSize(600, 570), m_pstEditor->size());
    // The constructor keeps the DNS suffix and the route-mode choice out of sight.
    for (const char *pscName : {"l_routerDNS", "le_routerDNS", "w_RouteMode"}) {
        EXPECT_TRUE(Widget(pscName)->isHidden()) << pscName;
    }
}

// The records store the indexes of these boxes: the order of the items is fixed, and the
// language only replaces the texts of the two boxes that have any to replace.
TEST_F(ProfileInfoUIWindowTest, ComboBoxItemsKeepTheirIndexesAndOnlyTwoBoxesAreTranslated) {
    Make();
    // The DH group box and the PFS parameter box share the same three items.
    const QStringList lstGroups = {"Group1 (768 bit)", "Group2 (1024 bit)", "Group5 (1536 bit)"};
    const struct {
        const char *pscName;
        QStringList lstItems;
    } kBoxes[] = {
        {"cb_tunnelMode",
         {Key("COMBOBOX_DEPENDTUNNELMODE"), Key("COMBOBOX_QUICKTUNNELMODE"),
          Key("COMBOBOX_ADAPTIONTUNNELMODE")}},
        {"cb_authMode", {"PAP", "CHAP"}},
        {"cb_ESPAuthAlgo", {"MD5", "SHA-1", "SHA2-256"}},
        {"cb_ESPEncryAlgo", {"DES", "3DES", "AES-128", "AES-192", "AES-256"}},
        {"cb_IDType", {Key("COMBOBOX_IPIDTYPE"), Key("COMBOBOX_NAME")}},
        {"cb_authAlgo", {"SHA-1", "MD5", "SHA2-256"}},
        {"cb_encryAlgo", {"DES-CBC", "3DES-CBC", "AES-128", "AES-192", "AES-256"}},
        {"cb_DHGroup", lstGroups},
        {"cb_parameter", lstGroups},
    };
    for (const auto &stBox : kBoxes) {
        EXPECT_EQ(stBox.lstItems, Items(stBox.pscName)) << stBox.pscName;
    }
}

TEST_F(ProfileInfoUIWindowTest, ANewProfileStartsOnTheSslPageWithItsDefaults) {
    Make();
    EXPECT_EQ(0, Page());
    EXPECT_EQ(Key("TITLE_CREATE"), m_pstEditor->windowTitle());
    for (const char *pscName : {"w_menuIPSec", "pb_output", "pb_save", "w_best", "w_ipsec"}) {
        // A new profile shows OK rather than Save, and keeps the sub-menu, the export entry, the
        // gateway list and the IPSec part hidden.
        EXPECT_TRUE(Widget(pscName)->isHidden()) << pscName;
    }
    for (const char *pscName : {"pb_SSL", "pb_IPSec", "pb_input", "pb_cancel", "pb_ok"}) {
        EXPECT_FALSE(Widget(pscName)->isHidden()) << pscName;
    }
    EXPECT_EQ(std::vector<bool>({true, false, false}), Highlighted());
    EXPECT_FALSE(Widget("w_ipsecEnable")->isEnabled());
    EXPECT_TRUE(Child<QAbstractButton>("rb_encapTransferMode")->isChecked());
    EXPECT_FALSE(Child<QAbstractButton>("rb_encapTunnelMode")->isChecked());
    EXPECT_TRUE(Child<QAbstractButton>("cb_LNSServer")->isChecked());
    EXPECT_EQ(Key("LABEL_STATUSCONFIRM"), Child<QLabel>("l_statusConfirm")->text());

    // Indexes refer to the orders checked by the previous test. For example, cb_ESPEncryAlgo at 4
    // is "AES-256", and cb_tunnelMode at 2 is the ADAPTIONTUNNELMODE entry.
    const struct {
        const char *pscName;
        int iIndex;
    } kDefaults[] = {{"cb_tunnelMode", 2}, {"cb_ESPAuthAlgo", 2}, {"cb_ESPEncryAlgo", 4},
                     {"cb_authAlgo", 2},   {"cb_encryAlgo", 4},   {"cb_DHGroup", 2},
                     {"cb_authMode", 0},   {"cb_IDType", 0},      {"cb_parameter", 0}};
    for (const auto &stDefault : kDefaults) {
        EXPECT_EQ(stDefault.iIndex, Combo(stDefault.pscName)->currentIndex()) << stDefault.pscName;
    }

    auto *pstGateways = Child<QTreeWidget>("tw_serverAddress");
    // Extended selection lets several gateway rows be selected for one delete.
    EXPECT_EQ(QAbstractItemView::ExtendedSelection, pstGateways->selectionMode());
    EXPECT_EQ(
        QStringList({Key("TREEWIDGET_IP"), Key("TREEWIDGET_PORT"), Key("TREEWIDGET_DEFAULT")}),
        Headers(pstGateways));
    EXPECT_EQ(150, pstGateways->columnWidth(0));
    EXPECT_EQ(130, pstGateways->columnWidth(1));
    auto *pstRoutes = Child<QTreeWidget>("tw_router");
    EXPECT_EQ(QStringList({Key("TREEWIDGET_ROUTERIP"), Key("TREEWIDGET_ROUTERMASK")}),
              Headers(pstRoutes));
    EXPECT_EQ(165, pstRoutes->columnWidth(0));
}

TEST_F(ProfileInfoUIWindowTest, TheSubMenuFollowsTheIpsecEntryAndTheEntriesBelowMakeRoomForIt) {
    Make();
    ASSERT_NO_FATAL_FAILURE(Show());
    QWidget *pstSubMenu = Widget("w_menuIPSec");
    QWidget *pstInput = Widget("pb_input");
    QWidget *pstOutput = Widget("pb_output");
    const int iHeight = pstSubMenu->height();
    // The fixed sub-menu height is the distance every entry below has to move.
    ASSERT_EQ(70, iHeight);
    const int iInputTop = pstInput->y();
    const int iOutputTop = pstOutput->y();
    // While the sub-menu is hidden, the input entry sits directly under the IPSec entry.
    EXPECT_EQ(Widget("pb_IPSec")->geometry().bottom() + 1, iInputTop);

    Button("pb_IPSec")->click();
    Settle();
    EXPECT_EQ(1, Page());
    EXPECT_TRUE(pstSubMenu->isVisible());
    // Opening the sub-menu moves both entries below down by exactly its height.
    EXPECT_EQ(iInputTop + iHeight, pstInput->y());
    EXPECT_EQ(iOutputTop + iHeight, pstOutput->y());
    EXPECT_EQ(std::vector<bool>({false, true, false}), Highlighted());

    // A second click finds the sub-menu open and moves nothing.
    Button("pb_IPSec")->click();
    Settle();
    EXPECT_EQ(iInputTop + iHeight, pstInput->y());
    EXPECT_EQ(iOutputTop + iHeight, pstOutput->y());

    const struct {
        const char *pscEntry;
        int iPage;
        std::vector<bool> vHighlighted;
    } kLeaving[] = {{"pb_SSL", 0, {true, false, false}}, {"pb_input", 2, {false, false, true}}};
    for (const auto &stLeave : kLeaving) {
        SCOPED_TRACE(stLeave.pscEntry);
        // The sub-menu is opened again each round, because the previous round closed it.
        Button("pb_IPSec")->click();
        Settle();
        ASSERT_TRUE(pstSubMenu->isVisible());
        Button(stLeave.pscEntry)->click();
        Settle();
        EXPECT_EQ(stLeave.iPage, Page());
        EXPECT_TRUE(pstSubMenu->isHidden());
        // Leaving through either entry closes the sub-menu, and the input entry returns to its
        // first position.
        EXPECT_EQ(iInputTop, pstInput->y());
        EXPECT_EQ(stLeave.vHighlighted, Highlighted());
    }
}

TEST_F(ProfileInfoUIWindowTest, AnEditedProfileIsSavedOnlyWhileOffline) {
    UIContext::instance()->setNewProfile(false);
    for (const bool bOnline : {false, true}) {
        SCOPED_TRACE(bOnline);
        UIContext::instance()->setOnline(bOnline);
        // A new window is built for each state, because the window reads the online state when it
        // is made.
        Make();
        EXPECT_EQ(Key("TITLE_NOCREATE"), m_pstEditor->windowTitle());
        EXPECT_FALSE(Widget("pb_save")->isHidden());
        // Save stays visible in both states but can only be clicked while offline.
        EXPECT_EQ(!bOnline, Widget("pb_save")->isEnabled());
        EXPECT_TRUE(Widget("pb_ok")->isHidden());
        EXPECT_TRUE(Widget("pb_cancel")->isEnabled());
    }
}

TEST_F(ProfileInfoUIWindowTest, TheWidthFollowsTheLanguageAndTheHeightStays) {
    const struct {
        int iLcid;
        int iWidth;
    } kLanguages[] = {{1031, 740}, {1049, 740}, {2052, 600}, {1033, 600},
                      {1028, 600}, {1041, 600}, {1042, 600}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        // The language is loaded before Make, because the width is chosen when the window is
        // built.
        LanguageSetting::instance()->load(stLanguage.iLcid, m_strAppDir);
        Make();
        EXPECT_EQ(QSize(stLanguage.iWidth, 570), m_pstEditor->size());
    }
}

TEST_F(ProfileInfoUIWindowTest, TextsComeFromTheirKeys) {
    Make();
    const struct {
        const char *pscName;
        const char *pscSuffix;
    } kTexts[] = {
        {"pb_input", "PUSHBUTTON_INPUT"},
        {"pb_ipsecIPSec", "PUSHBUTTON_IPSECIPSEC"},
        {"l_port", "LABEL_PORTSSL"},
        {"l_Mac", "IPSECSADURATION_MAC"},
        {"rb_HandConfig", "RADIOBUTTON_HAND_CONFIG"},
        {"cb_HandConfig", "RADIOBUTTON_HAND_CONFIG"},
        {"l_sec3", "LABEL_SEC"},
        {"l_sec4", "LABEL_SEC"},
        {"label", "LABEL_RANGE"},
        {"label_2", "LABEL_RANGE2"},
        {"rb_encapTunnelMode", "RADIOBUTTON_TUNNELENCAPMODE"},
        {"pb_SetPriorGateway", "SETDEFAULT_GATEWAY"},
        {"pb_save", "PUSHBUTTON_SAVE"},
    };
    for (const auto &stText : kTexts) {
        // Reading the "text" property works the same for labels and buttons.
        EXPECT_EQ(Key(stText.pscSuffix), Widget(stText.pscName)->property("text").toString())
            << stText.pscName;
    }
    // l_Mac gets its text but stays hidden.
    EXPECT_TRUE(Widget("l_Mac")->isHidden());
    EXPECT_EQ(Key("LABEL_IPSECSETTING"), Child<QGroupBox>("gb_ipsecSetting")->title());
    EXPECT_EQ(Key("TUNNELMODE_TIP2"), Widget("l_tunnelModeTip2")->toolTip());
    EXPECT_EQ(Key("SSLPORT_TOOLTIP"), Widget("le_port")->toolTip());
    EXPECT_EQ(Key("IPSECSADURATION_TOOLTIP"), Widget("le_ipsecSADuration")->toolTip());
}

// Whatever the form says at design time is replaced, except the few texts that stay.
TEST_F(ProfileInfoUIWindowTest, NoDesignTimeCaptionIsLeftOnTheWindow) {
    Make();
    const QStringList lstKept = {"SSL VPN", "L2TP/IPSec", "*", "+", "-"};
    // Empty texts, the kept texts and any key text pass. Anything else is reported with the
    // widget's object name.
    auto Check = [&](const QObject *pstWidget, const QString &strText) {
        if (!strText.isEmpty() && !lstKept.contains(strText) &&
            !strText.startsWith(QLatin1String("/UI_PROFILEINFO/"))) {
            ADD_FAILURE() << pstWidget->objectName().toStdString() << ": " << strText.toStdString();
        }
    };
    for (const QLabel *pstLabel : m_pstEditor->findChildren<QLabel *>()) {
        Check(pstLabel, pstLabel->text());
    }
    for (const QAbstractButton *pstButton : m_pstEditor->findChildren<QAbstractButton *>()) {
        Check(pstButton, pstButton->text());
    }
    for (const QGroupBox *pstBox : m_pstEditor->findChildren<QGroupBox *>()) {
        Check(pstBox, pstBox->title());
    }
    for (const QTreeWidget *pstTree : m_pstEditor->findChildren<QTreeWidget *>()) {
        // const_cast only because Headers takes a non-const tree.
        for (const QString &strHeader : Headers(const_cast<QTreeWidget *>(pstTree))) {
            Check(pstTree, strHeader);
        }
    }
}

TEST_F(ProfileInfoUIWindowTest, FieldsTakeTheirLimitsAndValidators) {
    Make();
    // The longest text the name fields take, used at the edge of each limit.
    const QString strLong127 = QString(127, QLatin1Char('a'));
    const struct {
        const char *pscName;
        int iMaxLength;
        // Both empty: the field has no validator.
        QStringList lstAccepted;
        QStringList lstRefused;
    } kFields[] = {
        {"le_connectNameSSL", 127, {"总部_2.a", strLong127}, {"a b", "a-b", "a/b"}},
        {"le_connectNameIPSEC", 127, {"总部_2.a", strLong127}, {"a b", "a-b", "a/b"}},
        {"le_remoteGatewayName", 512, {}, {}},
        {"le_localGatewayName", 512, {}, {}},
        {"le_LNSServer", 127, {}, {}},
        {"le_IPSECServer", 127, {}, {}},
        {"le_routerDNS", 127, {}, {}},
        {"le_gatewayAddress", 127, {}, {}},
        {"le_tunnelName", 127, {"a b-c/d"}, {"a中"}},
        {"le_tunnelPassword", 127, {"p@ss word"}, {"密"}},
        // One more than the validator lets through.
        {"le_statusConfirm", 128, {strLong127}, {strLong127 + QLatin1Char('a'), "钥"}},
        {"le_descriptionMsgSSL", 255, {}, {}},
        {"le_descriptionMsgIPSEC", 255, {}, {}},
        {"le_port", 32767, {"0", "443", "65535"}, {"65536", "-1", "a"}},
        {"le_ikeSADuration", 32767, {"60", "604800"}, {"59", "604801", "0"}},
        {"le_ipsecSADuration", 32767, {"30", "604800"}, {"29", "604801", "0"}},
    };
    for (const auto &stField : kFields) {
        SCOPED_TRACE(stField.pscName);
        QLineEdit *pstEdit = Edit(stField.pscName);
        EXPECT_EQ(stField.iMaxLength, pstEdit->maxLength());
        const QValidator *pstValidator = pstEdit->validator();
        if (stField.lstAccepted.isEmpty()) {
            EXPECT_EQ(nullptr, pstValidator);
            continue;
        }
        ASSERT_NE(nullptr, pstValidator);
        // One position is shared by every call, because validate may move it.
        int iPos = 0;
        // Each text is copied, because validate takes a non-const reference.
        for (QString strText : stField.lstAccepted) {
            EXPECT_EQ(QValidator::Acceptable, pstValidator->validate(strText, iPos))
                << strText.toStdString();
        }
        for (QString strText : stField.lstRefused) {
            EXPECT_NE(QValidator::Acceptable, pstValidator->validate(strText, iPos))
                << strText.toStdString();
        }
    }
    // The three numeric validators are owned by the window itself rather than by their fields.
    for (const char *pscName : {"le_port", "le_ikeSADuration", "le_ipsecSADuration"}) {
        EXPECT_EQ(m_pstEditor.get(), Edit(pscName)->validator()->parent()) << pscName;
    }
}

TEST_F(ProfileInfoUIWindowTest, LeavingALifetimeFieldRaisesItToItsFloorAndTheFieldStillSeesIt) {
    Make();
    const struct {
        const char *pscName;
        QString strTyped;
        QString strLeft;
    } kCases[] = {
        {"le_ikeSADuration", "59", "60"},   {"le_ikeSADuration", "", "60"},
        {"le_ikeSADuration", "61", "61"},   {"le_ikeSADuration", "604800", "604800"},
        {"le_ipsecSADuration", "", "30"},   {"le_ipsecSADuration", "29", "30"},
        {"le_ipsecSADuration", "30", "30"}, {"le_ipsecSADuration", "3600", "3600"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(QStringLiteral("%1 \"%2\"")
                         .arg(QLatin1String(stCase.pscName), stCase.strTyped)
                         .toStdString());
        QLineEdit *pstEdit = Edit(stCase.pscName);
        // Cleared first, because the field keeps what the previous case left in it.
        pstEdit->clear();
        // Typed through the validator, which lets an intermediate value such as "59" stay while
        // the field is being edited.
        QTest::keyClicks(pstEdit, stCase.strTyped);
        ASSERT_EQ(stCase.strTyped, pstEdit->text());
        // The spy is created before the focus-out, so it counts only the editingFinished that the
        // focus-out causes.
        QSignalSpy stFinished(pstEdit, &QLineEdit::editingFinished);
        // The focus-out event is sent directly, so the field never needs real keyboard focus.
        QFocusEvent stLeave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(pstEdit, &stLeave);
        EXPECT_EQ(stCase.strLeft, pstEdit->text());
        // The field's own handling ran after the floor was set: it finished with a valid value.
        EXPECT_EQ(1, stFinished.count());
    }
}

TEST_F(ProfileInfoUIWindowTest, TheSecretsNeverMeetTheClipboardOrTheSelection) {
    // The recorders go on first, so the window's filter (installed by initialize) runs before.
    Make(false);
    const char *const kSecrets[] = {"le_statusConfirm", "le_tunnelPassword"};
    std::vector<std::unique_ptr<EventRecorder>> vRecorders;
    for (const char *pscName : kSecrets) {
        vRecorders.push_back(std::make_unique<EventRecorder>());
        // Qt runs the filter installed last first, so the window's filter from initialize() sees
        // each event before these recorders do.
        Edit(pscName)->installEventFilter(vRecorders.back().get());
    }
    m_pstEditor->initialize();
    // A known clipboard text, so a paste into any field would show up as "999".
    QApplication::clipboard()->setText(QStringLiteral("999"));
    ASSERT_EQ(QStringLiteral("999"), QApplication::clipboard()->text());

    for (size_t i = 0; i < vRecorders.size(); ++i) {
        QLineEdit *pstField = Edit(kSecrets[i]);
        SCOPED_TRACE(kSecrets[i]);
        // No context menu means no copy or paste menu on a secret field.
        EXPECT_EQ(Qt::NoContextMenu, pstField->contextMenuPolicy());
        // As IPSec and tunnel authentication switched on leave them.
        pstField->parentWidget()->setEnabled(true);
        pstField->setEnabled(true);
        ExpectClipboardKeptFrom(pstField, *vRecorders[i]);
    }
    // A field that holds no secret takes the clipboard.
    QLineEdit *pstName = Edit("le_tunnelName");
    // Ctrl+V in an ordinary field pastes the clipboard, which shows that "999" really was
    // available to paste.
    QTest::keyClick(pstName, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(QStringLiteral("999"), pstName->text());
}

TEST_F(ProfileInfoUIWindowTest, TheWheelChangesNoSettingButTheIdTypeAndThePfsGroup) {
    Make();
    const struct {
        const char *pscName;
        bool bTurns;
    } kBoxes[] = {{"cb_authMode", false},   {"cb_ESPAuthAlgo", false}, {"cb_ESPEncryAlgo", false},
                  {"cb_authAlgo", false},   {"cb_encryAlgo", false},   {"cb_DHGroup", false},
                  {"cb_tunnelMode", false}, {"cb_IDType", true},       {"cb_parameter", true}};
    for (const auto &stBox : kBoxes) {
        SCOPED_TRACE(stBox.pscName);
        QComboBox *pstBox = Combo(stBox.pscName);
        // As in aggressive mode with PFS on, where the last two can be used.
        pstBox->setEnabled(true);
        // Index 0, so one notch down moves a box that turns to index 1.
        pstBox->setCurrentIndex(0);
        const QPointF stAt(pstBox->width() / 2.0, pstBox->height() / 2.0);
        // An angle delta of -120 is one notch of the wheel turned down.
        QWheelEvent stDown(stAt, QPointF(pstBox->mapToGlobal(stAt.toPoint())), QPoint(),
                           QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pstBox, &stDown);
        EXPECT_EQ(stBox.bTurns ? 1 : 0, pstBox->currentIndex());
    }
}

TEST_F(ProfileInfoUIWindowTest, LeftAndRightOnlyWalkBetweenTheShownBottomButtons) {
    const struct {
        const char *pscMode;
        bool bNew;
        bool bOnline;
        const char *pscFrom;
        Qt::Key eKey;
        const char *pscTo;
    } kSteps[] = {
        {"create", true, false, "pb_ok", Qt::Key_Left, "pb_cancel"},
        {"create", true, false, "pb_cancel", Qt::Key_Left, "pb_cancel"},
        {"create", true, false, "pb_cancel", Qt::Key_Right, "pb_ok"},
        {"create", true, false, "pb_ok", Qt::Key_Right, "pb_ok"},
        {"edit", false, false, "pb_save", Qt::Key_Left, "pb_cancel"},
        {"edit", false, false, "pb_cancel", Qt::Key_Right, "pb_save"},
        {"edit", false, false, "pb_save", Qt::Key_Right, "pb_save"},
        // Save is disabled while online: nothing to go to.
        {"edit online", false, true, "pb_cancel", Qt::Key_Right, "pb_cancel"},
    };
    for (const auto &stStep : kSteps) {
        SCOPED_TRACE(QStringLiteral("%1: %2 %3")
                         .arg(QLatin1String(stStep.pscMode), QLatin1String(stStep.pscFrom))
                         .arg(stStep.eKey == Qt::Key_Left ? "Left" : "Right")
                         .toStdString());
        // The context is set before Make, because the mode is read when the window is built.
        UIContext::instance()->setNewProfile(stStep.bNew);
        UIContext::instance()->setOnline(stStep.bOnline);
        Make();
        ASSERT_NO_FATAL_FAILURE(Activate());
        QPushButton *pstFrom = Button(stStep.pscFrom);
        pstFrom->setFocus();
        ASSERT_TRUE(pstFrom->hasFocus());
        // The arrow keys only move focus: neither button may be clicked by them.
        QSignalSpy stClicked(pstFrom, &QPushButton::clicked);
        QTest::keyClick(pstFrom, stStep.eKey);
        // The widget with focus is named in the failure message, or "none" if nothing has it.
        const QWidget *pstFocus = QApplication::focusWidget();
        EXPECT_TRUE(Button(stStep.pscTo)->hasFocus())
            << (pstFocus == nullptr ? "none" : pstFocus->objectName().toStdString());
        EXPECT_EQ(0, stClicked.count());
        // The key must not close the window.
        EXPECT_TRUE(m_pstEditor->isVisible());
    }
}

// Kept to look at in both shipped languages: the SSL VPN page, the L2TP/IPSec page, and the
// whole L2TP/IPSec page with its IPSec part shown. Every caption of the pages shown fits.
TEST_F(ProfileInfoUIWindowTest, ShippedTextsFitTheWindow) {
    // Checks only visible labels and buttons. A width hint larger than the actual width would mean
    // a cut-off caption.
    auto CaptionsFit = [](QWidget *pstPage) {
        for (QWidget *pstWidget : pstPage->findChildren<QWidget *>()) {
            if (!pstWidget->isVisible() ||
                (qobject_cast<QLabel *>(pstWidget) == nullptr &&
                 qobject_cast<QAbstractButton *>(pstWidget) == nullptr)) {
                continue;
            }
            EXPECT_LE(pstWidget->sizeHint().width(), pstWidget->width())
                << pstWidget->objectName().toStdString();
        }
    };
    const struct {
        int iLcid;
        const char *pscTag;
    } kLanguages[] = {{1033, "en"}, {2052, "zh"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        // Uses the program's own language files rather than the key-echo file from SetUp.
        LanguageSetting::instance()->load(stLanguage.iLcid, ProgramDir());
        Make();
        ASSERT_NO_FATAL_FAILURE(Show());
        // Both languages keep the window at 600 by 570.
        EXPECT_EQ(QSize(600, 570), m_pstEditor->size());
        CaptionsFit(Widget("w_left"));
        CaptionsFit(Widget("page_ssl"));
        CaptionsFit(Widget("w_bottom"));
        // Saves a picture of the window for people to look at.
        SaveGrab(m_pstEditor.get(),
                 QStringLiteral("profileinfoui_ssl_%1.png").arg(QLatin1String(stLanguage.pscTag)));

        Button("pb_IPSec")->click();
        Settle();
        CaptionsFit(Widget("w_menuIPSec"));
        CaptionsFit(Widget("page_ipsec"));
        SaveGrab(
            m_pstEditor.get(),
            QStringLiteral("profileinfoui_ipsec_%1.png").arg(QLatin1String(stLanguage.pscTag)));

        // Shown directly, because a new profile keeps the IPSec part hidden.
        Widget("w_ipsec")->show();
        Settle();
        CaptionsFit(Widget("w_ipsec"));
        // The scroll area's contents are grabbed so that the whole page is in the picture, not
        // just the part in view.
        SaveGrab(Widget("scrollAreaWidgetContents_ipsec"),
                 QStringLiteral("profileinfoui_ipsec_whole_%1.png")
                     .arg(QLatin1String(stLanguage.pscTag)));
        // Hidden before the next language's Make replaces the window.
        m_pstEditor->hide();
    }
}

}  // namespace
