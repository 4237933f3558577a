#include "client/core/profile_name.h"

#include <QTextCodec>

#include "client/core/text_field.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/system_info.h"

namespace {
const QByteArray kMark = QByteArrayLiteral("\xEF\xBB\xBF");
constexpr char16_t kMarkLetter = 0xFEFF;

using Converter = uint32_t (*)(const char *, uint32_t, char **, uint32_t *);

// The runtime's conversion (the one the session write uses): false when it fails.
bool Convert(Converter pfnConvert, const QByteArray &baText, QByteArray *pbaOut) {
    pbaOut->clear();
    if (baText.isEmpty()) {
        return true;
    }
    char *pscOut = nullptr;
    uint32_t uiLen = 0;
    if (pfnConvert(baText.constData(), static_cast<uint32_t>(baText.size()), &pscOut, &uiLen) !=
            0 ||
        pscOut == nullptr) {
        return false;
    }
    *pbaOut = QByteArray(pscOut, static_cast<int>(uiLen));
    (void)QEL_Free(pscOut);
    return true;
}

// UTF-8 that keeps a leading byte-order mark as U+FEFF, so that the text's UTF-8 is the bytes
// again; invalid sequences become replacement letters.
QString Utf8KeepingMark(const QByteArray &baText, bool *pbValid) {
    QTextCodec::ConverterState stState(QTextCodec::IgnoreHeader);
    const QString strText =
        QTextCodec::codecForMib(106)->toUnicode(baText.constData(), baText.size(), &stState);
    if (pbValid != nullptr) {
        *pbValid = stState.invalidChars == 0 && stState.remainingChars == 0;
    }
    return strText;
}

}  // namespace

QString StoredProfileName(const char *pscField, size_t uiWidth) {
    const QByteArray baField = TextFieldBytes(pscField, uiWidth);
    // A byte-order mark in front is no part of the GBK text; it stays in the name as its letter,
    // and ProfileNameToGbk puts it back in front.
    const bool bMark = baField.startsWith(kMark);
    const QByteArray baStored = bMark ? baField.mid(kMark.size()) : baField;
    const QString strMark = bMark ? QString(QChar(kMarkLetter)) : QString();
    QByteArray baUtf8;
    QByteArray baBack;
    // GBK only when it is GBK: the bytes must come back from the decoded name.
    if (Convert(ProcessGbkToUtf8, baStored, &baUtf8) &&
        Convert(ProcessUtf8ToGbk, baUtf8, &baBack) && baBack == baStored) {
        bool bValid = false;
        const QString strName = Utf8KeepingMark(baUtf8, &bValid);
        if (bValid) {
            return strMark + strName;
        }
    }
    return Utf8KeepingMark(baField, nullptr);
}

bool IsStoredProfileName(const char *pscField, size_t uiWidth, const QString &strName) {
    return !strName.isEmpty() && StoredProfileName(pscField, uiWidth) == strName;
}

QString StoredLastSessionName(const char *pscField, size_t uiWidth) {
    return Utf8KeepingMark(TextFieldBytes(pscField, uiWidth), nullptr);
}

bool ProfileNameToGbk(const QString &strName, QByteArray *pbaGbk) {
    const bool bMark = strName.startsWith(QChar(kMarkLetter));
    QByteArray baGbk;
    const bool bDone = Convert(ProcessUtf8ToGbk, strName.mid(bMark ? 1 : 0).toUtf8(), &baGbk);
    if (pbaGbk != nullptr) {
        *pbaGbk = bMark ? kMark + baGbk : baGbk;
    }
    return bDone;
}
