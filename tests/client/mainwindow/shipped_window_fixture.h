// The main window shown as a person sees it, in one of the shipped languages: the shipped texts
// and language list, the client's font, the settings record a test gives; and the names of the
// screenshots taken of it.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>

#include <memory>
#include <string>

#include "client/common/language_fixture.h"
#include "client/common/shipped_languages.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/mainwindow/startup.h"
#include "main_window_fixture.h"

// The shipped texts of one language and the platform's look, as a person would see them.
inline void ShowShippedTexts(int iLcid) {
    ApplyPlatformSettings();
    const QString strProgramDir = ProgramDir();
    LanguageSetting::instance()->load(iLcid, strProgramDir);
    UIContext::instance()->setAppDir(strProgramDir);
}

// The engine holds the SSL VPN connection "office", to vpn.example.com on port 443.
inline void HoldOfficeProfile() {
    SSLProfileRecord stProfile{};
    stProfile.profileType = 1;
    stProfile.reserved8 = 1;
    TextFieldSet(stProfile.serverAddress, QStringLiteral("vpn.example.com"));
    stProfile.serverPort = 443;
    stProfile.defaultGateway = -1;
    char acKey[256] = {};
    int32_t iStatus = 0;
    ASSERT_EQ(0u, CfmProfileWrite("office.ini", 1, &stProfile, acKey, &iStatus));
}

class ShippedWindowTest : public MainUiTest, public ::testing::WithParamInterface<ShippedLanguage> {
protected:
    // The settings record the window starts with, before the language is set in it; a test may
    // also set the UI context here.
    virtual SystemConfig Config() { return Record({}, ""); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        ShowShippedTexts(GetParam().iLcid);

        SystemConfig stConfig = Config();
        stConfig.LanguageID = GetParam().iLcid;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    }

    // "<dialog>_xvfb_<en|zh>".
    std::string Shot(const char *pscDialog) const {
        return std::string(pscDialog) + "_xvfb_" + GetParam().pscSuffix;
    }
};
