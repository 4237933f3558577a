// The proxy settings and the options, as a person opens them from the main window on a real
// display (a private Xvfb), in both shipped languages, against the stand-in engine: the proxy
// link and the tray's options entry each open their dialog, which shows the settings record's
// values. Screenshots of both dialogs in English and Chinese are kept in the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <ostream>
#include <string>

#include "client/common/qt_print.h"
#include "client/common/shipped_languages.h"
#include "client/common/when_modal.h"
#include "client/core/text_field.h"
#include "client/mainwindow/startup.h"
#include "client/profiles/optionsetui.h"
#include "client/profiles/proxysetting.h"
#include "shipped_window_fixture.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

class SettingsDialogsOnADisplayTest : public ShippedWindowTest {
protected:
    SystemConfig Config() override {
        UIContext::instance()->setLinkType(LINK_TYPE_SSL);
        SystemConfig stConfig = Record({}, "");
        stConfig.ServerCheck = 1;
        stConfig.LatestVersionCheck = 1;
        stConfig.ProxyType = 3;
        TextFieldSet(stConfig.ProxyServer, QStringLiteral("proxy.example.org"));
        stConfig.ProxyPort = 8080;
        TextFieldSet(stConfig.ProxyUser, QStringLiteral("alice"));
        TextFieldSet(stConfig.ProxyPassword, QStringLiteral("secret"));
        return stConfig;
    }
};

TEST_P(SettingsDialogsOnADisplayTest, TheProxyLinkOpensTheProxySettingsWithTheStoredProxy) {
    const std::string strShot = Shot("proxysetting");
    const auto pbRan = WhenModalOpens<ProxySetting>([&strShot](ProxySetting *pstDialog) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pstDialog));
        EXPECT_EQ(QStringLiteral("proxy.example.org"),
                  pstDialog->findChild<QLineEdit *>("le_proxyAddress")->text());
        EXPECT_EQ(QStringLiteral("8080"),
                  pstDialog->findChild<QLineEdit *>("le_proxyPort")->text());
        EXPECT_EQ(QStringLiteral("******"),
                  pstDialog->findChild<QLineEdit *>("le_proxyPassword")->text());
        EXPECT_EQ(2, pstDialog->findChild<QComboBox *>("cb_proxyType")->currentIndex());
        QTest::qWait(100);  // let the display draw the filled dialog before the picture
        SaveWindowShot(pstDialog, strShot.c_str());
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("pb_Cancle"), Qt::LeftButton);
    });
    QTest::mouseClick(m_pstWindow->findChild<QPushButton *>("pb_ProxySetting"), Qt::LeftButton);
    EXPECT_TRUE(*pbRan);
}

TEST_P(SettingsDialogsOnADisplayTest, TheTrayOptionsEntryOpensTheOptionsWithTheStoredSettings) {
    const std::string strShot = Shot("optionsetui");
    const auto pbRan = WhenModalOpens<OptionSetUI>([&strShot](OptionSetUI *pstDialog) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pstDialog));
        EXPECT_TRUE(pstDialog->findChild<QCheckBox *>("cb_blockConnection")->isChecked());
        EXPECT_TRUE(pstDialog->findChild<QCheckBox *>("cb_LatestVersion")->isChecked());
        auto *pstLanguages = pstDialog->findChild<QComboBox *>("cb_language");
        EXPECT_EQ(2, pstLanguages->count());
        QTest::qWait(100);
        SaveWindowShot(pstDialog, strShot.c_str());
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("pb_advancedCancel"), Qt::LeftButton);
    });
    m_pstWindow->trayAction(MainUI::TRAY_OPTIONS)->trigger();
    EXPECT_TRUE(*pbRan);
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, SettingsDialogsOnADisplayTest,
                         ::testing::ValuesIn(kShippedLanguages), ShippedLanguageName);

}  // namespace
