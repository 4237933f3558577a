#include "client/profiles/route_entry.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

#include "client/profiles/ipsec_record.h"
#include "client/profiles/profileinfoui.h"

namespace RouteEntryRules {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kHostOctet = 255;
constexpr uint32_t kClassAEnd = 127;
constexpr uint32_t kClassBEnd = 191;

// Decimal whatever the leading zeros; 0 for an empty part (or one that is no number).
uint32_t PartNumber(const QString &strPart) {
    return strPart.toUInt(nullptr, 10);
}

bool AllEmpty(const Ipv4Parts &aParts) {
    return std::all_of(aParts.begin(), aParts.end(),
                       [](const QString &strPart) { return strPart.isEmpty(); });
}

}  // namespace

QString JoinedText(const Ipv4Parts &aParts) {
    return QStringList{aParts[0], aParts[1], aParts[2], aParts[3]}.join(QLatin1Char('.'));
}

bool IsEmptyElseFill(Ipv4Parts &aParts) {
    if (AllEmpty(aParts)) {
        return true;
    }
    for (size_t i = 1; i < aParts.size(); ++i) {
        if (aParts[i].isEmpty()) {
            aParts[i] = QStringLiteral("0");
        }
    }
    return false;
}

bool IsContiguousMask(const QString &strMask) {
    // Only a text of four decimal octets is a mask; the number of any other would be 0, which
    // passes as the empty mask.
    if (!ProfileInfoUI::isDottedIpv4Address(strMask)) {
        return false;
    }
    const uint32_t uiMask = IpsecRecord::Ipv4Number(strMask);
    // The borrow of m - 1 sets every bit below the lowest one bit: all 32 bits are set exactly
    // when every bit above it is set too.
    return (uiMask | (uiMask - 1u)) == kAllOnes;
}

OkVerdict DecideOk(Ipv4Parts &aAddress, Ipv4Parts &aMask) {
    if (IsEmptyElseFill(aAddress)) {
        return OkVerdict::ADDRESS_EMPTY;
    }
    if (IsEmptyElseFill(aMask)) {
        return OkVerdict::MASK_EMPTY;
    }
    // The route would otherwise carry ".0.5.7", which reads as an address of first octet 0.
    if (aAddress[0].isEmpty()) {
        return OkVerdict::ADDRESS_FIRST_EMPTY;
    }
    if (!IsContiguousMask(JoinedText(aMask))) {
        return OkVerdict::MASK_INVALID;
    }
    // A host mask on the network's or the broadcast address names no host.
    const uint32_t uiLast = PartNumber(aAddress[3]);
    if (PartNumber(aMask[3]) == kHostOctet && (uiLast == 0 || uiLast == kHostOctet)) {
        return OkVerdict::HOST_MASK_ON_NETWORK_OR_BROADCAST;
    }
    return OkVerdict::ACCEPT;
}

const char *KeyOfVerdict(OkVerdict eVerdict) {
    switch (eVerdict) {
        case OkVerdict::ACCEPT:
            return nullptr;
        case OkVerdict::ADDRESS_EMPTY:
            return "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_IP_EMPTY";
        case OkVerdict::MASK_EMPTY:
            return "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_MASK_EMPTY";
        case OkVerdict::ADDRESS_FIRST_EMPTY:
            return "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_FIRST";
        case OkVerdict::MASK_INVALID:
            return "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_MASK_ERROR";
        case OkVerdict::HOST_MASK_ON_NETWORK_OR_BROADCAST:
            return "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_IPMASK_COMBINE_ERROR";
    }
    return nullptr;
}

QString DefaultMask(const Ipv4Parts &aAddress, const Ipv4Parts &aMask) {
    const bool bMaskTyped = std::any_of(aMask.begin(), aMask.end(),
                                        [](const QString &strPart) { return !strPart.isEmpty(); });
    if (AllEmpty(aAddress) || bMaskTyped) {
        return QString();
    }
    const uint32_t uiFirst = PartNumber(aAddress[0]);
    if (uiFirst >= 1 && uiFirst <= kClassAEnd) {
        return QStringLiteral("255.0.0.0");
    }
    if (uiFirst > kClassAEnd && uiFirst <= kClassBEnd) {
        return QStringLiteral("255.255.0.0");
    }
    return QStringLiteral("255.255.255.0");
}

bool FirstPartReadsZero(const QString &strPart) {
    return PartNumber(strPart) == 0;
}

}  // namespace RouteEntryRules
