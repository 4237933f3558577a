// The profile editor as a person uses it, on a real display (a private Xvfb) with the shipped
// English texts, opened from the main window against the stand-in engine: an SSL VPN profile
// typed in and stored, the L2TP/IPSec pages with IPSec switched on and a route added through the
// route dialog, and a stored L2TP/IPSec profile opened for editing. What needs real keyboard
// focus is done with keys here: Left and Right between the bottom buttons, Tab out of the
// lifetime fields, the mask proposed when the focus enters it. Screenshots of each page and of
// the route dialog are kept in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/qt_print.h"
#include "client/common/when_modal.h"
#include "client/core/text_field.h"
#include "client/mainwindow/startup.h"
#include "client/profiles/newvpnnetwork.h"
#include "client/profiles/profileinfoui.h"
#include "common/wait_for.h"
#include "main_window_fixture.h"
#include "servicelink/cfm_convert.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

constexpr uint32_t kSslProfileWrite = 5;    // module 9
constexpr uint32_t kIpsecProfileWrite = 7;  // module 9

class ProfileEditorOnADisplayTest : public MainUiTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        // The shipped English texts and the client's font, as a person sees them.
        ApplyPlatformSettings();
        const QString strProgramDir = ProgramDir();
        LanguageSetting::instance()->load(1033, strProgramDir);
        UIContext::instance()->setAppDir(strProgramDir);
    }

    void ShowWindow(const std::vector<Session> &vSessions, const char *pscLast) {
        ASSERT_NO_FATAL_FAILURE(Open(vSessions, pscLast));
        m_pstWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    }
    // Runs the main window's opener; fnUse acts on the editor once it shows and must close it.
    void RunEditor(const char *pscOpener, const std::function<void(ProfileInfoUI *)> &fnUse) {
        const auto pbRan = WhenModalOpens<ProfileInfoUI>([&fnUse](ProfileInfoUI *pstEditor) {
            QApplication::setActiveWindow(pstEditor);
            EXPECT_TRUE(QTest::qWaitForWindowActive(pstEditor));
            fnUse(pstEditor);
            if (pstEditor->isVisible()) {
                ADD_FAILURE() << "the editor is still open";
                pstEditor->close();
            }
        });
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), pscOpener));
        EXPECT_TRUE(*pbRan);
    }

    template <typename T>
    static T *In(QObject *pstParent, const char *pscName) {
        T *pstChild = ChildNamed<T>(pstParent, pscName);
        EXPECT_NE(nullptr, pstChild) << pscName;
        return pstChild;
    }
    // Typed as a person types: a click into the field, then the keys.
    static void Type(QWidget *pstParent, const char *pscField, const QString &strText) {
        auto *pstEdit = In<QLineEdit>(pstParent, pscField);
        QTest::mouseClick(pstEdit, Qt::LeftButton);
        pstEdit->selectAll();
        QTest::keyClicks(pstEdit, strText);
    }
    // A check box or radio button reacts only on its indicator and text, which sit at its left
    // while the widget may stretch across its group: it is clicked on its indicator.
    static void Click(QWidget *pstParent, const char *pscButton) {
        auto *pstButton = In<QAbstractButton>(pstParent, pscButton);
        ASSERT_NE(nullptr, pstButton);
        const bool bIndicator = qobject_cast<QCheckBox *>(pstButton) != nullptr ||
                                qobject_cast<QRadioButton *>(pstButton) != nullptr;
        const QPoint stAt =
            bIndicator ? QPoint(8, pstButton->height() / 2) : pstButton->rect().center();
        QTest::mouseClick(pstButton, Qt::LeftButton, Qt::NoModifier, stAt);
    }
    // Keys as a person types them: each to the widget that has the focus then, so that a field
    // that hands the focus on passes the next keys along.
    static void TypeKeys(const QString &strKeys) {
        for (const QChar cKey : strKeys) {
            QWidget *pstFocus = QApplication::focusWidget();
            ASSERT_NE(nullptr, pstFocus);
            QTest::keyClick(pstFocus, cKey.toLatin1());
        }
    }
    // Lets the display draw what changed before a picture is taken.
    static void Settle() { QTest::qWait(100); }
};

