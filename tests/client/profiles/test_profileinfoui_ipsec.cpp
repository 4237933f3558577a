// The L2TP/IPSec page of the profile editor: its switches and what they enable, the sub-menu's
// marks while the page scrolls, the route list with its dialog and its boxes, the identity names'
// byte limit, the record the engine receives for what the page shows (the stored-secret marker
// included), and a stored record shown back on the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/wait_qt.h"
#include "client/common/when_modal.h"
#include "client/core/my_ip_addr_edit.h"
#include "client/core/text_field.h"
#include "client/core/util.h"
#include "client/profiles/editor_fixture.h"
#include "client/profiles/newvpnnetwork.h"
#include "common/client_log.h"
#include "common/heap_in_use.h"
#include "linkup/link_fixture.h"
#include "servicelink/ddm_log.h"

namespace {

// The result is never read; keeping it in a namespace-scope constant makes the registration run
// before main, and Google Test takes ownership of the environment and runs its SetUp once before
// any test.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The heap in use without Qt's pixmap cache, which keeps drawn pixmaps up to its own bound
// (10 MiB) whoever drew them.
size_t HeapInUseWithoutPixmaps() {
    // Clearing first means pixmaps the closed dialogs left in the cache are not counted as heap
    // still held by them.
    QPixmapCache::clear();
    return HeapInUse();
}

// The name every Written() call passes to the write slot, and the name HoldIpsec stores a record
// under for OpenStored.
const char kFileName[] = "office.ini";
const QString kWarning = QStringLiteral("/GLOBAL/WARNING");
const QString kOk = QStringLiteral("/GLOBAL/OK");
const QString kRouteMax = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_ROUTE_MAX");
const QString kRepeat = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_REPEAT_ADDRESS");
const QString kSelectEmpty = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_SELECT_EMPTY");
const QString kKeyLabel = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_STATUSCONFIRM");
const QString kPinLabel = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_USBPIN");
// What a read profile puts in a secret field in place of the stored secret; the tests compare both
// the field text and the record bytes against it.
const QString kMarker = QStringLiteral("******");

// How a sub-menu entry is drawn: the current entry white with the red dot, the other grey with
// the grey dot, an entry that does not apply light grey.
enum class Mark { CURRENT, OTHER, DISABLED, UNKNOWN };

// Reads a fixed-width text field of a record, with the width bounding the read so a field with no
// terminator is still read only up to its own end.
std::string Text(const char *pscField, size_t uvWidth) {
    return TextFieldBytes(pscField, uvWidth).toStdString();
}
// Only meant for char-array members: sizeof then gives the array's width, for example the whole
// presharedKey buffer, whereas a pointer member would give the pointer's size.
#define FIELD(rec, field) Text((rec).field, sizeof((rec).field))

// What the IPSec switch enables and disables together.
const char *const kIpsecSwitched[] = {"w_ipsecEnable",         "gb_ipsecSetting",
                                      "gb_ikeSetting",         "gb_ipsecSettingAdvanced",
                                      "gb_ikeSettingAdvanced", "pb_ipsecIPSec"};

// Fixture for one editor at a time: OpenPage or OpenStored must run before any widget helper,
// since every lookup goes through the editor the fixture holds; tests that loop over cases reopen
// the page each round so no state carries over.
class IpsecPageTest : public EditorTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EditorTest::SetUp());
        // Level 0 is set before any test so the write's log lines reach the log that
        // ClientLogSince reads.
        ASSERT_EQ(0u, DdmLogSetLevel(0));  // the write's lines are DEBUG
    }

    // A new profile's editor on its L2TP/IPSec page, laid out as the user sees it.
    void OpenPage() {
        Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstEditor.data()));
        // Clicking the page button is how a new profile's editor reaches this page; nothing here
        // picks it directly.
        Click("pb_IPSec");
        // Lets queued layout and show events run so visibility and geometry checks see the settled
        // page.
        Settle();
    }
    // The stored profile shown in the editor of an existing profile.
    void OpenStored(const IPSecProfileRecord &stRecord) {
        // The record is held under kFileName first, so the existing-profile editor opened next
        // reads it back.
        ASSERT_NO_FATAL_FAILURE(HoldIpsec(kFileName, stRecord));
        OpenExisting(QStringLiteral("office"), LINK_TYPE_IPSEC);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstEditor.data()));
        Settle();
    }
    // One pass of the event loop; it does not wait for events posted later.
    static void Settle() { QApplication::processEvents(); }

    void Click(const char *pscName) const { Widget<QAbstractButton>(pscName)->click(); }
    // Goes through Widget, so a misspelt name is found by the fixture's lookup rather than by a
    // later null use.
    bool Checked(const char *pscName) const {
        return Widget<QAbstractButton>(pscName)->isChecked();
    }
    bool Enabled(const char *pscName) const { return Widget<QWidget>(pscName)->isEnabled(); }
    bool Shown(const char *pscName) const { return !Widget<QWidget>(pscName)->isHidden(); }
    QComboBox *Combo(const char *pscName) const { return Widget<QComboBox>(pscName); }
    QTreeWidget *RouteList() const { return Widget<QTreeWidget>("tw_router"); }
    // A page with every part in use: the tunnel password, a pre-shared key, an own IPSec peer,
    // tunnel encapsulation, aggressive mode by name, PFS and two manual routes.
    void FillEveryField(const QString &strRemoteId, int iPfsGroup, const QString &strSecondRoute) {
        Edit("le_descriptionMsgIPSEC")->setText(QStringLiteral("总部 head office"));
        Edit("le_LNSServer")->setText(QStringLiteral("lns.example.test"));
        Edit("le_tunnelName")->setText(QStringLiteral("tunnel-1"));
        // Index 1 of the authentication mode box arrives as tunnelAuthMode 1 in the record test.
        Combo("cb_authMode")->setCurrentIndex(1);
        Click("cb_useTunnel");
        Type("le_tunnelPassword", QStringLiteral("tunnel-pw"));
        Click("cb_useIPSEC");
        Type("le_statusConfirm", QStringLiteral("the-key"));
        Click("cb_LNSServer");
        Edit("le_IPSECServer")->setText(QStringLiteral("10.1.2.3"));
        Click("rb_encapTunnelMode");
        Combo("cb_ESPAuthAlgo")->setCurrentIndex(0);
        Combo("cb_ESPEncryAlgo")->setCurrentIndex(1);
        Click("rb_negoBarMode");
        Combo("cb_IDType")->setCurrentIndex(1);
        Type("le_localGatewayName", QStringLiteral("client-a"));
        Edit("le_remoteGatewayName")->setText(strRemoteId);
        Combo("cb_authAlgo")->setCurrentIndex(1);
        Combo("cb_encryAlgo")->setCurrentIndex(2);
        Combo("cb_DHGroup")->setCurrentIndex(1);
        Click("cb_usePFS");
        Combo("cb_parameter")->setCurrentIndex(iPfsGroup);
        Edit("le_ikeSADuration")->setText(QStringLiteral("7200"));
        Edit("le_ipsecSADuration")->setText(QStringLiteral("1800"));
        // Manual routes are chosen after IPSec is on, so the radio button, not the check box, sets
        // the route mode; the routes then go in through the slot, not the dialog.
        Click("rb_HandConfig");
        ASSERT_NO_FATAL_FAILURE(
            AddRoute(QStringLiteral("192.168.10.0"), QStringLiteral("255.255.255.0")));
        ASSERT_NO_FATAL_FAILURE(AddRoute(strSecondRoute, QStringLiteral("255.0.0.0")));
    }
    void Type(const char *pscName, const QString &strText) const {
        QTest::keyClicks(Edit(pscName), strText);
    }
    // Reads the combo's items in order; the result is empty when the box holds none.
    QStringList Items(const char *pscName) const {
        QStringList lstItems;
        for (int i = 0; i < Combo(pscName)->count(); ++i) {
            lstItems << Combo(pscName)->itemText(i);
        }
        return lstItems;
    }

    // The four parts of the route list go on and off together.
    bool RouteListOn() const {
        // The list's own state is the answer; the other three only raise non-fatal failures when
        // they disagree, so a test still sees the list's state.
        const bool bOn = Enabled("tw_router");
        for (const char *pscName : {"l_routerTip", "tb_routerAdd", "tb_routerDel"}) {
            EXPECT_EQ(bOn, Enabled(pscName)) << pscName;
        }
        return bOn;
    }
    // Each row as "address / mask" from columns 0 and 1, in list order, which is the form the
    // route tests compare against.
    QStringList Routes() const {
        QStringList lstRows;
        for (int i = 0; i < RouteList()->topLevelItemCount(); ++i) {
            lstRows << RouteList()->topLevelItem(i)->text(0) + QStringLiteral(" / ") +
                           RouteList()->topLevelItem(i)->text(1);
        }
        return lstRows;
    }
    // A route as the route dialog hands it over.
    void AddRoute(const QString &strAddress, const QString &strMask) const {
        // Calls the slot the route dialog's result reaches, by name and at once; invokeMethod
        // returns false when no such slot exists, which fails the assertion instead of silently
        // adding nothing.
        ASSERT_TRUE(QMetaObject::invokeMethod(
            m_pstEditor.data(), "ProfileInfoUI_IPSECConnect_AddIP", Qt::DirectConnection,
            Q_ARG(QString, strAddress), Q_ARG(QString, strMask)));
    }

    // The page written as the create and save flows write it; the record the engine received.
    IPSecProfileRecord Written() const {
        // Starts false so that a slot that could not be invoked also reads as not stored.
        bool bStored = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(
            m_pstEditor.data(), "ProfileInfoUI_IPSECConnect_WriteInit", Qt::DirectConnection,
            Q_RETURN_ARG(bool, bStored), Q_ARG(QString, QString::fromLatin1(kFileName))));
        EXPECT_TRUE(bStored);
        // Only the last write counts: earlier calls in the same test leave their own records in
        // the list.
        const auto vWrites = IpsecWrites();
        EXPECT_FALSE(vWrites.empty());
        // An empty record lets the caller's field checks fail one by one instead of reading past
        // an empty vector.
        if (vWrites.empty()) {
            return IPSecProfileRecord{};
        }
        // Written always passes kFileName, so a different name means some other flow wrote last.
        EXPECT_EQ(kFileName, vWrites.back().strName);
        return vWrites.back().stRecord;
    }

    // A mark needs both its text colour in the style sheet and its dot; anything else, such as a
    // style that was replaced, is UNKNOWN.
    Mark MarkOf(const char *pscName) const {
        auto *pstButton = Widget<QPushButton>(pscName);
        const QString strStyle = pstButton->styleSheet();
        // The icon is drawn at the red dot's size so the image comparison with either dot is at
        // the same size.
        const QImage stIcon = pstButton->icon().pixmap(m_stRedDot.size()).toImage();
        // The current check runs first, so a button carrying both colours in its style counts as
        // current.
        if (strStyle.contains(QStringLiteral("rgb(255, 255, 255)")) && stIcon == m_stRedDot) {
            return Mark::CURRENT;
        }
        if (strStyle.contains(QStringLiteral("rgb(79, 78, 78)")) && stIcon == m_stGrayDot) {
            return Mark::OTHER;
        }
        // A disabled entry is known by colour alone, with no dot checked.
        if (strStyle.contains(QStringLiteral("rgb(132, 132, 132)"))) {
            return Mark::DISABLED;
        }
        return Mark::UNKNOWN;
    }
    // Always the L2TP entry first, then the IPSec entry, matching the vectors the sub-menu test
    // compares.
    std::vector<Mark> Marks() const { return {MarkOf("pb_ipsecL2TP"), MarkOf("pb_ipsecIPSec")}; }
    // Where the IPSec part begins in the page's scrolled content.
    int Boundary() const {
        // The scroll area's inner widget is the coordinate space the vertical scroll value moves
        // through.
        const QWidget *pstContent = Widget<QScrollArea>("scrollArea_ipsec")->widget();
        const QWidget *pstGroup = Widget<QGroupBox>("groupBox");
        // The group's position is relative to its parent, so it is mapped into the content's
        // coordinates before its bottom is taken.
        const QPoint stTop = pstGroup->parentWidget()->mapTo(pstContent, pstGroup->pos());
        // The bottom row of the group in content coordinates, plus 6; the sub-menu test then takes
        // this value as the first one that shows the IPSec part as current: with the group's top
        // at 100 and height 200, the boundary is 100 + 199 + 6 = 305.
        return stTop.y() + pstGroup->height() - 1 + 6;
    }
    QScrollBar *ScrollBar() const {
        return Widget<QScrollArea>("scrollArea_ipsec")->verticalScrollBar();
    }

    // What the page shows, widget by widget: the state a stored record must give back. The
    // secrets show the stored-secret marker instead of what was typed, the name field the
    // connection's name, and a read record greys the identity names' captions as well, which the
    // switches leave alone; those are left out.
    QStringList PageState() const {
        // Built once for all calls; a name in this list is skipped whatever its type.
        static const QStringList lstLeftOut = {
            QStringLiteral("le_statusConfirm"), QStringLiteral("le_tunnelPassword"),
            QStringLiteral("le_connectNameIPSEC"), QStringLiteral("l_localGatewayName"),
            QStringLiteral("l_remoteGatewayName")};
        QStringList lstState;
        // Every descendant of the page, not only direct children, in the order findChildren
        // returns them, so two states compare equal only when they list the same widgets in the
        // same order.
        for (const QWidget *pstWidget : Widget<QWidget>("page_ipsec")->findChildren<QWidget *>()) {
            const QString strName = pstWidget->objectName();
            // Unnamed widgets and the ones Qt names with "qt_" are internal parts of other
            // widgets, left out so only the page's own widgets count.
            if (strName.isEmpty() || strName.startsWith(QStringLiteral("qt_")) ||
                lstLeftOut.contains(strName)) {
                continue;
            }
            // Every line carries the enabled state and a hidden mark, then a type-specific part;
            // the qobject_cast chain takes the first matching type, so a widget gets at most one
            // such part.
            QString strLine = strName + QLatin1String(pstWidget->isEnabled() ? " on" : " off") +
                              QLatin1String(pstWidget->isHidden() ? " hidden" : "");
            if (const auto *pstButton = qobject_cast<const QAbstractButton *>(pstWidget)) {
                strLine += QLatin1String(pstButton->isChecked() ? " ticked" : "");
            } else if (const auto *pstEdit = qobject_cast<const QLineEdit *>(pstWidget)) {
                strLine += QStringLiteral(" \"") + pstEdit->text() + QStringLiteral("\"");
            } else if (const auto *pstLabel = qobject_cast<const QLabel *>(pstWidget)) {
                strLine += QStringLiteral(" \"") + pstLabel->text() + QStringLiteral("\"");
            } else if (const auto *pstCombo = qobject_cast<const QComboBox *>(pstWidget)) {
                strLine += QStringLiteral(" %1 of %2")
                               .arg(pstCombo->currentIndex())
                               .arg(pstCombo->count());
            } else if (qobject_cast<const QTreeWidget *>(pstWidget) != nullptr) {
                // The route list is described by its rows, so a read profile must give back the
                // same routes in the same order.
                strLine += QStringLiteral(" [") + Routes().join(QStringLiteral(", ")) +
                           QStringLiteral("]");
            }
            lstState << strLine;
        }
        return lstState;
    }

    // Checks the fixture's recorded boxes; tests clear them first when earlier steps could have
    // added one.
    void ExpectBox(const QString &strText) const {
        // Exactly one box: a second box for the same action fails here even when the first is
        // right.
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages.front();
        EXPECT_EQ(strText, stBox.strText);
        EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
        EXPECT_EQ(kWarning, stBox.strTitle);
        EXPECT_EQ(m_pstEditor.data(), stBox.pstParent);
        // Asserted before the front() call below so an empty button list stops the check instead
        // of reading past the end.
        ASSERT_EQ(1, stBox.vecButtons.size());
        EXPECT_EQ(kOk, stBox.vecButtons.front().strText);
        EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons.front().eRole);
    }

    // Loaded from the resource once per fixture; MarkOf compares button icons against these
    // images.
    const QImage m_stRedDot =
        QPixmap(QStringLiteral(":/Global/Resources/Icon/profile_redDot.png")).toImage();
    const QImage m_stGrayDot =
        QPixmap(QStringLiteral(":/Global/Resources/Icon/profile_grayDot.png")).toImage();
};

