// A window's child widget by its object name, as the widget tests reach the parts of a form; a
// missing child is a test failure (and null).
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

template <typename T>
T *ChildNamed(const QObject *pstWindow, const char *pscName) {
    T *pstChild = pstWindow->findChild<T *>(QString::fromLatin1(pscName));
    EXPECT_NE(nullptr, pstChild) << pscName;
    return pstChild;
}
