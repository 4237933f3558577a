#include "client/core/profile_name.h"

#include <QTextCodec>

#include "client/core/text_field.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/system_info.h"

namespace {
using Converter = uint32_t (*)(const char *, uint32_t, char **, uint32_t *);

// The runtime's conversion (the one the session write uses); empty when it fails.
QByteArray Convert(Converter pfnConvert, const QByteArray &baText) {
    if (baText.isEmpty()) {
        return QByteArray();
    }
    char *pscOut = nullptr;
    uint32_t uiLen = 0;
    if (pfnConvert(baText.constData(), static_cast<uint32_t>(baText.size()), &pscOut, &uiLen) !=
            0 ||
        pscOut == nullptr) {
        return QByteArray();
    }
    QByteArray baOut(pscOut, static_cast<int>(uiLen));
    (void)QEL_Free(pscOut);
    return baOut;
}

bool IsValidUtf8(const QByteArray &baText) {
    QTextCodec::ConverterState stState;
    QTextCodec::codecForMib(106)->toUnicode(baText.constData(), baText.size(), &stState);
    return stState.invalidChars == 0 && stState.remainingChars == 0;
}
}  // namespace

QString StoredProfileName(const char *pscField, size_t uiWidth) {
    const QByteArray baStored = TextFieldBytes(pscField, uiWidth);
    if (IsValidUtf8(baStored)) {
        return QString::fromUtf8(baStored);
    }
    const QByteArray baUtf8 = Convert(ProcessGbkToUtf8, baStored);
    return baUtf8.isEmpty() ? QString::fromUtf8(baStored) : QString::fromUtf8(baUtf8);
}

bool IsStoredProfileName(const char *pscField, size_t uiWidth, const QString &strName) {
    const QByteArray baStored = TextFieldBytes(pscField, uiWidth);
    const QByteArray baUtf8 = strName.toUtf8();
    if (baStored == baUtf8) {
        return true;
    }
    const QByteArray baGbk = Convert(ProcessUtf8ToGbk, baUtf8);
    return !baGbk.isEmpty() && baStored == baGbk;
}
