// Every box and bubble the client shows while the object lives, recorded in place of the real
// ones: their texts in order, each answered with the button of index iAnswer (0: OK).
#pragma once

#include <QStringList>

#include "client/core/user_message.h"

struct ShownMessages {
    ShownMessages() {
        UiMessageHookSet([this](const UiMessage &stMessage) {
            vecTexts.append(stMessage.strText);
            return iAnswer;
        });
    }
    ~ShownMessages() { UiMessageHookSet(nullptr); }
    ShownMessages(const ShownMessages &) = delete;
    ShownMessages &operator=(const ShownMessages &) = delete;

    QStringList vecTexts;
    int iAnswer = 0;
};
