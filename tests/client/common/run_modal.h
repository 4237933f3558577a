// A dialog run with exec() as its opener runs it, and what the user does once it shows: the
// action must end the dialog (a click, a key, closing it); a dialog still open afterwards fails
// the test and ends with kStillOpen, so a fault never hangs the test.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <functional>

constexpr int kStillOpen = -1;

inline int RunModal(QDialog *pstDialog, const std::function<void()> &fnWhileOpen) {
    bool bRan = false;
    QTimer::singleShot(0, pstDialog, [&] {
        bRan = true;
        EXPECT_TRUE(pstDialog->isVisible());
        fnWhileOpen();
        if (pstDialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            pstDialog->done(kStillOpen);
        }
    });
    const int iResult = pstDialog->exec();
    EXPECT_TRUE(bRan);
    return iResult;
}
