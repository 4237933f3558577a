#include "client/core/bubbling_widget.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui_bubblingwidget.h"

namespace {
constexpr int kLifeMs = 5000;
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
    auto *pstBubble = new BubblingWidget(nullptr);
    pstBubble->setText(strText);
    pstBubble->popup();
}

void BubblingWidget::placeAtCorner() {
    setWindowFlags(Qt::WindowStaysOnTopHint);
    const QScreen *pstScreen = QGuiApplication::primaryScreen();
    if (pstScreen == nullptr) {
        return;
    }
    const QRect stArea = pstScreen->availableGeometry();
    move(stArea.x() + stArea.width() - width(), stArea.y() + stArea.height());
}

void BubblingWidget::popup() {
    show();
    connect(&m_stAnimation, SIGNAL(finished()), this, SLOT(slot_Close()));
    const QRect stStart = geometry();
    const QRect stEnd = stStart.translated(0, -stStart.height());
    m_stAnimation.setDuration(kLifeMs);
    m_stAnimation.setKeyValueAt(0, stStart);
    m_stAnimation.setKeyValueAt(0.125, stEnd);
    m_stAnimation.setKeyValueAt(0.88, stEnd);
    m_stAnimation.setKeyValueAt(1, stStart);
    m_stAnimation.start(QAbstractAnimation::KeepWhenStopped);
}

void BubblingWidget::setText(const QString &strText) {
    m_pstUi->label->setText(strText);
}

void BubblingWidget::slot_Close() {
    // Later, not now: the animation that calls this is part of the bubble.
    deleteLater();
}
