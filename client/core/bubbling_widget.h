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
#include <QPropertyAnimation>
#include <QSystemTrayIcon>

#include <memory>

namespace Ui {
class BubblingWidget;
}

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
    // down in the last 600 ms; deleted when they are over.
    void popup();
    void setText(const QString &strText);
    QPropertyAnimation *geometryAnimation() { return &m_stAnimation; }

private slots:
    void slot_Close();

private:
    QPropertyAnimation m_stAnimation;
    std::unique_ptr<Ui::BubblingWidget> m_pstUi;
};

#endif
