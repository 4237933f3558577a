// Profile names as the engine keeps them. Each stored field is decoded in the encoding this
// client writes into it: a session's ProfileName goes to the engine in GBK (the session write
// converts it), the last used connection in UTF-8. Guessing by the bytes would not do: the GBK
// bytes of many Chinese names (学院, 医院 ...) are valid UTF-8 of other letters.
//
// A name read as GBK turns back into the very bytes it came from (a leading byte-order mark
// included). One read otherwise (UTF-8 written by someone else, or bytes that are neither) does
// not always: its GBK form names another profile or none, and bytes that cannot be decoded show
// as replacement letters. The stored bytes are therefore what names a stored session in every
// request about it; the name is only what the user sees.
#ifndef NORVANE_CLIENT_CORE_PROFILE_NAME_H
#define NORVANE_CLIENT_CORE_PROFILE_NAME_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// The name in a session's ProfileName field (up to its NUL, never beyond the field): GBK, after a
// byte-order mark (EF BB BF) in front, which stays in the name as U+FEFF. Bytes that are not GBK
// (written by someone else) are read as UTF-8, each byte that cannot be decoded (a sequence cut
// at the field's end too) shown as U+FFFD.
QString StoredProfileName(const char *pscField, size_t uiWidth);
QString StoredProfileName(const QByteArray &baStored);
// Whether the session's ProfileName field holds the name, as StoredProfileName reads it (exact,
// case-sensitive; an empty name is in no field).
bool IsStoredProfileName(const char *pscField, size_t uiWidth, const QString &strName);
// The name in the LastAccessSession field: UTF-8, a byte-order mark kept as a letter, bytes that
// cannot be decoded shown as U+FFFD.
QString StoredLastSessionName(const char *pscField, size_t uiWidth);
// What LastAccessSession holds for the session stored under these bytes: the UTF-8 of its name
// when it is read as GBK (as every earlier client wrote it), else the stored bytes themselves
// (the same bytes for a name stored in UTF-8; the only form that leads back to undecodable ones).
QByteArray LastSessionBytes(const QByteArray &baStored);
// The name's GBK bytes as the engine's requests carry it (a byte-order mark in front as the
// UTF-8 mark it was read from); false when a letter of it has no GBK form (such a name cannot
// reach the engine).
bool ProfileNameToGbk(const QString &strName, QByteArray *pbaGbk);

#endif
