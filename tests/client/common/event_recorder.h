// Every key press and mouse press or release that reaches a watched object, after the event
// filters installed later than this one (a filter installed later runs earlier): so a test sees
// which events a window's own filter let through.
#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QObject>
#include <QStringList>
#include <QTest>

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

// A field that keeps the clipboard away from itself, watched by a recorder installed before the
// window's own filter: with "12" typed, the paste and copy shortcuts of this platform and the
// middle button's release must not reach the field, and typing still must. The field ends
// holding "123". The clipboard is expected to hold other text.
inline void ExpectClipboardKeptFrom(QLineEdit *pstField, EventRecorder &stRecorder) {
    QTest::keyClicks(pstField, QStringLiteral("12"));
    QList<QKeySequence> vecSwallowed = QKeySequence::keyBindings(QKeySequence::Paste);
    ASSERT_TRUE(vecSwallowed.contains(QKeySequence(Qt::CTRL | Qt::Key_V)));
    vecSwallowed += QKeySequence::keyBindings(QKeySequence::Copy);
    ASSERT_TRUE(vecSwallowed.contains(QKeySequence(Qt::CTRL | Qt::Key_C)));
    for (const QKeySequence &stKeys : vecSwallowed) {
        SCOPED_TRACE(stKeys.toString().toStdString());
        stRecorder.m_vecSeen.clear();
        const int iCombined = stKeys[0];
        QTest::keyPress(pstField, Qt::Key(iCombined & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(iCombined & Qt::KeyboardModifierMask));
        EXPECT_TRUE(stRecorder.m_vecSeen.isEmpty()) << stRecorder.m_vecSeen.join(',').toStdString();
        EXPECT_EQ(QStringLiteral("12"), pstField->text());
    }
    stRecorder.m_vecSeen.clear();
    QTest::mousePress(pstField, Qt::MiddleButton);
    QTest::mouseRelease(pstField, Qt::MiddleButton);
    QTest::mouseRelease(pstField, Qt::LeftButton);
    pstField->end(false);  // the presses placed the cursor
    QTest::keyClick(pstField, Qt::Key_3);
    // Only the middle button's release is kept from the field; typing still works.
    EXPECT_EQ(QStringList({QStringLiteral("press %1").arg(Qt::MiddleButton),
                           QStringLiteral("release %1").arg(Qt::LeftButton),
                           QKeySequence(Qt::Key_3).toString()}),
              stRecorder.m_vecSeen);
    EXPECT_EQ(QStringLiteral("123"), pstField->text());
}
