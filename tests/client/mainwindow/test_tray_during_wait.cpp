// Choices from a tray menu that the desktop serves over its session bus: the desktop hands each
// choice over as a queued call, which a request's wait delivers while it turns the event loop.
// One that opens a window or makes a request runs once the wait is over, in the order chosen;
// the request under way keeps its answer. The engine holds that answer until the test has seen
// the choice put off.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include "client/common/child_named.h"
#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/common/when_modal.h"
#include "client/core/request_wait.h"
#include "client/diagnostics/aboutui.h"
#include "client/profiles/optionsetui.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/link_wait.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
constexpr uint32_t kSettingsWrite = 1;  // the configuration store's
const std::pair<uint32_t, uint32_t> kSettingsSave = {MSG_MODULE_CFM, kSettingsWrite};
const std::pair<uint32_t, uint32_t> kHostCheck = {MSG_MODULE_EPS, 12};
const std::string kPutOff = "[main ui][a request is waiting, tray action runs after it: ";

class TrayDuringWaitTest : public MainUiTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        // The options' autostart entry goes to the test's own folder.
        m_pstConfig = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", m_stDir.Path("config").c_str());
        ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
        m_pstWindow->show();
        m_pstWait = std::make_unique<RequestWait>();
        m_pstLog = std::make_unique<ClientLogSince>(LinkAppData());
    }
    void TearDown() override {
        m_pstWait.reset();
        MainUiTest::TearDown();
        m_pstConfig.reset();
    }
    // As the desktop's menu chooses: a queued call, delivered by the next turn of the loop.
    void Choose(MainUI::TrayAction eAction) {
        QMetaObject::invokeMethod(m_pstWindow->trayAction(eAction), "trigger",
                                  Qt::QueuedConnection);
    }
    // Whether the log says since the test began that the entry was put off by the wait.
    std::function<bool()> PutOff(const char *pscEntry) const {
        const std::string strLine = kPutOff + pscEntry + "]";
        return [this, strLine] { return m_pstLog->Has(strLine); };
    }

    std::unique_ptr<EnvGuard> m_pstConfig;
    std::unique_ptr<RequestWait> m_pstWait;
    std::unique_ptr<ClientLogSince> m_pstLog;
};

TEST_F(TrayDuringWaitTest, OptionsChosenDuringAWaitOpenAfterItAndTheirSaveReachesTheEngine) {
    const size_t uvBefore = SentCount();
    bool bOpenedInsideTheWait = true;
    const std::shared_ptr<bool> pbRan = WhenModalOpens<OptionSetUI>([&](OptionSetUI *pstOptions) {
        bOpenedInsideTheWait = LinkWaitInHook();
        QTest::mouseClick(ChildNamed<QPushButton>(pstOptions, "pb_advancedSave"), Qt::LeftButton);
    });
    Choose(MainUI::TRAY_OPTIONS);
    EXPECT_EQ(1, HostCheckHeldUntil(PutOff("/UI_MAIN/UI_MAIN_OPTION")));
    ASSERT_TRUE(WaitQt([&] { return *pbRan; }, std::chrono::seconds(20)));
    EXPECT_FALSE(bOpenedInsideTheWait);
    ASSERT_TRUE(WaitQt([&] { return m_pstWindow->findChildren<OptionSetUI *>().isEmpty(); }));
    EXPECT_EQ((Sent{kHostCheck, kSettingsSave}), SentSince(uvBefore));
    EXPECT_FALSE(m_pstLog->Has("inside another request of the engine connection"));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(',').toStdString();
}

// About held open for as long as the user likes, once it is open: the request it was chosen
// during has its answer already.
TEST_F(TrayDuringWaitTest, ChoicesMadeDuringAWaitOpenAfterItOnceEachInTheOrderChosen) {
    QStringList lstOpened;
    const std::shared_ptr<bool> pbAbout = WhenModalOpens<AboutUI>([&](AboutUI *pstAbout) {
        lstOpened.append(LinkWaitInHook() ? QStringLiteral("about inside the wait")
                                          : QStringLiteral("about"));
        pstAbout->reject();
    });
    const std::shared_ptr<bool> pbOptions =
        WhenModalOpens<OptionSetUI>([&](OptionSetUI *pstOptions) {
            lstOpened.append(LinkWaitInHook() ? QStringLiteral("options inside the wait")
                                              : QStringLiteral("options"));
            QTest::mouseClick(ChildNamed<QPushButton>(pstOptions, "pb_advancedCancel"),
                              Qt::LeftButton);
        });
    Choose(MainUI::TRAY_ABOUT);
    Choose(MainUI::TRAY_OPTIONS);
    Choose(MainUI::TRAY_ABOUT);
    const auto fnAll = [this, fnAbout = PutOff("/UI_MAIN/UI_MAIN_ABOUT"),
                        fnOptions = PutOff("/UI_MAIN/UI_MAIN_OPTION")] {
        return fnAbout() && fnOptions() &&
               m_pstLog->Has("[Request wait][tray choice " + std::to_string(MainUI::TRAY_ABOUT) +
                             " waits already");
    };
    EXPECT_EQ(1, HostCheckHeldUntil(fnAll));
    ASSERT_TRUE(WaitQt([&] { return *pbAbout && *pbOptions; }, std::chrono::seconds(20)));
    QTest::qWait(50);
    EXPECT_EQ((QStringList{QStringLiteral("about"), QStringLiteral("options")}), lstOpened);
    EXPECT_TRUE(m_pstWindow->findChildren<AboutUI *>().isEmpty());
}

// A choice whose window is open already (the desktop's menu on its session bus still takes
// choices while a dialog is open): the one that is open comes to the front, and no second opens
// after it.
TEST_F(TrayDuringWaitTest, AChoiceWhoseWindowIsOpenOnlyRaisesIt) {
    int iAbouts = -1;
    const std::shared_ptr<bool> pbAbout = WhenModalOpens<AboutUI>([&](AboutUI *pstAbout) {
        m_pstWindow->trayAction(MainUI::TRAY_ABOUT)->trigger();
        iAbouts = m_pstWindow->findChildren<AboutUI *>().size();
        pstAbout->reject();
    });
    m_pstWindow->trayAction(MainUI::TRAY_ABOUT)->trigger();
    ASSERT_TRUE(*pbAbout);
    EXPECT_EQ(1, iAbouts);
    EXPECT_TRUE(m_pstLog->Has("[main ui][AboutUI is open already, raised]"));
    QTest::qWait(50);
    EXPECT_TRUE(m_pstWindow->findChildren<AboutUI *>().isEmpty());
}

}  // namespace
