// Every box and bubble the client shows while the object lives, recorded in place of the real
// ones: their texts in order, and the whole messages, each answered with the button of index
// iAnswer (0: OK).
#pragma once

#include <QStringList>
#include <QVector>

#include "client/core/user_message.h"

struct ShownMessages {
    ShownMessages() {
        UiMessageHookSet([this](const UiMessage &stMessage) {
            vecTexts.append(stMessage.strText);
            vecMessages.append(stMessage);
            return iAnswer;
        });
    }
    ~ShownMessages() { UiMessageHookSet(nullptr); }
    ShownMessages(const ShownMessages &) = delete;
    ShownMessages &operator=(const ShownMessages &) = delete;

    QStringList vecTexts;
    QVector<UiMessage> vecMessages;
    int iAnswer = 0;
};
