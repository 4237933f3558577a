// A login as a person makes it, on a real display (a private Xvfb): the main window's connect
// button, the SSL VPN login form's fields typed into and its login button pressed, against the
// stand-in service and engine, until the tray says "connected". Screenshots of the form and of
// the connected window are kept in the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <string>

#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/startup.h"
#include "common/wait_for.h"
#include "main_window_fixture.h"
#include "xvfb/xvfb_session.h"

namespace {

// The application of this program, on a display of its own: started before the application,
// which lives until the process ends (as the one of qt_app.h).
class XvfbAppEnv : public ::testing::Environment {
public:
    void SetUp() override {
        static XvfbSession *const s_pstX = new XvfbSession;
        ASSERT_TRUE(s_pstX->Start()) << s_pstX->Error();
        for (const std::string &strEdit : s_pstX->Environment()) {
            const size_t uvAt = strEdit.find('=');
            if (uvAt == std::string::npos) {
                unsetenv(strEdit.c_str());
            } else {
                setenv(strEdit.substr(0, uvAt).c_str(), strEdit.substr(uvAt + 1).c_str(), 1);
            }
        }
        static int s_iArgc = 1;
        static char s_acName[] = "norvane-test";
        static char *s_apscArgv[] = {s_acName, nullptr};
        static QApplication *const s_pstApp = new QApplication(s_iArgc, s_apscArgv);
        (void)s_pstApp;
    }
    // The server ends with the process: the application still uses the display.
};

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

void Save(QWidget *pstWindow, const char *pscName) {
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR));
    const QPixmap stShot = pstWindow->screen()->grabWindow(
        0, pstWindow->frameGeometry().x(), pstWindow->frameGeometry().y(),
        pstWindow->frameGeometry().width(), pstWindow->frameGeometry().height());
    EXPECT_TRUE(stShot.save(QStringLiteral(NORVANE_SCREENSHOT_DIR "/") + QLatin1String(pscName) +
                            QStringLiteral(".png")));
}

class LoginOnADisplayTest : public MainUiTest {};

TEST_F(LoginOnADisplayTest, TypingAndPressingLoginConnects) {
    // The shipped English texts, as a person would see them.
    ApplyPlatformSettings();
    const QString strProgramDir = ProgramDir();
    LanguageSetting::instance()->load(1033, strProgramDir);
    UIContext::instance()->setAppDir(strProgramDir);
    SSLProfileRecord stProfile{};
    stProfile.profileType = 1;
    stProfile.reserved8 = 1;
    TextFieldSet(stProfile.serverAddress, QStringLiteral("vpn.example.com"));
    stProfile.serverPort = 443;
    stProfile.defaultGateway = -1;
    char acKey[256] = {};
    int32_t iStatus = 0;
    ASSERT_EQ(0u, CfmProfileWrite("office.ini", 1, &stProfile, acKey, &iStatus));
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
    Save(pstForm, "norvane_login_form");

    QTest::mouseClick(pstForm->findChild<QPushButton *>("pb_login_SSL"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return TrayState() == "01"; })) << TrayState();
    EXPECT_TRUE(UIContext::instance()->isOnline());

    // The connected window, as the tray's show action brings it back.
    m_pstWindow->trayAction(MainUI::TRAY_SHOW_MAIN)->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    EXPECT_FALSE(m_pstWindow->findChild<QPushButton *>("pb_disConnect")->isHidden());
    QTest::qWait(100);
    Save(m_pstWindow.get(), "norvane_connected");
}

}  // namespace
