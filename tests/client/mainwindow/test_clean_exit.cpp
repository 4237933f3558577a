// A normal exit of the client, in normal and in plug-in mode, writes no ERROR line into its log:
// the main window's exit ends the worker threads and the service link (whose tasks the shutdown
// wakes), all of which is the program's end and none of it a failure. Each exit runs in a process
// of its own, which reads its own log once it has ended.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "client/common/qt_app.h"
#include "client/core/util.h"
#include "common/client_log.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/local_helpers.h"
#include "servicelink/local_helpers_internal.h"
#include "standin/standin_plugin.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// Where the exiting process's log stood when the exit began.
size_t g_uvExitFrom = 0;

// Run by the exiting process after the program's own end: the ERROR lines its exit logged on
// standard error and status 4 when there are any, else "clean exit" and the program's status.
void JudgeLogAtExit() {
    std::istringstream stLog(ClientLogText(LinkAppData()).substr(g_uvExitFrom));
    std::string strLine;
    bool bError = false;
    while (std::getline(stLog, strLine)) {
        if (strLine.find(" ERROR  ") != std::string::npos) {
            std::fprintf(stderr, "%s\n", strLine.c_str());
            bError = true;
        }
    }
    if (bError) {
        std::_Exit(4);
    }
    std::fprintf(stderr, "clean exit\n");
}

TEST_F(MainUiTest, ClosingTheWindowOfflineEndsWithoutAnErrorInTheLog) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, "a.ini"));
    m_pstWindow->show();
    EXPECT_EXIT(
        {
            g_uvExitFrom = ClientLogText(LinkAppData()).size();
            std::atexit(JudgeLogAtExit);
            m_pstWindow->close();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "clean exit");
}

class PluginExitTest : public MainUiTestOn<PluginLinkUpTest> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTestOn::SetUp());
        m_strScope = "nv-clean-exit-" + std::to_string(getpid()) + "-";
        ASSERT_EQ(0u, ProcessMutexScopeSet(m_strScope.c_str()));
        UIContext::instance()->setPluginMode(1);
        ASSERT_TRUE(Util::startPluginThread());
        ASSERT_TRUE(WaitChannelSetUp());
        // A plug-in connected, as the browser's is when it started the client.
        m_pstPlugin = std::make_unique<StandinPlugin>(m_usFirst);
        ASSERT_EQ(m_usFirst, m_pstPlugin->Port());
        ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    }
    void TearDown() override {
        m_pstWindow.reset();
        m_pstPlugin.reset();
        ProcessMutexScopeSet(nullptr);
        UIContext::instance()->setPluginMode(0);
        MainUiTestOn::TearDown();
    }

    std::string m_strScope;
    std::unique_ptr<StandinPlugin> m_pstPlugin;
};

TEST_F(PluginExitTest, TheTraysExitInPluginModeEndsWithoutAnErrorInTheLog) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            g_uvExitFrom = ClientLogText(LinkAppData()).size();
            std::atexit(JudgeLogAtExit);
            m_pstWindow->trayAction(MainUI::TRAY_EXIT)->trigger();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "clean exit");
}

}  // namespace
