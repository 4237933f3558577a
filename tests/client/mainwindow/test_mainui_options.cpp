// The options dialog from the main window and from the certificate warning over a login form: the
// dialog is the opener's child, one at a time from the window, deleted after it closes, and a
// language applied in it sets the open main window's texts again at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/run_modal.h"
#include "client/common/when_modal.h"
#include "client/mainwindow/certificatedialog.h"
#include "client/profiles/optionsetui.h"
#include "common/env_guard.h"
#include "main_window_fixture.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The main window's proxy button in the second language.
const QString kProxyChinese = QStringLiteral("代理设置");

// The main window with two languages to choose from: English whose every text is its key, and
// Chinese whose proxy button reads otherwise.
class MainUiOptionsTest : public MainUiTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 2052));
        ASSERT_TRUE(WriteLanguageFile(
            m_strAppDir, 2052, {{QStringLiteral("UI_MAIN/UI_MAIN_LABEL_PROXY"), kProxyChinese}}));
        QFile stList(m_strAppDir + QStringLiteral("language/language.ini"));
        ASSERT_TRUE(stList.open(QIODevice::WriteOnly));
        ASSERT_GT(stList.write("1033=en-English\n2052=zh-简体中文\n"), 0);
        stList.close();
        // The autostart folder is the test's own.
        m_pstConfig = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", m_stDir.Path("config").c_str());
        ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    }
    void TearDown() override {
        MainUiTest::TearDown();
        m_pstConfig.reset();
    }

    QString ProxyText() const {
        return ChildNamed<QPushButton>(m_pstWindow.get(), "pb_ProxySetting")->text();
    }
    // In the open options dialog: Chinese chosen and applied.
    static void ApplyChinese(OptionSetUI *pstOptions) {
        auto *pstCombo = ChildNamed<QComboBox>(pstOptions, "cb_language");
        ASSERT_NE(nullptr, pstCombo);
        pstCombo->setCurrentIndex(pstCombo->findText(QStringLiteral("简体中文")));
        QTest::mouseClick(ChildNamed<QPushButton>(pstOptions, "pb_advancedApply"), Qt::LeftButton);
    }
    static void Cancel(OptionSetUI *pstOptions) {
        QTest::mouseClick(ChildNamed<QPushButton>(pstOptions, "pb_advancedCancel"), Qt::LeftButton);
    }

    std::unique_ptr<EnvGuard> m_pstConfig;
};

TEST_F(MainUiOptionsTest, TheOptionsEntryOpensOneDialogWhoseApplyRetranslatesTheWindow) {
    ASSERT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_LABEL_PROXY"), ProxyText());
    QPointer<OptionSetUI> pstSeen;
    const std::shared_ptr<bool> pbRan = WhenModalOpens<OptionSetUI>([&](OptionSetUI *pstOptions) {
        pstSeen = pstOptions;
        EXPECT_EQ(m_pstWindow.get(), pstOptions->parentWidget());
        // While it is open the entry opens no second one.
        m_pstWindow->trayAction(MainUI::TRAY_OPTIONS)->trigger();
        EXPECT_EQ(1, m_pstWindow->findChildren<OptionSetUI *>().size());
        ApplyChinese(pstOptions);
        EXPECT_EQ(kProxyChinese, ProxyText());
        EXPECT_TRUE(pstOptions->isVisible());
        Cancel(pstOptions);
    });
    m_pstWindow->trayAction(MainUI::TRAY_OPTIONS)->trigger();
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(pstSeen.isNull());
    EXPECT_EQ(kProxyChinese, ProxyText());
    EXPECT_EQ(2052, SystemProfile::instance()->languageId());

    // Closed, it can be opened again.
    const std::shared_ptr<bool> pbAgain = WhenModalOpens<OptionSetUI>(Cancel);
    m_pstWindow->trayAction(MainUI::TRAY_OPTIONS)->trigger();
    EXPECT_TRUE(*pbAgain);
    EXPECT_TRUE(m_pstWindow->findChildren<OptionSetUI *>().isEmpty());
}

// The warning's opener is a login form, the main window's child: its options dialog reaches the
// main window all the same.
TEST_F(MainUiOptionsTest, TheCertificateWarningsOptionsRetranslateTheMainWindow) {
    QDialog stLoginForm(m_pstWindow.get());
    certificateDialog stWarning(&stLoginForm);
    stWarning.retranslateTexts();
    const int iResult = RunModal(&stWarning, [&] {
        const std::shared_ptr<bool> pbRan =
            WhenModalOpens<OptionSetUI>([&](OptionSetUI *pstOptions) {
                EXPECT_EQ(&stWarning, pstOptions->parentWidget());
                ApplyChinese(pstOptions);
                EXPECT_EQ(kProxyChinese, ProxyText());
                Cancel(pstOptions);
            });
        QTest::mouseClick(ChildNamed<QPushButton>(&stWarning, "pb_ChangSetting"), Qt::LeftButton);
        EXPECT_TRUE(*pbRan);
        EXPECT_TRUE(stWarning.findChildren<OptionSetUI *>().isEmpty());
        EXPECT_TRUE(stWarning.isVisible());
        QTest::mouseClick(ChildNamed<QPushButton>(&stWarning, "pb_CancleConnect"), Qt::LeftButton);
    });
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_EQ(kProxyChinese, ProxyText());
}

}  // namespace
