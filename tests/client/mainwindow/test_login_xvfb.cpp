// A login as a person makes it, on a real display (a private Xvfb): the main window's connect
// button, the SSL VPN login form's fields typed into and its login button pressed, against the
// stand-in service and engine, until the tray says "connected". Screenshots of the form and of
// the connected window are kept in the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/startup.h"
#include "common/wait_for.h"
#include "main_window_fixture.h"
#include "shipped_window_fixture.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

class LoginOnADisplayTest : public MainUiTest {};

TEST_F(LoginOnADisplayTest, TypingAndPressingLoginConnects) {
    // The shipped English texts, as a person would see them.
    ShowShippedTexts(1033);
    ASSERT_NO_FATAL_FAILURE(HoldOfficeProfile());
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    m_pstWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));

    QTest::mouseClick(m_pstWindow->findChild<QPushButton *>("pb_connect"), Qt::LeftButton);
    auto *pstForm = qobject_cast<LoginKeyUI *>(m_pstWindow->loginForm());
    ASSERT_NE(nullptr, pstForm);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pstForm));
    auto *pstUser = pstForm->findChild<QLineEdit *>("le_username");
    auto *pstPassword = pstForm->findChild<QLineEdit *>("le_password");
    ASSERT_NE(nullptr, pstUser);
    ASSERT_NE(nullptr, pstPassword);
    QTest::mouseClick(pstUser, Qt::LeftButton);
    QTest::keyClicks(pstUser, QStringLiteral("alice"));
    QTest::mouseClick(pstPassword, Qt::LeftButton);
    QTest::keyClicks(pstPassword, QStringLiteral("s3cret"));
    QTest::qWait(100);  // let the display draw the typed fields before the picture
    SaveWindowShot(pstForm, "norvane_login_form");

    QTest::mouseClick(pstForm->findChild<QPushButton *>("pb_login_SSL"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return TrayState() == "01"; })) << TrayState();
    EXPECT_TRUE(UIContext::instance()->isOnline());

    // The connected window, as the tray's show action brings it back.
    m_pstWindow->trayAction(MainUI::TRAY_SHOW_MAIN)->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    EXPECT_FALSE(m_pstWindow->findChild<QPushButton *>("pb_disConnect")->isHidden());
    QTest::qWait(100);
    SaveWindowShot(m_pstWindow.get(), "norvane_connected");
}

}  // namespace
