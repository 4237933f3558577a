// The two notices of a login whose password will soon expire, on a real display (a private Xvfb)
// with a tray host: the tray's balloon "The VPN connection has been established." and the expiry
// bubble rise in the same corner, so they show one after the other, never one over the other.
// Screenshots of each, in both shipped languages, are kept in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <string>

#include "client/common/wait_qt.h"
#include "client/core/bubbling_widget.h"
#include "client/mainwindow/startup.h"
#include "common/child_process.h"
#include "linkup/engine_bytes.h"
#include "main_window_fixture.h"
#include "servicelink/packet_head.h"
#include "shipped_window_fixture.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

constexpr uint32_t kLoginCode = 5;  // module 3
constexpr int kExpiryDays = 5;

// A tray host on the display, for the program's whole run; false when none could be had.
bool TrayHostUp() {
    static ChildProcess *const s_pstTray = [] {
        auto *pstChild = new ChildProcess;
        ChildSpec stSpec;
        stSpec.vArgv = {"trayer",      "--edge",  "bottom",   "--align", "right",
                        "--widthtype", "request", "--height", "24"};
        stSpec.strOutput = "/dev/null";
        (void)pstChild->Start(stSpec);
        return pstChild;
    }();
    return s_pstTray->Running() && WaitQt([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                          std::chrono::seconds(20));
}

// The tray's balloon: Qt's own widget for a tray without a notification service.
QWidget *Balloon() {
    for (QWidget *pstWidget : QApplication::topLevelWidgets()) {
        if (pstWidget->inherits("QBalloonTip") && pstWidget->isVisible()) {
            return pstWidget;
        }
    }
    return nullptr;
}

BubblingWidget *Bubble() {
    for (QWidget *pstWidget : QApplication::topLevelWidgets()) {
        if (auto *pstBubble = qobject_cast<BubblingWidget *>(pstWidget)) {
            return pstBubble->isVisible() ? pstBubble : nullptr;
        }
    }
    return nullptr;
}

// The bottom right of the screen, where both notices rise.
void ShootCorner(const std::string &strName) {
    QScreen *pstScreen = QGuiApplication::primaryScreen();
    const QRect stScreen = pstScreen->geometry();
    const QRect stCorner(stScreen.right() - 599, stScreen.bottom() - 299, 600, 300);
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(
        pstScreen->grabWindow(0, stCorner.x(), stCorner.y(), stCorner.width(), stCorner.height())
            .save(QStringLiteral(NORVANE_SCREENSHOT_DIR "/") + QString::fromStdString(strName) +
                  QStringLiteral(".png")));
}

class NoticesOnADisplayTest : public MainUiTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoticesOnADisplayTest, TheConnectedBalloonAndTheExpiryBubbleShowOneAfterTheOther) {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        GTEST_SKIP() << "no tray host: install Debian's package trayer";
    }
    ASSERT_TRUE(TrayHostUp()) << "the tray host did not start";
    const int iLcid = GetParam();
    const std::string strLanguage = iLcid == 2052 ? "zh" : "en";
    // The real bubbles, every box recorded and confirmed.
    UiMessageHookSet([this](const UiMessage &stMessage) {
        if (stMessage.eKind == UiMessage::Kind::Bubble) {
            BubblingWidget::showText(stMessage.strText);
            return -1;
        }
        m_stShown.vecTexts.append(stMessage.strText);
        return 0;
    });
    ShowShippedTexts(iLcid);
    ASSERT_NO_FATAL_FAILURE(HoldOfficeProfile());
    // The login succeeds, with a password that may be changed and expires in five days.
    std::vector<uint8_t> vReply(sizeof(SslLoginReply), 0);
    PutBig(vReply.data() + 24, 1);
    vReply[29] = 1;
    vReply[31] = kExpiryDays;
    m_stStandin.Script(MSG_MODULE_AUTH, kLoginCode,
                       {StandinAction::REPLY, {StandinPacketOf(0x20000u, vReply)}});
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    m_pstWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    // Docked in the tray host: its balloon points at it.
    ASSERT_TRUE(WaitQt([this] { return !m_pstWindow->trayIcon()->geometry().isEmpty(); },
                       std::chrono::seconds(20)));

    ASSERT_NO_FATAL_FAILURE(LogInThroughTheForm());

    // Never both at once; the balloon first, as it was asked for first.
    bool bBoth = false;
    const auto fnSeen = [&bBoth](auto fnWhich) {
        return [&bBoth, fnWhich] {
            bBoth = bBoth || (Balloon() != nullptr && Bubble() != nullptr);
            return fnWhich() != nullptr;
        };
    };
    ASSERT_TRUE(WaitQt(fnSeen(Balloon), std::chrono::seconds(10)));
    EXPECT_EQ(nullptr, Bubble());
    QTest::qWait(300);  // drawn
    ShootCorner("notices_connected_" + strLanguage);
    // A click on the balloon closes it, and the bubble follows.
    QWidget *pstBalloon = Balloon();
    ASSERT_NE(nullptr, pstBalloon);
    QTest::mouseClick(pstBalloon, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_TRUE(WaitQt(fnSeen(Bubble), std::chrono::seconds(15)));
    QPointer<BubblingWidget> pstBubble = Bubble();
    ASSERT_FALSE(pstBubble.isNull());
    const QString strExpiry = LanguageSetting::instance()
                                  ->text(QStringLiteral("/UI_LOGINKEY/UI_LOGINKEY_MATURITY"))
                                  .replace(QLatin1Char('0'), QString::number(kExpiryDays));
    EXPECT_EQ(strExpiry, pstBubble->findChild<QLabel *>(QStringLiteral("label"))->text());
    // Fully risen, then its picture.
    ASSERT_TRUE(WaitQt([&pstBubble] {
        return pstBubble.isNull() || pstBubble->geometryAnimation()->currentTime() > 700;
    }));
    ASSERT_FALSE(pstBubble.isNull());
    EXPECT_EQ(nullptr, Balloon());
    ShootCorner("notices_expiry_" + strLanguage);
    EXPECT_FALSE(bBoth) << "the balloon and the bubble showed at the same time";
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty())
        << m_stShown.vecTexts.join(QStringLiteral("\n")).toStdString();
    // Over now, so that the next case starts with a free corner.
    pstBubble->geometryAnimation()->setCurrentTime(5000);
    ASSERT_TRUE(WaitQt([&pstBubble] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pstBubble.isNull();
    }));
    UiMessageHookSet(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Languages, NoticesOnADisplayTest, ::testing::Values(1033, 2052));

}  // namespace