// ---- Switches ---------------------------------------------------------------------------------

TEST_F(IpsecPageTest, IpsecOnChoosesModeConfigAndTurnsTheRouteListOffEvenAfterManualRoutes) {
    // A new page starts with IPSec off: its widgets hidden, the manual-route box shown but
    // unticked, and the list off.
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    EXPECT_FALSE(Shown("w_ipsec"));
    EXPECT_FALSE(Shown("w_RouteMode"));
    EXPECT_TRUE(Shown("cb_HandConfig"));
    EXPECT_FALSE(RouteListOn());

    // Ticking the box is the only way to open the list with IPSec off.
    Click("cb_HandConfig");
    ASSERT_TRUE(RouteListOn());
    ASSERT_NO_FATAL_FAILURE(AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0")));
    // A selection is made so the test can see that switching IPSec on clears it.
    RouteList()->selectAll();

    // IPSec on picks Mode Config whatever was chosen before, and the manual-route box gives way to
    // the radio buttons.
    Click("cb_useIPSEC");
    EXPECT_TRUE(Checked("rb_ModeConfig"));
    EXPECT_FALSE(RouteListOn());
    // The list is turned off and also loses its selection, so no hidden selection is left behind
    // for the delete button.
    EXPECT_TRUE(RouteList()->selectedItems().isEmpty());
    EXPECT_TRUE(Shown("w_ipsec"));
    EXPECT_TRUE(Shown("w_RouteMode"));
    EXPECT_FALSE(Shown("cb_HandConfig"));
    for (const char *pscName : kIpsecSwitched) {
        EXPECT_TRUE(Enabled(pscName)) << pscName;
    }
    EXPECT_EQ(Mark::OTHER, MarkOf("pb_ipsecIPSec"));

    // Manual routes chosen with the radio buttons do not survive switching IPSec off and on.
    Click("rb_HandConfig");
    ASSERT_TRUE(RouteListOn());
    // Off and on again: the second switch-on picks Mode Config again, so the radio choice made
    // while on does not survive.
    Click("cb_useIPSEC");
    Click("cb_useIPSEC");
    EXPECT_TRUE(Checked("rb_ModeConfig"));
    EXPECT_FALSE(Checked("rb_HandConfig"));
    EXPECT_FALSE(RouteListOn());
}

// The box after switch-off follows only the radio choice made while IPSec was on; the tick from
// before IPSec was switched on plays no part, as the four combinations show.
TEST_F(IpsecPageTest, IpsecOffTicksManualRoutesExactlyWhenTheRadioButtonChoseThem) {
    const struct {
        bool bTickedBefore;
        bool bManualWhileOn;
    } kCases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    // Each case reopens the page so no tick or style from the previous case carries over.
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(::testing::Message() << "ticked before " << stCase.bTickedBefore
                                          << ", manual while on " << stCase.bManualWhileOn);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        if (stCase.bTickedBefore) {
            Click("cb_HandConfig");
        }
        Click("cb_useIPSEC");
        if (stCase.bManualWhileOn) {
            Click("rb_HandConfig");
        }
        // An error mark set by hand, to check that switching IPSec off clears it.
        Util::setErrorStyle(Edit("le_statusConfirm"));

        Click("cb_useIPSEC");
        // For the case ticked before but Mode Config while on, the box ends unticked: the state
        // from before IPSec was on is not restored.
        EXPECT_EQ(stCase.bManualWhileOn, Checked("cb_HandConfig"));
        EXPECT_EQ(stCase.bManualWhileOn, RouteListOn());
        EXPECT_TRUE(Shown("cb_HandConfig"));
        EXPECT_FALSE(Shown("w_RouteMode"));
        EXPECT_FALSE(Shown("w_ipsec"));
        for (const char *pscName : kIpsecSwitched) {
            EXPECT_FALSE(Enabled(pscName)) << pscName;
        }
        EXPECT_EQ(Mark::DISABLED, MarkOf("pb_ipsecIPSec"));
        EXPECT_TRUE(Edit("le_statusConfirm")->styleSheet().isEmpty());
    }
}

