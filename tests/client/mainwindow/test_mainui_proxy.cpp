// The main window's proxy link: it opens the proxy settings dialog over the window, initialised
// and run modally, and leaves it a child of the window; in plug-in mode the dialog is made and
// initialised but stays hidden.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/core/uicontext.h"
#include "client/profiles/proxysetting.h"
#include "main_window_fixture.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

const QString kTitle = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROXYSETTING");

class ProxyLinkTest : public MainUiTest {
protected:
    void TearDown() override {
        UIContext::instance()->setPluginMode(0);
        MainUiTest::TearDown();
    }
    QPushButton *ProxyLink() const {
        return m_pstWindow->findChild<QPushButton *>(QStringLiteral("pb_ProxySetting"));
    }
    size_t SettingsReads() const { return this->CfmRequests(kSettingsRead).size(); }
};

TEST_F(ProxyLinkTest, TheLinkRunsTheDialogModallyOverTheWindowAndKeepsItAsAChild) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    const size_t uvReads = SettingsReads();
    QPointer<ProxySetting> pstSeen;
    const auto pbRan = WhenModalOpens<ProxySetting>([&](ProxySetting *pstDialog) {
        pstSeen = pstDialog;
        EXPECT_EQ(m_pstWindow.get(), pstDialog->parentWidget());
        // Initialised by the opener: its texts are set and the settings read afresh.
        EXPECT_EQ(kTitle, pstDialog->windowTitle());
        EXPECT_EQ(uvReads + 1, SettingsReads());
        EXPECT_EQ(4, pstDialog->findChild<QComboBox *>(QStringLiteral("cb_proxyType"))->count());
        pstDialog->findChild<QPushButton *>(QStringLiteral("pb_Cancle"))->click();
    });
    ASSERT_NE(nullptr, ProxyLink());
    ProxyLink()->click();

    EXPECT_TRUE(*pbRan);
    ASSERT_FALSE(pstSeen.isNull());
    EXPECT_EQ(m_pstWindow.get(), pstSeen->parent());
    EXPECT_FALSE(pstSeen->isVisible());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(ProxyLinkTest, InPluginModeTheDialogIsMadeAndInitialisedButStaysHidden) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    UIContext::instance()->setPluginMode(1);
    const size_t uvReads = SettingsReads();

    ProxyLink()->click();

    const QList<ProxySetting *> lstDialogs = m_pstWindow->findChildren<ProxySetting *>();
    ASSERT_EQ(1, lstDialogs.size());
    EXPECT_EQ(m_pstWindow.get(), lstDialogs[0]->parentWidget());
    EXPECT_EQ(kTitle, lstDialogs[0]->windowTitle());
    EXPECT_EQ(uvReads + 1, SettingsReads());
    EXPECT_FALSE(lstDialogs[0]->isVisible());
}

}  // namespace
