// Stand-ins for the web servers and the HTTP proxy that the client's download meets, on the
// loopback address. Each runs its own Qt event loop on a thread of its own, so a test may block
// its own thread (a modal dialog's nested loop, a blocking call of the client) while they answer.
// Create the QCoreApplication (or QApplication) before the first of them. Every member may be
// called from any thread; the destructor closes the connections and joins the thread.
//
// A server (StandinHttpScheme::HTTPS for one with TLS):
//   StandinHttpServer stGateway;
//   StandinHttpServer stOther;
//   stGateway.SetRoute("/pkg/new.tar.gz", StandinHttpRoute::Known(baPackage));
//   const QByteArray baThere = stOther.Url("/new.tar.gz", "localhost").toEncoded();
//   stGateway.SetRoute("/old", StandinHttpRoute::Redirect(302, baThere));
//   const QUrl stUrl = stGateway.Url("/pkg/new.tar.gz");  // http://127.0.0.1:<Port()>/pkg/...
// A route answers every request whose target, or whose path without the query, is its key; any
// other path gets 404 with a short body. The factories name the ways an answer goes out: a known
// length, chunked, ended by closing, slow (a step of bytes, then a pause), cut after some body
// bytes, a huge announced length with a little body; the fields of StandinHttpRoute combine them
// (a slow chunked answer, a cut chunked one). oHoldAfter stops an answer after so many body bytes
// until the test calls Release(path): a transfer then stays under way, whatever the machine's
// speed, while the test looks at the progress or cancels it.
//
// The record: Requests() (or Requests(path)) is a copy of every request in the order they
// arrived: method, target, version, headers in their order, body, the connection it came on, and
// how its answer went (body bytes that left the server, whether all of it went out, whether the
// client closed the connection before, whether that connection has closed, whether the client
// stopped taking it for a while and how far it had gone then). Accepted() and
// HandshakeFailures() count connections, the latter those of an HTTPS server closed before their
// TLS handshake finished (a client that refused the certificate). Connections stay open between
// requests unless the answer or the request ends them ("Connection: close", a body ended by
// closing, a cut, a length that is not the body's).
//
// What Qt 5's client does with some of these, seen from here: after a body ended by the close it
// now and then sends the request again on a new connection (count such requests as at least
// one); and on plain HTTP without a proxy it now and then takes an answer cut short (a cut, a
// huge announced length) for a whole one, at times after asking again, and reports no error with
// the short body. Through the proxy and over HTTPS it has reported every cut so far.
//
// Waiting: WaitRequest(path, n), WaitBodySent(path, bytes), WaitClientClosed(path),
// WaitClosed(path) and WaitUntil(predicate over the log) return as soon as the state holds, or
// false when the bound runs out first. While they wait they run the calling thread's Qt events
// (when it has an event loop), so a QNetworkAccessManager of the test's thread goes on meanwhile.
//
// TLS: every HTTPS server shows the same self-signed certificate, made for 127.0.0.1 and
// localhost; Certificate() is it, CertificateSha256() its SHA-256 digest (raw bytes; toHex() for
// text). A client that verifies certificates refuses it with QSslError::SelfSignedCertificate
// alone, by either name. Two servers on two ports play the gateway and another host.
//
// The proxy:
//   StandinHttpProxy stProxy;
//   stProxy.RequireAuth("user", "secret");  // optional: Basic, 407 until it matches
//   stManager.setProxy(stProxy.Proxy("user", "secret"));  // a QNetworkProxy::HttpProxy
// It forwards absolute-form requests ("GET http://127.0.0.1:<port>/x HTTP/1.1") to their target
// and relays the answer, ending the connection with it, and tunnels CONNECT host:port both ways
// (HTTPS through the proxy). Only 127.0.0.1 and localhost are reached; any other target gets 403,
// so a test never reaches the network, and so does every target while Refuse(true) holds (a
// proxy whose rules turn the download away, after its login). Requests() records each request
// line with its headers and Proxy-Authorization, and what the proxy did with it; Logins() is each
// Basic login in it as the bytes that arrived.
#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "standin/standin_proxy.h"

