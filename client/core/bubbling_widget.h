// A notice that rises at the bottom right of the desktop, stays a few seconds, sinks back and
// deletes itself. Nobody keeps a pointer to it: BubblingWidget::showText starts one and lets it
// run.
#ifndef NORVANE_CLIENT_CORE_BUBBLING_WIDGET_H
#define NORVANE_CLIENT_CORE_BUBBLING_WIDGET_H

#include <QDialog>
#include <QPropertyAnimation>

#include <memory>

namespace Ui {
class BubblingWidget;
}

class BubblingWidget : public QDialog {
    Q_OBJECT

public:
    explicit BubblingWidget(QWidget *pstParent = nullptr);
    ~BubblingWidget() override;

    // Starts a bubble with the text and returns at once; it is gone about five seconds later.
    static void showText(const QString &strText);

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