TEST_F(ProfileEditorOnADisplayTest, AnSslVpnProfileTypedInIsStoredAndListed) {
    ASSERT_NO_FATAL_FAILURE(ShowWindow({}, ""));
    RunEditor("MainUI_NewConnect_Show", [](ProfileInfoUI *pstEditor) {
        Type(pstEditor, "le_connectNameSSL", QStringLiteral("office"));
        Type(pstEditor, "le_descriptionMsgSSL", QStringLiteral("Head office"));
        Type(pstEditor, "le_gatewayAddress", QStringLiteral("gw1.example.org"));
        Type(pstEditor, "le_port", QStringLiteral("8443"));
        Click(pstEditor, "tb_add");
        Type(pstEditor, "le_gatewayAddress", QStringLiteral("10.0.0.2"));
        Click(pstEditor, "tb_add");
        auto *pstList = In<QTreeWidget>(pstEditor, "tw_serverAddress");
        ASSERT_EQ(2, pstList->topLevelItemCount());
        Settle();
        SaveWindowShot(pstEditor, "profile_editor_ssl");

        // Left and Right walk between the two bottom buttons that show, and nowhere else.
        auto *pstOk = In<QPushButton>(pstEditor, "pb_ok");
        auto *pstCancel = In<QPushButton>(pstEditor, "pb_cancel");
        pstOk->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitFor([pstOk] { return pstOk->hasFocus(); }));
        QTest::keyClick(pstOk, Qt::Key_Left);
        EXPECT_TRUE(pstCancel->hasFocus());
        QTest::keyClick(pstCancel, Qt::Key_Left);
        EXPECT_TRUE(pstCancel->hasFocus());
        QTest::keyClick(pstCancel, Qt::Key_Right);
        EXPECT_TRUE(pstOk->hasFocus());
        QTest::keyClick(pstOk, Qt::Key_Right);
        EXPECT_TRUE(pstOk->hasFocus());

        Click(pstEditor, "pb_ok");
    });

    const std::vector<std::vector<uint8_t>> vSsl = CfmRequests(kSslProfileWrite);
    ASSERT_EQ(1u, vSsl.size());
    SSLProfileRecord stRecord{};
    std::memcpy(&stRecord, vSsl[0].data(), sizeof(stRecord));
    ASSERT_EQ(0u, CfmSslProfileNtohl(&stRecord));
    EXPECT_EQ(2, stRecord.gatewayCount);
    EXPECT_STREQ("gw1.example.org", stRecord.gateways[0].address);
    EXPECT_EQ(8443, stRecord.gateways[0].port);
    EXPECT_EQ(0, stRecord.defaultGateway);
    EXPECT_STREQ("Head office", stRecord.description);
    const std::vector<Row> vRows = Rows();
    EXPECT_TRUE(std::any_of(vRows.begin(), vRows.end(), [](const Row &stRow) {
        return stRow.strText == QStringLiteral("office") && stRow.iLinkType == LINK_TYPE_SSL;
    }));
}

