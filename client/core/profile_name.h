// Profile names as the engine keeps them. Each stored field is decoded in the encoding this
// client writes into it: a session's ProfileName goes to the engine in GBK (the session write
// converts it), the last used connection in UTF-8. Guessing by the bytes would not do: the GBK
// bytes of many Chinese names (学院, 医院 ...) are valid UTF-8 of other letters.
//
// A decoded name turns back into the very bytes it came from (a leading byte-order mark
// included), so a name that is shown is also found again and names the same profile in the
// engine's requests.
#ifndef NORVANE_CLIENT_CORE_PROFILE_NAME_H
#define NORVANE_CLIENT_CORE_PROFILE_NAME_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// The name in a session's ProfileName field (up to its NUL, never beyond the field): GBK, after a
// byte-order mark (EF BB BF) in front, which stays in the name as U+FEFF. Bytes that are not GBK
// (written by someone else) are read as UTF-8.
QString StoredProfileName(const char *pscField, size_t uiWidth);
// Whether the session's ProfileName field holds the name, as StoredProfileName reads it (exact,
// case-sensitive; an empty name is in no field).
bool IsStoredProfileName(const char *pscField, size_t uiWidth, const QString &strName);
// The name in the LastAccessSession field: UTF-8, a byte-order mark kept as a letter.
QString StoredLastSessionName(const char *pscField, size_t uiWidth);
// The name's GBK bytes as the engine's requests carry it (a byte-order mark in front as the
// UTF-8 mark it was read from); false when a letter of it has no GBK form (such a name cannot
// reach the engine).
bool ProfileNameToGbk(const QString &strName, QByteArray *pbaGbk);

#endif
