/*
 * Runs an HTTP or HTTPS origin server and an HTTP proxy for tests on a loop thread hosted by
 * standin_loop, logging everything that arrives for the test's thread to read and wait on. On the
 * server, HttpListener hands each accepted socket to an HttpConn. The HttpConn takes one request
 * at a time, looks up a scripted route and streams the answer through Pump, which runs again each
 * time earlier bytes have left and shapes the body as the route says: chunks, pauses, a hold until
 * Release, a cut, an announced length that differs. ServerCore holds the routes, release counts
 * and log that both threads share; each log change goes through Change, which wakes the waiters.
 * ProxyConn, built on standin_relay's RelayConn, parses proxy requests, checks Basic credentials,
 * refuses targets off the loopback address and passes CONNECT tunnels or rewritten requests on
 * through Reach.
 */
#include "standin/standin_http.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "standin/standin_loop.h"
#include "standin/standin_relay.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

namespace {

using standin_loop::LoopHost;
using standin_loop::LoopListener;
using standin_loop::OnSocketError;
using standin_loop::WaitState;
using standin_relay::ProxyOf;
using standin_relay::RelayConn;

// A request head longer than this is refused; so is a request body longer than kMaxBody.
constexpr int kMaxHead = 64 * 1024;
// A head is refused only once more than 64 KiB have come in without its closing empty line. A
// Content-Length above 16 MiB makes RequestBodyLength fail, which the server answers with 501 and
// the proxy with 400.
constexpr uint64_t kMaxBody = 16 * 1024 * 1024;

// How often a server with bytes waiting looks at the client's receive window.
constexpr int kWindowWatchMs = 2;

// Whether the peer of a connected TCP socket has closed its receive window: it advertises none,
// or (on a kernel that does not tell the window) everything sent is acknowledged and still bytes
// wait unsent, which only a closed window holds back.
bool PeerWindowClosed(qintptr iFd) {
    // uiLen goes in as the buffer size and comes back as the number of bytes the kernel filled.
    struct tcp_info stInfo = {};
    socklen_t uiLen = sizeof(stInfo);
    if (iFd < 0 || getsockopt(static_cast<int>(iFd), IPPROTO_TCP, TCP_INFO, &stInfo, &uiLen) != 0) {
        return false;
    }
    // A kernel with a shorter tcp_info leaves tcpi_snd_wnd out. The field is only trusted when the
    // returned length covers all of it.
    if (uiLen >= offsetof(struct tcp_info, tcpi_snd_wnd) + sizeof(stInfo.tcpi_snd_wnd)) {
        return stInfo.tcpi_snd_wnd == 0;
    }
    return stInfo.tcpi_unacked == 0 && stInfo.tcpi_notsent_bytes > 0;
}

// Gives routes without a reason of their own their reason phrase, and gives the own answers their
// body text. A status not listed gets the generic "Status".
QByteArray ReasonOf(int iStatus) {
    switch (iStatus) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// A short answer of the stand-ins' own, with a length; "Connection: close" when they close after.
QByteArray OwnAnswer(int iStatus, const StandinHttpHeaders &vHeaders, const QByteArray &baBody,
                     bool bClose) {
    // For example, OwnAnswer(404, {}, "Not Found\n", true) yields the status line,
    // "Content-Length: 10", "Connection: close", an empty line and the 10-byte body.
    QByteArray baOut = "HTTP/1.1 " + QByteArray::number(iStatus) + ' ' + ReasonOf(iStatus) + "\r\n";
    for (const auto &stHeader : vHeaders) {
        baOut += stHeader.first + ": " + stHeader.second + "\r\n";
    }
    baOut += "Content-Length: " + QByteArray::number(baBody.size()) + "\r\n";
    if (bClose) {
        baOut += "Connection: close\r\n";
    }
    return baOut + "\r\n" + baBody;
}

struct Head {
    QByteArray baLine;
    QByteArray baMethod;
    QByteArray baTarget;
    QByteArray baVersion;
    StandinHttpHeaders vHeaders;
};

// A request head without its closing empty line: whether it reads as one.
bool ParseHead(const QByteArray &baHead, Head &stHead) {
    // Splits on LF and drops a trailing CR, so lines ended by a bare LF parse as well.
    QList<QByteArray> lstLines = baHead.split('\n');
    for (QByteArray &baLine : lstLines) {
        if (baLine.endsWith('\r')) {
            baLine.chop(1);
        }
    }
    stHead.baLine = lstLines.value(0);
    const QList<QByteArray> lstParts = stHead.baLine.split(' ');
    // The request line must split into exactly three parts on single spaces. "GET /a HTTP/1.1"
    // passes, while a doubled space adds a fourth, empty part and fails. An empty head gives one
    // empty line and fails here too.
    if (lstParts.size() != 3 || lstParts[0].isEmpty() || lstParts[1].isEmpty() ||
        !lstParts[2].startsWith("HTTP/")) {
        return false;
    }
    stHead.baMethod = lstParts[0];
    stHead.baTarget = lstParts[1];
    stHead.baVersion = lstParts[2];
    // Each further line needs a colon after a non-empty name without blanks. An empty line has no
    // colon, so a stray blank inside the head fails. Values lose surrounding whitespace.
    for (int i = 1; i < lstLines.size(); ++i) {
        const int iColon = lstLines[i].indexOf(':');
        if (iColon <= 0) {
            return false;
        }
        const QByteArray baName = lstLines[i].left(iColon);
        if (baName.contains(' ') || baName.contains('\t')) {
            return false;
        }
        stHead.vHeaders.emplace_back(baName, lstLines[i].mid(iColon + 1).trimmed());
    }
    return true;
}

// Looks through every header of the name, each as a comma-separated list compared without case:
// "Connection: keep-alive, Close" holds the token "close".
bool HeaderHasToken(const StandinHttpHeaders &vHeaders, const QByteArray &baName,
                    const QByteArray &baToken) {
    for (const auto &stHeader : vHeaders) {
        if (stHeader.first.compare(baName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const QByteArray &baPart : stHeader.second.split(',')) {
            if (baPart.trimmed().compare(baToken, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

// The body length a request announces: 0 without one; false when it cannot be taken.
bool RequestBodyLength(const StandinHttpHeaders &vHeaders, uint64_t &ullLen) {
    // Any Transfer-Encoding fails, so request bodies are only ever taken by Content-Length. Only
    // the first Content-Length header counts. A value that is not a number, or one above kMaxBody,
    // fails as well.
    ullLen = 0;
    if (!StandinHttpHeader(vHeaders, "Transfer-Encoding").isEmpty()) {
        return false;
    }
    const QByteArray baLen = StandinHttpHeader(vHeaders, "Content-Length");
    if (baLen.isEmpty()) {
        return true;
    }
    bool bOk = false;
    ullLen = baLen.toULongLong(&bOk);
    return bOk && ullLen <= kMaxBody;
}

// An empty array when the file cannot be opened. The certificate and key built from it are then
// null, and Ready() reports false.
QByteArray LoadFixture(const char *pscPath) {
    QFile stFile(QString::fromLocal8Bit(pscPath));
    return stFile.open(QIODevice::ReadOnly) ? stFile.readAll() : QByteArray();
}

// ---- The server ----

struct ServerCore {
    // mapReleases counts, per route key, the Release calls that no held answer has used yet.
    bool bTls = false;
    mutable std::mutex mtx;
    mutable std::condition_variable cv;
    std::map<QByteArray, StandinHttpRoute> mapRoutes;
    std::map<QByteArray, uint32_t> mapReleases;
    StandinHttpLog stLog;

    template <typename Fn>
    void Change(Fn fnChange) {
        {
            std::lock_guard<std::mutex> stLock(mtx);
            fnChange(stLog);
        }
        // Waiters are woken after the lock is released, so they can take it at once.
        cv.notify_all();
    }
    // Uses up one pending release for the key. A count of zero or an absent key leaves everything
    // unchanged.
    bool TakeRelease(const QByteArray &baKey) {
        std::lock_guard<std::mutex> stLock(mtx);
        const auto it = mapReleases.find(baKey);
        if (it == mapReleases.end() || it->second == 0) {
            return false;
        }
        --it->second;
        return true;
    }
};

class HttpConn : public QObject {
public:
    // The socket becomes this object's child, so it is deleted together with the connection. Pump
    // runs on each bytesWritten, which keeps at most one piece of the answer in the socket's
    // buffer at a time.
    HttpConn(ServerCore &stCore, QTcpSocket *pstSocket, QSslSocket *pstSsl, uint32_t uiId,
             QObject *pstParent)
        : QObject(pstParent),
          m_stCore(stCore),
          m_pstSocket(pstSocket),
          m_pstSsl(pstSsl),
          m_uiId(uiId) {
        m_pstSocket->setParent(this);
        connect(m_pstSocket, &QIODevice::readyRead, this, [this] { OnReadable(); });
        connect(m_pstSocket, &QIODevice::bytesWritten, this, [this](qint64) { Pump(); });
        connect(m_pstSocket, &QAbstractSocket::disconnected, this, [this] { OnClosed(); });
        OnSocketError(this, m_pstSocket, [this] { OnClosed(); });
        m_stWindowWatch.setSingleShot(true);
        connect(&m_stWindowWatch, &QTimer::timeout, this, [this] { OnWindowWatch(); });
        if (m_pstSsl != nullptr) {
            connect(m_pstSsl, &QSslSocket::encrypted, this, [this] { m_bEncrypted = true; });
            // On TLS, Pending also counts encrypted bytes not yet written, so the encrypted side's
            // progress has to drive Pump too.
            connect(m_pstSsl, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { Pump(); });
        }
    }
    // Cuts the socket's signals off from this object before the child socket is destroyed, so
    // nothing it emits during that reaches these handlers.
    ~HttpConn() override { m_pstSocket->disconnect(this); }

    // Sends what comes next of the answer under way, once what went before has left.
    void Pump() {
        // Goes on only once Pending() is 0, so m_ullQueued then counts body bytes that have all
        // left this side. That is the figure the log shows as sent.
        if (!m_bAnswering || m_bPausing || m_bClosed || Pending() > 0) {
            return;
        }
        if (m_ullQueued > m_ullReported) {
            m_ullReported = m_ullQueued;
            m_stCore.Change([this](StandinHttpLog &stLog) {
                stLog.vRequests[m_uiRecord].ullBodySent = m_ullReported;
            });
        }
        // The head goes out alone; the body's pieces follow on later calls.
        if (!m_bHeadOut) {
            m_bHeadOut = true;
            m_pstSocket->write(m_baHead);
            return;
        }
        // With a hold, the pieces stop where the body reaches oHoldAfter, until a release is
        // taken. A 1000-byte body with hold 400 and step 100 sends four pieces, waits, then sends
        // the other 600. A hold of 0 waits before the first piece.
        if (m_ullQueued < m_ullLimit) {
            uint64_t ullUpTo = m_ullLimit;
            const std::optional<uint64_t> &oHold = m_stRoute.oHoldAfter;
            if (oHold && !m_bReleased && m_ullQueued >= *oHold) {
                if (!m_stCore.TakeRelease(m_baKey)) {
                    return;  // Release() wakes the listener, which pumps again
                }
                m_bReleased = true;
            }
            if (oHold && !m_bReleased) {
                ullUpTo = std::min(ullUpTo, *oHold);
            }
            // The pause comes between pieces, never before the first. The timer sets m_bPaused so
            // that the next call sends instead of pausing again.
            if (m_stRoute.uiPauseMs > 0 && m_ullQueued > 0 && !m_bPaused) {
                m_bPausing = true;
                QTimer::singleShot(static_cast<int>(m_stRoute.uiPauseMs), this, [this] {
                    m_bPausing = false;
                    m_bPaused = true;
                    Pump();
                });
                return;
            }
            m_bPaused = false;
            // At least one byte, even with a step of 0, and never past the limit or the hold.
            const uint64_t ullStep = std::min<uint64_t>(
                std::max<uint32_t>(m_stRoute.uiStepBytes, 1), ullUpTo - m_ullQueued);
            QByteArray baPiece =
                m_stRoute.baBody.mid(static_cast<int>(m_ullQueued), static_cast<int>(ullStep));
            // The chunk size is written in hex: a 10-byte piece goes out as "a", CRLF, the bytes,
            // CRLF.
            if (m_stRoute.eFraming == StandinHttpFraming::CHUNKED) {
                baPiece = QByteArray::number(static_cast<qulonglong>(ullStep), 16) + "\r\n" +
                          baPiece + "\r\n";
            }
            m_ullQueued += ullStep;
            m_pstSocket->write(baPiece);
            WatchWindow();
            return;
        }
        // The final zero chunk only ends a chunked body that is whole. A cut body or a HEAD answer
        // ends without it.
        if (m_stRoute.eFraming == StandinHttpFraming::CHUNKED && !m_stRoute.oCutAfter &&
            !m_bHeadOnly && !m_bLastChunkOut) {
            m_bLastChunkOut = true;
            m_pstSocket->write("0\r\n\r\n");
            return;
        }
        // The answer is complete: it is marked answered, then the connection either closes or
        // takes a request that arrived while it went out.
        m_bAnswering = false;
        m_stCore.Change(
            [this](StandinHttpLog &stLog) { stLog.vRequests[m_uiRecord].bAnswered = true; });
        if (m_bCloseAfter) {
            m_bClosing = true;
            m_pstSocket->disconnectFromHost();
            return;
        }
        OnReadable();  // a request that came in the meantime
    }

private:
    // Bytes still buffered on this side, both plain and, on TLS, encrypted.
    qint64 Pending() const {
        return m_pstSocket->bytesToWrite() +
               (m_pstSsl != nullptr ? m_pstSsl->encryptedBytesToWrite() : 0);
    }

    // While a piece of the body waits on this side, looks every few milliseconds whether the
    // client has closed its receive window; the first time it has in this answer goes on record.
    // Nothing else tells: a closed window only means no more bytesWritten for a while.
    void WatchWindow() {
        // At most one timer runs at a time, and a closed window is recorded only once per answer.
        if (m_bWindowSeenClosed || m_stWindowWatch.isActive()) {
            return;
        }
        m_stWindowWatch.start(kWindowWatchMs);
    }
    void OnWindowWatch() {
        if (!m_bAnswering || m_bClosed || m_bWindowSeenClosed || Pending() == 0) {
            return;
        }
        if (!PeerWindowClosed(m_pstSocket->socketDescriptor())) {
            m_stWindowWatch.start(kWindowWatchMs);
            return;
        }
        m_bWindowSeenClosed = true;
        // Body bytes handed over minus bytes still buffered, floored at 0: with 1000 queued and
        // 300 pending, 700 are recorded.
        const uint64_t ullPending = static_cast<uint64_t>(Pending());
        const uint64_t ullLeft = m_ullQueued > ullPending ? m_ullQueued - ullPending : 0;
        m_stCore.Change([this, ullLeft](StandinHttpLog &stLog) {
            stLog.vRequests[m_uiRecord].bWindowClosed = true;
            stLog.vRequests[m_uiRecord].ullSentWhenClosed = ullLeft;
        });
    }

    // The loop stops while an answer is under way. Requests sent behind it wait in m_baRx until
    // Pump has finished the answer.
    void OnReadable() {
        if (m_bClosed) {
            return;
        }
        m_baRx += m_pstSocket->readAll();
        while (!m_bAnswering && !m_bClosing && TakeRequest()) {
        }
    }

    // Takes the first whole request off the received bytes and starts its answer: whether
    // there was one.
    bool TakeRequest() {
        // In "GET / HTTP/1.1", CRLF, "Content-Length: 3", CRLF CRLF, "abc", the head ends at 33.
        // The whole request is then 33 + 4 + 3 = 40 bytes.
        const int iEnd = m_baRx.indexOf("\r\n\r\n");
        if (iEnd < 0) {
            if (m_baRx.size() > kMaxHead) {
                Refuse(400);
            }
            return false;
        }
        Head stHead;
        uint64_t ullBody = 0;
        if (!ParseHead(m_baRx.left(iEnd), stHead)) {
            Refuse(400);
            return false;
        }
        if (!RequestBodyLength(stHead.vHeaders, ullBody)) {
            // The body's length cannot be taken: a Transfer-Encoding, or a bad or oversized
            // Content-Length.
            Refuse(501);
            return false;
        }
        const int iTotal = iEnd + 4 + static_cast<int>(ullBody);
        // The request is taken only once its whole body has arrived.
        if (m_baRx.size() < iTotal) {
            return false;
        }
        StandinHttpRequest stRequest;
        stRequest.uiConn = m_uiId;
        stRequest.bTls = m_pstSsl != nullptr;
        stRequest.baMethod = stHead.baMethod;
        stRequest.baTarget = stHead.baTarget;
        stRequest.baVersion = stHead.baVersion;
        stRequest.vHeaders = stHead.vHeaders;
        stRequest.baBody = m_baRx.mid(iEnd + 4, static_cast<int>(ullBody));
        m_baRx.remove(0, iTotal);

        std::optional<StandinHttpRoute> oRoute;
        QByteArray baKey;
        {
            std::lock_guard<std::mutex> stLock(m_stCore.mtx);
            // The request's index in the log is set under the same lock as the push below, so the
            // index and the entry match.
            m_uiRecord = m_stCore.stLog.vRequests.size();
            // The exact target is tried first, then the path without its query: "/file?x=1" uses
            // the route "/file" only when there is none for "/file?x=1" itself.
            auto it = m_stCore.mapRoutes.find(stRequest.baTarget);
            if (it == m_stCore.mapRoutes.end()) {
                it = m_stCore.mapRoutes.find(stRequest.Path());
            }
            if (it != m_stCore.mapRoutes.end()) {
                baKey = it->first;
                oRoute = it->second;
            }
            // Every request is logged, with or without a route.
            m_stCore.stLog.vRequests.push_back(stRequest);
        }
        m_stCore.cv.notify_all();
        m_vRecords.push_back(m_uiRecord);

        // The client closes after this request when it says "Connection: close", or speaks
        // HTTP/1.0 without asking for keep-alive.
        const bool bClientCloses =
            HeaderHasToken(stRequest.vHeaders, "Connection", "close") ||
            (stRequest.baVersion == "HTTP/1.0" &&
             !HeaderHasToken(stRequest.vHeaders, "Connection", "keep-alive"));
        StartAnswer(oRoute ? *oRoute : StandinHttpRoute::Status(404, "Not Found\n"), baKey,
                    stRequest.baMethod == "HEAD", bClientCloses);
        return true;
    }

    void StartAnswer(StandinHttpRoute stRoute, const QByteArray &baKey, bool bHeadOnly,
                     bool bClientCloses) {
        // The route is copied, so a SetRoute made later does not change this answer.
        m_stRoute = std::move(stRoute);
        m_baKey = baKey;
        m_bHeadOnly = bHeadOnly;
        const uint64_t ullSize = static_cast<uint64_t>(m_stRoute.baBody.size());
        const bool bLengthLies = m_stRoute.eFraming == StandinHttpFraming::LENGTH &&
                                 m_stRoute.oAnnounced && *m_stRoute.oAnnounced != ullSize;
        // The connection closes after the answer when the client asks for it, when the body is
        // close-delimited, cut, or shorter or longer than announced, or when the route itself
        // sends "Connection: close".
        m_bCloseAfter = bClientCloses || m_stRoute.eFraming == StandinHttpFraming::CLOSE ||
                        m_stRoute.oCutAfter || bLengthLies ||
                        HeaderHasToken(m_stRoute.vHeaders, "Connection", "close");
        // A HEAD answer sends no body at all. Otherwise the body stops at its size or at the cut:
        // a 1000-byte body cut at 300 sends 300 bytes and then closes.
        m_ullLimit = bHeadOnly ? 0 : std::min(ullSize, m_stRoute.oCutAfter.value_or(ullSize));

        m_baHead =
            "HTTP/1.1 " + QByteArray::number(m_stRoute.iStatus) + ' ' +
            (m_stRoute.baReason.isEmpty() ? ReasonOf(m_stRoute.iStatus) : m_stRoute.baReason) +
            "\r\n";
        for (const auto &stHeader : m_stRoute.vHeaders) {
            m_baHead += stHeader.first + ": " + stHeader.second + "\r\n";
        }
        switch (m_stRoute.eFraming) {
            case StandinHttpFraming::LENGTH:
                // The announced length wins over the body's size: a 10-byte body announced as
                // 1000000 says so in its header, sends 10 bytes and closes.
                m_baHead += "Content-Length: " +
                            QByteArray::number(
                                static_cast<qulonglong>(m_stRoute.oAnnounced.value_or(ullSize))) +
                            "\r\n";
                break;
            case StandinHttpFraming::CHUNKED:
                m_baHead += "Transfer-Encoding: chunked\r\n";
                break;
            case StandinHttpFraming::CLOSE:
                break;
        }
        // Added only when the route has no Connection header of its own. A cut or a differing
        // length closes without announcing it.
        if ((bClientCloses || m_stRoute.eFraming == StandinHttpFraming::CLOSE) &&
            StandinHttpHeader(m_stRoute.vHeaders, "Connection").isEmpty()) {
            m_baHead += "Connection: close\r\n";
        }
        m_baHead += "\r\n";

        // Resets all per-answer state, since one connection can carry several answers in turn.
        m_bAnswering = true;
        m_ullQueued = 0;
        m_ullReported = 0;
        m_bHeadOut = false;
        m_bLastChunkOut = false;
        m_bReleased = false;
        m_bPaused = false;
        m_bWindowSeenClosed = false;
        Pump();
    }

    // A request the server cannot take: answers it and closes.
    void Refuse(int iStatus) {
        // m_bClosing stops OnReadable from taking further requests; the answer is written before
        // the close is asked for.
        m_bClosing = true;
        m_pstSocket->write(OwnAnswer(iStatus, {}, ReasonOf(iStatus) + '\n', true));
        m_pstSocket->disconnectFromHost();
    }

    // Both disconnected and the error handler lead here, so later calls do nothing.
    void OnClosed() {
        if (m_bClosed) {
            return;
        }
        m_bClosed = true;
        // A close while an answer is still under way marks that request as closed by the client.
        const bool bCut = m_bAnswering;
        m_bAnswering = false;
        // On TLS, a socket that never became encrypted counts as a failed handshake.
        const bool bHandshakeFailed = m_pstSsl != nullptr && !m_bEncrypted;
        m_stCore.Change([&](StandinHttpLog &stLog) {
            for (size_t uiRecord : m_vRecords) {
                stLog.vRequests[uiRecord].bClosed = true;
            }
            if (bCut) {
                stLog.vRequests[m_uiRecord].bClientClosed = true;
            }
            if (bHandshakeFailed) {
                ++stLog.uiHandshakeFailures;
            }
        });
        // Deferred, since this runs inside the socket's own signal.
        deleteLater();
    }

    ServerCore &m_stCore;
    QTcpSocket *const m_pstSocket;
    QSslSocket *const m_pstSsl;  // the same socket, on an HTTPS server
    const uint32_t m_uiId;
    QByteArray m_baRx;
    bool m_bEncrypted = false;
    bool m_bClosing = false;  // the server closes: nothing more is read
    bool m_bClosed = false;
    std::vector<size_t> m_vRecords;  // this connection's requests in the log

    // The answer under way.
    bool m_bAnswering = false;
    size_t m_uiRecord = 0;
    StandinHttpRoute m_stRoute;
    QByteArray m_baKey;
    QByteArray m_baHead;
    bool m_bHeadOnly = false;
    bool m_bCloseAfter = false;
    uint64_t m_ullLimit = 0;     // body bytes to send
    uint64_t m_ullQueued = 0;    // body bytes handed to the socket
    uint64_t m_ullReported = 0;  // body bytes the log shows as sent
    bool m_bHeadOut = false;
    bool m_bLastChunkOut = false;
    bool m_bReleased = false;
    bool m_bPausing = false;
    bool m_bPaused = false;  // the pause before the next step is over
    bool m_bWindowSeenClosed = false;
    QTimer m_stWindowWatch;
};

class HttpListener : public LoopListener {
public:
    // The certificate and key are loaded once and shared by every connection.
    explicit HttpListener(ServerCore &stCore) : m_stCore(stCore) {
        if (m_stCore.bTls) {
            m_stCert = QSslCertificate(LoadFixture(NORVANE_STANDIN_TLS_CERT), QSsl::Pem);
            m_stKey = QSslKey(LoadFixture(NORVANE_STANDIN_TLS_KEY), QSsl::Rsa, QSsl::Pem);
        }
    }
    bool Ready() const override {
        return !m_stCore.bTls || (!m_stCert.isNull() && !m_stKey.isNull());
    }

    // Runs after a Release. Every connection pumps, and those without a held answer waiting simply
    // return.
    void OnWake() override {
        for (QObject *pstChild : children()) {
            if (auto *pstConn = dynamic_cast<HttpConn *>(pstChild)) {
                pstConn->Pump();
            }
        }
    }

protected:
    // A descriptor the socket will not take is dropped without being logged. Accepted connections
    // get ids from 1 upwards.
    void incomingConnection(qintptr iFd) override {
        QSslSocket *pstSsl = m_stCore.bTls ? new QSslSocket : nullptr;
        QTcpSocket *pstSocket = pstSsl != nullptr ? pstSsl : new QTcpSocket;
        if (!pstSocket->setSocketDescriptor(iFd)) {
            delete pstSocket;
            return;
        }
        uint32_t uiId = 0;
        m_stCore.Change([&uiId](StandinHttpLog &stLog) { uiId = ++stLog.uiAccepted; });
        // The connection exists before encryption starts, so its handler for encrypted is already
        // connected.
        new HttpConn(m_stCore, pstSocket, pstSsl, uiId, this);
        if (pstSsl != nullptr) {
            pstSsl->setLocalCertificate(m_stCert);
            pstSsl->setPrivateKey(m_stKey);
            pstSsl->setPeerVerifyMode(QSslSocket::VerifyNone);
            pstSsl->startServerEncryption();
        }
    }

private:
    ServerCore &m_stCore;
    QSslCertificate m_stCert;
    QSslKey m_stKey;
};

// ---- The proxy ----

// The record the connections keep; the test sees its requests.
struct ProxyLog {
    uint32_t uiAccepted = 0;
    std::vector<StandinProxyRequest> vRequests;
};

// Only these two spellings count; any other host, "::1" included, is refused with 403.
bool LoopbackHost(const QByteArray &baHost) {
    return baHost == "127.0.0.1" || baHost.compare("localhost", Qt::CaseInsensitive) == 0;
}

// Splits "host:port"; false when the port is missing or no port.
bool SplitAuthority(const QByteArray &baAuthority, QByteArray &baHost, uint16_t &usPort) {
    const int iColon = baAuthority.lastIndexOf(':');
    if (iColon <= 0) {
        return false;
    }
    bool bOk = false;
    const uint uiPort = baAuthority.mid(iColon + 1).toUInt(&bOk);
    if (!bOk || uiPort == 0 || uiPort > 65535) {
        return false;
    }
    baHost = baAuthority.left(iColon);
    usPort = static_cast<uint16_t>(uiPort);
    return true;
}

class ProxyConn : public RelayConn<ProxyLog> {
public:
    using RelayConn::RelayConn;

private:
    // Appends what the client sent and takes as many requests as it now holds.
    void Talk(const QByteArray &baIn) override {
        m_baRx += baIn;
        TakeRequests();
    }

    void TakeRequests() {
        // Takes requests only while CurrentPhase() reports TALK.
        while (CurrentPhase() == Phase::TALK) {
            // The body of a refused request is dropped even when it arrives over several reads. If
            // 60 of a refused POST's 100 body bytes have arrived, they go, 40 stay to skip, and
            // the next head is looked for only after them.
            const int iSkip = static_cast<int>(std::min<uint64_t>(m_ullSkip, m_baRx.size()));
            m_baRx.remove(0, iSkip);
            m_ullSkip -= static_cast<uint64_t>(iSkip);
            if (m_ullSkip > 0) {
                return;
            }
            const int iEnd = m_baRx.indexOf("\r\n\r\n");
            if (iEnd < 0) {
                if (m_baRx.size() > kMaxHead) {
                    Record(Head(), StandinProxyOutcome::BAD_REQUEST);
                    Answer(400, {}, true);
                }
                return;
            }
            Head stHead;
            const bool bParsed = ParseHead(m_baRx.left(iEnd), stHead);
            uint64_t ullBody = 0;
            const bool bBody = RequestBodyLength(stHead.vHeaders, ullBody);
            // The head is removed before any check, so a refused head is never read again.
            m_baRx.remove(0, iEnd + 4);
            if (!bParsed || !bBody) {
                Record(stHead, StandinProxyOutcome::BAD_REQUEST);
                Answer(400, {}, true);
                return;
            }
            const standin_relay::Rules stRules = m_stCore.Now();
            // The header must match byte for byte: user "u" and password "p" require "Basic dTpw".
            if (stRules.bAuth &&
                StandinHttpHeader(stHead.vHeaders, "Proxy-Authorization") !=
                    "Basic " + (stRules.baUser + ':' + stRules.baPassword).toBase64()) {
                Record(stHead, StandinProxyOutcome::AUTH_REQUIRED);
                // The connection stays for the next try; the refused request's body is dropped.
                Answer(407, {{"Proxy-Authenticate", "Basic realm=\"standin\""}}, false);
                // A refused CONNECT has no body to skip.
                m_ullSkip = stHead.baMethod == "CONNECT" ? 0 : ullBody;
                continue;
            }
            Open(stHead);
        }
    }

    // Starts the connection to the request's target, or refuses the request.
    void Open(const Head &stHead) {
        // A CONNECT target is the authority itself. An absolute http target is split into
        // authority and path, and any other form (a bare path, https) stays unusable and gets 400.
        QByteArray baHost;
        uint16_t usPort = 0;
        QByteArray baOrigin;  // the request as the target gets it
        const bool bConnect = stHead.baMethod == "CONNECT";
        bool bUsable = false;
        if (bConnect) {
            bUsable = SplitAuthority(stHead.baTarget, baHost, usPort);
        } else if (stHead.baTarget.left(7).toLower() == "http://") {
            const QByteArray baRest = stHead.baTarget.mid(7);
            int iPath = baRest.size();
            for (char cEnd : {'/', '?'}) {
                const int iAt = baRest.indexOf(cEnd);
                if (iAt >= 0 && iAt < iPath) {
                    iPath = iAt;
                }
            }
            const QByteArray baAuthority = baRest.left(iPath);
            QByteArray baPath = baRest.mid(iPath);
            if (baPath.isEmpty() || baPath.startsWith('?')) {
                baPath.prepend('/');
            }
            bUsable = !baAuthority.isEmpty();
            // An authority without a usable port is taken whole as the host, with port 80.
            if (!SplitAuthority(baAuthority, baHost, usPort)) {
                baHost = baAuthority;
                usPort = 80;
            }
            // The target gets the request in origin form: proxy and hop-by-hop headers dropped,
            // the rest as they came.
            baOrigin = stHead.baMethod + ' ' + baPath + ' ' + stHead.baVersion + "\r\n";
            for (const auto &stHeader : stHead.vHeaders) {
                const QByteArray baName = stHeader.first.toLower();
                if (baName != "proxy-authorization" && baName != "proxy-connection" &&
                    baName != "connection" && baName != "keep-alive") {
                    baOrigin += stHeader.first + ": " + stHeader.second + "\r\n";
                }
            }
            // One request per connection to the target: its end is the end of the answer.
            baOrigin += "Connection: close\r\n\r\n";
        }
        if (!bUsable) {
            Record(stHead, StandinProxyOutcome::BAD_REQUEST, baHost, usPort);
            Answer(400, {}, true);
            return;
        }
        // Refused targets are never connected to.
        if (m_stCore.Now().bRefuse || !LoopbackHost(baHost)) {
            Record(stHead, StandinProxyOutcome::FORBIDDEN, baHost, usPort);
            Answer(403, {}, true);
            return;
        }
        // PENDING is recorded for now; TargetUp or TargetDown replaces it once the target answers
        // the connect.
        Record(stHead, StandinProxyOutcome::PENDING, baHost, usPort);
        m_bTunnel = bConnect;
        // Whatever the client sent after the head (a body, or more) follows the head.
        Reach(usPort, baOrigin + m_baRx);
        m_baRx.clear();
    }

    void TargetUp() override {
        SetOutcome(m_bTunnel ? StandinProxyOutcome::TUNNEL : StandinProxyOutcome::FORWARDED);
        if (m_bTunnel) {
            // Only a tunnel gets an answer from the proxy itself; a forwarded request gets the
            // target's answer.
            m_pstClient->write("HTTP/1.1 200 Connection established\r\n\r\n");
        }
    }

    void TargetDown() override {
        SetOutcome(StandinProxyOutcome::UNREACHABLE);
        Answer(502, {}, true);
    }

    // A closing answer carries its reason phrase as body and goes through Finish. The 407 keeps
    // the connection open, with an empty body and Content-Length 0.
    void Answer(int iStatus, const StandinHttpHeaders &vHeaders, bool bClose) {
        const QByteArray baAnswer =
            OwnAnswer(iStatus, vHeaders, bClose ? ReasonOf(iStatus) + '\n' : "", bClose);
        if (bClose) {
            Finish(baAnswer);
        } else {
            m_pstClient->write(baAnswer);
        }
    }

    void Record(const Head &stHead, StandinProxyOutcome eOutcome, const QByteArray &baHost = {},
                uint16_t usPort = 0) {
        StandinProxyRequest stRequest;
        stRequest.baLine = stHead.baLine;
        stRequest.baMethod = stHead.baMethod;
        stRequest.baTarget = stHead.baTarget;
        stRequest.vHeaders = stHead.vHeaders;
        stRequest.baProxyAuthorization = StandinHttpHeader(stHead.vHeaders, "Proxy-Authorization");
        stRequest.baHost = baHost;
        stRequest.usPort = usPort;
        stRequest.eOutcome = eOutcome;
        RecordRequest(stRequest);
    }

    QByteArray m_baRx;
    uint64_t m_ullSkip = 0;  // body bytes of a refused request still to drop
    bool m_bTunnel = false;
};

}  // namespace

// ---- The public side ----

QByteArray StandinHttpHeader(const StandinHttpHeaders &vHeaders, const QByteArray &baName) {
    // The first header of the name, compared without case. An absent header and an empty value
    // both give an empty array.
    for (const auto &stHeader : vHeaders) {
        if (stHeader.first.compare(baName, Qt::CaseInsensitive) == 0) {
            return stHeader.second;
        }
    }
    return QByteArray();
}

QByteArray StandinHttpRequest::Path() const {
    QByteArray baPath = baTarget;
    const int iScheme = baPath.indexOf("://");
    if (iScheme >= 0) {
        const int iSlash = baPath.indexOf('/', iScheme + 3);
        baPath = iSlash >= 0 ? baPath.mid(iSlash) : QByteArray("/");
    }
    const int iQuery = baPath.indexOf('?');
    return iQuery >= 0 ? baPath.left(iQuery) : baPath;
}

StandinHttpRoute StandinHttpRoute::Known(QByteArray baBody) {
    StandinHttpRoute stRoute;
    stRoute.baBody = std::move(baBody);
    return stRoute;
}

// Each chunk carries uiChunkBytes of the body; 0 sends one byte per chunk.
StandinHttpRoute StandinHttpRoute::Chunked(QByteArray baBody, uint32_t uiChunkBytes) {
    StandinHttpRoute stRoute = Known(std::move(baBody));
    stRoute.eFraming = StandinHttpFraming::CHUNKED;
    stRoute.uiStepBytes = uiChunkBytes;
    return stRoute;
}

StandinHttpRoute StandinHttpRoute::CloseDelimited(QByteArray baBody) {
    StandinHttpRoute stRoute = Known(std::move(baBody));
    stRoute.eFraming = StandinHttpFraming::CLOSE;
    return stRoute;
}

StandinHttpRoute StandinHttpRoute::Slow(QByteArray baBody, uint32_t uiStepBytes,
                                        uint32_t uiPauseMs) {
    StandinHttpRoute stRoute = Known(std::move(baBody));
    stRoute.uiStepBytes = uiStepBytes;
    stRoute.uiPauseMs = uiPauseMs;
    return stRoute;
}

StandinHttpRoute StandinHttpRoute::Cut(QByteArray baBody, uint64_t ullAfter) {
    StandinHttpRoute stRoute = Known(std::move(baBody));
    stRoute.oCutAfter = ullAfter;
    return stRoute;
}

// An announced length that differs from the body's size makes the connection close after the
// answer.
StandinHttpRoute StandinHttpRoute::HugeLength(QByteArray baBody, uint64_t ullAnnounced) {
    StandinHttpRoute stRoute = Known(std::move(baBody));
    stRoute.oAnnounced = ullAnnounced;
    return stRoute;
}

// A redirect carries no body, only the Location header.
StandinHttpRoute StandinHttpRoute::Redirect(int iStatus, QByteArray baLocation) {
    StandinHttpRoute stRoute;
    stRoute.iStatus = iStatus;
    stRoute.vHeaders.emplace_back("Location", std::move(baLocation));
    return stRoute;
}

StandinHttpRoute StandinHttpRoute::Status(int iStatus, QByteArray baBody) {
    StandinHttpRoute stRoute = Known(std::move(baBody));
    stRoute.iStatus = iStatus;
    return stRoute;
}

struct StandinHttpServer::Impl {
    StandinHttpScheme eScheme = StandinHttpScheme::HTTP;
    ServerCore stCore;
    LoopHost stHost;  // after the state its thread uses, so it stops first
};

StandinHttpServer::StandinHttpServer(StandinHttpScheme eScheme) : m_pImpl(new Impl) {
    m_pImpl->eScheme = eScheme;
    m_pImpl->stCore.bTls = eScheme == StandinHttpScheme::HTTPS;
    ServerCore &stCore = m_pImpl->stCore;
    // The factory holds a reference into Impl, which lives at least as long as the host.
    m_pImpl->stHost.Start([&stCore]() -> std::unique_ptr<LoopListener> {
        return std::make_unique<HttpListener>(stCore);
    });
}

StandinHttpServer::~StandinHttpServer() {
    // Stops the loop thread before Impl's members are destroyed.
    m_pImpl->stHost.Stop();
}

bool StandinHttpServer::Listening() const {
    // A port of 0 means the listener never came up.
    return Port() != 0;
}

uint16_t StandinHttpServer::Port() const {
    return m_pImpl->stHost.Port();
}

StandinHttpScheme StandinHttpServer::Scheme() const {
    return m_pImpl->eScheme;
}

QUrl StandinHttpServer::Url(const QString &strPath, const QString &strHost) const {
    const QString strScheme = m_pImpl->eScheme == StandinHttpScheme::HTTPS ? QStringLiteral("https")
                                                                           : QStringLiteral("http");
    const QString strSlash = strPath.startsWith('/') ? QString() : QStringLiteral("/");
    return QUrl(QStringLiteral("%1://%2:%3%4%5")
                    .arg(strScheme, strHost)
                    .arg(Port())
                    .arg(strSlash, strPath));
}

void StandinHttpServer::SetRoute(const QByteArray &baKey, StandinHttpRoute stRoute) {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    // Replaces any route of the key. Only requests taken afterwards use it.
    m_pImpl->stCore.mapRoutes[baKey] = std::move(stRoute);
}

void StandinHttpServer::RemoveRoute(const QByteArray &baKey) {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    m_pImpl->stCore.mapRoutes.erase(baKey);
}

void StandinHttpServer::Release(const QByteArray &baKey) {
    {
        std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
        // A counter, so that releases given before an answer reaches its hold are kept and used
        // then.
        ++m_pImpl->stCore.mapReleases[baKey];
    }
    // Wakes the loop thread, whose listener pumps every connection.
    m_pImpl->stHost.Wake();
}

StandinHttpLog StandinHttpServer::Log() const {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    // A copy taken under the lock, so it stays consistent while the loop thread goes on.
    return m_pImpl->stCore.stLog;
}

std::vector<StandinHttpRequest> StandinHttpServer::Requests() const {
    return Log().vRequests;
}

std::vector<StandinHttpRequest> StandinHttpServer::Requests(const QByteArray &baPath) const {
    std::vector<StandinHttpRequest> vOut;
    for (StandinHttpRequest &stRequest : Requests()) {
        if (stRequest.Path() == baPath) {
            vOut.push_back(std::move(stRequest));
        }
    }
    return vOut;
}

uint32_t StandinHttpServer::Accepted() const {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    return m_pImpl->stCore.stLog.uiAccepted;
}

uint32_t StandinHttpServer::HandshakeFailures() const {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    return m_pImpl->stCore.stLog.uiHandshakeFailures;
}

// fnState runs with the core's lock held, so it must not call this server's locking methods.
bool StandinHttpServer::WaitUntil(const std::function<bool(const StandinHttpLog &)> &fnState,
                                  Bound msBound) const {
    ServerCore &stCore = m_pImpl->stCore;
    std::unique_lock<std::mutex> stLock(stCore.mtx);
    return WaitState(stLock, stCore.cv, msBound, [&] { return fnState(stCore.stLog); });
}

namespace {

// The newest request for the path, or null.
const StandinHttpRequest *Newest(const StandinHttpLog &stLog, const QByteArray &baPath) {
    for (auto it = stLog.vRequests.rbegin(); it != stLog.vRequests.rend(); ++it) {
        if (it->Path() == baPath) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace

bool StandinHttpServer::WaitRequest(const QByteArray &baPath, size_t uiCount, Bound msBound) const {
    return WaitUntil(
        [&](const StandinHttpLog &stLog) {
            return static_cast<size_t>(std::count_if(stLog.vRequests.begin(), stLog.vRequests.end(),
                                                     [&](const StandinHttpRequest &stRequest) {
                                                         return stRequest.Path() == baPath;
                                                     })) >= uiCount;
        },
        msBound);
}

// ullBodySent grows only once everything queued has left this side, so it can trail the bytes
// already handed to the socket.
bool StandinHttpServer::WaitBodySent(const QByteArray &baPath, uint64_t ullBytes,
                                     Bound msBound) const {
    return WaitUntil(
        [&](const StandinHttpLog &stLog) {
            const StandinHttpRequest *pstRequest = Newest(stLog, baPath);
            return pstRequest != nullptr && pstRequest->ullBodySent >= ullBytes;
        },
        msBound);
}

bool StandinHttpServer::WaitClientClosed(const QByteArray &baPath, Bound msBound) const {
    return WaitUntil(
        [&](const StandinHttpLog &stLog) {
            const StandinHttpRequest *pstRequest = Newest(stLog, baPath);
            return pstRequest != nullptr && pstRequest->bClientClosed;
        },
        msBound);
}

bool StandinHttpServer::WaitClosed(const QByteArray &baPath, Bound msBound) const {
    return WaitUntil(
        [&](const StandinHttpLog &stLog) {
            const StandinHttpRequest *pstRequest = Newest(stLog, baPath);
            return pstRequest != nullptr && pstRequest->bClosed;
        },
        msBound);
}

// Loads the same certificate file the HTTPS listener uses; it is null when the file cannot be
// read.
QSslCertificate StandinHttpServer::Certificate() {
    return QSslCertificate(LoadFixture(NORVANE_STANDIN_TLS_CERT), QSsl::Pem);
}

QByteArray StandinHttpServer::CertificateSha256() {
    return Certificate().digest(QCryptographicHash::Sha256);
}

StandinHttpProxy::StandinHttpProxy()
    : StandinProxy(QNetworkProxy::HttpProxy, std::make_unique<ProxyOf<ProxyConn>>()) {}

void StandinHttpProxy::ClearAuth() {
    standin_relay::ProxyState &stState = State();
    std::lock_guard<std::mutex> stLock(stState.mtx);
    stState.stRules.bAuth = false;
}

std::vector<StandinProxyRequest> StandinHttpProxy::Requests() const {
    return Core<ProxyLog>().LogNow().vRequests;
}

// Lists every request that carried Basic credentials, accepted or not. A decoded account without a
// colon is taken whole as the user. Any outcome other than AUTH_REQUIRED counts as accepted, so a
// 403 after good credentials counts too.
std::vector<StandinProxyLogin> StandinHttpProxy::Logins() const {
    std::vector<StandinProxyLogin> vLogins;
    for (const StandinProxyRequest &stRequest : Requests()) {
        const QByteArray &baAuth = stRequest.baProxyAuthorization;
        if (!baAuth.startsWith("Basic ")) {
            continue;
        }
        const QByteArray baAccount = QByteArray::fromBase64(baAuth.mid(6).trimmed());
        const int iColon = baAccount.indexOf(':');
        StandinProxyLogin stLogin;
        stLogin.uiConn = stRequest.uiConn;
        stLogin.baUser = iColon < 0 ? baAccount : baAccount.left(iColon);
        stLogin.baPassword = iColon < 0 ? QByteArray() : baAccount.mid(iColon + 1);
        stLogin.bAccepted = stRequest.eOutcome != StandinProxyOutcome::AUTH_REQUIRED;
        vLogins.push_back(stLogin);
    }
    return vLogins;
}

bool StandinHttpProxy::WaitRequests(size_t uiCount, Bound msBound) const {
    return WaitUntil(
        [uiCount](const std::vector<StandinProxyRequest> &vRequests) {
            return vRequests.size() >= uiCount;
        },
        msBound);
}

bool StandinHttpProxy::WaitUntil(
    const std::function<bool(const std::vector<StandinProxyRequest> &)> &fnState,
    Bound msBound) const {
    // fnState sees only the requests of the relay's log.
    return Core<ProxyLog>().Wait([&](const ProxyLog &stLog) { return fnState(stLog.vRequests); },
                                 msBound);
}
