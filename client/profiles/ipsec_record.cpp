/*
 * Turns an L2TP/IPSec profile editor's page into the engine's record and turns a read record back
 * into what the page shows. List positions map to stored codes through fixed tables, and the
 * two-valued fields map through small helpers. FillIpsecRecord zeroes the record and then writes
 * only the fields the page's switches turn on, so every field it skips stays zero. Route rows
 * travel as dotted texts on the page and as 32-bit numbers in the record, through Ipv4Number and
 * Ipv4Text.
 */
#include "client/profiles/ipsec_record.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

#include "client/core/text_field.h"
#include "client/core/util.h"
#include "client/profiles/profileinfoui.h"

namespace IpsecRecord {

namespace {

// Each list's codes by position. The ESP authentication list and the IKE hash list know one
// code more than the form offers.
const int32_t kEspAuthCodes[] = {0x10000, 0x20000, 0x80000, 0x200000};
const int32_t kEspEncryptionCodes[] = {0x8000000, 0x1000000, 0x40000000, 0x40001000, 0x40002000};
// Positions do not follow the codes' numeric order: position 0 of the IKE list stores 2, position
// 1 stores 1.
const int32_t kIkeAuthCodes[] = {2, 1, 4, 6};
const int32_t kIkeEncryptionCodes[] = {1, 5, 8, 9, 10};
const int32_t kDhGroupCodes[] = {1, 2, 5};

// A view of one static table, its first element and its length; the tables live for the whole
// program.
struct Codes {
    const int32_t *piCodes;
    int iCount;
};

// N comes from the array's own type, so a code added to a table changes its count with it.
template <size_t N>
constexpr Codes CodesOf(const int32_t (&aiCodes)[N]) {
    return {aiCodes, static_cast<int>(N)};
}

// A value outside the enum falls past the switch to an empty view, for which CodeOfIndex gives 0
// and IndexOfCode gives none.
Codes CodesOf(CodeList eList) {
    switch (eList) {
        case CodeList::ESP_AUTH:
            return CodesOf(kEspAuthCodes);
        case CodeList::ESP_ENCRYPTION:
            return CodesOf(kEspEncryptionCodes);
        case CodeList::IKE_AUTH:
            return CodesOf(kIkeAuthCodes);
        case CodeList::IKE_ENCRYPTION:
            return CodesOf(kIkeEncryptionCodes);
        case CodeList::DH_GROUP:
            return CodesOf(kDhGroupCodes);
    }
    return {nullptr, 0};
}

constexpr int kIpv4Parts = 4;

}  // namespace

int32_t CodeOfIndex(CodeList eList, int iIndex) {
    const Codes stCodes = CodesOf(eList);
    // Example: ESP_AUTH at position 2 gives 0x80000; position -1 (a combo box with nothing
    // selected) or 4 gives 0.
    return iIndex >= 0 && iIndex < stCodes.iCount ? stCodes.piCodes[iIndex] : 0;
}

std::optional<int> IndexOfCode(CodeList eList, int32_t iCode) {
    const Codes stCodes = CodesOf(eList);
    // A linear search that returns the first position holding the code.
    for (int i = 0; i < stCodes.iCount; ++i) {
        if (stCodes.piCodes[i] == iCode) {
            return i;
        }
    }
    return std::nullopt;
}

int32_t TunnelAuthModeOfIndex(int iIndex) {
    return iIndex == 0 ? 0 : 1;
}

int TunnelAuthModeIndex(int32_t iMode) {
    return iMode == 0 ? 0 : 1;
}

bool IsAggressiveMode(int32_t iNegotiationMode) {
    // A zeroed record's mode of 0 also counts as aggressive here.
    return iNegotiationMode != kNegotiationMain;
}

int32_t IdTypeOfIndex(int iIndex) {
    // Any position other than 1, -1 included, stores IP.
    return iIndex == 1 ? kIdTypeName : kIdTypeIp;
}

int IdTypeIndex(int32_t iIdType) {
    return iIdType == kIdTypeIp ? 0 : 1;
}

int32_t LifetimeOfText(const QString &strText) {
    bool bNumber = false;
    // An empty text, a non-number or a value out of int range gives 0; a negative number is stored
    // as it is.
    const int32_t iValue = strText.toInt(&bNumber, 10);
    return bNumber ? iValue : 0;
}

int32_t ShownIkeSaLifetime(int32_t iStored) {
    // Example: a stored 30 shows 86400, a stored 120 shows 120.
    return iStored >= kIkeSaLifetimeMin && iStored <= kSaLifetimeMax ? iStored
                                                                     : kIkeSaLifetimeDefault;
}

int32_t ShownIpsecSaLifetime(int32_t iStored) {
    return iStored >= kIpsecSaLifetimeMin && iStored <= kSaLifetimeMax ? iStored
                                                                       : kIpsecSaLifetimeDefault;
}

uint32_t Ipv4Number(const QString &strText) {
    if (!ProfileInfoUI::isDottedIpv4Address(strText)) {
        return 0;
    }
    uint32_t uiNumber = 0;
    // The pattern holds each part to three digits of 0..255; leading zeros are decimal.
    for (const QString &strPart : strText.split(QLatin1Char('.'))) {
        uiNumber = (uiNumber << 8) | strPart.toUInt(nullptr, 10);
    }
    return uiNumber;
}

QString Ipv4Text(uint32_t uiNumber) {
    QStringList lstParts;
    for (int iShift = (kIpv4Parts - 1) * 8; iShift >= 0; iShift -= 8) {
        lstParts.append(QString::number((uiNumber >> iShift) & 0xFFu));
    }
    return lstParts.join(QLatin1Char('.'));
}

RouteEntry RouteOfRow(const RouteRow &stRow) {
    return {Ipv4Number(stRow.strAddress), Ipv4Number(stRow.strMask)};
}

QVector<RouteRow> RouteRowsOf(const IPSecProfileRecord &stRecord) {
    // The count is held to 0..ROUTE_MAX so that the loop never reads past the record's route
    // array.
    const int iCount = stRecord.routeCount < 0 ? 0
                       : stRecord.routeCount > static_cast<int32_t>(ROUTE_MAX)
                           ? static_cast<int>(ROUTE_MAX)
                           : stRecord.routeCount;
    QStringList lstAddresses;
    QStringList lstMasks;
    QVector<RouteRow> vecRows;
    for (int i = 0; i < iCount; ++i) {
        const QString strAddress = Util::clampFirstOctet(Ipv4Text(stRecord.routes[i].address));
        const QString strMask = Ipv4Text(stRecord.routes[i].mask);
        // The pairs already kept sit at matching positions of the two lists; the check runs on the
        // texts after clampFirstOctet, the same texts the row will show.
        if (Util::containsPair(lstAddresses, lstMasks, strAddress, strMask)) {
            continue;
        }
        lstAddresses.append(strAddress);
        lstMasks.append(strMask);
        vecRows.append({strAddress, strMask});
    }
    return vecRows;
}

namespace {

// The record must already be zeroed: the fields this leaves out, such as an unedited key or the
// identities in main mode, rely on it.
void FillIpsecPart(const IpsecPage &stPage, IPSecProfileRecord *pstRecord) {
    pstRecord->ipsecEnabled = 1;
    if (stPage.bPresharedKey) {
        pstRecord->authMethod = kAuthPresharedKey;
        if (stPage.bPresharedKeyEdited) {
            TextFieldSet(pstRecord->presharedKey, stPage.strPresharedKey);
        }
    } else {
        // The USB key's PIN field is never stored.
        pstRecord->authMethod = kAuthUsbKey;
    }
    // With the LNS as IPSec server, the IPSec server field stays empty.
    if (stPage.bLnsIsIpsecServer) {
        pstRecord->useLnsAsIpsecServer = 1;
    } else {
        TextFieldSet(pstRecord->ipsecServer, stPage.strIpsecServer);
    }
    pstRecord->encapsulation =
        stPage.bTunnelEncapsulation ? kEncapsulationTunnel : kEncapsulationTransport;
    pstRecord->espAuth = CodeOfIndex(CodeList::ESP_AUTH, stPage.iEspAuth);
    pstRecord->espEncryption = CodeOfIndex(CodeList::ESP_ENCRYPTION, stPage.iEspEncryption);
    if (stPage.bAggressive) {
        pstRecord->negotiationMode = kNegotiationAggressive;
        pstRecord->idType = IdTypeOfIndex(stPage.iIdType);
        // The names identify only by name: with ID type IP whatever the fields hold stays home.
        if (pstRecord->idType == kIdTypeName) {
            TextFieldSet(pstRecord->localId, stPage.strLocalId);
            TextFieldSet(pstRecord->remoteId, stPage.strRemoteId);
        }
    } else {
        pstRecord->negotiationMode = kNegotiationMain;
    }
    pstRecord->ikeEncryption = CodeOfIndex(CodeList::IKE_ENCRYPTION, stPage.iIkeEncryption);
    pstRecord->ikeAuth = CodeOfIndex(CodeList::IKE_AUTH, stPage.iIkeAuth);
    pstRecord->dhGroup = CodeOfIndex(CodeList::DH_GROUP, stPage.iDhGroup);
    // Without PFS the PFS flag and group stay 0, whatever group the page shows.
    if (stPage.bPfs) {
        pstRecord->pfsEnabled = 1;
        pstRecord->pfsGroup = CodeOfIndex(CodeList::DH_GROUP, stPage.iPfsGroup);
    }
    // The lifetimes are stored unchecked; a read record is held to its range only when shown.
    pstRecord->ikeSaLifetime = LifetimeOfText(stPage.strIkeSaLifetime);
    pstRecord->ipsecSaLifetime = LifetimeOfText(stPage.strIpsecSaLifetime);
}

}  // namespace

void FillIpsecRecord(const IpsecPage &stPage, IPSecProfileRecord *pstRecord) {
    // Every field the steps below do not write stays zero in the record.
    std::memset(pstRecord, 0, sizeof(*pstRecord));
    pstRecord->profileType = PROFILE_TYPE_IPSEC;
    TextFieldSet(pstRecord->description, stPage.strDescription);
    TextFieldSet(pstRecord->lnsServer, stPage.strLnsServer);
    if (stPage.bIpsec) {
        FillIpsecPart(stPage, pstRecord);
    }

    TextFieldSet(pstRecord->tunnelName, stPage.strTunnelName);
    // The PAP/CHAP choice is stored even while tunnel authentication is off.
    pstRecord->tunnelAuthMode = TunnelAuthModeOfIndex(stPage.iTunnelAuthMode);
    if (stPage.bTunnelAuth) {
        pstRecord->tunnelAuthEnabled = 1;
        if (stPage.bTunnelPasswordEdited) {
            TextFieldSet(pstRecord->tunnelPassword, stPage.strTunnelPassword);
        }
    }

    pstRecord->routeMode = stPage.bManualRoutes ? kRouteManual : kRouteModeConfig;
    // The record has room for ROUTE_MAX routes; the list is kept below that, and a longer one
    // must not write past the record.
    const int iCount = std::min(stPage.vecRoutes.size(), static_cast<int>(ROUTE_MAX));
    pstRecord->routeCount = iCount;
    for (int i = 0; i < iCount; ++i) {
        // A row whose text is no dotted address stores 0 in that part of the route.
        pstRecord->routes[i] = RouteOfRow(stPage.vecRoutes.at(i));
    }
    TextFieldSet(pstRecord->dnsSuffix, stPage.strDnsSuffix);
}

}  // namespace IpsecRecord
