// Every modal box and notice bubble of the client goes through UiMessageShow, so that tests can
// see what the user would be shown and give the answer a user would (UiMessageHookSet).
#ifndef NORVANE_CLIENT_CORE_USER_MESSAGE_H
#define NORVANE_CLIENT_CORE_USER_MESSAGE_H

#include <QMessageBox>
#include <QString>
#include <QVector>

#include <functional>

class QWidget;

struct UiMessageButton {
    QString strText;
    QMessageBox::ButtonRole eRole;
};

struct UiMessage {
    enum class Kind { Warning, Critical, Question, Bubble, Information };
    Kind eKind = Kind::Warning;
    QString strTitle;
    QString strText;
    QVector<UiMessageButton> vecButtons;  // in the order they are added; none for a bubble
    QWidget *pstParent = nullptr;         // null: modal to the whole application
};

// Shows the message: a modal box (icon by kind, no standard buttons, a fixed-size dialog) or a
// notice bubble. The index of the button chosen; closing a box or pressing Escape chooses its
// reject button, or its only button. A bubble returns -1 at once, and so does a box that went
// away with its parent before anyone chose.
int UiMessageShow(const UiMessage &stMessage);

// Test-only: answers every message in place of the real box or bubble (an empty function goes
// back to the real ones). The hook returns the index of the button it chose.
using UiMessageHook = std::function<int(const UiMessage &)>;
void UiMessageHookSet(UiMessageHook fnHook);

#endif
