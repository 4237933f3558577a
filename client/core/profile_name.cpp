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
// again; invalid sequences become replacement letters. The converter holds back a sequence cut
// at the end, waiting for more input that never comes: it is shown as a replacement letter too,
// or a name ending in one would look shorter than it is, and one made of it alone empty.
QString Utf8KeepingMark(const QByteArray &baText, bool *pbValid) {
    QTextCodec::ConverterState stState(QTextCodec::IgnoreHeader);
    QString strText =
        QTextCodec::codecForMib(106)->toUnicode(baText.constData(), baText.size(), &stState);
    if (stState.remainingChars != 0) {
        strText += QChar(QChar::ReplacementCharacter);
    }
    if (pbValid != nullptr) {
        *pbValid = stState.invalidChars == 0 && stState.remainingChars == 0;
    }
    return strText;
}

// The GBK reading of the bytes (a leading mark kept as its letter), when they are GBK: only if
// the decoded name turns back into the same bytes.
bool GbkName(const QByteArray &baField, QString *pstrName) {
    const bool bMark = baField.startsWith(kMark);
    const QByteArray baStored = bMark ? baField.mid(kMark.size()) : baField;
    QByteArray baUtf8;
    QByteArray baBack;
    if (!Convert(ProcessGbkToUtf8, baStored, &baUtf8) ||
        !Convert(ProcessUtf8ToGbk, baUtf8, &baBack) || baBack != baStored) {
        return false;
    }
    bool bValid = false;
    const QString strName = Utf8KeepingMark(baUtf8, &bValid);
    if (!bValid) {
        return false;
    }
    *pstrName = bMark ? QString(QChar(kMarkLetter)) + strName : strName;
    return true;
}

}  // namespace

QString StoredProfileName(const char *pscField, size_t uiWidth) {
    return StoredProfileName(TextFieldBytes(pscField, uiWidth));
}

QString StoredProfileName(const QByteArray &baStored) {
    // A byte-order mark in front is no part of the GBK text; it stays in the name as its letter,
    // and ProfileNameToGbk puts it back in front.
    QString strName;
    return GbkName(baStored, &strName) ? strName : Utf8KeepingMark(baStored, nullptr);
}

bool IsStoredProfileName(const char *pscField, size_t uiWidth, const QString &strName) {
    return !strName.isEmpty() && StoredProfileName(pscField, uiWidth) == strName;
}

QString StoredLastSessionName(const char *pscField, size_t uiWidth) {
    return Utf8KeepingMark(TextFieldBytes(pscField, uiWidth), nullptr);
}

QByteArray LastSessionBytes(const QByteArray &baStored) {
    QString strName;
    return GbkName(baStored, &strName) ? strName.toUtf8() : baStored;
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
