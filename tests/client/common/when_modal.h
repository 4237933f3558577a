// Acts on a modal dialog that the code under test opens and runs with exec(): a timer of the
// event loop looks for it (the application's active modal widget of type T) and, once it shows,
// runs the action, which must end it (a click, accept(), reject()). A dialog that never shows
// within the bound fails the test; the returned flag says whether the action ran.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

template <typename T>
std::shared_ptr<bool> WhenModalOpens(std::function<void(T *)> fnAction, int iBoundMs = 20000) {
    auto pbRan = std::make_shared<bool>(false);
    auto *pstTimer = new QTimer(QCoreApplication::instance());
    auto pstClock = std::make_shared<QElapsedTimer>();
    pstClock->start();
    pstTimer->setInterval(5);
    QObject::connect(pstTimer, &QTimer::timeout, [pstTimer, pstClock, pbRan, fnAction, iBoundMs] {
        T *pstDialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (pstDialog != nullptr && pstDialog->isVisible()) {
            pstTimer->stop();
            pstTimer->deleteLater();
            *pbRan = true;
            fnAction(pstDialog);
        } else if (pstClock->elapsed() > iBoundMs) {
            pstTimer->stop();
            pstTimer->deleteLater();
            ADD_FAILURE() << "the dialog did not open";
        }
    });
    pstTimer->start();
    return pbRan;
}
