// Whether a label's text is drawn whole: text that reaches the label's bottom pixel row has had
// its descenders cut off (a font whose reported descent is smaller than its glyphs).
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>

inline bool InkOnBottomRow(QLabel *pstLabel) {
    const QImage stImage = pstLabel->grab().toImage();
    const int iY = stImage.height() - 1;
    for (int iX = 0; iX < stImage.width(); ++iX) {
        if (stImage.pixelColor(iX, iY).lightness() < 160) {
            return true;
        }
    }
    return false;
}
