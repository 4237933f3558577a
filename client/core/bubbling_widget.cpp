#include "client/core/bubbling_widget.h"

#include <algorithm>

#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "ui_bubblingwidget.h"

namespace {
constexpr int kLifeMs = 5000;

struct Notice {
    QString strText;
    bool bTray = false;
    QPointer<QSystemTrayIcon> pstTray;
    QString strTitle;
    QSystemTrayIcon::MessageIcon eIcon = QSystemTrayIcon::Information;
    int iMilliseconds = 0;
};

// The notices waiting for the corner, and the one that holds it. GUI thread only.
class NoticeQueue {
public:
    static NoticeQueue &instance() {
        // Never destroyed: a notice may still run while the program ends.
        static NoticeQueue *const s_pstQueue = new NoticeQueue;
        return *s_pstQueue;
    }

    void push(Notice stNotice) {
        m_lstWaiting.append(std::move(stNotice));
        next();
    }

private:
    void next() {
        while (m_uiHolder == 0 && !m_lstWaiting.isEmpty()) {
            const Notice stNotice = m_lstWaiting.takeFirst();
            if (stNotice.bTray) {
                showTray(stNotice);
            } else {
                showBubble(stNotice.strText);
            }
        }
    }

    void showBubble(const QString &strText) {
        const quint64 uiId = ++m_uiLast;
        m_uiHolder = uiId;
        auto *pstBubble = new BubblingWidget(nullptr);
        pstBubble->setText(strText);
        // The next one starts once the bubble is gone, not from inside its destruction.
        QObject::connect(pstBubble, &QObject::destroyed, &m_stContext, [this, uiId] {
            QTimer::singleShot(0, &m_stContext, [this, uiId] { release(uiId); });
        });
        pstBubble->popup();
    }

    void showTray(const Notice &stNotice) {
        QSystemTrayIcon *pstTray = stNotice.pstTray.data();
        if (pstTray == nullptr || !pstTray->isVisible() ||
            !QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
            return;
        }
        const quint64 uiId = ++m_uiLast;
        m_uiHolder = uiId;
        m_stClicked = QObject::connect(pstTray, &QSystemTrayIcon::messageClicked, &m_stContext,
                                       [this, uiId] { release(uiId); });
        pstTray->showMessage(stNotice.strTitle, stNotice.strText, stNotice.eIcon,
                             stNotice.iMilliseconds);
        QTimer::singleShot(stNotice.iMilliseconds, &m_stContext, [this, uiId] { release(uiId); });
    }

    // The notice uiId is over (its time passed, it was clicked or it went); a late word of one
    // that is already over changes nothing.
    void release(quint64 uiId) {
        if (m_uiHolder != uiId) {
            return;
        }
        QObject::disconnect(m_stClicked);
        m_uiHolder = 0;
        next();
    }

    QObject m_stContext;
    QList<Notice> m_lstWaiting;
    quint64 m_uiLast = 0;
    quint64 m_uiHolder = 0;  // 0: the corner is free
    QMetaObject::Connection m_stClicked;
};
}  // namespace

NoticeSlide NoticeSlideIn(const QRect &stArea, const QMargins &stFrame, const QSize &stSize) {
    const QSize stOuter = stSize.grownBy(stFrame);
    const int iLeft = std::max(stArea.x(), stArea.x() + stArea.width() - stOuter.width());
    const int iRisenTop = std::max(stArea.y(), stArea.y() + stArea.height() - stOuter.height());
    const int iBelowTop = stArea.y() + stArea.height();
    const int iX = iLeft + stFrame.left();
    return {QRect(QPoint(iX, iBelowTop + stFrame.top()), stSize),
            QRect(QPoint(iX, iRisenTop + stFrame.top()), stSize)};
}

BubblingWidget::BubblingWidget(QWidget *pstParent)
    : QDialog(pstParent),
      m_stAnimation(this, "geometry"),
      m_pstUi(std::make_unique<Ui::BubblingWidget>()) {
    m_pstUi->setupUi(this);
    placeAtCorner();
}

BubblingWidget::~BubblingWidget() = default;

void BubblingWidget::showText(const QString &strText) {
    Notice stNotice;
    stNotice.strText = strText;
    NoticeQueue::instance().push(std::move(stNotice));
}

void BubblingWidget::showTrayMessage(QSystemTrayIcon *pstTray, const QString &strTitle,
                                     const QString &strText, QSystemTrayIcon::MessageIcon eIcon,
                                     int iMilliseconds) {
    Notice stNotice;
    stNotice.strText = strText;
    stNotice.bTray = true;
    stNotice.pstTray = pstTray;
    stNotice.strTitle = strTitle;
    stNotice.eIcon = eIcon;
    stNotice.iMilliseconds = iMilliseconds;
    NoticeQueue::instance().push(std::move(stNotice));
}

void BubblingWidget::placeAtCorner() {
    setWindowFlags(Qt::WindowStaysOnTopHint);
    const QScreen *pstScreen = QGuiApplication::primaryScreen();
    if (pstScreen == nullptr) {
        return;
    }
    // The geometry of the inside, not a position of the frame: a frame that the manager adds
    // then grows around the bubble instead of pushing it down by the title bar's height.
    setGeometry(NoticeSlideIn(pstScreen->availableGeometry(), m_stFrame, size()).stBelow);
}

void BubblingWidget::popup() {
    show();
    connect(&m_stAnimation, SIGNAL(finished()), this, SLOT(slot_Close()));
    m_stAnimation.setDuration(kLifeMs);
    QWindow *pstWindow = windowHandle();
    if (pstWindow != nullptr) {
        m_stFrame = pstWindow->frameMargins();
        // The manager frames the window once it maps it (the window is then exposed), and may
        // change the frame later (every change moves the window).
        pstWindow->installEventFilter(this);
    }
    followFrame();
    m_stAnimation.start(QAbstractAnimation::KeepWhenStopped);
}

void BubblingWidget::followFrame() {
    const QScreen *pstScreen = QGuiApplication::primaryScreen();
    const QRect stArea = pstScreen != nullptr ? pstScreen->availableGeometry() : geometry();
    const NoticeSlide stSlide = NoticeSlideIn(stArea, m_stFrame, size());
    m_stAnimation.setKeyValueAt(0, stSlide.stBelow);
    m_stAnimation.setKeyValueAt(0.125, stSlide.stRisen);
    m_stAnimation.setKeyValueAt(0.88, stSlide.stRisen);
    m_stAnimation.setKeyValueAt(1, stSlide.stBelow);
}

bool BubblingWidget::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    auto *pstWindow = qobject_cast<QWindow *>(pstWatched);
    if (pstWindow != nullptr && pstWindow == windowHandle() &&
        (pstEvent->type() == QEvent::Expose || pstEvent->type() == QEvent::Move)) {
        const QMargins stFrame = pstWindow->frameMargins();
        if (stFrame != m_stFrame) {
            m_stFrame = stFrame;
            followFrame();
        }
    }
    return QDialog::eventFilter(pstWatched, pstEvent);
}

void BubblingWidget::setText(const QString &strText) {
    m_pstUi->label->setText(strText);
}

void BubblingWidget::slot_Close() {
    // Later, not now: the animation that calls this is part of the bubble.
    deleteLater();
}
