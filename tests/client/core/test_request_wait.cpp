// The GUI thread's wait hook: while a request waits, windows repaint and timers run, the cursor is
// the busy one, what the user does is thrown away (not kept for later), and queued work that would
// start a request runs after the wait, in order. A wait is driven here as the service link drives
// it: the thread's hook called every few milliseconds until the wait's time is up.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/core/request_wait.h"
#include "servicelink/link_wait.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// A request's wait as the link makes it: the hook between short slices until the time is up.
void WaitLikeTheLink(std::chrono::milliseconds msFor) {
    const auto tEnd = std::chrono::steady_clock::now() + msFor;
    while (std::chrono::steady_clock::now() < tEnd) {
        LinkWaitHookRun();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What runs on the GUI thread at the wait's first turn of the event loop.
void DuringTheWait(std::function<void()> fnWork) {
    QTimer::singleShot(0, qApp, std::move(fnWork));
}

// Delivers an event as the window system does (spontaneous, through the application's filters).
void Deliver(QObject *pstTo, QEvent *pstEvent) {
    QSpontaneKeyEvent::setSpontaneous(pstEvent);
    (void)QApplication::instance()->notify(pstTo, pstEvent);
}

// The input a person gives a window, and whether it acted.
struct InputCase {
    const char *pscName;
    std::function<void(QWidget *pstWindow, QPushButton *pstButton, QSpinBox *pstSpin)> fnGive;
    std::function<bool(QWidget *pstWindow, int iClicks, QSpinBox *pstSpin)> fnActed;
};

const InputCase kInputCases[] = {
    {"mouse click on a button",
     [](QWidget *, QPushButton *pstButton, QSpinBox *) {
         const QPoint stAt = pstButton->rect().center();
         QMouseEvent stPress(QEvent::MouseButtonPress, stAt, pstButton->mapToGlobal(stAt),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         QMouseEvent stRelease(QEvent::MouseButtonRelease, stAt, pstButton->mapToGlobal(stAt),
                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
         Deliver(pstButton, &stPress);
         Deliver(pstButton, &stRelease);
     },
     [](QWidget *, int iClicks, QSpinBox *) { return iClicks > 0; }},
    {"space key on a button",
     [](QWidget *, QPushButton *pstButton, QSpinBox *) {
         QKeyEvent stPress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
         QKeyEvent stRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                             QStringLiteral(" "));
         Deliver(pstButton, &stPress);
         Deliver(pstButton, &stRelease);
     },
     [](QWidget *, int iClicks, QSpinBox *) { return iClicks > 0; }},
    {"wheel on a spin box",
     [](QWidget *, QPushButton *, QSpinBox *pstSpin) {
         const QPointF stAt = pstSpin->rect().center();
         QWheelEvent stWheel(stAt, pstSpin->mapToGlobal(stAt.toPoint()), QPoint(), QPoint(0, 120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         Deliver(pstSpin, &stWheel);
     },
     [](QWidget *, int, QSpinBox *pstSpin) { return pstSpin->value() != 0; }},
    {"the window manager's close request",
     [](QWidget *pstWindow, QPushButton *, QSpinBox *) {
         QCloseEvent stClose;
         Deliver(pstWindow->windowHandle(), &stClose);
     },
     [](QWidget *pstWindow, int, QSpinBox *) { return !pstWindow->isVisible(); }},
};

class InputDuringAWaitTest : public ::testing::TestWithParam<InputCase> {
protected:
    void SetUp() override {
        m_pstWindow = std::make_unique<QWidget>();
        m_pstButton = new QPushButton(QStringLiteral("Connect"), m_pstWindow.get());
        m_pstSpin = new QSpinBox(m_pstWindow.get());
        m_pstSpin->move(0, 40);
        QObject::connect(m_pstButton, &QPushButton::clicked, [this] { ++m_iClicks; });
        m_pstWindow->show();
    }
    void TearDown() override { QApplication::processEvents(); }

    void Give() { GetParam().fnGive(m_pstWindow.get(), m_pstButton, m_pstSpin); }
    bool Acted() const { return GetParam().fnActed(m_pstWindow.get(), m_iClicks, m_pstSpin); }

    std::unique_ptr<QWidget> m_pstWindow;
    QPushButton *m_pstButton = nullptr;
    QSpinBox *m_pstSpin = nullptr;
    int m_iClicks = 0;
};

TEST_P(InputDuringAWaitTest, IsThrownAwayAndNeverActsLater) {
    RequestWait stWait;
    bool bGiven = false;
    DuringTheWait([this, &bGiven] {
        Give();
        bGiven = true;
    });
    WaitLikeTheLink(std::chrono::milliseconds(100));
    ASSERT_TRUE(bGiven);
    EXPECT_FALSE(Acted());
    // Nor once the thread's own loop runs again.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    EXPECT_FALSE(Acted());
}

TEST_P(InputDuringAWaitTest, ActsOutsideAWait) {
    RequestWait stWait;
    Give();
    QApplication::processEvents();
    EXPECT_TRUE(Acted());
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputDuringAWaitTest, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase> &stInfo) {
                             std::string strName = stInfo.param.pscName;
                             for (char &c : strName) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return strName;
                         });

class PaintCounter : public QWidget {
public:
    int iPaints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++iPaints; }
};

// Whether a window asked to repaint before a wait was painted, and a timer ran, within the wait.
struct DuringWait {
    int iPaints = 0;
    int iTicks = 0;
};

DuringWait PaintsAndTicks() {
    PaintCounter stWindow;
    stWindow.resize(120, 80);
    stWindow.show();
    EXPECT_TRUE(WaitQt([&stWindow] { return stWindow.iPaints > 0; }));
    QApplication::processEvents();
    const int iPaintsBefore = stWindow.iPaints;
    QTimer stTicker;
    int iTicks = 0;
    QObject::connect(&stTicker, &QTimer::timeout, [&iTicks] { ++iTicks; });
    stTicker.start(20);
    stWindow.update();
    WaitLikeTheLink(std::chrono::milliseconds(200));
    return {stWindow.iPaints - iPaintsBefore, iTicks};
}

TEST(RequestWaitTest, WindowsRepaintAndTimersRunWhileARequestWaits) {
    RequestWait stWait;
    const DuringWait stSeen = PaintsAndTicks();
    EXPECT_GT(stSeen.iPaints, 0);
    EXPECT_GT(stSeen.iTicks, 0);
}

TEST(RequestWaitTest, WithoutItAWaitOnlyWaits) {
    const DuringWait stSeen = PaintsAndTicks();
    EXPECT_EQ(0, stSeen.iPaints);
    EXPECT_EQ(0, stSeen.iTicks);
}

TEST(RequestWaitTest, TheCursorIsBusyDuringTheWaitOnly) {
    RequestWait stWait;
    Qt::CursorShape eDuring = Qt::ArrowCursor;
    bool bHadOne = false;
    QTimer stProbe;
    QObject::connect(&stProbe, &QTimer::timeout, [&] {
        if (QCursor *pstCursor = QApplication::overrideCursor()) {
            bHadOne = true;
            eDuring = pstCursor->shape();
        }
    });
    stProbe.start(20);
    WaitLikeTheLink(std::chrono::milliseconds(150));
    stProbe.stop();
    EXPECT_TRUE(bHadOne);
    EXPECT_EQ(Qt::WaitCursor, eDuring);
    EXPECT_TRUE(stWait.waiting());
    EXPECT_TRUE(WaitQt([] { return QApplication::overrideCursor() == nullptr; }));
    EXPECT_FALSE(stWait.waiting());
}

TEST(RequestWaitTest, WorkPutOffByAWaitRunsAfterItInOrder) {
    RequestWait stWait;
    QStringList lstRan;
    bool bRanInside = false;
    auto pstGone = std::make_unique<QObject>();
    QObject stContext;
    bool bDeferringInside = false;
    DuringTheWait([&] {
        bDeferringInside = RequestWait::deferring();
        const auto fnPiece = [&](const QString &strName) {
            return [&, strName] {
                bRanInside = bRanInside || LinkWaitInHook();
                lstRan.append(strName);
            };
        };
        EXPECT_TRUE(RequestWait::afterWait(&stContext, fnPiece(QStringLiteral("first"))));
        EXPECT_TRUE(RequestWait::afterWait(pstGone.get(), fnPiece(QStringLiteral("gone"))));
        EXPECT_TRUE(RequestWait::afterWait(&stContext, fnPiece(QStringLiteral("second"))));
    });
    WaitLikeTheLink(std::chrono::milliseconds(100));
    EXPECT_TRUE(bDeferringInside);
    EXPECT_TRUE(lstRan.isEmpty());
    // Work queued after the wait but before the put-off work ran keeps its place behind it.
    EXPECT_TRUE(RequestWait::deferring());
    EXPECT_TRUE(
        RequestWait::afterWait(&stContext, [&] { lstRan.append(QStringLiteral("later")); }));
    pstGone.reset();
    EXPECT_TRUE(WaitQt([&] { return lstRan.size() == 3; }));
    EXPECT_EQ(
        (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("later")}),
        lstRan);
    EXPECT_FALSE(bRanInside);
    EXPECT_FALSE(RequestWait::deferring());
}

TEST(RequestWaitTest, ADialogOpenedInsideTheWaitStillTakesItsAnswer) {
    RequestWait stWait;
    int iResult = -1;
    DuringTheWait([&iResult] {
        QDialog stDialog;
        auto *pstOk = new QPushButton(QStringLiteral("OK"), &stDialog);
        QObject::connect(pstOk, &QPushButton::clicked, &stDialog, &QDialog::accept);
        // The person's click, once the dialog's own loop runs; the fallback keeps a broken
        // filter from holding the test.
        QTimer::singleShot(50, pstOk, [pstOk] {
            const QPoint stAt = pstOk->rect().center();
            QMouseEvent stPress(QEvent::MouseButtonPress, stAt, pstOk->mapToGlobal(stAt),
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent stRelease(QEvent::MouseButtonRelease, stAt, pstOk->mapToGlobal(stAt),
                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            Deliver(pstOk, &stPress);
            Deliver(pstOk, &stRelease);
        });
        QTimer::singleShot(3000, &stDialog, &QDialog::reject);
        iResult = stDialog.exec();
    });
    WaitLikeTheLink(std::chrono::milliseconds(100));
    EXPECT_EQ(QDialog::Accepted, iResult);
}

TEST(RequestWaitTest, AHundredPiecesPutOffByOneWaitAllRunInOrder) {
    RequestWait stWait;
    QObject stContext;
    std::vector<int> vecRan;
    DuringTheWait([&] {
        for (int i = 0; i < 100; ++i) {
            // Each one a change of state of its own kind: none may be lost.
            EXPECT_TRUE(RequestWait::afterWait(
                &stContext, [&vecRan, i] { vecRan.push_back(i); },
                QStringLiteral("event ") + QString::number(i % 3)));
        }
    });
    WaitLikeTheLink(std::chrono::milliseconds(100));
    ASSERT_TRUE(WaitQt([&] { return vecRan.size() == 100; })) << vecRan.size();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(i, vecRan[static_cast<size_t>(i)]);
    }
}

// A flood of one event: past the queue's bound only its repeats go; whatever else comes is kept,
// and so is the same event once another came between.
TEST(RequestWaitTest, AFloodDropsOnlyRepeatsOfTheLastKindPastTheBound) {
    RequestWait stWait;
    QObject stContext;
    QStringList lstRan;
    const auto fnQueue = [&](const QString &strKind) {
        return RequestWait::afterWait(
            &stContext, [&lstRan, strKind] { lstRan.append(strKind); }, strKind);
    };
    int iKept = 0;
    DuringTheWait([&] {
        for (int i = 0; i < 200; ++i) {
            iKept += fnQueue(QStringLiteral("status")) ? 1 : 0;
        }
        EXPECT_TRUE(fnQueue(QStringLiteral("forced logout")));
        EXPECT_TRUE(fnQueue(QStringLiteral("status")));
        EXPECT_FALSE(fnQueue(QStringLiteral("status")));
        EXPECT_TRUE(RequestWait::afterWait(&stContext, [&lstRan] { lstRan.append("unnamed"); }));
    });
    WaitLikeTheLink(std::chrono::milliseconds(100));
    EXPECT_EQ(RequestWait::kAfterWaitMax, iKept);
    ASSERT_TRUE(WaitQt([&] { return lstRan.size() == RequestWait::kAfterWaitMax + 3; }));
    EXPECT_EQ((QStringList{QStringLiteral("status"), QStringLiteral("forced logout"),
                           QStringLiteral("status"), QStringLiteral("unnamed")}),
              lstRan.mid(RequestWait::kAfterWaitMax - 1));
}

TEST(RequestWaitTest, AChoiceMadeTwiceDuringOneWaitRunsOnce) {
    RequestWait stWait;
    QObject stContext;
    QStringList lstRan;
    const auto fnChoose = [&](const QString &strKind) {
        return RequestWait::afterWait(
            &stContext, [&lstRan, strKind] { lstRan.append(strKind); }, strKind,
            RequestWait::Repeat::Once);
    };
    DuringTheWait([&] {
        EXPECT_TRUE(fnChoose(QStringLiteral("about")));
        EXPECT_TRUE(fnChoose(QStringLiteral("options")));
        EXPECT_FALSE(fnChoose(QStringLiteral("about")));
    });
    WaitLikeTheLink(std::chrono::milliseconds(100));
    ASSERT_TRUE(WaitQt([&] { return lstRan.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ((QStringList{QStringLiteral("about"), QStringLiteral("options")}), lstRan);
}

// An event's box runs its own loop: what comes meanwhile waits for the box, then runs in order.
TEST(RequestWaitTest, WorkThatComesWhileBusyWorkRunsWaitsForIt) {
    RequestWait stWait;
    QObject stContext;
    QStringList lstRan;
    {
        const RequestWait::Busy stBusy;
        EXPECT_TRUE(RequestWait::deferring());
        EXPECT_TRUE(RequestWait::afterWait(&stContext, [&] { lstRan.append("second"); }));
        // The box's loop turns: nothing put off may run inside it.
        QEventLoop stLoop;
        QTimer::singleShot(50, &stLoop, &QEventLoop::quit);
        stLoop.exec();
        EXPECT_TRUE(lstRan.isEmpty());
        lstRan.append("first");
    }
    ASSERT_TRUE(WaitQt([&] { return lstRan.size() == 2; }));
    EXPECT_EQ((QStringList{QStringLiteral("first"), QStringLiteral("second")}), lstRan);
    EXPECT_FALSE(RequestWait::deferring());
}

// Runs fnInside inside a wait, from within a dialog that the wait's turn opens and that stays
// open until fnInside returns.
void InsideADialogInsideAWait(const std::function<void(QDialog *)> &fnInside) {
    bool bDone = false;
    // A turn of the wait before the one that opens the dialog, as in a real request.
    LinkWaitHookRun();
    DuringTheWait([&] {
        QDialog stDialog;
        stDialog.show();
        QTimer::singleShot(0, &stDialog, [&] {
            fnInside(&stDialog);
            stDialog.accept();
        });
        (void)stDialog.exec();
        bDone = true;
    });
    while (!bDone) {
        LinkWaitHookRun();
    }
}

// Counts the timer events the thread handles (every wake-up of a timer, anyone's).
class TimerEventCounter : public QObject {
public:
    int iTimerEvents = 0;
    bool eventFilter(QObject *, QEvent *pstEvent) override {
        if (pstEvent->type() == QEvent::Timer) {
            ++iTimerEvents;
        }
        return false;
    }
};

// A dialog open inside a wait waits for the user: the thread sleeps meanwhile instead of
// turning its loop for the wait's end check. Counted in timer events, not time: a loop that
// spins handles hundreds in the dialog's 300 ms however slow the machine is.
TEST(RequestWaitTest, ADialogOpenInsideAWaitLetsTheThreadSleep) {
    RequestWait stWait;
    TimerEventCounter stCounter;
    int iDuringDialog = -1;
    InsideADialogInsideAWait([&](QDialog *) {
        qApp->installEventFilter(&stCounter);
        QEventLoop stAnswer;
        QTimer::singleShot(300, &stAnswer, &QEventLoop::quit);
        stAnswer.exec();
        qApp->removeEventFilter(&stCounter);
        iDuringDialog = stCounter.iTimerEvents;
    });
    EXPECT_GE(iDuringDialog, 1);
    EXPECT_LT(iDuringDialog, 10);
}

TEST(RequestWaitTest, TheCursorIsNormalOverADialogThatWaitsForItsAnswer) {
    RequestWait stWait;
    bool bBusyBefore = false;
    bool bBusyOverTheDialog = true;
    bool bBusyAfter = false;
    DuringTheWait([&] { bBusyBefore = QApplication::overrideCursor() != nullptr; });
    WaitLikeTheLink(std::chrono::milliseconds(50));
    InsideADialogInsideAWait([&](QDialog *) {
        // Once the dialog's own loop has waited for its user.
        QEventLoop stAnswer;
        QTimer::singleShot(50, &stAnswer, &QEventLoop::quit);
        stAnswer.exec();
        bBusyOverTheDialog = QApplication::overrideCursor() != nullptr;
    });
    DuringTheWait([&] {
        const QCursor *pstCursor = QApplication::overrideCursor();
        bBusyAfter = pstCursor != nullptr && pstCursor->shape() == Qt::WaitCursor;
    });
    WaitLikeTheLink(std::chrono::milliseconds(50));
    EXPECT_TRUE(bBusyBefore);
    EXPECT_FALSE(bBusyOverTheDialog);
    EXPECT_TRUE(bBusyAfter);
    EXPECT_TRUE(WaitQt([] { return QApplication::overrideCursor() == nullptr; }));
}

TEST(RequestWaitTest, NothingIsPutOffOutsideAWait) {
    EXPECT_FALSE(RequestWait::deferring());
    EXPECT_FALSE(RequestWait::afterWait(qApp, [] {}));
    RequestWait stWait;
    EXPECT_FALSE(RequestWait::deferring());
}

}  // namespace
