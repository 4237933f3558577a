// A notice that rises at the bottom right of the desktop, stays a few seconds, sinks back and
// deletes itself. Nobody keeps a pointer to it: BubblingWidget::showText starts one and lets it
// run.
//
// The bubbles and the tray icon's balloon messages rise in the same corner, so they take it one
// at a time, in the order they were asked for: every notice of the client goes through
// BubblingWidget::showText or BubblingWidget::showTrayMessage, never straight to a tray icon.
#ifndef NORVANE_CLIENT_CORE_BUBBLING_WIDGET_H
#define NORVANE_CLIENT_CORE_BUBBLING_WIDGET_H

#include <QDialog>
#include <QMargins>
#include <QPropertyAnimation>
#include <QRect>
#include <QSystemTrayIcon>

#include <memory>

namespace Ui {
class BubblingWidget;
}

// Where a notice of stSize, inside a window manager's frame of stFrame, stands on its way through
// the work area stArea (all in screen pixels): its geometry (the frame's inside) before it rises,
// with the frame's top on the area's bottom edge, just out of sight, and once risen, with the
// whole frame in the area's bottom right corner. A frame wider or higher than the area keeps its
// left or top edge in it.
struct NoticeSlide {
    QRect stBelow;
    QRect stRisen;
};
NoticeSlide NoticeSlideIn(const QRect &stArea, const QMargins &stFrame, const QSize &stSize);

class BubblingWidget : public QDialog {
    Q_OBJECT

public:
    explicit BubblingWidget(QWidget *pstParent = nullptr);
    ~BubblingWidget() override;

    // Starts a bubble with the text, once the notices before it are over, and returns at once;
    // it is gone about five seconds after it started.
    static void showText(const QString &strText);
    // The tray icon's balloon message, once the notices before it are over; the next one waits
    // for its time to pass or for a click on it. A tray that cannot show it (none on the desktop,
    // the icon hidden or gone) holds nobody up.
    static void showTrayMessage(QSystemTrayIcon *pstTray, const QString &strTitle,
                                const QString &strText, QSystemTrayIcon::MessageIcon eIcon,
                                int iMilliseconds);

    // Stays on top, right-aligned with its top on the work area's bottom edge: just out of
    // sight.
    void placeAtCorner();
    // Shows the bubble and runs its five seconds: up in the first 625 ms, still until 4,400 ms,
    // down in the last 600 ms; deleted when they are over. The way follows the frame that the
    // window manager puts around it, which is known only once it is shown.
    void popup();
    void setText(const QString &strText);
    QPropertyAnimation *geometryAnimation() { return &m_stAnimation; }

protected:
    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;

private slots:
    void slot_Close();

private:
    // The slide for the frame the window has now; the way is laid again when the frame changed.
    void followFrame();

    QPropertyAnimation m_stAnimation;
    QMargins m_stFrame;
    std::unique_ptr<Ui::BubblingWidget> m_pstUi;
};

#endif