// With the pre-shared key the hash list has three items; the USB key drops SHA2-256 and resets the
// choice to the first item, and coming back to the key restores the item and selects it.
TEST_F(IpsecPageTest, TheUsbKeyTakesSha256OffTheIkeHashesAndThePresharedKeyPutsItBackSelected) {
    const QStringList lstWithKey = {QStringLiteral("SHA-1"), QStringLiteral("MD5"),
                                    QStringLiteral("SHA2-256")};
    const QStringList lstWithUsbKey = {QStringLiteral("SHA-1"), QStringLiteral("MD5")};
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_useIPSEC");
    ASSERT_EQ(lstWithKey, Items("cb_authAlgo"));
    // Index 1 is chosen so the reset to 0 under the USB key can be seen.
    Combo("cb_authAlgo")->setCurrentIndex(1);
    Util::setErrorStyle(Edit("le_statusConfirm"));

    // The USB key also changes the caption to the PIN label, closes the key field and clears its
    // error mark.
    Click("rb_digitalSignature");
    EXPECT_EQ(lstWithUsbKey, Items("cb_authAlgo"));
    // The reset goes to 0 even though the chosen item, MD5, is still in the shorter list.
    EXPECT_EQ(0, Combo("cb_authAlgo")->currentIndex());
    EXPECT_EQ(kPinLabel, Widget<QLabel>("l_statusConfirm")->text());
    EXPECT_FALSE(Enabled("l_statusConfirm"));
    EXPECT_FALSE(Enabled("le_statusConfirm"));
    EXPECT_TRUE(Edit("le_statusConfirm")->styleSheet().isEmpty());
    // A second click on the already chosen USB key changes nothing in the list.
    Click("rb_digitalSignature");
    EXPECT_EQ(lstWithUsbKey, Items("cb_authAlgo"));

    // Index 1 is chosen again so the switch back to the key can be seen selecting index 2.
    Combo("cb_authAlgo")->setCurrentIndex(1);
    Click("rb_preShareKey");
    EXPECT_EQ(lstWithKey, Items("cb_authAlgo"));
    // Index 2 is the SHA2-256 item just put back, not the user's index 1.
    EXPECT_EQ(2, Combo("cb_authAlgo")->currentIndex());
    EXPECT_EQ(kKeyLabel, Widget<QLabel>("l_statusConfirm")->text());
    EXPECT_TRUE(Enabled("l_statusConfirm"));
    EXPECT_TRUE(Enabled("le_statusConfirm"));

    // With the three items there, choosing the key again leaves the user's hash alone.
    Combo("cb_authAlgo")->setCurrentIndex(1);
    Click("rb_preShareKey");
    EXPECT_EQ(lstWithKey, Items("cb_authAlgo"));
    EXPECT_EQ(1, Combo("cb_authAlgo")->currentIndex());
}

// The names open only when aggressive mode and ID type name are both chosen; leaving either
// condition empties them, clears their error marks and closes them.
TEST_F(IpsecPageTest, TheIdentityNamesAreOpenOnlyInAggressiveModeWithIdTypeName) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_useIPSEC");
    // Reads local then remote, so {true, false} would mean only the local name is open.
    const auto names = [this] {
        return std::vector<bool>{Enabled("le_localGatewayName"), Enabled("le_remoteGatewayName")};
    };
    // Fills both names and marks them, so expectEmptied can see both the text and the marks go.
    const auto typeNames = [this] {
        Type("le_localGatewayName", QStringLiteral("client-a"));
        Type("le_remoteGatewayName", QStringLiteral("gw-b"));
        Util::setErrorStyle(Edit("le_localGatewayName"));
        Util::setErrorStyle(Edit("le_remoteGatewayName"));
    };
    // Both fields must be empty, unmarked and closed, checked per field so a failure names the
    // field.
    const auto expectEmptied = [this] {
        for (const char *pscName : {"le_localGatewayName", "le_remoteGatewayName"}) {
            EXPECT_TRUE(Edit(pscName)->text().isEmpty()) << pscName;
            EXPECT_TRUE(Edit(pscName)->styleSheet().isEmpty()) << pscName;
            EXPECT_FALSE(Enabled(pscName)) << pscName;
        }
    };
    EXPECT_FALSE(Enabled("cb_IDType"));
    EXPECT_EQ((std::vector<bool>{false, false}), names());

    // Aggressive mode opens the ID type box, but the names stay closed while it shows IP at index
    // 0.
    Click("rb_negoBarMode");
    EXPECT_TRUE(Enabled("cb_IDType"));
    EXPECT_EQ((std::vector<bool>{false, false}), names());
    // Index 1 is the name type: only now do both fields open.
    Combo("cb_IDType")->setCurrentIndex(1);
    EXPECT_EQ((std::vector<bool>{true, true}), names());

    // ID type IP empties what was typed.
    typeNames();
    Combo("cb_IDType")->setCurrentIndex(0);
    expectEmptied();

    // Main mode goes back to ID type IP and empties the names as well.
    Combo("cb_IDType")->setCurrentIndex(1);
    typeNames();
    // Main mode resets the ID type to index 0 and closes its box as well as emptying the names.
    Click("rb_negoMainMode");
    EXPECT_EQ(0, Combo("cb_IDType")->currentIndex());
    EXPECT_FALSE(Enabled("cb_IDType"));
    expectEmptied();

    // In main mode the ID type does not open the names; back in aggressive mode it does.
    Combo("cb_IDType")->setCurrentIndex(1);
    // Set by code while the box is closed, the name type still leaves the names closed in main
    // mode.
    EXPECT_EQ((std::vector<bool>{false, false}), names());
    Click("rb_negoBarMode");
    EXPECT_EQ((std::vector<bool>{true, true}), names());
}

