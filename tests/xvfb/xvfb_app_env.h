// The application of a test program on a display of its own (a private Xvfb), for widget tests
// that need what only a real display gives: window activation, keyboard focus, focus-out. The
// environment starts the server before the application, which lives until the process ends (as
// the one of client/common/qt_app.h); the server ends with the process.
//
//   const ::testing::Environment *const g_pstEnv =
//       ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);
//
// With XvfbAppEnv(XvfbAppEnv::kFramed), a window manager (see WindowManager) frames the windows
// as on a desktop, started before the application; where openbox is not installed there is none,
// and XvfbAppEnv::Framed() says so (a test that needs the frames then skips with
// WindowManager::kMissing).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "xvfb/window_manager.h"
#include "xvfb/xvfb_session.h"

class XvfbAppEnv : public ::testing::Environment {
public:
    enum Frames { kBare, kFramed };
    explicit XvfbAppEnv(Frames eFrames = kBare) : m_eFrames(eFrames) {}

    // The display, once the environment is set up.
    static XvfbSession &Session() {
        static XvfbSession *const s_pstX = new XvfbSession;
        return *s_pstX;
    }
    // Whether a window manager frames the windows.
    static bool &Framed() {
        static bool s_bFramed = false;
        return s_bFramed;
    }

    void SetUp() override {
        XvfbSession &stX = Session();
        ASSERT_TRUE(stX.Start()) << stX.Error();
        if (m_eFrames == kFramed && WindowManager::Installed()) {
            static WindowManager *const s_pstWm = new WindowManager;
            ASSERT_TRUE(s_pstWm->Start(stX)) << s_pstWm->Error();
            Framed() = true;
        }
        for (const std::string &strEdit : stX.Environment()) {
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

private:
    Frames m_eFrames;
};

// The window as the display shows it, frame included, saved as <name>.png in the build folder's
// screenshots.
inline void SaveWindowShot(QWidget *pstWindow, const char *pscName) {
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR));
    const QRect stFrame = pstWindow->frameGeometry();
    const QPixmap stShot = pstWindow->screen()->grabWindow(0, stFrame.x(), stFrame.y(),
                                                           stFrame.width(), stFrame.height());
    EXPECT_TRUE(stShot.save(QStringLiteral(NORVANE_SCREENSHOT_DIR "/") + QLatin1String(pscName) +
                            QStringLiteral(".png")));
}
