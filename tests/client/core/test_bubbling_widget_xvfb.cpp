// The notice bubble on a desktop as users have one: a window manager that puts a title bar and
// borders around it, and a panel that reserves the bottom of the screen. Held at each point of its
// slide, the bubble's whole frame, as the display server has it, stands where the notice belongs:
// below the work area before it rises, and in the work area's bottom right corner, touching both
// edges, once it has risen. A screenshot of the corner is kept in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include <string>

#include "client/common/wait_qt.h"
#include "client/core/bubbling_widget.h"
#include "common/child_process.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new XvfbAppEnv(XvfbAppEnv::kFramed));

constexpr int kPanelHeight = 30;

// A panel along the bottom edge that keeps its height out of the work area, as a desktop's task
// bar does, for the program's whole run; false when none could be had.
bool PanelUp() {
    static ChildProcess *const s_pstPanel = [] {
        auto *pstChild = new ChildProcess;
        ChildSpec stSpec;
        stSpec.vArgv = {"trayer",
                        "--edge",
                        "bottom",
                        "--height",
                        std::to_string(kPanelHeight),
                        "--SetDockType",
                        "true",
                        "--SetPartialStrut",
                        "true"};
        stSpec.strOutput = "/dev/null";
        (void)pstChild->Start(stSpec);
        return pstChild;
    }();
    return s_pstPanel->Running() && WaitQt(
                                        [] {
                                            QScreen *pstScreen = QGuiApplication::primaryScreen();
                                            return pstScreen->availableGeometry().height() ==
                                                   pstScreen->geometry().height() - kPanelHeight;
                                        },
                                        std::chrono::seconds(20));
}

BubblingWidget *Bubble() {
    for (QWidget *pstWidget : QApplication::topLevelWidgets()) {
        if (auto *pstBubble = qobject_cast<BubblingWidget *>(pstWidget)) {
            return pstBubble;
        }
    }
    return nullptr;
}

QRect RectOf(const XvfbRect &stRect) {
    return QRect(stRect.iX, stRect.iY, stRect.iWidth, stRect.iHeight);
}

std::string Describe(const QRect &stRect) {
    return std::to_string(stRect.width()) + "x" + std::to_string(stRect.height()) + "+" +
           std::to_string(stRect.x()) + "+" + std::to_string(stRect.y());
}

void ShootCorner(const std::string &strName) {
    QScreen *pstScreen = QGuiApplication::primaryScreen();
    const QRect stScreen = pstScreen->geometry();
    const QRect stCorner(stScreen.right() - 399, stScreen.bottom() - 199, 400, 200);
    EXPECT_TRUE(
        pstScreen->grabWindow(0, stCorner.x(), stCorner.y(), stCorner.width(), stCorner.height())
            .save(QString::fromStdString(XvfbScreenshotPath(strName))));
}

struct SlidePoint {
    const char *pscName;
    int iMs;  // into the bubble's five seconds
    bool bRisen;
};

TEST(BubbleOnAFramedDesktopTest, ItsWholeFrameSlidesFromBelowTheWorkAreaIntoItsCorner) {
    if (!XvfbAppEnv::Framed()) {
        GTEST_SKIP() << WindowManager::kMissing;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        GTEST_SKIP() << "no panel: install Debian's package trayer";
    }
    ASSERT_TRUE(PanelUp()) << "the panel did not take the bottom of the screen";
    const QRect stArea = QGuiApplication::primaryScreen()->availableGeometry();

    BubblingWidget::showText(QStringLiteral("L2TP/IPSec连接已建立。"));
    QPointer<BubblingWidget> pstBubble = Bubble();
    ASSERT_FALSE(pstBubble.isNull());
    QPropertyAnimation *pstAnimation = pstBubble->geometryAnimation();
    char acId[32];
    std::snprintf(acId, sizeof(acId), "0x%llx",
                  static_cast<unsigned long long>(pstBubble->winId()));
    XvfbSession &stX = XvfbAppEnv::Session();

    // Framed: the manager's window holds the bubble's with room for a title bar.
    ASSERT_TRUE(WaitQt(
        [&] {
            const std::optional<XvfbRect> oFrame = stX.FrameOf(acId);
            return pstBubble.isNull() || (oFrame && oFrame->iHeight > pstBubble->height() + 10);
        },
        std::chrono::seconds(20)))
        << stX.Error();
    ASSERT_FALSE(pstBubble.isNull());

    for (const SlidePoint &stPoint :
         {SlidePoint{"before it rises", 0, false}, SlidePoint{"risen", 2500, true},
          SlidePoint{"about to sink", 4400, true}}) {
        SCOPED_TRACE(stPoint.pscName);
        pstAnimation->pause();
        pstAnimation->setCurrentTime(stPoint.iMs);
        // What is wrong with the frame where it stands: "" when nothing.
        const auto fnWrong = [&stArea, &stPoint](const QRect &stFrame) -> std::string {
            const std::string strWhere =
                "frame " + Describe(stFrame) + ", work area " + Describe(stArea);
            if (stFrame.right() != stArea.right()) {
                return "not at the work area's right edge: " + strWhere;
            }
            if (stPoint.bRisen &&
                (!stArea.contains(stFrame) || stFrame.bottom() != stArea.bottom())) {
                return "not standing on the work area's bottom edge inside it: " + strWhere;
            }
            // Below the work area; how far the manager lets a window leave the screen is its own.
            if (!stPoint.bRisen && stFrame.bottom() <= stArea.bottom()) {
                return "not below the work area: " + strWhere;
            }
            return std::string();
        };
        // The display shows the bubble where the program put it, with its frame around it, once
        // the program has heard of the frame; held until the frame is where it belongs, so a
        // fault shows as a frame that never gets there.
        QRect stFrame;
        const bool bThere = WaitQt(
            [&] {
                const std::optional<XvfbWindow> oWindow = stX.FindWindow("Norvane");
                const std::optional<XvfbRect> oFrame = stX.FrameOf(acId);
                if (!oWindow || !oFrame) {
                    return false;
                }
                stFrame = RectOf(*oFrame);
                return RectOf(oWindow->stRect) == pstBubble->geometry() && fnWrong(stFrame).empty();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(bThere) << "the display has the frame at " << Describe(stFrame)
                            << ", the program put the bubble at " << Describe(pstBubble->geometry())
                            << "; " << stX.Error();
        EXPECT_EQ("", fnWrong(stFrame));
        if (stPoint.bRisen) {
            ShootCorner("bubble_framed_risen");
        }
    }
    // Over: it goes.
    pstAnimation->resume();
    pstAnimation->setCurrentTime(5000);
    EXPECT_TRUE(WaitQt([&pstBubble] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pstBubble.isNull();
    }));
}

}  // namespace