// Each switch is clicked three times and its fields checked after every click, so both directions
// are covered and each switch ends in the opposite state from where it began.
TEST_F(IpsecPageTest, EachSwitchOpensItsOwnFields) {
    const struct {
        const char *pscSwitch;
        std::vector<const char *> vFields;
        bool bOpenWhenTicked;
    } kCases[] = {
        {"cb_usePFS", {"l_parameter", "cb_parameter"}, true},
        {"cb_useTunnel", {"l_tunnelPassword", "le_tunnelPassword", "label_13"}, true},
        // The IPSec peer is asked for only when it is not the LNS server.
        {"cb_LNSServer", {"l_IPSECServer", "le_IPSECServer"}, false},
    };
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_useIPSEC");
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscSwitch);
        // Three clicks: after the loop, every switch is in the opposite state to the one it
        // started in.
        for (int iClick = 1; iClick <= 3; ++iClick) {
            Click(stCase.pscSwitch);
            // For cb_LNSServer the fields are open when the box is unticked, which is why
            // bOpenWhenTicked is false for it.
            const bool bOpen = Checked(stCase.pscSwitch) == stCase.bOpenWhenTicked;
            for (const char *pscField : stCase.vFields) {
                EXPECT_EQ(bOpen, Enabled(pscField)) << pscField << " after click " << iClick;
            }
        }
    }

    // Closing a field takes its error mark; the peer's address goes with it.
    ASSERT_TRUE(Checked("cb_useTunnel"));
    Util::setErrorStyle(Edit("le_tunnelPassword"));
    Click("cb_useTunnel");
    EXPECT_TRUE(Edit("le_tunnelPassword")->styleSheet().isEmpty());
    // The LNS switch was clicked three times from its starting state, which leaves the peer's
    // field open here.
    ASSERT_TRUE(Enabled("le_IPSECServer"));
    Type("le_IPSECServer", QStringLiteral("10.1.2.3"));
    Util::setErrorStyle(Edit("le_IPSECServer"));
    Click("cb_LNSServer");
    EXPECT_TRUE(Edit("le_IPSECServer")->text().isEmpty());
    EXPECT_TRUE(Edit("le_IPSECServer")->styleSheet().isEmpty());
}

// The limit is in UTF-8 bytes, not characters: each é takes 2 bytes, so 255 of them plus "a" make
// 2 x 255 + 1 = 511 bytes, and 256 of them make 512.
TEST_F(IpsecPageTest, AnIdentityNameTakesAtMost511Utf8BytesAndEachFieldKeepsItsOwn) {
    // Exactly at the limit, so any further character must be refused.
    const QString str511 = QString(255, QChar(0x00E9)) + QStringLiteral("a");  // 2 x 255 + 1
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_useIPSEC");
    Click("rb_negoBarMode");
    Combo("cb_IDType")->setCurrentIndex(1);
    Edit("le_localGatewayName")->setText(QStringLiteral("local"));
    Edit("le_remoteGatewayName")->setText(QStringLiteral("remote"));

    const struct {
        const char *pscField;
        const char *pscOther;
        QString strKept;
    } kCases[] = {{"le_localGatewayName", "le_remoteGatewayName", QStringLiteral("local")},
                  {"le_remoteGatewayName", "le_localGatewayName", QStringLiteral("remote")}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscField);
        QLineEdit *pstField = Edit(stCase.pscField);
        const QString strOther = Edit(stCase.pscOther)->text();
        // A pasted text one byte too long, then one typed character too many.
        pstField->setText(QString(256, QChar(0x00E9)));
        EXPECT_EQ(stCase.strKept, pstField->text());
        // 511 bytes are accepted whole.
        pstField->setText(str511);
        EXPECT_EQ(str511, pstField->text());
        // The cursor goes to the end so the typed characters land after the existing text.
        pstField->end(false);
        QTest::keyClick(pstField, Qt::Key_B);
        EXPECT_EQ(str511, pstField->text());
        // Removing "a" leaves 510 bytes, so a 1-byte "b" fits again and makes 511.
        QTest::keyClick(pstField, Qt::Key_Backspace);
        QTest::keyClick(pstField, Qt::Key_B);
        EXPECT_EQ(str511.left(255) + QStringLiteral("b"), pstField->text());
        EXPECT_EQ(strOther, Edit(stCase.pscOther)->text());
    }
}

// The file name comes from the name typed on the page with ".ini" added; "branch" becomes
// "branch.ini".
TEST_F(IpsecPageTest, ANewProfileIsStoredUnderTheNameTypedOnThePage) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Type("le_connectNameIPSEC", QStringLiteral("branch"));
    Edit("le_LNSServer")->setText(QStringLiteral("10.0.0.1"));
    Edit("le_tunnelName")->setText(QStringLiteral("tunnel-1"));

    // The OK button runs the editor's own create flow; when it writes nothing, the recorded box
    // texts are printed to show why.
    Click("pb_ok");
    const auto vWrites = IpsecWrites();
    // Exactly one write: the create flow writes the profile once.
    ASSERT_EQ(1u, vWrites.size()) << m_stShown.vecTexts.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ("branch.ini", vWrites.front().strName);
}

// ---- Sub-menu ---------------------------------------------------------------------------------

TEST_F(IpsecPageTest, TheSubMenuMarksMoveOncePerCrossingOfTheIpsecPartsTop) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_useIPSEC");
    // Taken with IPSec on, since the IPSec part's position is measured with it shown.
    const int iBoundary = Boundary();
    // The page must scroll at least 20 past the boundary, since setValue clamps to the maximum and
    // the later steps would otherwise not cross.
    ASSERT_TRUE(WaitQt([&] { return ScrollBar()->maximum() > iBoundary + 20; }))
        << ScrollBar()->maximum() << " " << iBoundary;
    const std::vector<Mark> vL2tp = {Mark::CURRENT, Mark::OTHER};
    const std::vector<Mark> vIpsec = {Mark::OTHER, Mark::CURRENT};
    // Styles a mark does not give, so that a mark given again shows.
    const auto blot = [this] {
        // A style with no mark colour, so MarkOf reports UNKNOWN until a crossing sets a mark
        // again.
        for (const char *pscName : {"pb_ipsecL2TP", "pb_ipsecIPSec"}) {
            Widget<QPushButton>(pscName)->setStyleSheet(QStringLiteral("QPushButton{}"));
        }
    };

    // Both buttons read UNKNOWN after a blot as long as no crossing happened since.
    const std::vector<Mark> vBlotted = {Mark::UNKNOWN, Mark::UNKNOWN};
    // One below the boundary is still the L2TP side.
    ScrollBar()->setValue(iBoundary - 1);
    EXPECT_EQ(Mark::CURRENT, MarkOf("pb_ipsecL2TP"));
    // One past the boundary crosses, so the IPSec entry becomes current.
    ScrollBar()->setValue(iBoundary + 1);
    EXPECT_EQ(vIpsec, Marks());
    blot();
    // A move within the IPSec side sets no mark, so the blotted styles stay.
    ScrollBar()->setValue(iBoundary + 20);
    EXPECT_EQ(vBlotted, Marks());
    // Crossing back sets the L2TP marks.
    ScrollBar()->setValue(iBoundary - 1);
    EXPECT_EQ(vL2tp, Marks());
    blot();
    // Scrolling to the top from the L2TP side crosses nothing, so the blot stays.
    ScrollBar()->setValue(0);
    EXPECT_EQ(vBlotted, Marks());
    // The boundary value itself counts as the IPSec side.
    ScrollBar()->setValue(iBoundary);
    EXPECT_EQ(vIpsec, Marks());

    // The entries scroll to their parts and mark themselves.
    Click("pb_ipsecL2TP");
    // The L2TP entry scrolls to the very top; the IPSec entry then scrolls exactly to the
    // boundary.
    EXPECT_EQ(0, ScrollBar()->value());
    EXPECT_EQ(vL2tp, Marks());
    Click("pb_ipsecIPSec");
    EXPECT_EQ(iBoundary, ScrollBar()->value());
    EXPECT_EQ(vIpsec, Marks());

    // Switching IPSec off shortens the page under the scroll position: the marks stay as the
    // switch leaves them.
    Click("cb_useIPSEC");
    // Switching IPSec off shortens the content, and the scroll value clamps below the boundary
    // once the layout catches up, so the test waits for it.
    ASSERT_TRUE(WaitQt([&] { return ScrollBar()->value() < iBoundary; }));
    // The clamp is a crossing the marks do not follow: the L2TP entry stays OTHER and the IPSec
    // entry shows DISABLED.
    EXPECT_EQ((std::vector<Mark>{Mark::OTHER, Mark::DISABLED}), Marks());
    Click("pb_ipsecL2TP");
    EXPECT_EQ((std::vector<Mark>{Mark::CURRENT, Mark::DISABLED}), Marks());
}

