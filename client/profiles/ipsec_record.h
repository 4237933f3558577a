// The rules of an L2TP/IPSec profile record that need no window: the codes the engine keeps for
// the positions of the editor's lists (both ways), the record built from what the page shows,
// the lifetimes a read record shows, and the routes between their dotted texts and their numbers.
// The profile editor fills its page and reads its widgets through these, so that what reaches the
// engine is decided in one place.
//
// The combo boxes keep their items in the order of the form; a code is the position's meaning to
// the engine, never the position itself.
#ifndef NORVANE_CLIENT_PROFILES_IPSEC_RECORD_H
#define NORVANE_CLIENT_PROFILES_IPSEC_RECORD_H

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

#include "servicelink/engine_records.h"

namespace IpsecRecord {

// The lists whose position the record stores as a code. The Diffie-Hellman list serves the IKE
// group and the PFS group alike.
enum class CodeList {
    ESP_AUTH,
    ESP_ENCRYPTION,
    IKE_AUTH,
    IKE_ENCRYPTION,
    DH_GROUP,
};

// The code stored for a position; 0 for a position the list has no code for (no selection).
int32_t CodeOfIndex(CodeList eList, int iIndex);
// The position a stored code selects; none for a code the list does not know, and the box then
// keeps its selection. A known code may name a position the box does not offer (the fourth ESP
// authentication, the third IKE hash with the USB key): the box then shows no selection.
std::optional<int> IndexOfCode(CodeList eList, int32_t iCode);

// The two-valued fields.
constexpr int32_t kAuthPresharedKey = 1;
constexpr int32_t kAuthUsbKey = 3;
constexpr int32_t kNegotiationMain = 2;
constexpr int32_t kNegotiationAggressive = 4;
constexpr int32_t kIdTypeIp = 1;
constexpr int32_t kIdTypeName = 2;
constexpr int32_t kEncapsulationTunnel = 0;
constexpr int32_t kEncapsulationTransport = 1;
constexpr int32_t kRouteModeConfig = 0;
constexpr int32_t kRouteManual = 1;

// Tunnel authentication: PAP at position 0, CHAP at any other.
int32_t TunnelAuthModeOfIndex(int iIndex);
int TunnelAuthModeIndex(int32_t iMode);
// A stored mode other than main counts as aggressive.
bool IsAggressiveMode(int32_t iNegotiationMode);
// The identity type: IP at position 0, Name at position 1; read back, any type other than IP
// counts as Name.
int32_t IdTypeOfIndex(int iIndex);
int IdTypeIndex(int32_t iIdType);

// A lifetime field's text as stored: its base-10 value, 0 when it is no number.
int32_t LifetimeOfText(const QString &strText);
// What a read record shows: the stored value inside its range, else the default.
constexpr int32_t kIkeSaLifetimeMin = 60;
constexpr int32_t kIpsecSaLifetimeMin = 30;
constexpr int32_t kSaLifetimeMax = 604800;
constexpr int32_t kIkeSaLifetimeDefault = 86400;
constexpr int32_t kIpsecSaLifetimeDefault = 3600;
int32_t ShownIkeSaLifetime(int32_t iStored);
int32_t ShownIpsecSaLifetime(int32_t iStored);

// The number of a dotted IPv4 text, first octet in the most significant byte (parts may carry
// leading zeros); 0 for any other text.
uint32_t Ipv4Number(const QString &strText);
// The dotted text of a number.
QString Ipv4Text(uint32_t uiNumber);

// One row of the route list: its address and mask as dotted texts.
struct RouteRow {
    QString strAddress;
    QString strMask;
    bool operator==(const RouteRow &stOther) const {
        return strAddress == stOther.strAddress && strMask == stOther.strMask;
    }
};
RouteEntry RouteOfRow(const RouteRow &stRow);
// The rows a read record lists: its used routes in order (none for a count of 0 or less, at most
// ROUTE_MAX), the address's first octet held to 1..223, a route equal to an earlier one left out.
QVector<RouteRow> RouteRowsOf(const IPSecProfileRecord &stRecord);

// What the page shows, as the record takes it.
struct IpsecPage {
    QString strDescription;
    QString strLnsServer;

    // L2TP part.
    QString strTunnelName;
    int iTunnelAuthMode = 0;  // position of the PAP/CHAP list
    bool bTunnelAuth = false;
    // The tunnel password goes only once the user typed in its field; what the field shows
    // otherwise is at most the stored-secret marker.
    bool bTunnelPasswordEdited = false;
    QString strTunnelPassword;

    // IPSec part; nothing of it is stored while IPSec is off.
    bool bIpsec = false;
    bool bPresharedKey = true;  // else the USB key's signature
    bool bPresharedKeyEdited = false;
    QString strPresharedKey;
    bool bLnsIsIpsecServer = false;
    QString strIpsecServer;
    bool bTunnelEncapsulation = true;  // else transport
    int iEspAuth = 0;
    int iEspEncryption = 0;
    bool bAggressive = false;  // else main mode
    int iIdType = 0;
    QString strLocalId;
    QString strRemoteId;
    int iIkeAuth = 0;
    int iIkeEncryption = 0;
    int iDhGroup = 0;
    bool bPfs = false;
    int iPfsGroup = 0;
    QString strIkeSaLifetime;
    QString strIpsecSaLifetime;

    // Route part.
    bool bManualRoutes = false;
    QVector<RouteRow> vecRoutes;
    QString strDnsSuffix;
};

// The record of the page, zeroed first; texts too long for their field leave it empty. The
// routes are stored whatever the route mode, at most ROUTE_MAX of them.
void FillIpsecRecord(const IpsecPage &stPage, IPSecProfileRecord *pstRecord);

}  // namespace IpsecRecord

#endif
