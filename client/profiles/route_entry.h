// The rules of the route entry dialog that need no window: when an address or mask editor counts
// as empty (and how a partly typed one is completed), which masks are acceptable, what OK decides
// for a typed pair, and the mask proposed from the address's class.
//
// Every part is read as a decimal number, leading zeros included ("010" is ten): the route page
// stores the pair through the same decimal reading, so the dialog must judge the numbers the
// route will carry.
#ifndef NORVANE_CLIENT_PROFILES_ROUTE_ENTRY_H
#define NORVANE_CLIENT_PROFILES_ROUTE_ENTRY_H

#include <QString>

#include <array>

namespace RouteEntryRules {

// The four parts of an address editor, first to fourth, as typed.
using Ipv4Parts = std::array<QString, 4>;

// The parts joined with ".", as the editor shows them: an empty part leaves its place empty.
QString JoinedText(const Ipv4Parts &aParts);

// True when all four parts are empty. Otherwise each empty part after the first becomes "0", so
// that "10" alone reads as 10.0.0.0; the first part is never made up, since it decides the
// network.
bool IsEmptyElseFill(Ipv4Parts &aParts);

// Four decimal octets that form a run of one bits followed by zero bits (0.0.0.0 and
// 255.255.255.255 included). Any other text, one with an empty part among them, is no mask.
bool IsContiguousMask(const QString &strMask);

enum class OkVerdict {
    ACCEPT,
    ADDRESS_EMPTY,
    MASK_EMPTY,
    ADDRESS_FIRST_EMPTY,
    MASK_INVALID,
    HOST_MASK_ON_NETWORK_OR_BROADCAST,
};

// What OK makes of the two editors' parts, the first failing check deciding. The parts are
// completed as the empty test does, the address's before the mask is looked at, and the mask's
// only once the address is not empty; the caller shows what they have become.
OkVerdict DecideOk(Ipv4Parts &aAddress, Ipv4Parts &aMask);
// The language key of a refusal; null for ACCEPT.
const char *KeyOfVerdict(OkVerdict eVerdict);

// The mask proposed when a mask part gains the focus: by the class of the address's first part
// (an empty one reads as 0). Empty, to leave the mask alone, while the address is entirely empty
// or any mask part holds text.
QString DefaultMask(const Ipv4Parts &aAddress, const Ipv4Parts &aMask);

// Whether an address's first part reads as 0, an empty part included.
bool FirstPartReadsZero(const QString &strPart);

}  // namespace RouteEntryRules

#endif