// ---- Routes -----------------------------------------------------------------------------------

TEST_F(IpsecPageTest, ARouteIsRefusedOnlyWhenOneRowHoldsBothItsAddressAndItsMask) {
    const struct {
        const char *pscAddress;
        const char *pscMask;
        const char *pscListed;  // null: refused as a repeat
    } kCases[] = {
        {"10.0.0.0", "255.255.255.0", "10.0.0.0 / 255.255.255.0"},
        {"10.0.0.0", "255.0.0.0", nullptr},
        {"192.168.0.0", "255.255.255.0", nullptr},
        {"10.00.0.000", "255.0.0.0", nullptr},
        {"192.168.0.0", "255.0.0.0", "192.168.0.0 / 255.0.0.0"},
        {"172.16.0.0", "255.255.255.0", "172.16.0.0 / 255.255.255.0"},
        {"010.000.00.0", "255.255.0.00", "010.0.0.0 / 255.255.0.0"},
    };
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    const QStringList lstListed = {QStringLiteral("10.0.0.0 / 255.0.0.0"),
                                   QStringLiteral("192.168.0.0 / 255.255.255.0")};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscAddress + std::string(" ") + stCase.pscMask);
        // Each case starts from the same two rows, so earlier cases cannot change what counts as a
        // repeat.
        RouteList()->clear();
        ASSERT_NO_FATAL_FAILURE(AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0")));
        ASSERT_NO_FATAL_FAILURE(
            AddRoute(QStringLiteral("192.168.0.0"), QStringLiteral("255.255.255.0")));
        // The two set-up adds must not leave a box that ExpectBox would count.
        m_stShown.vecMessages.clear();

        ASSERT_NO_FATAL_FAILURE(
            AddRoute(QString::fromLatin1(stCase.pscAddress), QString::fromLatin1(stCase.pscMask)));
        // A refused route leaves the two rows as they were and shows one warning box.
        if (stCase.pscListed == nullptr) {
            EXPECT_EQ(lstListed, Routes());
            ExpectBox(kRepeat);
        } else {
            EXPECT_EQ(lstListed + QStringList{QString::fromUtf8(stCase.pscListed)}, Routes());
            EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
        }
    }
}

TEST_F(IpsecPageTest, TheRouteDialogHandsItsRouteToTheListCleanedUp) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_HandConfig");
    // The handler runs once the dialog is modal, since the click below blocks until the dialog
    // closes; the returned flag says whether it ran.
    const auto pbRan = WhenModalOpens<NewVPNNetwork>([](NewVPNNetwork *pstDialog) {
        const auto lstEditors = pstDialog->findChildren<MyIpAddrEdit *>();
        ASSERT_EQ(2, lstEditors.size());
        // The address editor is told from the mask editor by its first part's object name, since
        // findChildren gives no fixed order.
        MyIpAddrEdit *pstAddress =
            lstEditors[0]->ip_part1->objectName() == QStringLiteral("ip_part1_") ? lstEditors[0]
                                                                                 : lstEditors[1];
        MyIpAddrEdit *pstMask = pstAddress == lstEditors[0] ? lstEditors[1] : lstEditors[0];
        pstAddress->setText(QStringLiteral("010.000.00.0"));
        pstMask->setText(QStringLiteral("255.0.0.0"));
        // OK hands the route to the editor and closes the dialog.
        ChildNamed<QPushButton>(pstDialog, "pb_ok")->click();
    });
    Click("tb_routerAdd");
    // Checked after the click returns, so a dialog that never opened fails here.
    EXPECT_TRUE(*pbRan);
    EXPECT_EQ(QStringList{QStringLiteral("010.0.0.0 / 255.0.0.0")}, Routes());
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
    // Its route taken, the dialog is gone.
    EXPECT_TRUE(m_pstEditor->findChildren<NewVPNNetwork *>().isEmpty());
}

// Each opening of the route dialog is freed once it closes: fifty of them leave the heap within
// a few MiB of where the first left it.
TEST_F(IpsecPageTest, ClosedRouteDialogsAreFreed) {
    // Fifty cancelled dialogs, each freed before the next opens; the heap must stay within 4 MiB
    // of where it was after the first.
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_HandConfig");
    // Set after the first round so one-off allocations made by the first dialog are in the
    // baseline.
    size_t uvAfterFirst = 0;
    for (int i = 0; i < 50; ++i) {
        const auto pbRan = WhenModalOpens<NewVPNNetwork>([](NewVPNNetwork *pstDialog) {
            ChildNamed<QPushButton>(pstDialog, "pb_cancel")->click();
        });
        Click("tb_routerAdd");
        ASSERT_TRUE(*pbRan) << i;
        // Closed dialogs scheduled with deleteLater are freed only when deferred-delete events
        // run, so this runs them before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(m_pstEditor->findChildren<NewVPNNetwork *>().isEmpty()) << i;
        if (i == 0) {
            uvAfterFirst = HeapInUseWithoutPixmaps();
        }
    }
    const size_t uvAfterLast = HeapInUseWithoutPixmaps();
    // A 4 MiB margin over fifty openings allows some growth while still catching dialogs that are
    // never freed.
    EXPECT_LT(uvAfterLast, uvAfterFirst + 4 * kMiB)
        << "first " << uvAfterFirst << ", after fifty " << uvAfterLast;
}

// 63 rows still open the dialog; at 64 the dialog does not open and one box says the list is full,
// with no rows added in either case.
TEST_F(IpsecPageTest, WithSixtyFourRoutesTheDialogStaysClosedAndTheUserIsTold) {
    const struct {
        int iRows;
        bool bDialog;
    } kCases[] = {{63, true}, {64, false}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iRows);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        Click("cb_HandConfig");
        // Each address differs in its third part, so none of the rows is refused as a repeat.
        for (int i = 0; i < stCase.iRows; ++i) {
            ASSERT_NO_FATAL_FAILURE(
                AddRoute(QStringLiteral("10.0.%1.0").arg(i), QStringLiteral("255.255.255.0")));
        }
        // The add loop must leave no box that would be counted as the limit's box.
        m_stShown.vecMessages.clear();
        // Only set when the dialog is expected; with 64 rows no handler is installed, since none
        // should run.
        std::shared_ptr<bool> pbRan;
        if (stCase.bDialog) {
            pbRan = WhenModalOpens<NewVPNNetwork>([](NewVPNNetwork *pstDialog) {
                ChildNamed<QPushButton>(pstDialog, "pb_cancel")->click();
            });
        }

        // With 64 rows the click returns after the box; no dialog was created.
        Click("tb_routerAdd");
        EXPECT_TRUE(m_pstEditor->findChildren<NewVPNNetwork *>().isEmpty());
        if (stCase.bDialog) {
            EXPECT_TRUE(*pbRan);
            EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
        } else {
            ExpectBox(kRouteMax);
        }
        // Cancelling the dialog or refusing at the limit leaves the row count unchanged.
        EXPECT_EQ(stCase.iRows, RouteList()->topLevelItemCount());
    }
}

// Delete with nothing selected shows one box and removes nothing; with rows 0 and 2 selected, both
// go and the middle one stays.
TEST_F(IpsecPageTest, DeletingTakesTheSelectedRoutesAndAsksForASelectionFirst) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_HandConfig");
    for (const char *pscAddress : {"10.0.0.0", "10.1.0.0", "10.2.0.0"}) {
        ASSERT_NO_FATAL_FAILURE(
            AddRoute(QString::fromLatin1(pscAddress), QStringLiteral("255.255.0.0")));
    }

    // No row is selected yet, so the button only warns.
    Click("tb_routerDel");
    ExpectBox(kSelectEmpty);
    EXPECT_EQ(3, RouteList()->topLevelItemCount());

    m_stShown.vecMessages.clear();
    // Two rows that are not next to each other, so the delete must take each selected row rather
    // than a range.
    RouteList()->topLevelItem(0)->setSelected(true);
    RouteList()->topLevelItem(2)->setSelected(true);
    Click("tb_routerDel");
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
    EXPECT_EQ(QStringList{QStringLiteral("10.1.0.0 / 255.255.0.0")}, Routes());
}

