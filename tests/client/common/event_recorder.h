// Every key press and mouse press or release that reaches a watched object, after the event
// filters installed later than this one (a filter installed later runs earlier): so a test sees
// which events a window's own filter let through.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QObject>
#include <QStringList>

class EventRecorder : public QObject {
public:
    bool eventFilter(QObject *, QEvent *pstEvent) override {
        if (pstEvent->type() == QEvent::KeyPress) {
            const auto *pstKey = static_cast<QKeyEvent *>(pstEvent);
            // A test's key click presses its modifiers first, each on its own.
            if (IsModifier(pstKey->key())) {
                return false;
            }
            m_vecSeen << QKeySequence(pstKey->key() | int(pstKey->modifiers())).toString();
        } else if (pstEvent->type() == QEvent::MouseButtonPress ||
                   pstEvent->type() == QEvent::MouseButtonRelease) {
            const auto *pstMouse = static_cast<QMouseEvent *>(pstEvent);
            m_vecSeen << QStringLiteral("%1 %2")
                             .arg(pstEvent->type() == QEvent::MouseButtonPress
                                      ? QStringLiteral("press")
                                      : QStringLiteral("release"))
                             .arg(pstMouse->button());
        }
        return false;
    }
    QStringList m_vecSeen;

private:
    static bool IsModifier(int iKey) {
        return iKey == Qt::Key_Shift || iKey == Qt::Key_Control || iKey == Qt::Key_Alt ||
               iKey == Qt::Key_Meta;
    }
};
