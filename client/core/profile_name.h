// Profile names as the engine keeps them. The session write hands a session's profile name to
// the engine in GBK, while the last used connection is written in UTF-8, so a stored name may be
// in either encoding. Windows compare and show stored names only through these functions, which
// decode both sides first: a name with Chinese letters is found again whichever way it was
// stored.
#ifndef NORVANE_CLIENT_CORE_PROFILE_NAME_H
#define NORVANE_CLIENT_CORE_PROFILE_NAME_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// The name in a stored field (up to its NUL, never beyond the field): UTF-8 when the bytes are
// valid UTF-8, else GBK.
QString StoredProfileName(const char *pscField, size_t uiWidth);
// Whether the stored field holds the name, in UTF-8 or in GBK (exact, case-sensitive).
bool IsStoredProfileName(const char *pscField, size_t uiWidth, const QString &strName);

#endif
