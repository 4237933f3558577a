/*
 * Copies text into and out of fixed-width, NUL-padded char fields; a write always clears the whole
 * field first.
 */
#include "client/core/text_field.h"

#include <cstring>

void TextFieldCopy(char *pscField, size_t uiWidth, const QByteArray &baText) {
    if (pscField == nullptr || uiWidth == 0) {
        return;
    }
    memset(pscField, 0, uiWidth);
    const size_t uiLen = static_cast<size_t>(baText.size());
    // Strictly less keeps one byte for the terminator: with width 8, seven bytes fit, and eight
    // leave the field all zero.
    if (uiLen < uiWidth) {
        memcpy(pscField, baText.constData(), uiLen);
    }
}

QByteArray TextFieldBytes(const char *pscField, size_t uiWidth) {
    if (pscField == nullptr) {
        return QByteArray();
    }
    const void *pvEnd = memchr(pscField, 0, uiWidth);
    const size_t uiLen = pvEnd == nullptr
                             ? uiWidth
                             : static_cast<size_t>(static_cast<const char *>(pvEnd) - pscField);
    return QByteArray(pscField, static_cast<int>(uiLen));
}
