#include "client/core/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QWidget>

namespace {

constexpr int kRingWidth = 2;
const QString kRingName = QStringLiteral("focusRing");

// Lies over the whole of the widget it marks, as its last child, and lets every mouse event
// through to what lies below.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget *pstMarked) : QWidget(pstMarked) {
        setObjectName(kRingName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        pstMarked->installEventFilter(this);
        follow();
    }

    void follow() {
        setGeometry(parentWidget()->rect());
        raise();
    }

protected:
    bool event(QEvent *pstEvent) override {
        const bool bDone = QWidget::event(pstEvent);
        // A style sheet of the window (a picture as the background of a bar, say) applies to
        // every widget below it, the ring too: its background would hide the control.
        if (pstEvent->type() == QEvent::Polish || pstEvent->type() == QEvent::StyleChange) {
            setAttribute(Qt::WA_StyledBackground, false);
        }
        return bDone;
    }

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override {
        if (pstWatched == parentWidget() &&
            (pstEvent->type() == QEvent::Resize || pstEvent->type() == QEvent::ChildAdded)) {
            follow();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        QWidget *pstMarked = parentWidget();
        // Only once the keyboard has moved the focus in the window, as the style's own marks.
        if (!pstMarked->hasFocus() ||
            !pstMarked->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            return;
        }
        QPainter stPainter(this);
        const QColor stColor = pstMarked->palette().color(QPalette::Highlight);
        const QRect stAll = rect();
        stPainter.fillRect(stAll.x(), stAll.y(), stAll.width(), kRingWidth, stColor);
        stPainter.fillRect(stAll.x(), stAll.bottom() + 1 - kRingWidth, stAll.width(), kRingWidth,
                           stColor);
        stPainter.fillRect(stAll.x(), stAll.y(), kRingWidth, stAll.height(), stColor);
        stPainter.fillRect(stAll.right() + 1 - kRingWidth, stAll.y(), kRingWidth, stAll.height(),
                           stColor);
    }
};

FocusRing *RingOf(QWidget *pstWidget) {
    // Looked for by name: the ring has no meta-object of its own, so a look by class would take
    // any child widget for one.
    return dynamic_cast<FocusRing *>(
        pstWidget->findChild<QWidget *>(kRingName, Qt::FindDirectChildrenOnly));
}

void Follow(QWidget *pstOld, QWidget *pstNow) {
    if (pstOld != nullptr) {
        if (FocusRing *pstRing = RingOf(pstOld)) {
            pstRing->hide();
        }
    }
    if (pstNow == nullptr || !FocusRingMarks(pstNow)) {
        return;
    }
    FocusRing *pstRing = RingOf(pstNow);
    if (pstRing == nullptr) {
        pstRing = new FocusRing(pstNow);
    }
    pstRing->follow();
    pstRing->show();
    pstRing->update();
}

}  // namespace

bool FocusRingMarks(const QWidget *pstWidget) {
    if (pstWidget->window()->windowType() == Qt::Popup) {
        return false;
    }
    if (qobject_cast<const QAbstractButton *>(pstWidget) != nullptr) {
        return qobject_cast<const QCheckBox *>(pstWidget) == nullptr &&
               qobject_cast<const QRadioButton *>(pstWidget) == nullptr;
    }
    return qobject_cast<const QScrollArea *>(pstWidget) != nullptr ||
           qobject_cast<const QAbstractItemView *>(pstWidget) != nullptr;
}

void FocusRingInstall() {
    static QPointer<QObject> s_pstFollower;
    if (!s_pstFollower.isNull() || qApp == nullptr) {
        return;
    }
    s_pstFollower = new QObject(qApp);
    QObject::connect(qApp, &QApplication::focusChanged, s_pstFollower.data(), &Follow);
}
