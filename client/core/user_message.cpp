/*
 * Sends every message to the test hook when one is set; otherwise to a notice bubble, or to a
 * heap-allocated QMessageBox whose clicked button is mapped back to its index in the message's
 * list.
 */
#include "client/core/user_message.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>

#include "client/core/bubbling_widget.h"

namespace {
UiMessageHook &Hook() {
    static UiMessageHook s_fnHook;
    return s_fnHook;
}

QMessageBox::Icon IconOf(UiMessage::Kind eKind) {
    switch (eKind) {
        case UiMessage::Kind::Critical:
            return QMessageBox::Critical;
        case UiMessage::Kind::Question:
            return QMessageBox::Question;
        case UiMessage::Kind::Information:
            return QMessageBox::Information;
        // Warning and any other kind get the warning icon; Bubble never reaches here because it
        // returns earlier.
        default:
            return QMessageBox::Warning;
    }
}
}  // namespace

void UiMessageHookSet(UiMessageHook fnHook) {
    Hook() = std::move(fnHook);
}

int UiMessageShow(const UiMessage &stMessage) {
    if (Hook()) {
        return Hook()(stMessage);
    }
    if (stMessage.eKind == UiMessage::Kind::Bubble) {
        BubblingWidget::showText(stMessage.strText);
        return -1;
    }
    // On the heap: the box is a child of its parent, and the parent may be deleted while the
    // box's modal loop runs, taking the box with it.
    const QPointer<QMessageBox> pstBox = new QMessageBox(
        IconOf(stMessage.eKind), stMessage.strTitle, stMessage.strText, QMessageBox::NoButton,
        stMessage.pstParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The buttons are kept in the order they were added, so a clicked button's position in
    // vecButtons is the caller's index.
    QVector<QAbstractButton *> vecButtons;
    for (const UiMessageButton &stButton : stMessage.vecButtons) {
        vecButtons.append(
            static_cast<QAbstractButton *>(pstBox->addButton(stButton.strText, stButton.eRole)));
    }
    pstBox->exec();
    // The QPointer turns null when the parent took the box with it during exec, so clickedButton
    // is never read from a freed box.
    if (pstBox.isNull()) {
        return -1;
    }
    // indexOf gives -1 when clickedButton is null or is not one of the added buttons.
    const int iChosen = vecButtons.indexOf(pstBox->clickedButton());
    delete pstBox;
    return iChosen;
}
