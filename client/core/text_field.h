// Fixed-size text fields of the records the client keeps and sends.
#ifndef NORVANE_CLIENT_CORE_TEXT_FIELD_H
#define NORVANE_CLIENT_CORE_TEXT_FIELD_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// Clears the field, then copies the bytes with their terminator when they fit in width - 1
// bytes. A text that does not fit leaves the field empty: a cut name or address would be taken
// for another one.
void TextFieldCopy(char *pscField, size_t uiWidth, const QByteArray &baText);

// The bytes of a field up to its first NUL, never beyond the field.
QByteArray TextFieldBytes(const char *pscField, size_t uiWidth);

// Both directions in UTF-8, the client's own encoding of its record texts.
inline void TextFieldSet(char *pscField, size_t uiWidth, const QString &strText) {
    TextFieldCopy(pscField, uiWidth, strText.toUtf8());
}
inline QString TextFieldText(const char *pscField, size_t uiWidth) {
    return QString::fromUtf8(TextFieldBytes(pscField, uiWidth));
}

// The same for a field named as the array it is: its width is its size.
template <size_t N>
void TextFieldCopy(char (&acField)[N], const QByteArray &baText) {
    TextFieldCopy(acField, N, baText);
}
template <size_t N>
QByteArray TextFieldBytes(const char (&acField)[N]) {
    return TextFieldBytes(acField, N);
}
template <size_t N>
void TextFieldSet(char (&acField)[N], const QString &strText) {
    TextFieldSet(acField, N, strText);
}
template <size_t N>
QString TextFieldText(const char (&acField)[N]) {
    return TextFieldText(acField, N);
}

#endif