TEST_F(ProfileEditorOnADisplayTest, TheL2tpIpsecPagesWithARouteAddedThroughItsDialog) {
    ASSERT_NO_FATAL_FAILURE(ShowWindow({}, ""));
    RunEditor("MainUI_NewConnect_Show", [](ProfileInfoUI *pstEditor) {
        Click(pstEditor, "pb_IPSec");
        EXPECT_EQ(1, In<QStackedWidget>(pstEditor, "stackedWidget")->currentIndex());
        Type(pstEditor, "le_connectNameIPSEC", QStringLiteral("lab"));
        Type(pstEditor, "le_LNSServer", QStringLiteral("lns.example.org"));
        Type(pstEditor, "le_tunnelName", QStringLiteral("tunnel"));
        Click(pstEditor, "cb_useIPSEC");
        Type(pstEditor, "le_statusConfirm", QStringLiteral("pre-shared"));
        Settle();
        SaveWindowShot(pstEditor, "profile_editor_l2tp");

        // The sub-menu's IPSec entry scrolls to the IPSec part.
        Click(pstEditor, "pb_ipsecIPSec");
        Settle();
        SaveWindowShot(pstEditor, "profile_editor_ipsec");

        // Leaving a lifetime field below its floor, or empty, puts the floor in.
        Type(pstEditor, "le_ikeSADuration", QStringLiteral("59"));
        QTest::keyClick(In<QLineEdit>(pstEditor, "le_ikeSADuration"), Qt::Key_Tab);
        EXPECT_EQ(QStringLiteral("60"), In<QLineEdit>(pstEditor, "le_ikeSADuration")->text());
        auto *pstIpsecLife = In<QLineEdit>(pstEditor, "le_ipsecSADuration");
        QTest::mouseClick(pstIpsecLife, Qt::LeftButton);
        pstIpsecLife->clear();
        QTest::keyClick(pstIpsecLife, Qt::Key_Tab);
        EXPECT_EQ(QStringLiteral("30"), pstIpsecLife->text());

        // Manual routes, and one added through the route dialog: the mask is proposed by the
        // address's class when the focus enters it.
        In<QScrollArea>(pstEditor, "scrollArea_ipsec")
            ->verticalScrollBar()
            ->setValue(
                In<QScrollArea>(pstEditor, "scrollArea_ipsec")->verticalScrollBar()->maximum());
        Click(pstEditor, "rb_HandConfig");
        const auto pbRouted = WhenModalOpens<NewVPNNetwork>([](NewVPNNetwork *pstDialog) {
            QApplication::setActiveWindow(pstDialog);
            EXPECT_TRUE(QTest::qWaitForWindowActive(pstDialog));
            QLineEdit *pstFirst = nullptr;
            QLineEdit *pstMaskFirst = nullptr;
            for (QLineEdit *pstPart : pstDialog->findChildren<QLineEdit *>()) {
                if (pstPart->accessibleName() == QStringLiteral("ip1")) {
                    pstFirst = pstPart;
                } else if (pstPart->accessibleName() == QStringLiteral("mask1")) {
                    pstMaskFirst = pstPart;
                }
            }
            ASSERT_NE(nullptr, pstFirst);
            ASSERT_NE(nullptr, pstMaskFirst);
            QTest::mouseClick(pstFirst, Qt::LeftButton);
            TypeKeys(QStringLiteral("172.16"));
            QTest::mouseClick(pstMaskFirst, Qt::LeftButton);
            EXPECT_EQ(QStringLiteral("255"), pstMaskFirst->text());
            Settle();
            SaveWindowShot(pstDialog, "route_dialog");
            Click(pstDialog, "pb_ok");
        });
        Click(pstEditor, "tb_routerAdd");
        EXPECT_TRUE(*pbRouted);
        auto *pstRoutes = In<QTreeWidget>(pstEditor, "tw_router");
        ASSERT_EQ(1, pstRoutes->topLevelItemCount());
        EXPECT_EQ(QStringLiteral("172.16.0.0"), pstRoutes->topLevelItem(0)->text(0));
        EXPECT_EQ(QStringLiteral("255.255.0.0"), pstRoutes->topLevelItem(0)->text(1));
        Settle();
        SaveWindowShot(pstEditor, "profile_editor_routes");

        Click(pstEditor, "pb_ok");
    });

    const std::vector<std::vector<uint8_t>> vIpsec = CfmRequests(kIpsecProfileWrite);
    ASSERT_EQ(1u, vIpsec.size());
    IPSecProfileRecord stRecord{};
    std::memcpy(&stRecord, vIpsec[0].data(), sizeof(stRecord));
    ASSERT_EQ(0u, CfmIpsecProfileNtohl(&stRecord));
    EXPECT_EQ(1, stRecord.ipsecEnabled);
    EXPECT_STREQ("pre-shared", stRecord.presharedKey);
    EXPECT_EQ(60, stRecord.ikeSaLifetime);
    EXPECT_EQ(30, stRecord.ipsecSaLifetime);
    EXPECT_EQ(1, stRecord.routeMode);
    ASSERT_EQ(1, stRecord.routeCount);
    EXPECT_EQ(0xAC100000u, stRecord.routes[0].address);
    EXPECT_EQ(0xFFFF0000u, stRecord.routes[0].mask);
}

