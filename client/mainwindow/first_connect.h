// The first-connect request of an SSL VPN login, built without a window: the language type, the
// address to log in to, and the block of gateways the engine picks the best one from.
//
// The gateways come from a profile the engine sent; its count is bounded here (a negative count
// is none, at most 16 entries, the server's own entry added only while a place is free), so a
// record the editor never wrote cannot make the request run past its 2,508 bytes.
#ifndef NORVANE_CLIENT_MAINWINDOW_FIRST_CONNECT_H
#define NORVANE_CLIENT_MAINWINDOW_FIRST_CONNECT_H

#include <QByteArray>
#include <QString>

#include "servicelink/engine_records.h"

// 0 for Chinese, 1 for English: by the loaded language, else by the stored one, else 0.
int FirstConnectLanguageType(int iLoadedLcid, int iStoredLcid);

// The profile's gateways in use: its count bounded to 0..16.
int ProfileGatewayCount(const SSLProfileRecord &stProfile);

// "address:port" of the profile's server (empty when it has no server address) and of a gateway.
QString ServerAddressText(const SSLProfileRecord &stProfile);
QString GatewayAddressText(const GatewayEntry &stGateway);

// The address to log in to: the session's last one when it is the server's or one of the
// gateways', else the server's, else the last gateway's, else empty.
QString ChooseLoginAddress(const SSLProfileRecord &stProfile, const QString &strLast);

// The gateway block of a profile: its switch, its gateways and then the server's entry.
void FillAutoBestFromProfile(const SSLProfileRecord &stProfile, AutoBestInfo *pstBlock);
// The gateway block of a plug-in login: one entry made from "host:port", selection on.
void FillAutoBestFromPluginAddress(const QByteArray &baAddress, AutoBestInfo *pstBlock);

#endif
