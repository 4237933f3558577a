// The client's windows wired as their forms are, on a real display (a private Xvfb) against the
// stand-in service and engine: Qt's object system has nothing to say of them. The main window's
// start, offline and then online through the login form, and each dialog built and initialised
// once, all with the object system's warnings caught (a slot named for a signal its form lacks, a
// connection to a signal that does not exist, ...).
#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/object_warnings.h"
#include "client/common/qt_print.h"
#include "client/core/bubbling_widget.h"
#include "client/diagnostics/aboutui.h"
#include "client/diagnostics/breakdownsubmit.h"
#include "client/diagnostics/dialog.h"
#include "client/diagnostics/errorreport.h"
#include "client/diagnostics/saveerroereportwidget.h"
#include "client/mainwindow/certificatedialog.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/dynamictokentodedialog.h"
#include "client/mainwindow/loginkeyipsecui.h"
#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/startup.h"
#include "client/profiles/newvpnnetwork.h"
#include "client/profiles/optionsetui.h"
#include "client/profiles/profileinfoui.h"
#include "client/profiles/proxysetting.h"
#include "main_window_fixture.h"
#include "shipped_window_fixture.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

class ObjectWarningsTest : public MainUiTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        ShowShippedTexts(1033);
    }
};

TEST_F(ObjectWarningsTest, TheMainWindowStartsAndLogsInWithoutAWordFromQt) {
    ObjectSystemWarnings stWarnings;
    ASSERT_NO_FATAL_FAILURE(HoldOfficeProfile());
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, ""));
    ASSERT_TRUE(StartMainWindow(m_pstWindow.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    EXPECT_EQ(QStringList(), stWarnings.Take()) << "offline";

    ASSERT_NO_FATAL_FAILURE(LogInThroughTheForm());
    EXPECT_EQ(QStringList(), stWarnings.Take()) << "online";
}

// Each is built as its opener builds it: made, then initialised.
TEST_F(ObjectWarningsTest, EveryDialogIsBuiltWithoutAWordFromQt) {
    ASSERT_NO_FATAL_FAILURE(Open({}, ""));
    const auto Made = [](basewidget *pstDialog) {
        pstDialog->initialize();
        return std::unique_ptr<QWidget>(pstDialog);
    };
    const std::vector<std::pair<const char *, std::function<std::unique_ptr<QWidget>()>>> vDialogs =
        {
            {"AboutUI", [&] { return Made(new AboutUI); }},
            {"BreakDownSubmit", [&] { return Made(new BreakDownSubmit); }},
            {"ErrorReport", [&] { return Made(new ErrorReport); }},
            {"SaveErroeReportWidget", [&] { return Made(new SaveErroeReportWidget); }},
            {"certificateDialog", [&] { return Made(new certificateDialog); }},
            {"ChangePwd", [&] { return Made(new ChangePwd); }},
            {"DynamicTokenTodeDialog", [&] { return Made(new DynamicTokenTodeDialog); }},
            {"LoginKeyIPSECUI", [&] { return Made(new LoginKeyIPSECUI); }},
            {"LoginKeyUI", [&] { return Made(new LoginKeyUI); }},
            {"NewVPNNetwork", [&] { return Made(new NewVPNNetwork); }},
            {"OptionSetUI", [&] { return Made(new OptionSetUI); }},
            {"ProfileInfoUI", [&] { return Made(new ProfileInfoUI); }},
            {"ProxySetting", [&] { return Made(new ProxySetting); }},
            {"BubblingWidget", [] { return std::unique_ptr<QWidget>(new BubblingWidget); }},
            {"the download's Dialog", [] { return std::unique_ptr<QWidget>(new Dialog); }},
        };
    for (const auto &stDialog : vDialogs) {
        ObjectSystemWarnings stWarnings;
        const std::unique_ptr<QWidget> pstMade = stDialog.second();
        EXPECT_EQ(QStringList(), stWarnings.Take()) << stDialog.first;
    }
}

}  // namespace