TEST_F(ProfileEditorOnADisplayTest, AStoredL2tpIpsecProfileOpensFilledForEditing) {
    IPSecProfileRecord stStored{};
    stStored.profileType = PROFILE_TYPE_IPSEC;
    TextFieldSet(stStored.description, QStringLiteral("Branch lab"));
    TextFieldSet(stStored.lnsServer, QStringLiteral("10.1.0.1"));
    TextFieldSet(stStored.tunnelName, QStringLiteral("lab-tunnel"));
    stStored.ipsecEnabled = 1;
    stStored.authMethod = 1;
    TextFieldSet(stStored.presharedKey, QStringLiteral("secret"));
    stStored.useLnsAsIpsecServer = 1;
    stStored.negotiationMode = 4;
    stStored.idType = 2;
    TextFieldSet(stStored.localId, QStringLiteral("client.lab"));
    TextFieldSet(stStored.remoteId, QStringLiteral("gateway.lab"));
    stStored.ikeSaLifetime = 28800;
    stStored.ipsecSaLifetime = 3600;
    stStored.routeMode = 1;
    stStored.routeCount = 1;
    stStored.routes[0].address = 0x0A010000u;
    stStored.routes[0].mask = 0xFFFF0000u;
    IPSecProfileRecord stWire = stStored;
    ASSERT_EQ(0u, CfmIpsecProfileHtonl(&stWire));
    const auto *pucWire = reinterpret_cast<const uint8_t *>(&stWire);
    m_stStandin.SetProfile("lab.ini", PROFILE_TYPE_IPSEC,
                           std::vector<uint8_t>(pucWire, pucWire + sizeof(stWire)));
    ASSERT_NO_FATAL_FAILURE(ShowWindow({{"lab.ini", LINK_TYPE_IPSEC}}, "lab.ini"));

    RunEditor("MainUI_ProfileDetail_Show", [](ProfileInfoUI *pstEditor) {
        EXPECT_EQ(1, In<QStackedWidget>(pstEditor, "stackedWidget")->currentIndex());
        EXPECT_EQ(QStringLiteral("lab"), In<QLineEdit>(pstEditor, "le_connectNameIPSEC")->text());
        EXPECT_FALSE(In<QLineEdit>(pstEditor, "le_connectNameIPSEC")->isEnabled());
        EXPECT_EQ(QStringLiteral("******"), In<QLineEdit>(pstEditor, "le_statusConfirm")->text());
        EXPECT_EQ(QStringLiteral("client.lab"),
                  In<QLineEdit>(pstEditor, "le_localGatewayName")->text());
        EXPECT_TRUE(In<QCheckBox>(pstEditor, "cb_useIPSEC")->isChecked());
        EXPECT_TRUE(In<QPushButton>(pstEditor, "pb_save")->isVisible());
        EXPECT_FALSE(In<QPushButton>(pstEditor, "pb_SSL")->isVisible());
        EXPECT_TRUE(In<QPushButton>(pstEditor, "pb_output")->isVisible());
        Settle();
        SaveWindowShot(pstEditor, "profile_editor_edit_ipsec");
        Click(pstEditor, "pb_cancel");
    });
}

// The editor in each shipped language at the size it opens with: the button bar is the last
// thing the window shows, across the right column down to the window's bottom edge, with no
// strip of anything else below it, also on the L2TP/IPSec page and once the window is taller.
TEST_F(ProfileEditorOnADisplayTest, TheButtonBarEndsTheWindowInBothLanguages) {
    for (const int iLanguage : {1033, 2052}) {
        SCOPED_TRACE(iLanguage);
        LanguageSetting::instance()->load(iLanguage, ProgramDir());
        ASSERT_NO_FATAL_FAILURE(ShowWindow({}, ""));
        RunEditor("MainUI_NewConnect_Show", [iLanguage](ProfileInfoUI *pstEditor) {
            auto *pstBar = In<QWidget>(pstEditor, "w_bottom");
            const auto stExpectBarAtTheBottom = [pstEditor, pstBar](const char *pscWhere) {
                const QRect stBar(pstBar->mapTo(pstEditor, QPoint(0, 0)), pstBar->size());
                EXPECT_EQ(pstEditor->height() - 1, stBar.bottom()) << pscWhere;
                EXPECT_EQ(pstEditor->width() - 1, stBar.right()) << pscWhere;
                // What the display shows in the row below the bar's buttons is the bar.
                const QImage stShot = pstEditor->grab().toImage();
                const QColor stBarColour(186, 186, 185);
                for (const int iX : {stBar.left() + 2, stBar.center().x(), stBar.right() - 2}) {
                    EXPECT_EQ(stBarColour, stShot.pixelColor(iX, pstEditor->height() - 2))
                        << pscWhere << " x " << iX;
                }
            };
            const QString strLanguage =
                iLanguage == 1033 ? QStringLiteral("en") : QStringLiteral("zh");
            Settle();
            stExpectBarAtTheBottom("SSL VPN page");
            SaveWindowShot(pstEditor,
                           QStringLiteral("profile_editor_ssl_%1").arg(strLanguage).toUtf8());
            Click(pstEditor, "pb_IPSec");
            Settle();
            stExpectBarAtTheBottom("L2TP/IPSec page");
            SaveWindowShot(pstEditor,
                           QStringLiteral("profile_editor_l2tp_%1").arg(strLanguage).toUtf8());
            pstEditor->resize(pstEditor->width(), pstEditor->height() + 100);
            Settle();
            stExpectBarAtTheBottom("taller window");
            Click(pstEditor, "pb_cancel");
        });
        m_pstWindow.reset();
    }
}

}  // namespace