// ---- The written record -----------------------------------------------------------------------

TEST_F(IpsecPageTest, APresharedKeyProfileReachesTheEngineWithEveryFieldThePageShows) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(FillEveryField(QStringLiteral("gw-b"), 0, QStringLiteral("010.0.0.0")));
    // Log lines are counted from here on, so only the write's lines are checked.
    const ClientLogSince stLog(LinkAppData());

    // Each field the page fills arrives in the record: index 1 of the tunnel authentication box as
    // 1, the IKE hash index 1 as 1, IKE encryption index 2 as 8, DH index 1 as 2, PFS index 0 as
    // group 1, aggressive mode as 4 and the name ID type as 2.
    const IPSecProfileRecord stRecord = Written();
    EXPECT_EQ(PROFILE_TYPE_IPSEC, stRecord.profileType);
    EXPECT_EQ("总部 head office", FIELD(stRecord, description));
    EXPECT_EQ("lns.example.test", FIELD(stRecord, lnsServer));
    EXPECT_EQ(1, stRecord.ipsecEnabled);
    EXPECT_EQ(1, stRecord.authMethod);
    EXPECT_EQ("the-key", FIELD(stRecord, presharedKey));
    EXPECT_EQ("tunnel-1", FIELD(stRecord, tunnelName));
    EXPECT_EQ(1, stRecord.tunnelAuthMode);
    EXPECT_EQ(1, stRecord.tunnelAuthEnabled);
    EXPECT_EQ("tunnel-pw", FIELD(stRecord, tunnelPassword));
    EXPECT_EQ(1, stRecord.routeMode);
    EXPECT_EQ(2, stRecord.routeCount);
    EXPECT_EQ(0xC0A80A00u, stRecord.routes[0].address);
    EXPECT_EQ(0xFFFFFF00u, stRecord.routes[0].mask);
    EXPECT_EQ(0x0A000000u, stRecord.routes[1].address);  // "010" is ten
    EXPECT_EQ(0xFF000000u, stRecord.routes[1].mask);
    EXPECT_EQ(0u, stRecord.routes[2].address);
    EXPECT_EQ("10.1.2.3", FIELD(stRecord, ipsecServer));
    EXPECT_EQ(0, stRecord.useLnsAsIpsecServer);
    EXPECT_EQ(0, stRecord.encapsulation);
    // The ESP box indexes 0 and 1 arrive as these codes; the test takes them as given.
    EXPECT_EQ(0x10000, stRecord.espAuth);
    EXPECT_EQ(0x1000000, stRecord.espEncryption);
    EXPECT_EQ("client-a", FIELD(stRecord, localId));
    EXPECT_EQ("gw-b", FIELD(stRecord, remoteId));
    // Index 1 of the three-item list with the key.
    EXPECT_EQ(1, stRecord.ikeAuth);
    EXPECT_EQ(8, stRecord.ikeEncryption);
    EXPECT_EQ(4, stRecord.negotiationMode);
    EXPECT_EQ(2, stRecord.idType);
    EXPECT_EQ(2, stRecord.dhGroup);
    EXPECT_EQ(1, stRecord.pfsEnabled);
    EXPECT_EQ(1, stRecord.pfsGroup);
    EXPECT_EQ(7200, stRecord.ikeSaLifetime);
    EXPECT_EQ(1800, stRecord.ipsecSaLifetime);
    EXPECT_EQ("", FIELD(stRecord, dnsSuffix));
    // Typed secrets stay in their fields.
    EXPECT_EQ(QStringLiteral("the-key"), Edit("le_statusConfirm")->text());
    EXPECT_EQ(QStringLiteral("tunnel-pw"), Edit("le_tunnelPassword")->text());
    // With an own peer the write logs that the LNS switch is unticked.
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG",
                              "[Profile ui write ipsec profile][lns server enable is not checked]"))
        << stLog.Text();
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
}

// Leaves every field but the LNS server, IPSec, the USB key and the hash at the window's defaults,
// so the record also shows what those defaults write.
TEST_F(IpsecPageTest, AUsbKeyProfileSendsNoKeyAndTheTwoItemHashList) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Edit("le_LNSServer")->setText(QStringLiteral("10.9.9.9"));
    Click("cb_useIPSEC");
    // Typed before switching to the USB key, which closes the field; the record then carries no
    // key.
    Type("le_statusConfirm", QStringLiteral("typed-first"));
    // With the USB key the hash list has two items, so index 1 below is MD5.
    Click("rb_digitalSignature");
    Combo("cb_authAlgo")->setCurrentIndex(1);
    const ClientLogSince stLog(LinkAppData());

    // The USB key arrives as authMethod 3 with an empty key field.
    const IPSecProfileRecord stRecord = Written();
    EXPECT_EQ(1, stRecord.ipsecEnabled);
    // The pre-shared key in the previous test arrives as 1.
    EXPECT_EQ(3, stRecord.authMethod);
    // The typed text is not sent once the USB key is chosen.
    EXPECT_EQ("", FIELD(stRecord, presharedKey));
    EXPECT_EQ(1, stRecord.ikeAuth);  // MD5
    // The window's defaults.
    EXPECT_EQ(1, stRecord.useLnsAsIpsecServer);
    EXPECT_EQ("", FIELD(stRecord, ipsecServer));
    EXPECT_EQ(1, stRecord.encapsulation);
    EXPECT_EQ(0x80000, stRecord.espAuth);
    EXPECT_EQ(0x40002000, stRecord.espEncryption);
    EXPECT_EQ(2, stRecord.negotiationMode);
    EXPECT_EQ(10, stRecord.ikeEncryption);
    EXPECT_EQ(5, stRecord.dhGroup);
    EXPECT_EQ(0, stRecord.pfsEnabled);
    EXPECT_EQ(86400, stRecord.ikeSaLifetime);
    EXPECT_EQ(3600, stRecord.ipsecSaLifetime);
    EXPECT_EQ(0, stRecord.routeMode);
    EXPECT_EQ(0, stRecord.routeCount);
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG",
                              "[Profile ui write ipsec profile][lns server enable is checked]"))
        << stLog.Text();
}

// The names are typed in aggressive mode with ID type name, then either the ID type goes back to
// IP or main mode is chosen; only aggressive mode with names sends them.
TEST_F(IpsecPageTest, TheNegotiationModeDecidesWhetherTheIdentityGoes) {
    const struct {
        const char *pscCase;
        bool bAggressive;
        int iIdType;  // chosen after the names were typed
        int32_t iMode;
        int32_t iIdTypeCode;
        const char *pscLocal;
        const char *pscRemote;
    } kCases[] = {
        {"main", false, 0, 2, 0, "", ""},
        {"aggressive, IP", true, 0, 4, 1, "", ""},
        {"aggressive, name", true, 1, 4, 2, "client-a", "gw-b"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        Click("cb_useIPSEC");
        // Aggressive mode first, since the ID type box opens only there.
        Click("rb_negoBarMode");
        // The name type must be chosen before typing, since the name fields are closed otherwise.
        Combo("cb_IDType")->setCurrentIndex(1);
        Type("le_localGatewayName", QStringLiteral("client-a"));
        Type("le_remoteGatewayName", QStringLiteral("gw-b"));
        // Aggressive with IP sends mode 4 and ID type code 1, with both names empty, since going
        // back to IP empties them.
        if (stCase.bAggressive) {
            Combo("cb_IDType")->setCurrentIndex(stCase.iIdType);
        } else {
            Click("rb_negoMainMode");
        }

        // Main mode sends mode 2 and ID type 0, and the names emptied by the switch.
        const IPSecProfileRecord stRecord = Written();
        EXPECT_EQ(stCase.iMode, stRecord.negotiationMode);
        EXPECT_EQ(stCase.iIdTypeCode, stRecord.idType);
        EXPECT_EQ(stCase.pscLocal, FIELD(stRecord, localId));
        EXPECT_EQ(stCase.pscRemote, FIELD(stRecord, remoteId));
    }
}

// A group chosen while PFS was on is not sent once PFS is off: both PFS fields are 0.
TEST_F(IpsecPageTest, WithPfsOffNoPfsGroupIsSentWhateverTheBoxShows) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("cb_useIPSEC");
    // PFS must be on for the group box to open, so the group is chosen between two clicks.
    Click("cb_usePFS");
    Combo("cb_parameter")->setCurrentIndex(2);
    Click("cb_usePFS");

    // Also written with IPSec on, so the PFS fields are not zeroed by the IPSec-off rule.
    const IPSecProfileRecord stRecord = Written();
    EXPECT_EQ(0, stRecord.pfsEnabled);
    EXPECT_EQ(0, stRecord.pfsGroup);
}

