/*
 * Maps between a link type, a position in the proxy combo and a stored proxy type, with no state
 * of its own. Each query first splits link types into three groups: no link or SSL VPN (four
 * items), L2TP/IPSec (two items) and any other (no items). PositionOfStored turns a stored type
 * into a combo position, and SelectionOf, LoadOf and OpeningOf build on positions and stored types
 * to return plain structs that the dialog applies to its widgets. CommittedType maps the chosen
 * item back to the stored type a commit writes.
 */
#include "client/profiles/proxy_rules.h"

#include <iterator>

#include "client/core/link_type.h"

namespace ProxyRules {

namespace {

// Shared by both item tables, so "no proxy" and SOCKS5 show the same text for either link type.
const char kNoProxyKey[] = "/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_NOPROXY";
const char kSocks5Key[] = "/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_SOCKS5PROXY";

// The order here is the position numbering that PositionOfStored and SelectionOf hard-code (0
// none, 1 system, 2 HTTPS, 3 SOCKS5), so reordering rows means changing both functions. The system
// row's code equals PROXY_SYSTEM_HTTPS in value; CommittedType replaces it with the kind actually
// found.
const ProxyItem kSslItems[] = {
    {"no proxy", PROXY_NONE, kNoProxyKey},
    {"system proxy", kSystemItemCode, "/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_SYSTEMPROXY"},
    {"https proxy", PROXY_HTTPS, "/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_HTTPPROXY"},
    {"socket5 proxy", PROXY_SOCKS5, kSocks5Key},
};
// The engine's L2TP/IPSec connection reaches the gateway through a SOCKS5 proxy only.
const ProxyItem kIpsecItems[] = {
    {"no proxy", PROXY_NONE, kNoProxyKey},
    {"socket5 proxy", PROXY_SOCKS5, kSocks5Key},
};

// No link and an SSL VPN link share the four-item list and every rule that goes with it.
bool OffersAll(int iLinkType) {
    return iLinkType == LINK_TYPE_NONE || iLinkType == LINK_TYPE_SSL;
}

// The position of the item that carries the stored type; -1 when the link type offers none.
int PositionOfStored(int iLinkType, int iStoredType) {
    if (OffersAll(iLinkType)) {
        switch (iStoredType) {
            case PROXY_NONE:
                return 0;
            case PROXY_SYSTEM_HTTPS:
            case PROXY_SYSTEM_SOCKS5:
                return 1;
            case PROXY_HTTPS:
                return 2;
            case PROXY_SOCKS5:
                return 3;
            default:
                return -1;
        }
    }
    if (iLinkType == LINK_TYPE_IPSEC) {
        if (iStoredType == PROXY_NONE) {
            return 0;
        }
        // For IPSec a stored system or HTTPS proxy has no item, so it gives -1.
        return iStoredType == PROXY_SOCKS5 ? 1 : -1;
    }
    return -1;
}

}  // namespace

// For any other link type the count is 0 and the result null, so callers that loop up to the count
// add or rename nothing.
const ProxyItem *ItemsFor(int iLinkType, size_t *puvCount) {
    if (OffersAll(iLinkType)) {
        *puvCount = std::size(kSslItems);
        return kSslItems;
    }
    if (iLinkType == LINK_TYPE_IPSEC) {
        *puvCount = std::size(kIpsecItems);
        return kIpsecItems;
    }
    *puvCount = 0;
    return nullptr;
}

// Any link type outside the two groups returns all KEEP and no lookup or reload, so the widgets
// stay as they are.
Selection SelectionOf(int iLinkType, int iPosition, int iStoredType) {
    Selection stSelection;
    if (OffersAll(iLinkType)) {
        if (iPosition == 0) {
            stSelection.eGroup = Switch::OFF;
        } else if (iPosition == 1) {
            // Address and port are the system's: only the account and password are the user's.
            stSelection.bLookup = true;
            stSelection.eGroup = Switch::ON;
            stSelection.eAddress = Switch::OFF;
        } else {
            stSelection.eGroup = Switch::ON;
            stSelection.eAddress = Switch::ON;
            // Stored values come back only when the chosen item matches the stored kind: with
            // stored 3 (HTTPS), choosing position 2 reloads, while choosing position 3 (SOCKS5)
            // leaves the emptied fields empty.
            stSelection.bReload = (iPosition == 2 && iStoredType == PROXY_HTTPS) ||
                                  (iPosition == 3 && iStoredType == PROXY_SOCKS5);
        }
    } else if (iLinkType == LINK_TYPE_IPSEC) {
        if (iPosition == 1) {
            stSelection.eGroup = Switch::ON;
            stSelection.eAddress = Switch::ON;
            // Position 1 is the IPSec list's SOCKS5 item, not the system item as it is for SSL.
            stSelection.bReload = iStoredType == PROXY_SOCKS5;
        } else {
            stSelection.eGroup = Switch::OFF;
        }
    }
    return stSelection;
}

// In the SSL group an unknown stored type gives position -1, which leaves the combo alone but
// still fills the fields.
Load LoadOf(int iLinkType, int iStoredType) {
    Load stLoad;
    if (OffersAll(iLinkType)) {
        stLoad.iPosition = PositionOfStored(iLinkType, iStoredType);
        stLoad.bTakeKind = iStoredType == PROXY_SYSTEM_HTTPS || iStoredType == PROXY_SYSTEM_SOCKS5;
        stLoad.bFill = true;
    } else if (iLinkType == LINK_TYPE_IPSEC) {
        // Only what this link type can use is shown; any other stored proxy leaves the fields
        // empty.
        if (iStoredType == PROXY_SOCKS5) {
            stLoad.iPosition = 1;
            stLoad.bEnable = true;
            stLoad.bFill = true;
        } else if (iStoredType == PROXY_NONE) {
            stLoad.iPosition = 0;
        }
    } else {
        // Link types with no items still have their fields filled from the record.
        stLoad.bFill = true;
    }
    return stLoad;
}

// For example, IPSec with stored 3 (HTTPS): position -1, so bUnshown is true and the dialog opens
// on position 0, "no proxy". bUnshown is set even when the link type has no items, before the
// early return.
Opening OpeningOf(int iLinkType, int iStoredType) {
    Opening stOpening;
    size_t uvCount = 0;
    const int iPosition = PositionOfStored(iLinkType, iStoredType);
    stOpening.bUnshown = iPosition < 0;
    if (ItemsFor(iLinkType, &uvCount) == nullptr) {
        return stOpening;
    }
    // A stored type the list lacks falls back to position 0 rather than -1.
    stOpening.iPosition = iPosition < 0 ? 0 : iPosition;
    stOpening.bLookup = OffersAll(iLinkType) && iStoredType == PROXY_SYSTEM_HTTPS;
    return stOpening;
}

SystemProxy SplitSystemProxy(const QString &strText) {
    const int iColon = strText.indexOf(QLatin1Char(':'));
    if (iColon < 0) {
        return {strText, QString()};
    }
    return {strText.left(iColon), strText.mid(iColon + 1)};
}

// The comparison is exact and case-sensitive, so "https" keeps iCurrent.
int SystemKindOf(const QString &strType, int iCurrent) {
    if (strType == QLatin1String("Https")) {
        return PROXY_SYSTEM_HTTPS;
    }
    if (strType == QLatin1String("Socks5")) {
        return PROXY_SYSTEM_SOCKS5;
    }
    return iCurrent;
}

// For code 1 the result is iSystemKind as given, which is kSystemKindUnknown (-1) when no system
// proxy has been found or loaded. Code 2 is not an item code, so it falls to the default and keeps
// iStoredType.
int CommittedType(int iItemCode, int iSystemKind, int iStoredType) {
    switch (iItemCode) {
        case PROXY_NONE:
        case PROXY_HTTPS:
        case PROXY_SOCKS5:
            return iItemCode;
        case kSystemItemCode:
            return iSystemKind;
        default:
            return iStoredType;
    }
}

// A stored 0 shows as an empty field, which validation then reports as a missing port.
QString PortText(int iPort) {
    return iPort == 0 ? QString() : QString::number(iPort);
}

// QString::toInt gives 0 for text that is not a number, so such text also stores 0.
int PortOfText(const QString &strText) {
    return strText.isEmpty() ? 0 : strText.toInt();
}

}  // namespace ProxyRules