// Header lines in their order: name as sent, value without the blanks around it.
using StandinHttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// The value of the first header of that name, in any case; empty when there is none.
QByteArray StandinHttpHeader(const StandinHttpHeaders &vHeaders, const QByteArray &baName);

// How an answer's body is framed.
enum class StandinHttpFraming : uint32_t {
    LENGTH,   // "Content-Length", then the body
    CHUNKED,  // "Transfer-Encoding: chunked", one chunk per step, then the last chunk
    CLOSE,    // neither: the body, then the server closes ("Connection: close")
};

struct StandinHttpRoute {
    int iStatus = 200;
    QByteArray baReason;          // empty: the usual phrase of the status
    StandinHttpHeaders vHeaders;  // sent as given, before the framing's own header
    QByteArray baBody;
    StandinHttpFraming eFraming = StandinHttpFraming::LENGTH;
    // LENGTH: the length announced in place of the body's size; the server closes the connection
    // after the body when the two differ.
    std::optional<uint64_t> oAnnounced;
    // The body goes out a step at a time (a chunk each, when chunked), each step once the one
    // before has left the server, with a pause between steps when uiPauseMs is not 0.
    uint32_t uiStepBytes = 16384;
    uint32_t uiPauseMs = 0;
    // Closes the connection after this many body bytes, with no last chunk.
    std::optional<uint64_t> oCutAfter;
    // Waits after this many body bytes until Release(path) is called (or was called before).
    std::optional<uint64_t> oHoldAfter;

    static StandinHttpRoute Known(QByteArray baBody);
    static StandinHttpRoute Chunked(QByteArray baBody, uint32_t uiChunkBytes = 1000);
    static StandinHttpRoute CloseDelimited(QByteArray baBody);
    static StandinHttpRoute Slow(QByteArray baBody, uint32_t uiStepBytes, uint32_t uiPauseMs);
    // Announces the whole body's length and closes after ullAfter of its bytes.
    static StandinHttpRoute Cut(QByteArray baBody, uint64_t ullAfter);
    // Announces ullAnnounced bytes, sends the body and closes.
    static StandinHttpRoute HugeLength(QByteArray baBody, uint64_t ullAnnounced = 1ULL << 40);
    // A status with "Location" and no body: 301, 302, 303, 307, 308.
    static StandinHttpRoute Redirect(int iStatus, QByteArray baLocation);
    static StandinHttpRoute Status(int iStatus, QByteArray baBody = {});
};

struct StandinHttpRequest {
    uint32_t uiConn = 0;  // the connection it came on, numbered from 1 as they were accepted
    bool bTls = false;
    QByteArray baMethod;
    QByteArray baTarget;  // as sent: "/x?y", or absolute
    QByteArray baVersion;
    StandinHttpHeaders vHeaders;
    QByteArray baBody;
    // Its answer: body bytes that have left the server (for a chunked body, without the chunks'
    // framing); whether everything scripted went out (a cut answer up to its cut); whether the
    // client closed the connection before that; whether its connection has closed.
    uint64_t ullBodySent = 0;
    bool bAnswered = false;
    bool bClientClosed = false;
    bool bClosed = false;
    // Whether the client stopped taking the answer while the server had more of it to send (its
    // receive window closed: it reads nothing more for now), and the body bytes that had left
    // the server then.
    bool bWindowClosed = false;
    uint64_t ullSentWhenClosed = 0;

    QByteArray Path() const;  // the target's path, without the query
    QByteArray Header(const QByteArray &baName) const {
        return StandinHttpHeader(vHeaders, baName);
    }
};

struct StandinHttpLog {
    std::vector<StandinHttpRequest> vRequests;
    uint32_t uiAccepted = 0;
    uint32_t uiHandshakeFailures = 0;
};

enum class StandinHttpScheme : uint32_t {
    HTTP,
    HTTPS,
};

class StandinHttpServer {
public:
    using Bound = std::chrono::milliseconds;

