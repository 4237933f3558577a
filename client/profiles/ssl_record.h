// The rules of an SSL VPN profile record that need no window: the record built from what the
// page shows, the page a record read back shows, the tunnel mode's positions, and where the
// default gateway goes when rows of the list are deleted. The profile editor fills its page and
// reads its widgets through these, so that what reaches the engine is decided in one place.
#ifndef NORVANE_CLIENT_PROFILES_SSL_RECORD_H
#define NORVANE_CLIENT_PROFILES_SSL_RECORD_H

#include <QString>
#include <QVector>

#include <cstdint>

#include "servicelink/engine_records.h"

namespace SslRecord {

// The tunnel mode list: reliable, fast, adaptive. Any other stored value or position counts as
// adaptive.
int32_t TunnelModeOfIndex(int iIndex);
int TunnelModeIndex(int32_t iMode);

// One row of the gateway list: the address and the port as the list shows them.
struct GatewayRow {
    QString strAddress;
    QString strPort;
    bool operator==(const GatewayRow &stOther) const {
        return strAddress == stOther.strAddress && strPort == stOther.strPort;
    }
};

// What the page shows, as the record takes it.
struct SslPage {
    QString strDescription;
    // The single gateway of the address and port fields, stored even when the list holds rows.
    QString strServerAddress;
    QString strServerPort;
    int iTunnelMode = 2;  // position of the tunnel mode list
    bool bAutoBest = true;
    QVector<GatewayRow> vecGateways;
    int iDefaultGateway = -1;  // row of the list, -1 for none
};

// The record of the page, zeroed first. A port that is no number is stored as 0; texts too long
// for their field leave it empty; at most GATEWAY_MAX rows are stored.
void FillSslRecord(const SslPage &stPage, SSLProfileRecord *pstRecord);

// The page of a read record. The ports are shown as Util::validPort makes them; of the used
// gateway entries (none for a count of 0 or less, at most GATEWAY_MAX) one whose address is
// empty, no address by either address rule, or the address of an earlier listed row is left
// out. The default is the row of the entry the stored index names (a repeated entry's row is
// that of its address), none when that entry was left out for being empty or no address, so a
// record read and saved again names the same default gateway.
SslPage SslPageOf(const SSLProfileRecord &stRecord);

// The default row once the rows vecRemoved were taken out of the list: the row the same gateway
// has moved to, or -1 when the default gateway was taken out or there was none.
int DefaultAfterRemoval(int iDefault, const QVector<int> &vecRemoved);

}  // namespace SslRecord

#endif
