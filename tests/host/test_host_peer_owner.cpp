/*
 * Checks how the owner of a TCP connection's far side is found. The table cases pass /proc-style
 * TCP table text, built by Line4 and the constants, to HostTcpTableOwnerFind together with a peer
 * and a local end. The socket cases build real loopback connections with Connection, or with
 * another account's processes, and ask HostSocketPeerOwnerGet, HostSocketPeerOwnerFrom or
 * HostSocketClientOwnerGet for the owner. Further tests cover HostUidMapMapsRoot on uid map text
 * and HostLocalPeerUserGet on local sockets.
 */
#include "host/host_peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/loopback.h"
#include "common/other_user.h"

namespace {

// Builds an end as a 16-byte address plus a port in host order; the zero start leaves the first
// ten address bytes zero.
HostTcpEnd End(const char *pscAddr, uint16_t usPort) {
    HostTcpEnd stEnd = {};
    in6_addr stV6 = {};
    in_addr stV4 = {};
    if (inet_pton(AF_INET, pscAddr, &stV4) == 1) {
        stEnd.aucAddr[10] = 0xff;
        stEnd.aucAddr[11] = 0xff;
        std::memcpy(stEnd.aucAddr + 12, &stV4, 4);
    } else {
        // Anything that is not IPv4 must parse as IPv6; a failure is reported with the address
        // text and leaves the address zero.
        EXPECT_EQ(1, inet_pton(AF_INET6, pscAddr, &stV6)) << pscAddr;
        std::memcpy(stEnd.aucAddr, &stV6, 16);
    }
    stEnd.usPort = usPort;
    return stEnd;
}

// Table lines as a little-endian machine writes them: 127.0.0.1 is 0100007F, ::1 is
// 00000000000000000000000001000000, ::ffff:127.0.0.1 is 0000000000000000FFFF00000100007F; port
// 29191 is 7207, 41394 is A1B2.
constexpr char kHead4[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr char kHead6[] =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table row in the column order of kHead4 and kHead6; it serves both tables, since an IPv6 row
// differs only in the width of its address fields. Addresses and ports go in as prepared hex text,
// so a bad field can be written on purpose.
std::string Line4(const char *pscLocal, const char *pscRemote, const char *pscState,
                  const char *pscUid, const char *pscInode = "41735") {
    return std::string("   0: ") + pscLocal + " " + pscRemote + " " + pscState +
           " 00000000:00000000 00:00000000 00000000 " + pscUid + "        0 " + pscInode +
           " 1 0000000000000000 20 4 30 10 -1\n";
}

// Drops the row's final newline to test a table that ends mid-line; the string must not be empty.
std::string Unended(std::string strLine) {
    strLine.pop_back();
    return strLine;
}

constexpr char kLo4[] = "0100007F";
constexpr char kLo6[] = "00000000000000000000000001000000";
constexpr char kMapped[] = "0000000000000000FFFF00000100007F";

std::string At(const char *pscAddr, const char *pscPort) {
    return std::string(pscAddr) + ":" + pscPort;
}

// One table lookup: the text, the two ends, the expected result and the owner expected with it.
struct TableCase {
    const char *pscWhat;
    std::string strTable;
    HostTcpEnd stPeer;
    HostTcpEnd stLocal;
    int32_t iResult;
    uint32_t uiOwner;
};

TEST(HostPeerOwner, TheTableNamesTheOwnerOfThePeersSide) {
    const HostTcpEnd stPeer4 = End("127.0.0.1", 29191);
    const HostTcpEnd stLocal4 = End("127.0.0.1", 41394);
    const HostTcpEnd stPeer6 = End("::1", 29191);
    const HostTcpEnd stLocal6 = End("::1", 41394);
    // Our own side of the connection (the reverse direction, our uid) is listed in every table
    // and must never be taken for the peer's.
    const std::string strOurs4 =
        Line4(At(kLo4, "A1B2").c_str(), At(kLo4, "7207").c_str(), "01", "1000");
    // This port's listener, owned by uid 104; it is the expected answer wherever the peer's own
    // row is missing or passed over.
    const std::string strListen4 = Line4(At(kLo4, "7207").c_str(), "00000000:0000", "0A", "104");
    const TableCase astCases[] = {
        {"IPv4: the server side of this connection",
         kHead4 + strListen4 + strOurs4 +
             Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "105"),
         stPeer4, stLocal4, HOST_PEER_OWNER_CONNECTION, 105},
        {"IPv4: still being accepted (SYN_RECV)",
         kHead4 + strOurs4 + Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "03", "106"),
         stPeer4, stLocal4, HOST_PEER_OWNER_CONNECTION, 106},
        {"IPv6 loopback",
         kHead6 + Line4(At(kLo6, "A1B2").c_str(), At(kLo6, "7207").c_str(), "01", "1000") +
             Line4(At(kLo6, "7207").c_str(), At(kLo6, "A1B2").c_str(), "01", "107"),
         stPeer6, stLocal6, HOST_PEER_OWNER_CONNECTION, 107},
        {"a dual-stack listener's side of an IPv4 connection, in the IPv6 table",
         kHead4 + strOurs4 + kHead6 +
             Line4(At(kMapped, "7207").c_str(), At(kMapped, "A1B2").c_str(), "01", "108"),
         stPeer4, stLocal4, HOST_PEER_OWNER_CONNECTION, 108},
        {"another client's connection to the same port is not ours",
         kHead4 + Line4(At(kLo4, "7207").c_str(), At(kLo4, "B000").c_str(), "01", "0") + strOurs4 +
             strListen4,
         stPeer4, stLocal4, HOST_PEER_OWNER_LISTENER, 104},
        {"not listed yet: the listener on the peer's address", kHead4 + strOurs4 + strListen4,
         stPeer4, stLocal4, HOST_PEER_OWNER_LISTENER, 104},
        {"not listed yet: the listener on the any-address",
         kHead4 + Line4("00000000:7207", "00000000:0000", "0A", "109"), stPeer4, stLocal4,
         HOST_PEER_OWNER_LISTENER, 109},
        {"not listed yet: a dual-stack listener on the IPv6 any-address",
         kHead6 + Line4((std::string(32, '0') + ":7207").c_str(),
                        (std::string(32, '0') + ":0000").c_str(), "0A", "110"),
         stPeer4, stLocal4, HOST_PEER_OWNER_LISTENER, 110},
        {"a socket no program holds (inode 0) is passed over, whatever its uid says",
         kHead4 + Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "05", "0", "0") +
             Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "0", "00") +
             strListen4,
         stPeer4, stLocal4, HOST_PEER_OWNER_LISTENER, 104},
        {"an inode that is no number makes no entry",
         kHead4 + Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "0", "4x"),
         stPeer4, stLocal4, HOST_PEER_OWNER_NO_ENTRY, 0},
        {"a closed connection's TIME_WAIT (always uid 0) is passed over",
         kHead4 + Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "06", "0") + strListen4,
         stPeer4, stLocal4, HOST_PEER_OWNER_LISTENER, 104},
        {"listeners of the port with two owners tell nothing",
         kHead4 + strListen4 + Line4("00000000:7207", "00000000:0000", "0A", "0"), stPeer4,
         stLocal4, HOST_PEER_OWNER_NO_ENTRY, 0},
        {"a listener of another address or port is none of the peer's",
         kHead4 + Line4("0200007F:7207", "00000000:0000", "0A", "0") +
             Line4(At(kLo4, "7208").c_str(), "00000000:0000", "0A", "0"),
         stPeer4, stLocal4, HOST_PEER_OWNER_NO_ENTRY, 0},
        {"lines that are no entries are passed over",
         std::string("garbage\n\n   1: 0100007F:7207 0100007F:A1B2\n") +
             Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "12x") +
             Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "-5") +
             Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "99999999999") +
             Line4(At("00100007F", "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "1") +
             Line4(At("0100007G", "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "2") +
             Line4(At(kLo4, "17207").c_str(), At(kLo4, "A1B2").c_str(), "01", "3") +
             Line4(At(kLo4, "7207").c_str(), At(kLo6, "A1B2").c_str(), "01", "4") +
             Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "111"),
         stPeer4, stLocal4, HOST_PEER_OWNER_CONNECTION, 111},
        {"a last line without its end of line",
         Unended(Line4(At(kLo4, "7207").c_str(), At(kLo4, "A1B2").c_str(), "01", "112")), stPeer4,
         stLocal4, HOST_PEER_OWNER_CONNECTION, 112},
        {"no match", kHead4 + strOurs4 + kHead6, stPeer4, stLocal4, HOST_PEER_OWNER_NO_ENTRY, 0},
        {"an empty table", "", stPeer4, stLocal4, HOST_PEER_OWNER_NO_ENTRY, 0},
    };
    for (const TableCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // A value no case expects, so a lookup that never writes the owner shows up in the
        // comparison.
        uint32_t uiOwner = 77777;
        EXPECT_EQ(stCase.iResult, HostTcpTableOwnerFind(stCase.strTable.c_str(), &stCase.stPeer,
                                                        &stCase.stLocal, &uiOwner));
        // The owner is compared only for results of zero or above; the failure results leave it
        // unchecked.
        if (stCase.iResult >= 0) {
            EXPECT_EQ(stCase.uiOwner, uiOwner);
        }
    }
}

