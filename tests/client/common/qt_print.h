// Failure messages show Qt texts as text rather than as the bytes of their characters. Included
// once per test program, before any assertion that compares texts.
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &strText, std::ostream *pstOut) {
    *pstOut << '"' << strText.toStdString() << '"';
}

inline void PrintTo(const QStringList &lstTexts, std::ostream *pstOut) {
    *pstOut << '{';
    for (int i = 0; i < lstTexts.size(); ++i) {
        *pstOut << (i == 0 ? "" : ", ");
        PrintTo(lstTexts[i], pstOut);
    }
    *pstOut << '}';
}
