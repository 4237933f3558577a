#include "client/mainwindow/engine_certificates.h"

#include <QByteArray>
#include <QTextCodec>

#include <cstring>
#include <memory>

#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/window_texts.h"
#include "servicelink/engine_records.h"
#include "servicelink/engine_requests.h"

namespace {

// A text of the engine's certificate list in the code page it arrives in.
QString CertificateText(const char *pscField, size_t uvWidth) {
    const QByteArray baBytes = TextFieldBytes(pscField, uvWidth);
    if (UIContext::instance()->systemType() == 0) {
        return QString::fromLocal8Bit(baBytes);
    }
    QTextCodec *pstCodec = QTextCodec::codecForName("GBK");
    return pstCodec != nullptr ? pstCodec->toUnicode(baBytes) : QString::fromLocal8Bit(baBytes);
}

}  // namespace

QVector<EngineCertificate> ReadEngineCertificates(int32_t *piCount) {
    // 36,996 bytes: not for the stack.
    auto pstInfo = std::make_unique<CertInfo>();
    std::memset(pstInfo.get(), 0, sizeof(CertInfo));
    char acKey[WindowTexts::kKeyLen] = {};
    int32_t iStatus = 0;
    // A failed request leaves the count zero or beyond the list; either adds nothing.
    (void)ProcessGetCertInfo(acKey, &iStatus, pstInfo.get());
    if (piCount != nullptr) {
        *piCount = pstInfo->count;
    }
    QVector<EngineCertificate> vecCertificates;
    const uint32_t uiCount = static_cast<uint32_t>(pstInfo->count);
    if (uiCount > CERT_MAX) {
        return vecCertificates;
    }
    for (uint32_t i = 0; i < uiCount; ++i) {
        EngineCertificate stCertificate{CertificateText(pstInfo->ids[i], CERT_ID_LEN),
                                        CertificateText(pstInfo->names[i], CERT_NAME_LEN)};
        if (!stCertificate.strName.isEmpty()) {
            vecCertificates.append(stCertificate);
        }
    }
    return vecCertificates;
}
