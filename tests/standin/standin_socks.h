// A stand-in SOCKS5 proxy (RFC 1928) with the user name and password login of RFC 1929, on the
// loopback address and on a thread and event loop of its own, like the stand-in web servers
// beside it. It takes CONNECT only and reaches only 127.0.0.1, localhost and ::1, so a test never
// reaches the network.
//
//   StandinSocksProxy stProxy;
//   stProxy.RequireAuth("user", "secret");  // optional: the login of RFC 1929, exact bytes
//   stManager.setProxy(stProxy.Proxy());    // a QNetworkProxy::Socks5Proxy
//
// A greeting gets the method this proxy wants: "no login" while none is required, else
// "user name and password"; a greeting that does not offer it gets "no acceptable method" and
// the connection closes. A login is taken when its bytes are the required ones; a refused login
// is answered with a failure status and the connection closed, as RFC 1929 has it. A connect
// request gets "succeeded" once the target has been reached, then the bytes go both ways;
// "connection not allowed" for a target off the loopback, or for every target while
// Refuse(true) holds; "connection refused" when nothing listens there.
//
// The record, Log(): the connections accepted, each greeting's methods, each login as the bytes
// that arrived and whether it was taken, each connect request and its outcome. WaitUntil returns
// once a state of the record holds, or false when the bound runs out first; it runs the calling
// thread's Qt events meanwhile (when it has an event loop).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

#include "standin/standin_proxy.h"

enum class StandinSocksOutcome : uint32_t {
    PENDING,      // still connecting to the target
    CONNECTED,    // reply 0, then bytes both ways
    NOT_ALLOWED,  // reply 2: a target off the loopback, or any while refusing
    REFUSED,      // reply 5: the target could not be reached
    UNSUPPORTED,  // reply 7 or 8: a command other than CONNECT, an unknown address type
};

struct StandinSocksRequest {
    uint32_t uiConn = 0;  // the client's connection, numbered from 1 as they were accepted
    uint8_t ucCommand = 0;
    QByteArray baHost;  // the name as sent, or the address as text
    uint16_t usPort = 0;
    StandinSocksOutcome eOutcome = StandinSocksOutcome::PENDING;
};

struct StandinSocksLog {
    uint32_t uiAccepted = 0;
    std::vector<QByteArray> vGreetings;  // the methods each greeting offered, in order
    std::vector<StandinProxyLogin> vLogins;
    std::vector<StandinSocksRequest> vRequests;
    uint32_t uiMalformed = 0;  // greetings, logins or requests that did not read as such
};

class StandinSocksProxy : public StandinProxy {
public:
    // Listens on 127.0.0.1 at a free port and starts answering.
    StandinSocksProxy();

    StandinSocksLog Log() const;
    bool WaitUntil(const std::function<bool(const StandinSocksLog &)> &fnState,
                   Bound msBound = Bound(5000)) const;
};
