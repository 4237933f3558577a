#include "host/host_peer_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_clock.h"

namespace {

constexpr char kTcpTable[] = "/proc/net/tcp";
constexpr char kTcp6Table[] = "/proc/net/tcp6";
constexpr char kUidMap[] = "/proc/self/uid_map";
constexpr char kOverflowUid[] = "/proc/sys/kernel/overflowuid";
constexpr uint32_t kOverflowUidDefault = 65534;
// The kernel's TCP states as the table writes them.
constexpr uint32_t kStateTimeWait = 0x06;
constexpr uint32_t kStateListen = 0x0A;
// The peer's side of a connection just made is listed as soon as the peer has the connection
// (still being accepted); these reads cover a table caught in the middle of that.
constexpr int kTableReads = 3;
constexpr uint64_t kTableReadPauseNs = 1000000;
// The fields of an entry: "sl", local end, remote end, state, queues, timer, retransmits, uid,
// time-out, inode.
constexpr size_t kFieldLocal = 1;
constexpr size_t kFieldRemote = 2;
constexpr size_t kFieldState = 3;
constexpr size_t kFieldUid = 7;
constexpr size_t kFieldInode = 9;
constexpr size_t kFieldsNeeded = kFieldInode + 1;

struct TableEntry {
    HostTcpEnd stLocal;
    HostTcpEnd stRemote;
    uint32_t uiState;
    uint32_t uiOwner;
    bool bHeld;  // a program holds the socket (its inode is not 0)
};

// A text of exactly uvLen hexadecimal digits (at most 8).
bool hostHexGet(const char *pscText, size_t uvLen, uint32_t *puiValue) {
    if (uvLen == 0 || uvLen > 8) {
        return false;
    }
    uint32_t uiValue = 0;
    for (size_t i = 0; i < uvLen; ++i) {
        const char c = pscText[i];
        uint32_t uiDigit = 0;
        if (c >= '0' && c <= '9') {
            uiDigit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            uiDigit = static_cast<uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            uiDigit = static_cast<uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
        uiValue = (uiValue << 4) | uiDigit;
    }
    *puiValue = uiValue;
    return true;
}

// "ADDRESS:PORT": the address as the kernel writes it, each 32-bit word of it in the host's byte
// order as 8 digits (one word for IPv4, four for IPv6), the port as 4 digits. The words are put
// back into memory as the host holds them, which gives the address's bytes in network order.
// *puvWords: 1 or 4.
bool hostEndGet(const std::string &strText, HostTcpEnd *pstEnd, size_t *puvWords) {
    const size_t uvColon = strText.find(':');
    if (uvColon == std::string::npos || (uvColon != 8 && uvColon != 32) ||
        strText.size() != uvColon + 5) {
        return false;
    }
    uint32_t uiPort = 0;
    if (!hostHexGet(strText.c_str() + uvColon + 1, 4, &uiPort)) {
        return false;
    }
    const size_t uvWords = uvColon / 8;
    uint32_t auiWords[4] = {};
    for (size_t i = 0; i < uvWords; ++i) {
        if (!hostHexGet(strText.c_str() + i * 8, 8, &auiWords[i])) {
            return false;
        }
    }
    std::memset(pstEnd->aucAddr, 0, sizeof(pstEnd->aucAddr));
    if (uvWords == 1) {
        pstEnd->aucAddr[10] = 0xff;
        pstEnd->aucAddr[11] = 0xff;
        std::memcpy(pstEnd->aucAddr + 12, &auiWords[0], 4);
    } else {
        std::memcpy(pstEnd->aucAddr, auiWords, 16);
    }
    pstEnd->usPort = static_cast<uint16_t>(uiPort);
    *puvWords = uvWords;
    return true;
}

// A user id: decimal digits only, within 32 bits.
bool hostUidGet(const std::string &strText, uint32_t *puiUid) {
    if (strText.empty() || strText.size() > 10) {
        return false;
    }
    uint64_t ullValue = 0;
    for (const char c : strText) {
        if (c < '0' || c > '9') {
            return false;
        }
        ullValue = ullValue * 10 + static_cast<uint64_t>(c - '0');
    }
    if (ullValue > 0xFFFFFFFFull) {
        return false;
    }
    *puiUid = static_cast<uint32_t>(ullValue);
    return true;
}

// An inode number (decimal digits): whether it is not 0.
bool hostInodeHeld(const std::string &strText, bool *pbHeld) {
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *pbHeld = strText.find_first_not_of('0') != std::string::npos;
    return true;
}

// One line of either table; false for a line that is no entry (the heading, a cut or damaged
// line).
bool hostEntryGet(const char *pscLine, size_t uvLen, TableEntry *pstEntry) {
    std::string astFields[kFieldsNeeded];
    size_t uvFields = 0;
    size_t uvAt = 0;
    while (uvFields < kFieldsNeeded) {
        while (uvAt < uvLen && (pscLine[uvAt] == ' ' || pscLine[uvAt] == '\t')) {
            ++uvAt;
        }
        if (uvAt == uvLen) {
            break;
        }
        const size_t uvStart = uvAt;
        while (uvAt < uvLen && pscLine[uvAt] != ' ' && pscLine[uvAt] != '\t') {
            ++uvAt;
        }
        astFields[uvFields++].assign(pscLine + uvStart, uvAt - uvStart);
    }
    if (uvFields < kFieldsNeeded) {
        return false;
    }
    // The entry's number: digits and a colon ("sl" in the heading).
    const std::string &strNumber = astFields[0];
    if (strNumber.size() < 2 || strNumber.back() != ':' ||
        strNumber.find_first_not_of("0123456789") != strNumber.size() - 1) {
        return false;
    }
    size_t uvLocalWords = 0;
    size_t uvRemoteWords = 0;
    return hostEndGet(astFields[kFieldLocal], &pstEntry->stLocal, &uvLocalWords) &&
           hostEndGet(astFields[kFieldRemote], &pstEntry->stRemote, &uvRemoteWords) &&
           uvLocalWords == uvRemoteWords && astFields[kFieldState].size() == 2 &&
           hostHexGet(astFields[kFieldState].c_str(), 2, &pstEntry->uiState) &&
           hostUidGet(astFields[kFieldUid], &pstEntry->uiOwner) &&
           hostInodeHeld(astFields[kFieldInode], &pstEntry->bHeld);
}

bool hostAddrSame(const HostTcpEnd &stA, const HostTcpEnd &stB) {
    return std::memcmp(stA.aucAddr, stB.aucAddr, sizeof(stA.aucAddr)) == 0;
}

bool hostEndSame(const HostTcpEnd &stA, const HostTcpEnd &stB) {
    return stA.usPort == stB.usPort && hostAddrSame(stA, stB);
}

bool hostAddrIsV4(const HostTcpEnd &stEnd) {
    static const uint8_t s_aucPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(stEnd.aucAddr, s_aucPrefix, sizeof(s_aucPrefix)) == 0;
}

// Whether a listener bound to this address takes connections to the peer's address: the same
// address, the IPv6 any-address (which may take IPv4 too), or the IPv4 any-address for an IPv4
// peer.
bool hostListenerTakes(const HostTcpEnd &stListener, const HostTcpEnd &stPeer) {
    if (hostAddrSame(stListener, stPeer)) {
        return true;
    }
    static const uint8_t s_aucZero[16] = {};
    if (std::memcmp(stListener.aucAddr, s_aucZero, sizeof(s_aucZero)) == 0) {
        return true;
    }
    return hostAddrIsV4(stListener) && hostAddrIsV4(stPeer) &&
           std::memcmp(stListener.aucAddr + 12, s_aucZero, 4) == 0;
}

// The whole file appended to strText, ending with a line end; false (nothing appended) when it
// cannot be read to its end, as a line cut short could name a wrong owner.
bool hostTableRead(const char *pscPath, std::string &strText) {
    const int iFd = open(pscPath, O_RDONLY | O_CLOEXEC);
    if (iFd < 0) {
        return false;
    }
    std::string strFile;
    char acBuf[16384];
    bool bOk = true;
    for (;;) {
        const ssize_t iRead = read(iFd, acBuf, sizeof(acBuf));
        if (iRead > 0) {
            strFile.append(acBuf, static_cast<size_t>(iRead));
        } else if (iRead == 0) {
            break;
        } else if (errno != EINTR) {
            bOk = false;
            break;
        }
    }
    (void)close(iFd);
    if (!bOk) {
        return false;
    }
    strText += strFile;
    if (!strFile.empty() && strFile.back() != '\n') {
        strText += '\n';
    }
    return true;
}

// A socket address as a table end; false for a family other than IPv4 and IPv6.
bool hostEndOf(const struct sockaddr_storage &stAddr, HostTcpEnd *pstEnd) {
    std::memset(pstEnd, 0, sizeof(*pstEnd));
    if (stAddr.ss_family == AF_INET) {
        const auto *pstV4 = reinterpret_cast<const struct sockaddr_in *>(&stAddr);
        pstEnd->aucAddr[10] = 0xff;
        pstEnd->aucAddr[11] = 0xff;
        std::memcpy(pstEnd->aucAddr + 12, &pstV4->sin_addr, 4);
        pstEnd->usPort = ntohs(pstV4->sin_port);
        return true;
    }
    if (stAddr.ss_family == AF_INET6) {
        const auto *pstV6 = reinterpret_cast<const struct sockaddr_in6 *>(&stAddr);
        std::memcpy(pstEnd->aucAddr, &pstV6->sin6_addr, 16);
        pstEnd->usPort = ntohs(pstV6->sin6_port);
        return true;
    }
    return false;
}

}  // namespace

int32_t HostTcpTableOwnerFind(const char *pscTable, const HostTcpEnd *pstPeer,
                              const HostTcpEnd *pstLocal, uint32_t *puiOwner) {
    if (pscTable == nullptr || pstPeer == nullptr || pstLocal == nullptr || puiOwner == nullptr) {
        return HOST_PEER_OWNER_NO_ENTRY;
    }
    bool bListener = false;
    bool bListenersDiffer = false;
    uint32_t uiListenerOwner = 0;
    const char *pscLine = pscTable;
    while (*pscLine != '\0') {
        const char *pscEnd = std::strchr(pscLine, '\n');
        const size_t uvLen =
            pscEnd != nullptr ? static_cast<size_t>(pscEnd - pscLine) : std::strlen(pscLine);
        TableEntry stEntry;
        // A socket no program holds (a closed connection's remains, one not accepted yet) is
        // listed with a uid that is not its owner's: root's, or the listener's.
        if (hostEntryGet(pscLine, uvLen, &stEntry) && stEntry.bHeld) {
            if (stEntry.uiState == kStateListen) {
                if (stEntry.stLocal.usPort == pstPeer->usPort &&
                    hostListenerTakes(stEntry.stLocal, *pstPeer)) {
                    bListenersDiffer =
                        bListenersDiffer || (bListener && uiListenerOwner != stEntry.uiOwner);
                    bListener = true;
                    uiListenerOwner = stEntry.uiOwner;
                }
            } else if (stEntry.uiState != kStateTimeWait &&
                       hostEndSame(stEntry.stLocal, *pstPeer) &&
                       hostEndSame(stEntry.stRemote, *pstLocal)) {
                *puiOwner = stEntry.uiOwner;
                return HOST_PEER_OWNER_CONNECTION;
            }
        }
        pscLine += uvLen;
        if (*pscLine == '\n') {
            ++pscLine;
        }
    }
    if (!bListener || bListenersDiffer) {
        return HOST_PEER_OWNER_NO_ENTRY;
    }
    *puiOwner = uiListenerOwner;
    return HOST_PEER_OWNER_LISTENER;
}

namespace {

// The owner of the peer's side of iSock, from the tables, read up to iReads times (a little
// apart) until the connection's own entry is found; with bListener the listeners of the peer's
// port stand in for an entry that is not there.
int32_t hostOwnerLookup(HostSocket iSock, const char *pscTcpTable, const char *pscTcp6Table,
                        int iReads, bool bListener, uint32_t *puiOwner) {
    if (puiOwner == nullptr || iSock < 0) {
        return HOST_PEER_OWNER_BAD_SOCKET;
    }
    struct sockaddr_storage stPeerAddr = {};
    struct sockaddr_storage stLocalAddr = {};
    socklen_t uiPeerLen = sizeof(stPeerAddr);
    socklen_t uiLocalLen = sizeof(stLocalAddr);
    HostTcpEnd stPeer;
    HostTcpEnd stLocal;
    if (getpeername(iSock, reinterpret_cast<struct sockaddr *>(&stPeerAddr), &uiPeerLen) != 0 ||
        getsockname(iSock, reinterpret_cast<struct sockaddr *>(&stLocalAddr), &uiLocalLen) != 0 ||
        !hostEndOf(stPeerAddr, &stPeer) || !hostEndOf(stLocalAddr, &stLocal)) {
        return HOST_PEER_OWNER_BAD_SOCKET;
    }
    for (int iRead = 1;; ++iRead) {
        std::string strTable;
        const bool bTcp = pscTcpTable != nullptr && hostTableRead(pscTcpTable, strTable);
        const bool bTcp6 = pscTcp6Table != nullptr && hostTableRead(pscTcp6Table, strTable);
        if (!bTcp && !bTcp6) {
            return HOST_PEER_OWNER_NO_TABLE;
        }
        const int32_t iFound = HostTcpTableOwnerFind(strTable.c_str(), &stPeer, &stLocal, puiOwner);
        if (iFound == HOST_PEER_OWNER_CONNECTION) {
            return iFound;
        }
        if (iRead >= iReads) {
            return bListener ? iFound : HOST_PEER_OWNER_NO_ENTRY;
        }
        HostClockSleepUntilMonoNs(HostClockMonoNs() + kTableReadPauseNs);
    }
}

}  // namespace

int32_t HostSocketPeerOwnerFrom(HostSocket iSock, const char *pscTcpTable, const char *pscTcp6Table,
                                uint32_t *puiOwner) {
    return hostOwnerLookup(iSock, pscTcpTable, pscTcp6Table, kTableReads, true, puiOwner);
}

int32_t HostSocketPeerOwnerGet(HostSocket iSock, uint32_t *puiOwner) {
    return HostSocketPeerOwnerFrom(iSock, kTcpTable, kTcp6Table, puiOwner);
}

int32_t HostSocketClientOwnerGet(HostSocket iSock, uint32_t *puiOwner) {
    // The client's side is listed from its connect on; only once its program has let it go is it
    // not, and then nobody can tell whose it was.
    return hostOwnerLookup(iSock, kTcpTable, kTcp6Table, 1, false, puiOwner);
}

bool HostUidMapMapsRoot(const char *pscMap) {
    if (pscMap == nullptr) {
        return false;
    }
    const char *pscLine = pscMap;
    while (*pscLine != '\0') {
        unsigned long long ullInside = 0;
        unsigned long long ullOutside = 0;
        unsigned long long ullCount = 0;
        if (std::sscanf(pscLine, "%llu %llu %llu", &ullInside, &ullOutside, &ullCount) == 3 &&
            ullOutside == 0 && ullCount != 0) {
            return true;
        }
        const char *pscEnd = std::strchr(pscLine, '\n');
        if (pscEnd == nullptr) {
            break;
        }
        pscLine = pscEnd + 1;
    }
    return false;
}

bool HostUserNsMapsRoot(void) {
    std::string strMap;
    return !hostTableRead(kUidMap, strMap) || HostUidMapMapsRoot(strMap.c_str());
}

uint32_t HostOverflowUidGet(void) {
    std::string strText;
    uint32_t uiUid = kOverflowUidDefault;
    if (hostTableRead(kOverflowUid, strText)) {
        while (!strText.empty() && (strText.back() == '\n' || strText.back() == ' ')) {
            strText.pop_back();
        }
        if (!hostUidGet(strText, &uiUid)) {
            uiUid = kOverflowUidDefault;
        }
    }
    return uiUid;
}

int32_t HostLocalPeerUserGet(HostSocket iSock, uint32_t *puiUser) {
    // Another kind of socket answers too, with an id that means nobody.
    struct sockaddr_storage stName = {};
    socklen_t uiNameLen = sizeof(stName);
    struct ucred stCred = {};
    socklen_t uiLen = sizeof(stCred);
    if (puiUser == nullptr ||
        getsockname(iSock, reinterpret_cast<struct sockaddr *>(&stName), &uiNameLen) != 0 ||
        stName.ss_family != AF_UNIX ||
        getsockopt(iSock, SOL_SOCKET, SO_PEERCRED, &stCred, &uiLen) != 0 ||
        uiLen != sizeof(stCred) || stCred.pid <= 0) {
        return -1;
    }
    *puiUser = static_cast<uint32_t>(stCred.uid);
    return 0;
}