    // Listens on 127.0.0.1 at a free port and starts answering.
    explicit StandinHttpServer(StandinHttpScheme eScheme = StandinHttpScheme::HTTP);
    // Closes every connection, stops the thread and joins it.
    ~StandinHttpServer();
    StandinHttpServer(const StandinHttpServer &) = delete;
    StandinHttpServer &operator=(const StandinHttpServer &) = delete;

    // Whether it listens; when not, the port is 0 and nothing runs.
    bool Listening() const;
    uint16_t Port() const;
    StandinHttpScheme Scheme() const;
    // "<scheme>://<host>:<port><path>".
    QUrl Url(const QString &strPath = QStringLiteral("/"),
             const QString &strHost = QStringLiteral("127.0.0.1")) const;

    // Replaces the route of the key (a path, or a path with its query).
    void SetRoute(const QByteArray &baKey, StandinHttpRoute stRoute);
    void RemoveRoute(const QByteArray &baKey);
    // Lets one answer held by the route of the key go on; one given before the hold is kept.
    void Release(const QByteArray &baKey);

    StandinHttpLog Log() const;
    std::vector<StandinHttpRequest> Requests() const;
    // The requests whose path (without the query) is baPath.
    std::vector<StandinHttpRequest> Requests(const QByteArray &baPath) const;
    uint32_t Accepted() const;
    uint32_t HandshakeFailures() const;

    // Each returns once its state holds (true) or the bound runs out (false). The path ones look
    // at the newest request for the path, except WaitRequest, which counts them.
    bool WaitUntil(const std::function<bool(const StandinHttpLog &)> &fnState,
                   Bound msBound = Bound(5000)) const;
    bool WaitRequest(const QByteArray &baPath, size_t uiCount = 1,
                     Bound msBound = Bound(5000)) const;
    bool WaitBodySent(const QByteArray &baPath, uint64_t ullBytes,
                      Bound msBound = Bound(5000)) const;
    bool WaitClientClosed(const QByteArray &baPath, Bound msBound = Bound(5000)) const;
    bool WaitClosed(const QByteArray &baPath, Bound msBound = Bound(5000)) const;

    // The certificate every HTTPS server shows, and its SHA-256 digest (raw bytes).
    static QSslCertificate Certificate();
    static QByteArray CertificateSha256();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// What the proxy did with a request.
enum class StandinProxyOutcome : uint32_t {
    PENDING,        // still connecting to the target
    FORWARDED,      // sent on to the target, whose answer is relayed
    TUNNEL,         // CONNECT: "200 Connection established", then bytes both ways
    AUTH_REQUIRED,  // 407: no or wrong Proxy-Authorization
    FORBIDDEN,      // 403: a target other than 127.0.0.1 or localhost, or any while refusing
    BAD_REQUEST,    // 400: neither CONNECT nor an absolute http address, or unreadable
    UNREACHABLE,    // 502: the target could not be reached
};

struct StandinProxyRequest {
    uint32_t uiConn = 0;  // the client's connection to the proxy, numbered from 1
    QByteArray baLine;    // the request line as received
    QByteArray baMethod;
    QByteArray baTarget;
    StandinHttpHeaders vHeaders;
    QByteArray baProxyAuthorization;  // empty when there was none
    QByteArray baHost;                // the target's host and port, when it names them
    uint16_t usPort = 0;
    StandinProxyOutcome eOutcome = StandinProxyOutcome::PENDING;
};

class StandinHttpProxy : public StandinProxy {
public:
    StandinHttpProxy();

    // RequireAuth asks for "Proxy-Authorization: Basic" with the account; ClearAuth lifts it.
    void ClearAuth();

    std::vector<StandinProxyRequest> Requests() const;
    // The requests that carried Basic credentials, in order, as logins.
    std::vector<StandinProxyLogin> Logins() const;
    bool WaitRequests(size_t uiCount, Bound msBound = Bound(5000)) const;
    bool WaitUntil(const std::function<bool(const std::vector<StandinProxyRequest> &)> &fnState,
                   Bound msBound = Bound(5000)) const;
};
