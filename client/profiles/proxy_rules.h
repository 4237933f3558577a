// The rules of the proxy settings dialog that need no window: the proxy kinds offered for a link
// type, what choosing one of them does to the fields, how the dialog opens on a stored proxy type,
// how the system's proxy text is read, and the stored type a commit writes.
//
// Stored proxy types (ProxyType of the settings record): 0 none, 1 the system's proxy found to be
// HTTPS, 2 the system's proxy found to be SOCKS5, 3 an HTTPS proxy typed in, 4 a SOCKS5 proxy
// typed in. The combo's items carry 0, 1 ("system proxy", whichever kind the system has), 3 and 4.
#ifndef NORVANE_CLIENT_PROFILES_PROXY_RULES_H
#define NORVANE_CLIENT_PROFILES_PROXY_RULES_H

#include <QString>

#include <cstddef>

namespace ProxyRules {

enum : int {
    PROXY_NONE = 0,
    PROXY_SYSTEM_HTTPS = 1,
    PROXY_SYSTEM_SOCKS5 = 2,
    PROXY_HTTPS = 3,
    PROXY_SOCKS5 = 4,
};
// The code of the "system proxy" item; a commit turns it into the kind the system has.
constexpr int kSystemItemCode = 1;
// No kind of system proxy known yet.
constexpr int kSystemKindUnknown = -1;

struct ProxyItem {
    const char *pscBuiltInText;
    int iCode;
    const char *pscKey;
};

// The combo's items for a link type, in their order: four for no connection or an SSL VPN one,
// two ("no proxy" and SOCKS5) for an L2TP/IPSec one, none for any other. *puvCount gets the count.
const ProxyItem *ItemsFor(int iLinkType, size_t *puvCount);

// A change to a widget's enabled state, or none.
enum class Switch { KEEP, ON, OFF };

// What choosing the item at a position does, after the four fields have been emptied: the group
// box, the address and port (label and edit) within it, whether the system's proxy is looked up,
// and whether the stored values come back (a typed-in proxy of the stored kind).
struct Selection {
    Switch eGroup = Switch::KEEP;
    Switch eAddress = Switch::KEEP;
    bool bLookup = false;
    bool bReload = false;
};
Selection SelectionOf(int iLinkType, int iPosition, int iStoredType);

// How the record's proxy fields are loaded into the dialog for a stored type: the position to
// select (-1: leave the combo as it is), whether the stored type becomes the system proxy's kind,
// whether the address and port are switched on with the group box, and whether the four fields
// are filled.
struct Load {
    int iPosition = -1;
    bool bTakeKind = false;
    bool bEnable = false;
    bool bFill = false;
};
Load LoadOf(int iLinkType, int iStoredType);

// How the dialog opens on a stored type (not negative): the item whose effect the fields get,
// and whether the system's proxy is looked up first. A stored type that the link type does not
// offer opens on "no proxy", and only a stored HTTPS system proxy is looked up again: the other
// kind shows what the record holds.
struct Opening {
    int iPosition = -1;  // -1: the combo has no items
    bool bLookup = false;
    // The stored proxy is of a kind the link type does not offer: a commit keeps it as stored
    // until the user chooses a kind.
    bool bUnshown = false;
};
Opening OpeningOf(int iLinkType, int iStoredType);

// The system's proxy text: a type word, ":" and the host. Without ":" the whole text is the type
// word and the host is empty.
struct SystemProxy {
    QString strType;
    QString strHost;
};
SystemProxy SplitSystemProxy(const QString &strText);
// The kind a type word names ("Https" 1, "Socks5" 2); any other word leaves iCurrent.
int SystemKindOf(const QString &strType, int iCurrent);

// The stored type a commit writes for the chosen item's code: the item's own code, or for the
// system proxy the kind last found (or loaded). An unknown code keeps iStoredType.
int CommittedType(int iItemCode, int iSystemKind, int iStoredType);

// The port field's text for a stored port: empty for 0.
QString PortText(int iPort);
// The port to store for the field's text: 0 when empty.
int PortOfText(const QString &strText);

}  // namespace ProxyRules

#endif
