// The certificates the engine knows, as both login forms list them: each identifier with its
// display name, read in the code page the engine's list arrives in.
#ifndef NORVANE_CLIENT_MAINWINDOW_ENGINE_CERTIFICATES_H
#define NORVANE_CLIENT_MAINWINDOW_ENGINE_CERTIFICATES_H

#include <QString>
#include <QVector>

#include <cstdint>

struct EngineCertificate {
    QString strId;
    QString strName;
};

// Asks the engine for its list: the certificates with a display name, in the engine's order (an
// unnamed one is left out together with its identifier, so that a box listing the names keeps
// the identifiers' indexes). Nothing when the request fails or the count exceeds CERT_MAX. The
// count the engine gave goes to piCount when it is given.
QVector<EngineCertificate> ReadEngineCertificates(int32_t *piCount = nullptr);

#endif
