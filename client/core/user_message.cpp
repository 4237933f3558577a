#include "client/core/user_message.h"

#include <QAbstractButton>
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
    QMessageBox stBox(IconOf(stMessage.eKind), stMessage.strTitle, stMessage.strText,
                      QMessageBox::NoButton, stMessage.pstParent,
                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QVector<QAbstractButton *> vecButtons;
    for (const UiMessageButton &stButton : stMessage.vecButtons) {
        vecButtons.append(
            static_cast<QAbstractButton *>(stBox.addButton(stButton.strText, stButton.eRole)));
    }
    stBox.exec();
    return vecButtons.indexOf(stBox.clickedButton());
}