// A connection to a listener of this process, accepted unless asked not to: the client's socket,
// and the listener's port.
class Connection {
public:
    // The listener binds port 0 so the system picks a free port. On any failure the constructor
    // returns early with the client left at -1, which the tests read as failure.
    Connection(int iFamily, const char *pscListen, const char *pscConnect, bool bAccept = true) {
        m_iListen = socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage stAddr = {};
        socklen_t uiLen = Fill(iFamily, pscListen, 0, &stAddr);
        // Turning IPV6_V6ONLY off lets a listener on "::" accept IPv4 clients, which the
        // dual-stack case needs; a failure here is ignored.
        if (iFamily == AF_INET6) {
            const int iOff = 0;
            (void)setsockopt(m_iListen, IPPROTO_IPV6, IPV6_V6ONLY, &iOff, sizeof(iOff));
        }
        // getsockname writes the chosen port back into stAddr, reusing uiLen as the in-out length.
        if (bind(m_iListen, reinterpret_cast<sockaddr *>(&stAddr), uiLen) != 0 ||
            listen(m_iListen, 4) != 0 ||
            getsockname(m_iListen, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0) {
            return;
        }
        const uint16_t usPort =
            ntohs(iFamily == AF_INET ? reinterpret_cast<sockaddr_in *>(&stAddr)->sin_port
                                     : reinterpret_cast<sockaddr_in6 *>(&stAddr)->sin6_port);
        m_iClient = Connect(pscConnect, usPort);
        // Without accept the server side stays queued with no descriptor held by this program,
        // which is the case the "not accepted" test expects to fall back to the listener.
        if (m_iClient >= 0 && bAccept) {
            m_iServer = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    // Closes only the descriptors that were opened; those left at -1 are skipped.
    ~Connection() {
        for (int iFd : {m_iClient, m_iServer, m_iListen}) {
            if (iFd >= 0) {
                close(iFd);
            }
        }
    }
    // Copying is forbidden so that no two objects close the same descriptors.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int Client() const { return m_iClient; }

    // A socket connected to the address and port, or -1.
    static int Connect(const char *pscAddr, uint16_t usPort) {
        sockaddr_storage stAddr = {};
        const int iFamily = std::strchr(pscAddr, ':') != nullptr ? AF_INET6 : AF_INET;
        const socklen_t uiLen = Fill(iFamily, pscAddr, usPort, &stAddr);
        const int iFd = socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed connect closes the socket and gives -1; a failed socket call already returns -1
        // through iFd.
        if (iFd >= 0 && connect(iFd, reinterpret_cast<sockaddr *>(&stAddr), uiLen) != 0) {
            close(iFd);
            return -1;
        }
        return iFd;
    }

private:
    // Fills the family's address structure and returns its size for bind or connect. The inet_pton
    // result is ignored, so an unparsable address is left as all zeros.
    static socklen_t Fill(int iFamily, const char *pscAddr, uint16_t usPort,
                          sockaddr_storage *pstAddr) {
        if (iFamily == AF_INET) {
            auto *pstV4 = reinterpret_cast<sockaddr_in *>(pstAddr);
            pstV4->sin_family = AF_INET;
            pstV4->sin_port = htons(usPort);
            (void)inet_pton(AF_INET, pscAddr, &pstV4->sin_addr);
            return sizeof(*pstV4);
        }
        auto *pstV6 = reinterpret_cast<sockaddr_in6 *>(pstAddr);
        pstV6->sin6_family = AF_INET6;
        pstV6->sin6_port = htons(usPort);
        (void)inet_pton(AF_INET6, pscAddr, &pstV6->sin6_addr);
        return sizeof(*pstV6);
    }

    // Each starts at -1, meaning "not open", which the destructor and Client rely on.
    int m_iListen = -1;
    int m_iClient = -1;
    int m_iServer = -1;
};

TEST(HostPeerOwner, AListenerOfThisProcessIsThisUsers) {
    const struct {
        const char *pscWhat;
        int iFamily;
        const char *pscListen;
        const char *pscConnect;
        bool bAccept;
        int32_t iFound;
    } astCases[] = {
        {"IPv4", AF_INET, "127.0.0.1", "127.0.0.1", true, HOST_PEER_OWNER_CONNECTION},
        {"IPv6", AF_INET6, "::1", "::1", true, HOST_PEER_OWNER_CONNECTION},
        {"IPv4 to a dual-stack listener", AF_INET6, "::", "127.0.0.1", true,
         HOST_PEER_OWNER_CONNECTION},
        // The side no program holds yet is passed over: its listener tells.
        {"IPv4, not accepted", AF_INET, "127.0.0.1", "127.0.0.1", false, HOST_PEER_OWNER_LISTENER},
    };
    // Every socket here belongs to this process, so whichever row or listener is found, its owner
    // must be the effective uid.
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Connection stConn(stCase.iFamily, stCase.pscListen, stCase.pscConnect, stCase.bAccept);
        // The skip is keyed on the AF_INET6 listener family, so it covers both the IPv6 case and
        // the IPv4 client of a dual-stack listener.
        if (stConn.Client() < 0 && stCase.iFamily == AF_INET6) {
            continue;  // a machine without IPv6
        }
        ASSERT_GE(stConn.Client(), 0);
        uint32_t uiOwner = 77777;
        EXPECT_EQ(stCase.iFound, HostSocketPeerOwnerGet(stConn.Client(), &uiOwner));
        EXPECT_EQ(geteuid(), uiOwner);
    }
}

TEST(HostPeerOwner, NoTableOrNoConnectionTellsNothing) {
    Connection stConn(AF_INET, "127.0.0.1", "127.0.0.1");
    ASSERT_GE(stConn.Client(), 0);
    uint32_t uiOwner = 0;
    // With neither table readable the result is NO_TABLE, though the socket is a real connection.
    EXPECT_EQ(HOST_PEER_OWNER_NO_TABLE, HostSocketPeerOwnerFrom(stConn.Client(), "/nonexistent/tcp",
                                                                "/nonexistent/tcp6", &uiOwner));
    // One table is enough (the IPv6 one is missing where IPv6 is off).
    EXPECT_EQ(HOST_PEER_OWNER_CONNECTION, HostSocketPeerOwnerFrom(stConn.Client(), "/proc/net/tcp",
                                                                  "/nonexistent/tcp6", &uiOwner));
    // A null owner pointer, a socket never connected and the descriptor -1 each give BAD_SOCKET.
    EXPECT_EQ(HOST_PEER_OWNER_BAD_SOCKET, HostSocketPeerOwnerGet(stConn.Client(), nullptr));
    const int iLoose = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(HOST_PEER_OWNER_BAD_SOCKET, HostSocketPeerOwnerGet(iLoose, &uiOwner));
    close(iLoose);
    EXPECT_EQ(HOST_PEER_OWNER_BAD_SOCKET, HostSocketPeerOwnerGet(-1, &uiOwner));
}

// An accepted connection's client: only its own entry tells, so a client that has closed its
// side already (listed as root's remains) has no owner.
TEST(HostPeerOwner, TheClientOfAnAcceptedConnectionIsItsProgramsUntilItCloses) {
    const int iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in stAddr = Loopback(0);
    socklen_t uiLen = sizeof(stAddr);
    ASSERT_EQ(0, bind(iListen, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
    ASSERT_EQ(0, listen(iListen, 4));
    ASSERT_EQ(0, getsockname(iListen, reinterpret_cast<sockaddr *>(&stAddr), &uiLen));
    // One listener serves both rounds; each round makes and accepts a fresh connection, so the
    // second lookup sees only that round's rows.
    for (const bool bClosed : {false, true}) {
        SCOPED_TRACE(bClosed ? "closed before it was judged" : "open");
        const int iClient = Connection::Connect("127.0.0.1", ntohs(stAddr.sin_port));
        ASSERT_GE(iClient, 0);
        const int iServer = accept4(iListen, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(iServer, 0);
        // The client is closed after the accept and before the lookup, so only the row of its
        // closed side remains for the server to find.
        if (bClosed) {
            close(iClient);
        }
        uint32_t uiOwner = 77777;
        // Here the server's accepted socket is judged, and the owner sought is that of the
        // client's side.
        EXPECT_EQ(bClosed ? HOST_PEER_OWNER_NO_ENTRY : HOST_PEER_OWNER_CONNECTION,
                  HostSocketClientOwnerGet(iServer, &uiOwner));
        if (!bClosed) {
            EXPECT_EQ(geteuid(), uiOwner);
            close(iClient);
        }
        close(iServer);
    }
    close(iListen);
}

// In these cases each line is inside start, outside start and count. Root counts as mapped only
// where a line maps 0 to 0 with a nonzero count, whichever line that is; empty text, garbage and
// null give false.
TEST(HostPeerOwner, AUidMapTellsWhetherRootIsMapped) {
    const struct {
        const char *pscMap;
        bool bRoot;
    } astCases[] = {
        {"         0          0 4294967295\n", true},   // the first namespace
        {"      1000       1000          1\n", false},  // a sandbox of the user
        {"         0       1000          1\n", false},  // the user seen as root inside
        {"      1000       1000          1\n         0          0          1\n", true},
        {"         5          0          0\n", false},  // maps nothing
        {"", false},
        {"garbage\n", false},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscMap);
        EXPECT_EQ(stCase.bRoot, HostUidMapMapsRoot(stCase.pscMap));
    }
    EXPECT_FALSE(HostUidMapMapsRoot(nullptr));
}

TEST(HostPeerOwner, AListenerOfAnotherAccountIsThatAccounts) {
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    for (const auto eFamily :
         {OtherUserListener::Family::IPV4, OtherUserListener::Family::DUAL_STACK}) {
        OtherUserListener stListener(kOtherUid, eFamily);
        ASSERT_NE(0, stListener.Port());
        const int iClient = Connection::Connect("127.0.0.1", stListener.Port());
        ASSERT_GE(iClient, 0);
        uint32_t uiOwner = 0;
        // Its side of the connection, or its listener while the connection waits to be accepted.
        const int32_t iFound = HostSocketPeerOwnerGet(iClient, &uiOwner);
        // Either result is accepted because the other account's process may or may not have
        // accepted the connection by the time of the lookup; either way the owner must be that
        // account.
        EXPECT_TRUE(iFound == HOST_PEER_OWNER_CONNECTION || iFound == HOST_PEER_OWNER_LISTENER)
            << iFound;
        EXPECT_EQ(kOtherUid, uiOwner);
        close(iClient);
        EXPECT_EQ(0, stListener.Finish());
    }
}

// A local socket carries its peer's user id with the connection: this user's own end, another
// account's connection, and nothing for other kinds of socket.
TEST(HostPeerOwner, ALocalSocketsPeerIsTheUserWhoConnected) {
    int aiPair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, aiPair));
    uint32_t uiUser = 77777;
    EXPECT_EQ(0, HostLocalPeerUserGet(aiPair[0], &uiUser));
    EXPECT_EQ(geteuid(), uiUser);
    // A null output fails with -1 even on a valid local socket.
    EXPECT_EQ(-1, HostLocalPeerUserGet(aiPair[0], nullptr));
    close(aiPair[0]);
    close(aiPair[1]);
    Connection stTcp(AF_INET, "127.0.0.1", "127.0.0.1");
    ASSERT_GE(stTcp.Client(), 0);
    // A TCP socket is no local socket, so it fails just as the descriptor -1 does.
    EXPECT_EQ(-1, HostLocalPeerUserGet(stTcp.Client(), &uiUser));
    EXPECT_EQ(-1, HostLocalPeerUserGet(-1, &uiUser));

    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    // A name outside the file system, which any account may reach.
    sockaddr_un stAddr = {};
    // The zeroed structure leaves sun_path[0] as 0, which puts the name in the abstract namespace,
    // outside the file system and its permissions.
    stAddr.sun_family = AF_UNIX;
    const std::string strName = "norvane-peer-test-" + std::to_string(getpid());
    std::memcpy(stAddr.sun_path + 1, strName.data(), strName.size());
    // The length counts the leading zero byte and the name but no terminating zero, so the bound
    // name is exactly those bytes.
    const socklen_t uiAddrLen =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strName.size());
    const int iListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, bind(iListen, reinterpret_cast<const sockaddr *>(&stAddr), uiAddrLen));
    ASSERT_EQ(0, listen(iListen, 1));
    // The address and length are captured by copy; the child runs as the other account and returns
    // the connect result.
    OtherUserChild stOther([&stAddr, uiAddrLen] {
        const int iSock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return connect(iSock, reinterpret_cast<const sockaddr *>(&stAddr), uiAddrLen);
    });
    // A result of 0 means the other account's connect succeeded, so a connection waits in the
    // queue for the accept below.
    ASSERT_EQ(0, stOther.Result());
    const int iConn = accept4(iListen, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(iConn, 0);
    // The accepted connection reports the account that connected, not this process's uid.
    EXPECT_EQ(0, HostLocalPeerUserGet(iConn, &uiUser));
    EXPECT_EQ(kOtherUid, uiUser);
    close(iConn);
    close(iListen);
}

}  // namespace
