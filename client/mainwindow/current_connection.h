// The current connection (the UI context's name) as the main window and the login forms reach it:
// its profile file name, its session entry and its profile of either kind.
//
// A connection that has a session is named to the engine by the bytes that session is stored
// under, never by its name converted again: a name stored in UTF-8, or with bytes that cannot be
// decoded, would turn into another profile's name or none.
#ifndef NORVANE_CLIENT_MAINWINDOW_CURRENT_CONNECTION_H
#define NORVANE_CLIENT_MAINWINDOW_CURRENT_CONNECTION_H

#include <QByteArray>
#include <QString>

#include "servicelink/engine_records.h"

// The name followed by ".ini": how the engine and the session entries name the connection.
QString CurrentProfileFileName();
// The bytes of the connection's session (the one the context names by its bytes, else the first
// shown under the name); empty when it has none.
QByteArray CurrentProfileStoredName();
// The connection's entry in the settings record held in memory; null when it has none.
SessionEntry *CurrentSession();
// Reads the connection's SSL VPN profile from the engine into the record: false, after a box
// of the category (the time-out text, or the text of the engine's key), when it could not.
bool ReadCurrentSslProfile(SSLProfileRecord *pstRecord, const QString &strCategory);
// The same for an L2TP/IPSec profile.
bool ReadCurrentIpsecProfile(IPSecProfileRecord *pstRecord, const QString &strCategory);
// A login's session entry for the connection: kept in memory, written to the engine under the
// session's own bytes (a connection without a session: its name in GBK), and the settings record
// read back from it (the engine's copy replaces the one in memory).
void StoreCurrentSession(SessionEntry *pstEntry);
// Makes the connection the last used one in the settings record held in memory.
void RememberCurrentConnection();

#endif