// Routes are always sent; only the mode follows the visible choice: manual by the radio button
// with IPSec on, or by the box with IPSec off.
TEST_F(IpsecPageTest, RoutesAreStoredInEveryRouteModeWithTheModeTheVisibleChoiceGives) {
    const struct {
        const char *pscCase;
        std::vector<const char *> vClicks;
        int32_t iRouteMode;
    } kCases[] = {
        {"IPSec on, Mode Config", {"cb_useIPSEC"}, 0},
        {"IPSec on, manual", {"cb_useIPSEC", "rb_HandConfig"}, 1},
        {"IPSec off, manual", {"cb_HandConfig"}, 1},
        {"IPSec off, none", {}, 0},
        // The radio buttons' choice no longer counts once IPSec is off again.
        {"IPSec off after Mode Config", {"cb_HandConfig", "cb_useIPSEC", "cb_useIPSEC"}, 0},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        // Routes go in before the switches, so every case has the same two routes.
        ASSERT_NO_FATAL_FAILURE(AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0")));
        ASSERT_NO_FATAL_FAILURE(
            AddRoute(QStringLiteral("172.16.0.0"), QStringLiteral("255.240.0.0")));
        // Clicks run in order; the last case ticks the box, switches IPSec on, which picks Mode
        // Config, then off again, which leaves manual routes unticked.
        for (const char *pscName : stCase.vClicks) {
            Click(pscName);
        }

        const IPSecProfileRecord stRecord = Written();
        EXPECT_EQ(stCase.iRouteMode, stRecord.routeMode);
        ASSERT_EQ(2, stRecord.routeCount);
        EXPECT_EQ(0x0A000000u, stRecord.routes[0].address);
        EXPECT_EQ(0xFF000000u, stRecord.routes[0].mask);
        EXPECT_EQ(0xAC100000u, stRecord.routes[1].address);
        EXPECT_EQ(0xFFF00000u, stRecord.routes[1].mask);
    }
}

// Every IPSec field is filled, then IPSec is switched off; the record must carry none of them,
// while the tunnel and route parts still go.
TEST_F(IpsecPageTest, WithIpsecOffNoIpsecFieldIsSentButTheL2tpAndRoutePartsAre) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Edit("le_tunnelName")->setText(QStringLiteral("tunnel-1"));
    Click("cb_useTunnel");
    Type("le_tunnelPassword", QStringLiteral("tunnel-pw"));
    Click("cb_useIPSEC");
    Type("le_statusConfirm", QStringLiteral("the-key"));
    Click("cb_LNSServer");
    Edit("le_IPSECServer")->setText(QStringLiteral("10.1.2.3"));
    Click("rb_negoBarMode");
    Combo("cb_IDType")->setCurrentIndex(1);
    Type("le_localGatewayName", QStringLiteral("client-a"));
    Click("cb_usePFS");
    Click("rb_HandConfig");
    // Switching off after the radio picked manual routes ticks the box, so routeMode is still 1.
    Click("cb_useIPSEC");
    ASSERT_NO_FATAL_FAILURE(AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0")));

    const IPSecProfileRecord stRecord = Written();
    EXPECT_EQ(0, stRecord.ipsecEnabled);
    // Every byte from the authentication method on is zero but the L2TP and route parts, which
    // lie between the key's reserved field and the IPSec peer.
    IPSecProfileRecord stIpsecPart = stRecord;
    // The range [tunnelName, ipsecServer) holds the L2TP and route fields that may be set; zeroing
    // it in a copy leaves only the bytes that must be zero.
    const size_t uvL2tpFrom = offsetof(IPSecProfileRecord, tunnelName);
    const size_t uvRoutesTo = offsetof(IPSecProfileRecord, ipsecServer);
    // Done on a copy so the field checks below still read the real record.
    std::memset(reinterpret_cast<char *>(&stIpsecPart) + uvL2tpFrom, 0, uvRoutesTo - uvL2tpFrom);
    const auto *pucBytes = reinterpret_cast<const unsigned char *>(&stIpsecPart);
    // Every byte from authMethod to the end of the record, not field by field, so any byte set
    // outside the zeroed range fails.
    for (size_t uv = offsetof(IPSecProfileRecord, authMethod); uv < sizeof(stIpsecPart); ++uv) {
        ASSERT_EQ(0, pucBytes[uv]) << "at " << uv;
    }
    EXPECT_EQ("tunnel-1", FIELD(stRecord, tunnelName));
    EXPECT_EQ(1, stRecord.tunnelAuthEnabled);
    EXPECT_EQ("tunnel-pw", FIELD(stRecord, tunnelPassword));
    // The manual choice made while IPSec was on survives the switch-off as the ticked box.
    EXPECT_EQ(1, stRecord.routeMode);
    EXPECT_EQ(1, stRecord.routeCount);
    EXPECT_EQ(0x0A000000u, stRecord.routes[0].address);
}

// A secret is sent only when it was typed: text set by code, like the marker a read profile shows,
// is sent as empty and cleared from the field by the write; the same text typed is sent as written
// and stays in the field.
TEST_F(IpsecPageTest, ASecretGoesOnlyOnceTheUserTypedInItsFieldEvenWhenItReadsAsTheMarker) {
    const struct {
        const char *pscField;
        const char *pscSwitch;
        std::function<std::string(const IPSecProfileRecord &)> fnSent;
    } kCases[] = {
        {"le_statusConfirm", "cb_useIPSEC",
         [](const IPSecProfileRecord &stRec) { return FIELD(stRec, presharedKey); }},
        {"le_tunnelPassword", "cb_useTunnel",
         [](const IPSecProfileRecord &stRec) { return FIELD(stRec, tunnelPassword); }},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscField);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        // The switch opens the secret's field so it can be typed in.
        Click(stCase.pscSwitch);
        // The marker as a read profile puts it there.
        Edit(stCase.pscField)->setText(kMarker);

        // The write sends nothing for text it did not see typed, and empties the field.
        EXPECT_EQ("", stCase.fnSent(Written()));
        EXPECT_TRUE(Edit(stCase.pscField)->text().isEmpty());

        // Typed with key clicks, the same six characters count as a new secret.
        Type(stCase.pscField, kMarker);
        // The record then holds the marker's characters themselves.
        EXPECT_EQ("******", stCase.fnSent(Written()));
        EXPECT_EQ(kMarker, Edit(stCase.pscField)->text());
    }
}

// ---- A stored record shown back ---------------------------------------------------------------

// A stored L2TP/IPSec profile as the engine keeps it for these tests: IPSec on with a pre-shared
// key in main mode, every list at a code it knows.
IPSecProfileRecord StoredProfile() {
    // Value-initialised, so every field not set below is zero, including the secrets, the names,
    // the routes and the PFS fields.
    IPSecProfileRecord stRecord{};
    stRecord.profileType = PROFILE_TYPE_IPSEC;
    TextFieldSet(stRecord.lnsServer, QStringLiteral("lns.example.test"));
    stRecord.ipsecEnabled = 1;
    stRecord.authMethod = 1;
    stRecord.useLnsAsIpsecServer = 1;
    stRecord.encapsulation = 1;
    stRecord.espAuth = 0x20000;
    stRecord.espEncryption = 0x40000000;
    stRecord.ikeAuth = 2;
    stRecord.ikeEncryption = 5;
    stRecord.negotiationMode = 2;
    stRecord.dhGroup = 2;
    stRecord.ikeSaLifetime = 28800;
    stRecord.ipsecSaLifetime = 7200;
    return stRecord;
}

