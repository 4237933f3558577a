// Who runs the program at the other end of a TCP connection on this host: the user id the system's
// socket table (/proc/net/tcp and /proc/net/tcp6) shows for the peer's side of the connection.
// Any account may listen on a free loopback port, so before a program tells a local peer a secret
// it can ask whose that peer is. For a local (Unix) socket the system keeps the peer's user id
// with the connection itself.
#ifndef NORVANE_HOST_HOST_PEER_OWNER_H
#define NORVANE_HOST_HOST_PEER_OWNER_H

#include <cstdint>

#include "host/host_socket.h"

// Results of the owner look-ups.
enum : int32_t {
    HOST_PEER_OWNER_CONNECTION = 0,   // the owner of the peer's side of this very connection
    HOST_PEER_OWNER_LISTENER = 1,     // that side is not listed (yet): the owner of the listener of
                                      // the peer's address and port
    HOST_PEER_OWNER_NO_TABLE = -1,    // the socket table cannot be read
    HOST_PEER_OWNER_NO_ENTRY = -2,    // no entry fits, or the fitting listeners have different
                                      // owners
    HOST_PEER_OWNER_BAD_SOCKET = -3,  // not a connected IPv4 or IPv6 socket (or a null out-pointer)
};

// One end of a TCP connection as the socket table writes it: the address in IPv6 form (an IPv4
// address as ::ffff:a.b.c.d, so that a dual-stack socket's entry and a plain IPv4 one compare
// alike) and the port in host order.
struct HostTcpEnd {
    uint8_t aucAddr[16];
    uint16_t usPort;
};

// The owner of the peer's side of the TCP socket iSock that this program connected, from the
// system's socket table: HOST_PEER_OWNER_CONNECTION or HOST_PEER_OWNER_LISTENER with the user id
// in *puiOwner, or one of the failures. The peer's side of a connection just made may not be
// listed yet for a moment: the table is read again a few times (a few milliseconds in all) before
// the listener is taken.
int32_t HostSocketPeerOwnerGet(HostSocket iSock, uint32_t *puiOwner);
// The same from the given table files (the IPv4 table, the IPv6 table; either may be missing, as
// the IPv6 one is where IPv6 is off, but not both).
int32_t HostSocketPeerOwnerFrom(HostSocket iSock, const char *pscTcpTable, const char *pscTcp6Table,
                                uint32_t *puiOwner);
// The owner of the client's side of a connection this program accepted: only that side's own
// entry tells (HOST_PEER_OWNER_CONNECTION), read once; a client that has closed its side already
// has no owner the table can tell (HOST_PEER_OWNER_NO_ENTRY), nor has one of no table.
int32_t HostSocketClientOwnerGet(HostSocket iSock, uint32_t *puiOwner);

// The user id of the process at the other end of the connected local (Unix) socket iSock, as the
// system took it down when that process connected: 0, or -1 (not a connected local socket, or a
// null out-pointer).
int32_t HostLocalPeerUserGet(HostSocket iSock, uint32_t *puiUser);

// The look-up in table text (the lines of either table, in any mix): the entry whose local end is
// the peer and whose remote end is the local end of our socket, in any state but a closed one's
// TIME_WAIT, and held by a program (its inode not 0: the table shows the remains of a closed
// socket as root's, and on some systems a connection not yet accepted too); else the listeners
// (state LISTEN) of the peer's port on its address or on the any-address, when they all have one
// owner. Lines that are not entries are passed over. HOST_PEER_OWNER_CONNECTION,
// HOST_PEER_OWNER_LISTENER or HOST_PEER_OWNER_NO_ENTRY.
int32_t HostTcpTableOwnerFind(const char *pscTable, const HostTcpEnd *pstPeer,
                              const HostTcpEnd *pstLocal, uint32_t *puiOwner);

// In a user namespace that does not map root (as sandboxes run programs), the socket table shows
// root's sockets, and those of every other account it does not map, as the overflow uid: an owner
// shown so cannot be told.
// The overflow uid (/proc/sys/kernel/overflowuid; 65534 when it cannot be read).
uint32_t HostOverflowUidGet(void);
// Whether this process's user namespace maps root (/proc/self/uid_map; true when it cannot be
// read, as before user namespaces).
bool HostUserNsMapsRoot(void);
// The same from the text of a uid_map ("inside outside count" lines): whether a line maps outside
// id 0.
bool HostUidMapMapsRoot(const char *pscMap);

#endif
