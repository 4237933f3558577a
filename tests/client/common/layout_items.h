// A form's layout as a list a test compares with the one it expects: each item in order as its
// widget's or layout's object name, or a stretch's size hint "<width>x<height>".
#pragma once

#include <QLayout>
#include <QSize>
#include <QSpacerItem>
#include <QStringList>
#include <QWidget>

inline QStringList LayoutItems(const QLayout *pstLayout) {
    QStringList lstItems;
    for (int i = 0; pstLayout != nullptr && i < pstLayout->count(); ++i) {
        QLayoutItem *pstItem = pstLayout->itemAt(i);
        if (pstItem->widget() != nullptr) {
            lstItems << pstItem->widget()->objectName();
        } else if (pstItem->layout() != nullptr) {
            lstItems << pstItem->layout()->objectName();
        } else if (pstItem->spacerItem() != nullptr) {
            const QSize stSize = pstItem->spacerItem()->sizeHint();
            lstItems << QStringLiteral("%1x%2").arg(stSize.width()).arg(stSize.height());
        }
    }
    return lstItems;
}