// Each case fills the page, records PageState and the written record, stores that record, opens it
// as an existing profile, and checks the page matches and a second save writes the same record
// with the secrets left empty.
TEST_F(IpsecPageTest, AWrittenProfileReadBackShowsThePageAsItWasAndWritesTheSameRecord) {
    const struct {
        const char *pscCase;
        std::function<void()> fnSetUp;
    } kCases[] = {
        {"pre-shared key, aggressive by name, PFS, own peer, manual routes",
         [this] { FillEveryField(QStringLiteral("网关-b"), 2, QStringLiteral("10.0.0.0")); }},
        {"USB key, main mode, Mode Config with routes",
         [this] {
             Edit("le_LNSServer")->setText(QStringLiteral("10.9.9.9"));
             Click("cb_useIPSEC");
             Click("rb_digitalSignature");
             Combo("cb_authAlgo")->setCurrentIndex(1);
             Combo("cb_DHGroup")->setCurrentIndex(0);
             AddRoute(QStringLiteral("172.16.0.0"), QStringLiteral("255.240.0.0"));
         }},
        {"aggressive by IP, tunnel encapsulation, no key, no PFS",
         [this] {
             Click("cb_useIPSEC");
             Click("rb_negoBarMode");
             Click("rb_encapTunnelMode");
             Combo("cb_ESPAuthAlgo")->setCurrentIndex(1);
             Combo("cb_ESPEncryAlgo")->setCurrentIndex(3);
             Combo("cb_encryAlgo")->setCurrentIndex(0);
             Edit("le_ikeSADuration")->setText(QStringLiteral("60"));
             Edit("le_ipsecSADuration")->setText(QStringLiteral("30"));
         }},
        {"IPSec off, manual routes, CHAP with a password",
         [this] {
             Edit("le_tunnelName")->setText(QStringLiteral("tunnel-2"));
             Combo("cb_authMode")->setCurrentIndex(1);
             Click("cb_useTunnel");
             Type("le_tunnelPassword", QStringLiteral("tunnel-pw"));
             Click("cb_HandConfig");
             AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0"));
             AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.255.0.0"));
         }},
        {"IPSec off, routes kept without manual routes",
         [this] {
             Edit("le_tunnelName")->setText(QStringLiteral("tunnel-3"));
             AddRoute(QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0"));
         }},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        // The set-up runs after OpenPage, so it acts on the fresh page of this case.
        stCase.fnSetUp();
        // Taken before the write, since the write itself changes the secret fields, which
        // PageState leaves out anyway.
        const QStringList lstShown = PageState();
        const IPSecProfileRecord stWritten = Written();
        // A failure during set-up or the write stops this case before a wrong record is stored and
        // compared.
        ASSERT_FALSE(HasFailure());

        // The record is stored under kFileName and opened as the existing profile "office".
        ASSERT_NO_FATAL_FAILURE(OpenStored(stWritten));
        // The stored profile opens on page 1 without a click.
        EXPECT_EQ(1, Page());
        EXPECT_EQ(lstShown, PageState());
        // A non-empty secret shows as the marker on read; an empty one leaves the field empty.
        const bool bKey = stWritten.presharedKey[0] != 0;
        const bool bPassword = stWritten.tunnelPassword[0] != 0;
        EXPECT_EQ(bKey ? kMarker : QString(), Edit("le_statusConfirm")->text());
        EXPECT_EQ(bPassword ? kMarker : QString(), Edit("le_tunnelPassword")->text());

        // Saved again untouched, it is the same record, the secrets left for the engine to keep.
        IPSecProfileRecord stExpected = stWritten;
        // The read marker is text set by code, so the untouched save sends both secrets empty; the
        // expected record is the first write with the secrets zeroed.
        std::memset(stExpected.presharedKey, 0, sizeof(stExpected.presharedKey));
        std::memset(stExpected.tunnelPassword, 0, sizeof(stExpected.tunnelPassword));
        const IPSecProfileRecord stSaved = Written();
        // The whole record must match byte for byte, including every route and default field.
        EXPECT_EQ(0, std::memcmp(&stExpected, &stSaved, sizeof(stSaved)));
        EXPECT_TRUE(Edit("le_statusConfirm")->text().isEmpty());
        EXPECT_TRUE(Edit("le_tunnelPassword")->text().isEmpty());
        EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
    }
}

// The IKE lifetime shows as stored from 60 to 604800 and the IPSec lifetime from 30 to 604800;
// below or above, as with 59, 604801, -60 or 0, the field shows 86400 and 3600.
TEST_F(IpsecPageTest, ALifetimeOutsideItsRangeShowsItsDefault) {
    const struct {
        int32_t iIke;
        int32_t iIpsec;
        const char *pscIke;
        const char *pscIpsec;
    } kCases[] = {
        {59, 29, "86400", "3600"},
        {60, 30, "60", "30"},
        {604800, 604800, "604800", "604800"},
        {604801, 604801, "86400", "3600"},
        {-60, 0, "86400", "3600"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(::testing::Message() << stCase.iIke << " " << stCase.iIpsec);
        // Only the two lifetimes change; the rest is the stored profile with IPSec on.
        IPSecProfileRecord stRecord = StoredProfile();
        stRecord.ikeSaLifetime = stCase.iIke;
        stRecord.ipsecSaLifetime = stCase.iIpsec;
        ASSERT_NO_FATAL_FAILURE(OpenStored(stRecord));
        EXPECT_EQ(QString::fromLatin1(stCase.pscIke), Edit("le_ikeSADuration")->text());
        EXPECT_EQ(QString::fromLatin1(stCase.pscIpsec), Edit("le_ipsecSADuration")->text());
    }
}

TEST_F(IpsecPageTest, ReadRoutesAreListedWithTheFirstOctetInRangeAndWithoutRepeats) {
    const struct {
        uint32_t uiAddress;
        uint32_t uiMask;
    } kRoutes[] = {
        {0x00000000u, 0x00000000u},  // 0.0.0.0
        {0xE6010100u, 0xFFFFFF00u},  // 230.1.1.0
        {0xDF010100u, 0xFFFFFF00u},  // 223.1.1.0: the one above once held
        {0x0A000000u, 0xFF000000u}, {0x0A000000u, 0xFF000000u}, {0x0A000000u, 0xFFFF0000u},
    };
    // routeMode 1 is the manual mode, so the list shows ticked and open.
    IPSecProfileRecord stRecord = StoredProfile();
    stRecord.routeMode = 1;
    // Six stored routes, of which four are listed after the repeats are dropped.
    stRecord.routeCount = static_cast<int32_t>(std::size(kRoutes));
    for (size_t i = 0; i < std::size(kRoutes); ++i) {
        stRecord.routes[i] = {kRoutes[i].uiAddress, kRoutes[i].uiMask};
    }
    // The DNS suffix is read into the route part's DNS field.
    TextFieldSet(stRecord.dnsSuffix, QStringLiteral("corp.example.test"));
    ASSERT_NO_FATAL_FAILURE(OpenStored(stRecord));

    EXPECT_EQ(
        (QStringList{
            QStringLiteral("1.0.0.0 / 0.0.0.0"), QStringLiteral("223.1.1.0 / 255.255.255.0"),
            QStringLiteral("10.0.0.0 / 255.0.0.0"), QStringLiteral("10.0.0.0 / 255.255.0.0")}),
        Routes());
    EXPECT_TRUE(Checked("rb_HandConfig"));
    EXPECT_TRUE(RouteListOn());
    EXPECT_EQ(QStringLiteral("corp.example.test"), Edit("le_routerDNS")->text());
}

// A read code the box has no item for leaves it without a selection, while an unknown code leaves
// the box at its default.
TEST_F(IpsecPageTest, ACodeTheListCannotShowLeavesNoSelectionAndAnUnknownOneTheDefault) {
    IPSecProfileRecord stRecord = StoredProfile();
    stRecord.authMethod = 3;
    stRecord.ikeAuth = 4;             // SHA2-256: not offered with the USB key
    stRecord.espAuth = 0x200000;      // known, but past the list's end
    stRecord.espEncryption = 0x1234;  // unknown: the default stays
    stRecord.dhGroup = 14;            // unknown
    TextFieldSet(stRecord.presharedKey, QStringLiteral("left-over"));
    ASSERT_NO_FATAL_FAILURE(OpenStored(stRecord));

    EXPECT_TRUE(Checked("rb_digitalSignature"));
    EXPECT_FALSE(Checked("rb_preShareKey"));
    EXPECT_EQ((QStringList{QStringLiteral("SHA-1"), QStringLiteral("MD5")}), Items("cb_authAlgo"));
    // SHA2-256 is not in the USB key's two-item list, so the box is left at -1 rather than reset
    // to 0.
    EXPECT_EQ(-1, Combo("cb_authAlgo")->currentIndex());
    // A code past the last item also leaves -1.
    EXPECT_EQ(-1, Combo("cb_ESPAuthAlgo")->currentIndex());
    // Index 4 is the box's default, left as it was by the unknown code.
    EXPECT_EQ(4, Combo("cb_ESPEncryAlgo")->currentIndex());
    // The unknown DH group leaves index 2, the box's default.
    EXPECT_EQ(2, Combo("cb_DHGroup")->currentIndex());
    // A stored key with the USB key chosen is not shown, not even as the marker, and its field
    // stays closed.
    EXPECT_TRUE(Edit("le_statusConfirm")->text().isEmpty());
    EXPECT_FALSE(Enabled("le_statusConfirm"));
    EXPECT_EQ(kPinLabel, Widget<QLabel>("l_statusConfirm")->text());
}

}  // namespace
