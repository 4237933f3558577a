// The notice bubble: its size and place at the corner of the work area, its five-second rise,
// stay and fall, that it deletes itself when that is over, and that notices asked for together
// take the corner one after the other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/core/bubbling_widget.h"

namespace {

// The bubbles are top-level widgets, so the application must exist first.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// Looks through the top-level widgets for bubbles and returns nullptr when there is none; finding
// a second one is a non-fatal failure, which is how the queue tests show that two bubbles are
// never up at once.
BubblingWidget *OnlyBubble() {
    BubblingWidget *pstFound = nullptr;
    for (QWidget *pstWidget : QApplication::topLevelWidgets()) {
        if (auto *pstBubble = qobject_cast<BubblingWidget *>(pstWidget)) {
            EXPECT_EQ(nullptr, pstFound) << "more than one bubble";
            pstFound = pstBubble;
        }
    }
    return pstFound;
}

// Before it rises, the bubble's right edge is on the work area's right edge and its top sits one
// pixel below the area's bottom row: for an area of 0,0,1920,1040, x = 1919 + 1 - 276 = 1644 and y
// = 1039 + 1 = 1040.
TEST(BubblingWidgetTest, BubbleStartsJustBelowTheWorkAreaAtItsRightEdge) {
    BubblingWidget stBubble;
    EXPECT_EQ(QSize(276, 83), stBubble.size());
    EXPECT_EQ(QSize(276, 83), stBubble.minimumSize());
    EXPECT_TRUE(stBubble.windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect stArea = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(QPoint(stArea.right() + 1 - 276, stArea.bottom() + 1), stBubble.pos());
}

struct SlideCase {
    const char *pscName;
    QRect stArea;
    QMargins stFrame;  // left, top, right, bottom
    QPoint stBelow;    // the bubble's inside, not its frame
    QPoint stRisen;
};

// Framed case: the frame is 278 x 108, so x = 1280 - 1 - 276 = 1003. Below, the frame's top is at
// 770, which puts the inside at 790. Risen, the frame's top is at 770 - 108 = 662, which puts the
// inside at 682. When the frame is larger than the area, it is pinned to the area's top-left
// corner, so the inside lands at 1,20.
TEST(BubblingWidgetTest, TheWholeFrameRisesIntoTheWorkAreasBottomRightCorner) {
    const QSize stSize(276, 83);
    for (const SlideCase &stCase : {
             SlideCase{"no frame", QRect(0, 0, 1920, 1040), QMargins(), QPoint(1644, 1040),
                       QPoint(1644, 957)},
             // Title bar 20, borders 1 and 5: the frame is 278 x 108.
             SlideCase{"framed, panel below", QRect(0, 0, 1280, 770), QMargins(1, 20, 1, 5),
                       QPoint(1003, 790), QPoint(1003, 682)},
             SlideCase{"work area of a second screen, panel above", QRect(1280, 30, 1024, 738),
                       QMargins(4, 24, 4, 4), QPoint(2024, 792), QPoint(2024, 681)},
             SlideCase{"frame larger than the work area", QRect(0, 0, 200, 100),
                       QMargins(1, 20, 1, 5), QPoint(1, 120), QPoint(1, 20)},
         }) {
        SCOPED_TRACE(stCase.pscName);
        const NoticeSlide stSlide = NoticeSlideIn(stCase.stArea, stCase.stFrame, stSize);
        EXPECT_EQ(QRect(stCase.stBelow, stSize), stSlide.stBelow);
        EXPECT_EQ(QRect(stCase.stRisen, stSize), stSlide.stRisen);
    }
}

TEST(BubblingWidgetTest, ShowTextRisesStaysSinksAndDeletesTheBubble) {
    // showText builds and shows the bubble before it returns, so it can be found without running
    // the event loop.
    BubblingWidget::showText(QStringLiteral("Connected to office"));
    QPointer<BubblingWidget> pstBubble = OnlyBubble();
    ASSERT_FALSE(pstBubble.isNull());
    EXPECT_TRUE(pstBubble->isVisible());
    EXPECT_EQ(QStringLiteral("Connected to office"),
              pstBubble->findChild<QLabel *>(QStringLiteral("label"))->text());

    // Key 0.125 (625 ms) and key 0.88 (4400 ms) hold the same risen rectangle. The bubble rises in
    // the first eighth, stays put until 0.88, then sinks back to where it started.
    QPropertyAnimation *pstAnimation = pstBubble->geometryAnimation();
    EXPECT_EQ(QAbstractAnimation::Running, pstAnimation->state());
    EXPECT_EQ(5000, pstAnimation->duration());
    // It rises by the height of its frame (this platform draws one of 2 pixels).
    const QMargins stFrame = pstBubble->windowHandle()->frameMargins();
    const int iRise = 83 + stFrame.top() + stFrame.bottom();
    const QRect stStart = pstAnimation->keyValueAt(0).toRect();
    EXPECT_EQ(pstBubble->geometry(), stStart);
    EXPECT_EQ(stStart.translated(0, -iRise), pstAnimation->keyValueAt(0.125).toRect());
    EXPECT_EQ(stStart.translated(0, -iRise), pstAnimation->keyValueAt(0.88).toRect());
    EXPECT_EQ(stStart, pstAnimation->keyValueAt(1).toRect());

    // At 2.5 s it stands fully risen, its frame in the work area's corner.
    pstAnimation->setCurrentTime(2500);
    EXPECT_EQ(stStart.translated(0, -iRise), pstBubble->geometry());
    const QRect stArea = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(stArea.bottomRight(), pstBubble->frameGeometry().bottomRight());

    pstAnimation->setCurrentTime(5000);
    // The bubble is deleted through a posted DeferredDelete event, so the check sends those events
    // first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pstBubble.isNull());
}

QString TextOf(BubblingWidget *pstBubble) {
    return pstBubble->findChild<QLabel *>(QStringLiteral("label"))->text();
}

// Runs the bubble's five seconds to their end and lets it go.
void Finish(BubblingWidget *pstBubble) {
    QPointer<BubblingWidget> pstGone = pstBubble;
    pstBubble->geometryAnimation()->setCurrentTime(5000);
    // The deletion may follow other queued calls, so each round of the wait also delivers deferred
    // deletes until the pointer clears.
    EXPECT_TRUE(WaitQt([&pstGone] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pstGone.isNull();
    }));
}

// A notice asked for while another is up waits its turn. The tray message with a null tray takes
// no turn, so "third" follows "second" directly.
TEST(BubblingWidgetTest, NoticesAskedForTogetherTakeTheCornerOneAfterTheOther) {
    BubblingWidget::showText(QStringLiteral("first"));
    BubblingWidget::showText(QStringLiteral("second"));
    // No tray here: its message holds nobody up.
    BubblingWidget::showTrayMessage(nullptr, QStringLiteral("Norvane"), QStringLiteral("tray"),
                                    QSystemTrayIcon::Information, 10000);
    BubblingWidget::showText(QStringLiteral("third"));
    for (const char *pscText : {"first", "second", "third"}) {
        SCOPED_TRACE(pscText);
        BubblingWidget *pstBubble = nullptr;
        // Each next bubble shows only after the one before has been deleted, so the wait lets the
        // queued call run.
        ASSERT_TRUE(WaitQt([&pstBubble] { return (pstBubble = OnlyBubble()) != nullptr; }));
        EXPECT_EQ(QLatin1String(pscText), TextOf(pstBubble));
        EXPECT_TRUE(pstBubble->isVisible());
        ASSERT_NO_FATAL_FAILURE(Finish(pstBubble));
    }
    // One more round of events, so a bubble wrongly left in the queue would show before the last
    // check.
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, OnlyBubble());
}

TEST(BubblingWidgetTest, ALongTextWrapsInsideTheBubble) {
    BubblingWidget stBubble;
    // Three 30-letter words with spaces between them give the label places to break, so the
    // wrapped text fits the bubble's width.
    stBubble.setText(QString(30, 'w') + QStringLiteral(" ") + QString(30, 'w') +
                     QStringLiteral(" ") + QString(30, 'w'));
    QLabel *pstLabel = stBubble.findChild<QLabel *>(QStringLiteral("label"));
    ASSERT_NE(nullptr, pstLabel);
    EXPECT_TRUE(pstLabel->wordWrap());
    stBubble.show();
    EXPECT_LE(pstLabel->width(), stBubble.width());
}

}  // namespace
