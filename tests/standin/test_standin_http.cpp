#include "standin/standin_http.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "client/common/wait_qt.h"
#include "common/loopback.h"
#include "standin/standin_socks.h"

namespace {

// Gives the whole process one Qt application object, so event loops and network classes have one
// to work with before the first test starts.
class CoreAppEnv : public ::testing::Environment {
public:
    void SetUp() override {
        // argc and argv are static because QCoreApplication requires them to stay valid for as
        // long as the application exists.
        static int s_iArgc = 1;
        static char s_acName[] = "standin-http-test";
        static char *s_apscArgv[] = {s_acName, nullptr};
        // A function-local static is built once even if SetUp ran again, and it is never deleted,
        // so it outlives every test.
        static QCoreApplication *const s_pstApp = new QCoreApplication(s_iArgc, s_apscArgv);
        (void)s_pstApp;
    }
};
// Registered during static initialisation, so googletest runs SetUp before any test; googletest
// takes ownership of the environment.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new CoreAppEnv);

// The upper bound for every wait in this file; a wait that reaches it returns false instead of
// hanging the test.
constexpr std::chrono::seconds kBound(20);

// Bytes that differ from their neighbours and along the body, so a lost or repeated piece shows.
QByteArray Pattern(int iLen) {
    // Each byte depends on its index, so a body compared against Pattern(n).left(k) exposes any
    // shift, loss or repeat.
    QByteArray ba(iLen, '\0');
    for (int i = 0; i < iLen; ++i) {
        // i*7 mod 26 alone would repeat every 26 bytes; the i/251 term shifts each block of 251.
        // For example i=0 gives 'a', i=1 gives 'h', and i=251 gives (1757+1)%26=16, 'q', where the
        // plain cycle would give 'p'.
        ba[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return ba;
}

// What a client of the test's thread got for a GET, as the dialog would see it.
struct Fetched {
    // False when WaitQt reached kBound before the reply finished; the tests assert it before
    // trusting any other field.
    bool bFinished = false;
    QNetworkReply::NetworkError eError = QNetworkReply::NoError;
    int iStatus = 0;
    QByteArray baBody;
    // Raw header pairs in the order received, searched by Header below.
    QList<QNetworkReply::RawHeaderPair> lstHeaders;
    // Left as an empty, invalid QUrl when the answer carried no redirect target.
    QUrl stRedirect;
    // Collected from every sslErrors signal, so a refused handshake shows exactly which errors Qt
    // raised.
    QList<QSslError> lstSslErrors;
    // Set only when the encrypted signal fires, so it stays null for plain HTTP and for a failed
    // handshake.
    QSslCertificate stPeer;

    // Case-insensitive, and the first matching name wins. It returns an empty array when the
    // header is absent, which is why the tests compare an absent header with "".
    QByteArray Header(const QByteArray &baName) const {
        for (const auto &stPair : lstHeaders) {
            if (stPair.first.compare(baName, Qt::CaseInsensitive) == 0) {
                return stPair.second;
            }
        }
        return QByteArray();
    }
};

// A GET under way; Finish() runs it to its end.
class Fetch {
public:
    // get() only queues the request; nothing is sent until the event loop runs, in WaitQt here or
    // in the caller.
    Fetch(QNetworkAccessManager &stManager, const QUrl &stUrl,
          const std::optional<QList<QSslError>> &oIgnore = std::nullopt)
        : m_pstReply(stManager.get(QNetworkRequest(stUrl))) {
        // The ignore list is set before any handshake, so only the listed errors are tolerated and
        // any other TLS error still fails the reply.
        if (oIgnore) {
            m_pstReply->ignoreSslErrors(*oIgnore);
        }
        // The lambdas capture this, so the body, errors and peer certificate all land in this
        // object's m_stGot while the loop runs.
        QObject::connect(m_pstReply.get(), &QIODevice::readyRead,
                         [this] { m_stGot.baBody += m_pstReply->readAll(); });
        QObject::connect(
            m_pstReply.get(), &QNetworkReply::sslErrors,
            [this](const QList<QSslError> &lstErrors) { m_stGot.lstSslErrors += lstErrors; });
        QObject::connect(m_pstReply.get(), &QNetworkReply::encrypted, [this] {
            m_stGot.stPeer = m_pstReply->sslConfiguration().peerCertificate();
        });
    }
    // Exposes the reply so a test can abort it in the middle of a transfer.
    QNetworkReply &Reply() { return *m_pstReply; }
    // Body bytes the client has received so far.
    int Received() const { return m_stGot.baBody.size() + int(m_pstReply->bytesAvailable()); }
    Fetched Finish() {
        // Runs the event loop until the reply finishes or kBound passes; bFinished records which
        // of the two happened.
        m_stGot.bFinished = WaitQt([this] { return m_pstReply->isFinished(); }, kBound);
        if (m_pstReply->isOpen()) {  // an aborted reply is closed
            // Picks up bytes that arrived after the last readyRead was handled.
            m_stGot.baBody += m_pstReply->readAll();
        }
        // Read only after the reply has ended, so the error and attributes are final.
        m_stGot.eError = m_pstReply->error();
        // Comes out as 0 when no HTTP answer arrived, for example after a failed handshake,
        // because an invalid QVariant converts to 0.
        m_stGot.iStatus = m_pstReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_stGot.lstHeaders = m_pstReply->rawHeaderPairs();
        m_stGot.stRedirect =
            m_pstReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // Returns a copy, so the caller keeps the result after this Fetch and its reply are
        // destroyed.
        return m_stGot;
    }

private:
    // Owns the reply, which the manager handed over from get().
    std::unique_ptr<QNetworkReply> m_pstReply;
    Fetched m_stGot;
};

// A one-shot fetch. The temporary Fetch lives until Finish returns, so the lambdas' this stays
// valid for the whole wait.
Fetched Get(QNetworkAccessManager &stManager, const QUrl &stUrl,
            const std::optional<QList<QSslError>> &oIgnore = std::nullopt) {
    return Fetch(stManager, stUrl, oIgnore).Finish();
}

QList<QSslError> SelfSigned() {
    return {QSslError(QSslError::SelfSignedCertificate, StandinHttpServer::Certificate())};
}

// Qt 5 reads plain HTTP without a proxy through a socket of its own kind, and there it now and
// then takes an answer cut short for a whole one (at times after asking again), and reports
// success with the short body; a bare socket server gets the same. On that transport a cut answer
// need only come out short, which the callers check; on the others Qt must report the cut.
void ExpectCutReported(const Fetched &stGot, bool bPlainDirect) {
    // Example: a plain direct fetch that ended with NoError skips the check and leaves the short
    // body to the caller. Any other mix, including plain direct with an error, must be exactly
    // RemoteHostClosedError.
    if (!(bPlainDirect && stGot.eError == QNetworkReply::NoError)) {
        EXPECT_EQ(stGot.eError, QNetworkReply::RemoteHostClosedError);
    }
}

// One way of delivering the same body, with what the client should end up holding.
struct DeliveryCase {
    const char *pscName;
    StandinHttpRoute stRoute;
    QNetworkReply::NetworkError eError;
    // Body bytes the client should hold at the end; the server's log must also show exactly this
    // many body bytes sent.
    int iReceived;
    QByteArray baLength;            // the length the client is told; empty: none
    QByteArray baTransferEncoding;  // the header as the client got it
};

// Runs every delivery case over plain HTTP, HTTPS and HTTP through the proxy, then checks both the
// client's result and the server's record.
TEST(StandinHttp, EachDeliveryGivesItsBytesAndTheClientsVerdict) {
    const QByteArray baBody = Pattern(100000);
    StandinHttpRoute stChunkedCut = StandinHttpRoute::Chunked(baBody, 1000);
    // Cut after 30000 body bytes, which the case's iReceived matches, while the answer still
    // declares chunked encoding.
    stChunkedCut.oCutAfter = 30000;
    const DeliveryCase astCases[] = {
        {"known length", StandinHttpRoute::Known(baBody), QNetworkReply::NoError, 100000, "100000",
         ""},
        {"chunked", StandinHttpRoute::Chunked(baBody, 1000), QNetworkReply::NoError, 100000, "",
         "chunked"},
        {"close-delimited", StandinHttpRoute::CloseDelimited(baBody), QNetworkReply::NoError,
         100000, "", ""},
        {"slow", StandinHttpRoute::Slow(baBody, 8192, 2), QNetworkReply::NoError, 100000, "100000",
         ""},
        {"cut", StandinHttpRoute::Cut(baBody, 30000), QNetworkReply::RemoteHostClosedError, 30000,
         "100000", ""},
        {"chunked and cut", stChunkedCut, QNetworkReply::RemoteHostClosedError, 30000, "",
         "chunked"},
        {"huge length", StandinHttpRoute::HugeLength(baBody.left(5000)),
         QNetworkReply::RemoteHostClosedError, 5000, "1099511627776", ""},
    };
    // The proxy case reuses this plain server, so it sees requests from two transports.
    StandinHttpServer stPlain;
    StandinHttpServer stTls(StandinHttpScheme::HTTPS);
    StandinHttpProxy stProxy;
    ASSERT_TRUE(stPlain.Listening());
    struct {
        const char *pscName;
        StandinHttpServer *pstServer;
        bool bProxy;
    } const astTransports[] = {{"http", &stPlain, false},
                               {"https", &stTls, false},
                               {"http through the proxy", &stPlain, true}};
    for (const auto &stTransport : astTransports) {
        SCOPED_TRACE(stTransport.pscName);
        StandinHttpServer &stServer = *stTransport.pstServer;
        for (const DeliveryCase &stCase : astCases) {
            SCOPED_TRACE(stCase.pscName);
            // The route is replaced on each pass, so every case serves its own delivery under the
            // same path.
            stServer.SetRoute("/pkg", stCase.stRoute);
            // Requests from earlier cases stay in the log, so only those after this count are
            // searched below.
            const size_t uiBefore = stServer.Requests().size();
            // A fresh manager for each case, so no connection left open by an earlier case is
            // reused.
            QNetworkAccessManager stManager;
            if (stTransport.bProxy) {
                stManager.setProxy(stProxy.Proxy());
            }
            // SelfSigned is passed on every transport; it matters only for the HTTPS server.
            const Fetched stGot = Get(stManager, stServer.Url("/pkg"), SelfSigned());
            ASSERT_TRUE(stGot.bFinished);
            EXPECT_EQ(stGot.iStatus, 200);
            // Example: the cut case has iReceived 30000, so the body must equal the pattern's
            // first 30000 bytes, nothing more.
            EXPECT_EQ(stGot.baBody, baBody.left(stCase.iReceived));
            EXPECT_EQ(stGot.Header("Content-Length"), stCase.baLength);
            EXPECT_EQ(stGot.Header("Transfer-Encoding"), stCase.baTransferEncoding);
            if (stCase.eError == QNetworkReply::NoError) {
                EXPECT_EQ(stGot.eError, QNetworkReply::NoError);
            } else {
                // Only the plain server reached without the proxy gets the lenient check.
                ExpectCutReported(stGot, &stServer == &stPlain && !stTransport.bProxy);
            }
            // The server's account of the answer the client got (Qt may have asked twice).
            EXPECT_TRUE(stServer.WaitUntil([&](const StandinHttpLog &stLog) {
                // Qt may have retried a cut answer, so any one request after uiBefore that was
                // answered, not closed by the client, and sent exactly iReceived body bytes is
                // enough.
                for (size_t ui = uiBefore; ui < stLog.vRequests.size(); ++ui) {
                    const StandinHttpRequest &stRequest = stLog.vRequests[ui];
                    if (stRequest.bAnswered && !stRequest.bClientClosed &&
                        stRequest.ullBodySent == uint64_t(stCase.iReceived)) {
                        return true;
                    }
                }
                return false;
            }));
        }
    }
}

// Checks that a POST is recorded byte for byte with its headers in the order sent, and that
// connections are reused until the server closes one.
TEST(StandinHttp, RecordsEachRequestWithItsHeadersInOrderAndKeepsTheConnection) {
    StandinHttpServer stServer;
    stServer.SetRoute("/form", StandinHttpRoute::Known("taken"));
    StandinHttpRoute stLast = StandinHttpRoute::Known("bye");
    // This route makes the server close the connection after answering, which the third fetch
    // depends on.
    stLast.vHeaders.emplace_back("Connection", "close");
    stServer.SetRoute("/end", stLast);
    QNetworkAccessManager stManager;

    QNetworkRequest stPost(stServer.Url("/form?id=7"));
    // Set Zeta before Alpha, so an order kept as sent is told apart from one sorted by name.
    stPost.setRawHeader("X-Zeta", "last letter");
    stPost.setRawHeader("X-Alpha", "first letter");
    stPost.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    // The body holds a NUL and an empty-line sequence, so the server must read it by
    // Content-Length and not stop at separators.
    std::unique_ptr<QNetworkReply> pstPost(stManager.post(stPost, QByteArray("a\0b\r\n\r\nc", 8)));
    ASSERT_TRUE(WaitQt([&] { return pstPost->isFinished(); }, kBound));
    EXPECT_EQ(pstPost->readAll(), "taken");

    // Same connection for an answer of known length; a new one after the server closed.
    EXPECT_EQ(Get(stManager, stServer.Url("/form")).baBody, "taken");
    EXPECT_EQ(Get(stManager, stServer.Url("/end")).baBody, "bye");
    EXPECT_EQ(Get(stManager, stServer.Url("/form")).baBody, "taken");

    // Four requests in order: the POST, GET /form, GET /end and the last GET /form.
    const std::vector<StandinHttpRequest> vRequests = stServer.Requests();
    ASSERT_EQ(vRequests.size(), 4u);
    const StandinHttpRequest &stFirst = vRequests[0];
    EXPECT_EQ(stFirst.baMethod, "POST");
    EXPECT_EQ(stFirst.baTarget, "/form?id=7");
    EXPECT_EQ(stFirst.Path(), "/form");
    EXPECT_EQ(stFirst.baVersion, "HTTP/1.1");
    EXPECT_EQ(stFirst.baBody, QByteArray("a\0b\r\n\r\nc", 8));
    // Header lookups ignore case, as "content-length" and "HOST" show.
    EXPECT_EQ(stFirst.Header("content-length"), "8");
    EXPECT_EQ(stFirst.Header("HOST"), "127.0.0.1:" + QByteArray::number(stServer.Port()));
    int iZeta = -1;
    int iAlpha = -1;
    // Records the last index of each name; both are expected once.
    for (size_t ui = 0; ui < stFirst.vHeaders.size(); ++ui) {
        iZeta = stFirst.vHeaders[ui].first == "X-Zeta" ? int(ui) : iZeta;
        iAlpha = stFirst.vHeaders[ui].first == "X-Alpha" ? int(ui) : iAlpha;
    }
    ASSERT_GE(iZeta, 0);
    EXPECT_EQ(stFirst.vHeaders[size_t(iZeta)].second, "last letter");
    // Alpha directly after Zeta means the order set by the client was kept.
    EXPECT_EQ(iAlpha, iZeta + 1);
    EXPECT_EQ(vRequests[1].baMethod, "GET");
    EXPECT_TRUE(vRequests[1].baBody.isEmpty());
    // The first three requests share one connection; the fourth needs a new one because /end
    // closed it.
    EXPECT_EQ(vRequests[1].uiConn, stFirst.uiConn);
    EXPECT_EQ(vRequests[2].uiConn, stFirst.uiConn);
    EXPECT_NE(vRequests[3].uiConn, stFirst.uiConn);
    // Exactly two connections accepted, so Qt did not open extra ones.
    EXPECT_EQ(stServer.Accepted(), 2u);
    EXPECT_TRUE(stServer.WaitClosed("/end"));
    // The last /form connection is still open when the test ends.
    EXPECT_FALSE(stServer.Requests("/form").back().bClosed);
}

struct StatusCase {
    const char *pscName;
    QByteArray baPath;
    int iStatus;
    QNetworkReply::NetworkError eError;
    QByteArray baLocation;  // empty: none
};

// Checks 404 for paths without a route, and redirects that come back with their Location rather
// than being followed.
TEST(StandinHttp, AnswersUnknownPathsWith404AndRedirectsWithTheirLocation) {
    StandinHttpServer stServer;
    StandinHttpServer stOther;
    // An absolute URL on a second server under the name "localhost"; stOther must never be
    // contacted.
    const QByteArray baElsewhere = stOther.Url("/pkg/new.tar.gz", "localhost").toEncoded();
    stServer.SetRoute("/moved", StandinHttpRoute::Redirect(301, baElsewhere));
    stServer.SetRoute("/found", StandinHttpRoute::Redirect(302, "/pkg/new.tar.gz"));
    // A key with its query wins over the bare path.
    stServer.SetRoute("/found?v=2", StandinHttpRoute::Redirect(302, "/pkg/v2.tar.gz"));
    stServer.SetRoute("/gone", StandinHttpRoute::Known("x"));
    // A removed route must answer like one that was never set.
    stServer.RemoveRoute("/gone");
    const StatusCase astCases[] = {
        {"unknown", "/nothing/here", 404, QNetworkReply::ContentNotFoundError, ""},
        {"removed", "/gone", 404, QNetworkReply::ContentNotFoundError, ""},
        {"301 to another host", "/moved", 301, QNetworkReply::NoError, baElsewhere},
        {"302 on the same server", "/found", 302, QNetworkReply::NoError, "/pkg/new.tar.gz"},
        {"302 by the query", "/found?v=2", 302, QNetworkReply::NoError, "/pkg/v2.tar.gz"},
    };
    for (const StatusCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        QNetworkAccessManager stManager;
        const Fetched stGot = Get(stManager, stServer.Url(QString::fromLatin1(stCase.baPath)));
        ASSERT_TRUE(stGot.bFinished);
        EXPECT_EQ(stGot.iStatus, stCase.iStatus);
        EXPECT_EQ(stGot.eError, stCase.eError);
        EXPECT_EQ(stGot.Header("Location"), stCase.baLocation);
        // A 404 carries a short non-empty body and no redirect target.
        if (stCase.baLocation.isEmpty()) {
            EXPECT_FALSE(stGot.stRedirect.isValid());
            EXPECT_FALSE(stGot.baBody.isEmpty());
            EXPECT_LT(stGot.baBody.size(), 64);
        } else {
            // Compared with Location parsed as a URL, so the relative targets stay relative.
            EXPECT_EQ(stGot.stRedirect, QUrl::fromEncoded(stCase.baLocation));
        }
    }
    // No connection reached the other server, so the 301 was reported to the client and not
    // followed.
    EXPECT_EQ(stOther.Accepted(), 0u);
}

TEST(StandinHttp, HttpsShowsTheSelfSignedCertificateByEitherName) {
    // The gateway and another host: two servers with the one certificate.
    StandinHttpServer stGateway(StandinHttpScheme::HTTPS);
    StandinHttpServer stOther(StandinHttpScheme::HTTPS);
    ASSERT_TRUE(stGateway.Listening());
    ASSERT_TRUE(stOther.Listening());
    // Two listeners on distinct ports, serving the same body by two deliveries.
    ASSERT_NE(stGateway.Port(), stOther.Port());
    const QByteArray baBody = Pattern(70000);
    stGateway.SetRoute("/pkg", StandinHttpRoute::Known(baBody));
    stOther.SetRoute("/pkg", StandinHttpRoute::Chunked(baBody, 4096));
    const QByteArray baDigest = StandinHttpServer::CertificateSha256();
    // 32 bytes is the length of a SHA-256 digest.
    ASSERT_EQ(baDigest.size(), 32);

    struct {
        StandinHttpServer *pstServer;
        QString strHost;
    } const astCases[] = {{&stGateway, "127.0.0.1"}, {&stOther, "localhost"}};
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.strHost.toStdString());
        StandinHttpServer &stServer = *stCase.pstServer;
        const QUrl stUrl = stServer.Url("/pkg", stCase.strHost);
        EXPECT_EQ(stUrl.scheme(), "https");

        // A manager with no ignore list, so the handshake must fail.
        QNetworkAccessManager stVerifying;
        const Fetched stRefused = Get(stVerifying, stUrl);
        ASSERT_TRUE(stRefused.bFinished);
        EXPECT_EQ(stRefused.eError, QNetworkReply::SslHandshakeFailedError);
        // Exactly one error for either name: any name mismatch would add a second error.
        ASSERT_EQ(stRefused.lstSslErrors.size(), 1);
        EXPECT_EQ(stRefused.lstSslErrors[0].error(), QSslError::SelfSignedCertificate);
        EXPECT_EQ(stRefused.lstSslErrors[0].certificate().digest(QCryptographicHash::Sha256),
                  baDigest);
        EXPECT_TRUE(stRefused.baBody.isEmpty());
        // The server counts the failed handshake and records no request, since none came.
        EXPECT_TRUE(stServer.WaitUntil(
            [](const StandinHttpLog &stLog) { return stLog.uiHandshakeFailures == 1; }));
        EXPECT_TRUE(stServer.Requests().empty());

        // The same server and URL, now with the certificate's one error ignored.
        QNetworkAccessManager stTrusting;
        const Fetched stTaken = Get(stTrusting, stUrl, SelfSigned());
        ASSERT_TRUE(stTaken.bFinished);
        EXPECT_EQ(stTaken.eError, QNetworkReply::NoError);
        EXPECT_EQ(stTaken.baBody, baBody);
        // The peer seen in the handshake is the same certificate the refusal named.
        EXPECT_EQ(stTaken.stPeer.digest(QCryptographicHash::Sha256), baDigest);
        const std::vector<StandinHttpRequest> vRequests = stServer.Requests("/pkg");
        ASSERT_EQ(vRequests.size(), 1u);
        EXPECT_TRUE(vRequests[0].bTls);
        // Still one failure, because the trusting fetch added none; each server keeps its own
        // count.
        EXPECT_EQ(stServer.HandshakeFailures(), 1u);
    }
}

// Basic for "user" and "secret", worked out by hand.
const QByteArray kRightAuth = "Basic dXNlcjpzZWNyZXQ=";

// Checks that the proxy forwards a plain GET in absolute form and tunnels HTTPS through CONNECT,
// logging each with its target.
TEST(StandinHttpProxy, ForwardsGetsAndTunnelsConnect) {
    StandinHttpServer stPlain;
    StandinHttpServer stTls(StandinHttpScheme::HTTPS);
    StandinHttpProxy stProxy;
    ASSERT_TRUE(stProxy.Listening());
    const QByteArray baBody = Pattern(50000);
    stPlain.SetRoute("/pkg", StandinHttpRoute::Chunked(baBody, 3000));
    stTls.SetRoute("/pkg", StandinHttpRoute::Known(baBody));

    struct {
        StandinHttpServer *pstServer;
        const char *pscHost;
        QByteArray baLine;
        StandinProxyOutcome eOutcome;
    } const astCases[] = {
        {&stPlain, "127.0.0.1",
         "GET http://127.0.0.1:" + QByteArray::number(stPlain.Port()) + "/pkg HTTP/1.1",
         StandinProxyOutcome::FORWARDED},
        {&stTls, "localhost", "CONNECT localhost:" + QByteArray::number(stTls.Port()) + " HTTP/1.1",
         StandinProxyOutcome::TUNNEL},
    };
    // The proxy log must grow by exactly one entry per fetch.
    size_t uiSeen = 0;
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.baLine.toStdString());
        QNetworkAccessManager stManager;
        stManager.setProxy(stProxy.Proxy());
        const Fetched stGot =
            Get(stManager, stCase.pstServer->Url("/pkg", stCase.pscHost), SelfSigned());
        ASSERT_TRUE(stGot.bFinished);
        EXPECT_EQ(stGot.eError, QNetworkReply::NoError);
        EXPECT_EQ(stGot.baBody, baBody);

        const std::vector<StandinProxyRequest> vSeen = stProxy.Requests();
        ASSERT_EQ(vSeen.size(), uiSeen + 1);
        const StandinProxyRequest &stSeen = vSeen.back();
        uiSeen = vSeen.size();
        EXPECT_EQ(stSeen.baLine, stCase.baLine);
        EXPECT_EQ(stSeen.eOutcome, stCase.eOutcome);
        // The host as the client named it, "localhost" for the tunnel.
        EXPECT_EQ(stSeen.baHost, stCase.pscHost);
        EXPECT_EQ(stSeen.usPort, stCase.pstServer->Port());
        // No proxy credentials were configured, so none were sent.
        EXPECT_TRUE(stSeen.baProxyAuthorization.isEmpty());
        // The target sees an ordinary request, nothing meant for the proxy.
        const std::vector<StandinHttpRequest> vRequests = stCase.pstServer->Requests();
        ASSERT_EQ(vRequests.size(), 1u);
        EXPECT_EQ(vRequests[0].baTarget, "/pkg");
        // Proxy-only headers never reach the target, whether it was forwarded or tunnelled.
        EXPECT_TRUE(vRequests[0].Header("Proxy-Connection").isEmpty());
        EXPECT_TRUE(vRequests[0].Header("Proxy-Authorization").isEmpty());
    }
}

// Checks that the proxy answers 407 until the right Basic login arrives, and that nothing reaches
// the target before then.
TEST(StandinHttpProxy, AsksForCredentialsUntilTheRightOnesCome) {
    StandinHttpServer stPlain;
    StandinHttpServer stTls(StandinHttpScheme::HTTPS);
    stPlain.SetRoute("/pkg", StandinHttpRoute::Known("package"));
    stTls.SetRoute("/pkg", StandinHttpRoute::Known("package"));
    struct {
        const char *pscName;
        QString strUser;
        QString strPassword;
        QNetworkReply::NetworkError eError;
    } const astCredentials[] = {
        {"none", "", "", QNetworkReply::ProxyAuthenticationRequiredError},
        {"wrong password", "user", "guess", QNetworkReply::ProxyAuthenticationRequiredError},
        {"right", "user", "secret", QNetworkReply::NoError},
    };
    // Both servers, so the login is checked for a forwarded GET and for a CONNECT tunnel.
    for (StandinHttpServer *pstServer : {&stPlain, &stTls}) {
        for (const auto &stCase : astCredentials) {
            SCOPED_TRACE(stCase.pscName);
            SCOPED_TRACE(pstServer->Url().toString().toStdString());
            // A new proxy for each case, so its log holds only this fetch's tries.
            StandinHttpProxy stProxy;
            stProxy.RequireAuth("user", "secret");
            QNetworkAccessManager stManager;
            // The credentials Qt is given; with an empty user it has nothing to offer the proxy.
            stManager.setProxy(stProxy.Proxy(stCase.strUser, stCase.strPassword));
            const size_t uiBefore = pstServer->Requests().size();
            const Fetched stGot = Get(stManager, pstServer->Url("/pkg"), SelfSigned());
            ASSERT_TRUE(stGot.bFinished);
            EXPECT_EQ(stGot.eError, stCase.eError);

            const std::vector<StandinProxyRequest> vSeen = stProxy.Requests();
            ASSERT_FALSE(vSeen.empty());
            const bool bRight = stCase.eError == QNetworkReply::NoError;
            // Every try except the last must have been refused with 407 and carried something
            // other than the right login.
            for (size_t ui = 0; ui + 1 < vSeen.size(); ++ui) {
                EXPECT_EQ(vSeen[ui].eOutcome, StandinProxyOutcome::AUTH_REQUIRED);
                EXPECT_NE(vSeen[ui].baProxyAuthorization, kRightAuth);
            }
            // With the right login, the last try passed and the target got exactly one request;
            // otherwise the last try was still refused and the target got none.
            if (bRight) {
                EXPECT_EQ(stGot.baBody, "package");
                EXPECT_EQ(vSeen.back().baProxyAuthorization, kRightAuth);
                EXPECT_NE(vSeen.back().eOutcome, StandinProxyOutcome::AUTH_REQUIRED);
                EXPECT_EQ(pstServer->Requests().size(), uiBefore + 1);
            } else {
                EXPECT_EQ(vSeen.back().eOutcome, StandinProxyOutcome::AUTH_REQUIRED);
                EXPECT_EQ(pstServer->Requests().size(), uiBefore);
            }
        }
    }
}

// Checks that the proxy answers FORBIDDEN for every target not on the loopback, by address or by
// name, for forwarding and tunnelling.
TEST(StandinHttpProxy, RefusesTargetsOffTheLoopback) {
    StandinHttpProxy stProxy;
    const char *const apscUrls[] = {"http://192.0.2.7:8080/pkg", "https://192.0.2.7/pkg",
                                    "http://norvane.invalid/pkg"};
    for (const char *pscUrl : apscUrls) {
        SCOPED_TRACE(pscUrl);
        QNetworkAccessManager stManager;
        stManager.setProxy(stProxy.Proxy());
        const size_t uiBefore = stProxy.Requests().size();
        const Fetched stGot = Get(stManager, QUrl(pscUrl));
        ASSERT_TRUE(stGot.bFinished);
        // Any error will do; only the proxy's record is checked in detail.
        EXPECT_NE(stGot.eError, QNetworkReply::NoError);
        // The client may try again after a refused tunnel; every try is refused.
        const std::vector<StandinProxyRequest> vSeen = stProxy.Requests();
        // At least one try must have been logged for this URL.
        ASSERT_GT(vSeen.size(), uiBefore);
        for (size_t ui = uiBefore; ui < vSeen.size(); ++ui) {
            EXPECT_EQ(vSeen[ui].eOutcome, StandinProxyOutcome::FORBIDDEN);
            // The logged host is the URL's host as Latin-1 bytes.
            EXPECT_EQ(vSeen[ui].baHost, QUrl(pscUrl).host().toLatin1());
        }
    }
}

// A client of the test's own making, for what Qt's cannot send: bytes exactly as given, and the
// answer exactly as it came. It blocks the test's thread, which the stand-ins never need.
class RawClient {
public:
    // Connects to the loopback and blocks until connected or the bound runs out.
    explicit RawClient(uint16_t usPort) {
        m_stSocket.connectToHost(QHostAddress(QHostAddress::LocalHost), usPort);
        m_bConnected = m_stSocket.waitForConnected(kBoundMs);
    }
    bool Connected() const { return m_bConnected; }
    // Writes everything and blocks until the socket has sent it, or until a wait fails.
    void Send(const QByteArray &baBytes) {
        m_stSocket.write(baBytes);
        while (m_stSocket.bytesToWrite() > 0 && m_stSocket.waitForBytesWritten(kBoundMs)) {
        }
    }
    // The next iCount bytes; fewer when the connection ends (or the bound runs out) first.
    QByteArray Read(int iCount) {
        // m_baIn persists between calls, so bytes read beyond iCount stay for the next Read.
        while (m_baIn.size() < iCount && More()) {
        }
        const QByteArray baOut = m_baIn.left(iCount);
        m_baIn.remove(0, baOut.size());
        return baOut;
    }
    // An HTTP answer's head with its empty line.
    QByteArray ReadHead() {
        // Example: a buffer of "HTTP/1.1 200 OK\r\n\r\nbody" gives iEnd 15, so Read(19) returns
        // the head and "body" stays buffered. Without the empty line it returns all that came
        // before the end.
        while (!m_baIn.contains("\r\n\r\n") && More()) {
        }
        const int iEnd = m_baIn.indexOf("\r\n\r\n");
        return Read(iEnd < 0 ? m_baIn.size() : iEnd + 4);
    }
    // Everything until the other side closes; whether it did.
    bool ReadToClose(QByteArray *pbaRest = nullptr) {
        while (More()) {
        }
        if (pbaRest != nullptr) {
            *pbaRest = m_baIn;
        }
        m_baIn.clear();
        return m_stSocket.state() == QAbstractSocket::UnconnectedState;
    }

private:
    // The same 20-second bound as kBound, in milliseconds for the blocking waits.
    static constexpr int kBoundMs = 20000;

    // False when no bytes come before the bound or the peer has closed; otherwise it appends all
    // available bytes.
    bool More() {
        if (m_stSocket.bytesAvailable() == 0 && !m_stSocket.waitForReadyRead(kBoundMs)) {
            return false;
        }
        m_baIn += m_stSocket.readAll();
        return true;
    }

    QTcpSocket m_stSocket;
    bool m_bConnected = false;
    QByteArray m_baIn;
};

// An account that Latin-1 cannot carry, and the separators of a login and an address in it.
const QByteArray kUtf8User = QStringLiteral(u"zo\u00eb.\u0436").toUtf8();
const QByteArray kUtf8Password = QStringLiteral(u"p:a@s/s#w \u00f6\u20ac\u0436").toUtf8();
// The same account as a client that encodes it in Latin-1 sends it.
const QByteArray kLatin1Password = QStringLiteral(u"p:a@s/s#w \u00f6\u20ac\u0436").toLatin1();

// Compares user, password and acceptance for each login, streaming the index on failure. The first
// field of each entry is not compared.
void ExpectLogins(const std::vector<StandinProxyLogin> &vGot,
                  const std::vector<StandinProxyLogin> &vWanted) {
    // An ASSERT inside a helper returns only from the helper; the test itself goes on.
    ASSERT_EQ(vGot.size(), vWanted.size());
    for (size_t ui = 0; ui < vGot.size(); ++ui) {
        EXPECT_EQ(vGot[ui].baUser, vWanted[ui].baUser) << ui;
        EXPECT_EQ(vGot[ui].baPassword, vWanted[ui].baPassword) << ui;
        EXPECT_EQ(vGot[ui].bAccepted, vWanted[ui].bAccepted) << ui;
    }
}

// The HTTP proxy takes a Basic login as the bytes it carries, and while refusing answers 403 to
// whatever passes the login, tunnel and forward alike.
TEST(StandinHttpProxy, TakesTheLoginsBytesAndRefusesWhatPassesIt) {
    // Checks the HTTP proxy byte by byte, with hand-written requests that Qt would not send.
    StandinHttpServer stServer;
    stServer.SetRoute("/pkg", StandinHttpRoute::Known("package"));
    const QByteArray baPort = QByteArray::number(stServer.Port());
    // A CONNECT to the server and an absolute-form GET to it, each ending with its CRLF.
    const QByteArray baConnect = "CONNECT 127.0.0.1:" + baPort + " HTTP/1.1\r\n";
    const QByteArray baGet = "GET http://127.0.0.1:" + baPort + "/pkg HTTP/1.1\r\n";
    struct {
        const char *pscName;
        QByteArray baLine;
        QByteArray baPassword;
        bool bRefuse;
        QByteArray baStatusLine;
        StandinProxyOutcome eOutcome;
    } const astCases[] = {
        {"the account's bytes", baConnect, kUtf8Password, false,
         "HTTP/1.1 200 Connection established", StandinProxyOutcome::TUNNEL},
        {"the account in Latin-1", baConnect, kLatin1Password, false,
         "HTTP/1.1 407 Proxy Authentication Required", StandinProxyOutcome::AUTH_REQUIRED},
        {"a tunnel refused", baConnect, kUtf8Password, true, "HTTP/1.1 403 Forbidden",
         StandinProxyOutcome::FORBIDDEN},
        {"a forward refused", baGet, kUtf8Password, true, "HTTP/1.1 403 Forbidden",
         StandinProxyOutcome::FORBIDDEN},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpProxy stProxy;
        // Requires the UTF-8 bytes of the account; Refuse sets whether an accepted login is then
        // answered with 403.
        stProxy.RequireAuth(kUtf8User, kUtf8Password);
        stProxy.Refuse(stCase.bRefuse);
        RawClient stClient(stProxy.Port());
        ASSERT_TRUE(stClient.Connected());
        // Basic carries user:password in base64. The password holds a ':' itself, so the proxy
        // must split at the first ':' only for the first case to pass.
        stClient.Send(stCase.baLine + "Host: 127.0.0.1:" + baPort +
                      "\r\nProxy-Authorization: Basic " +
                      (kUtf8User + ':' + stCase.baPassword).toBase64() + "\r\n\r\n");
        const QByteArray baHead = stClient.ReadHead();
        // Only the status line is checked.
        EXPECT_TRUE(baHead.startsWith(stCase.baStatusLine + "\r\n")) << baHead.toStdString();
        if (stCase.bRefuse) {
            // A refusal closes the connection after the 403.
            EXPECT_TRUE(stClient.ReadToClose());
        }
        // Waits until the first request has an outcome other than PENDING, so the log is final
        // before it is read.
        ASSERT_TRUE(stProxy.WaitUntil([](const std::vector<StandinProxyRequest> &vRequests) {
            return !vRequests.empty() && vRequests[0].eOutcome != StandinProxyOutcome::PENDING;
        }));
        EXPECT_EQ(stProxy.Requests()[0].eOutcome, stCase.eOutcome);
        // One login recorded, accepted in every case except the 407.
        ExpectLogins(stProxy.Logins(), {{1, kUtf8User, stCase.baPassword,
                                         stCase.eOutcome != StandinProxyOutcome::AUTH_REQUIRED}});
        // Nothing reached the server, even through the open tunnel, because no bytes were sent
        // through it.
        EXPECT_TRUE(stServer.Requests().empty());
    }
}

// The SOCKS5 proxy speaks RFC 1928 with the login of RFC 1929: the method it wants or none, the
// login as its bytes (a refused one ends the connection), the connect request's reply, and the
// target's bytes through the relay.
TEST(StandinSocksProxy, LogsInConnectsAndRefusesAsTheRfcsSay) {
    // Drives the SOCKS5 proxy step by step, reading each reply before sending the next message.
    StandinHttpServer stServer;
    stServer.SetRoute("/pkg", StandinHttpRoute::Known("package"));
    const uint16_t usPort = stServer.Port();
    // The listener is destroyed when the lambda returns, so afterwards the port has no listener,
    // giving a target that refuses.
    const uint16_t usClosed = [] {
        QTcpServer stFree;
        EXPECT_TRUE(stFree.listen(QHostAddress::LocalHost, 0));
        return stFree.serverPort();
    }();
    const auto Port = [](uint16_t usTarget) {
        // The port in network order. Example: 8080 is 0x1F90, giving the bytes 0x1F then 0x90.
        return QByteArray(1, static_cast<char>(usTarget >> 8)) + static_cast<char>(usTarget & 0xFF);
    };
    // Connect targets made of address bytes and Port(); baHost in each case gives the host the
    // proxy should log for them.
    const QByteArray baName = QByteArray("\x03\x09", 2) + "localhost" + Port(usPort);
    const QByteArray baLoopback = QByteArray("\x01\x7f\x00\x00\x01", 5) + Port(usPort);
    const QByteArray baOff = QByteArray("\x01\xc0\x00\x02\x07", 5) + Port(usPort);
    const QByteArray baClosed = QByteArray("\x01\x7f\x00\x00\x01", 5) + Port(usClosed);
    struct {
        const char *pscName;
        QByteArray baMethods;
        QByteArray baPassword;
        bool bRefuse;
        QByteArray baTarget;  // address type, address and port of the connect request
        char cMethod;
        // An absent login status means no login step is run; an absent reply means the connection
        // ended before a connect request.
        std::optional<char> oLoginStatus;  // none: no login
        std::optional<char> oReply;        // none: no request
        QByteArray baHost;
        StandinSocksOutcome eOutcome;
    } const astCases[] = {
        {"a name", QByteArray("\x00\x02", 2), kUtf8Password, false, baName, 0x02, 0x00, 0x00,
         "localhost", StandinSocksOutcome::CONNECTED},
        {"an address", QByteArray("\x02", 1), kUtf8Password, false, baLoopback, 0x02, 0x00, 0x00,
         "127.0.0.1", StandinSocksOutcome::CONNECTED},
        {"the account in Latin-1", QByteArray("\x02", 1), kLatin1Password, false, baName, 0x02,
         0x01, std::nullopt, "", StandinSocksOutcome::PENDING},
        {"no login offered", QByteArray("\x00", 1), "", false, baName, '\xff', std::nullopt,
         std::nullopt, "", StandinSocksOutcome::PENDING},
        {"refusing", QByteArray("\x02", 1), kUtf8Password, true, baName, 0x02, 0x00, 0x02,
         "localhost", StandinSocksOutcome::NOT_ALLOWED},
        {"off the loopback", QByteArray("\x02", 1), kUtf8Password, false, baOff, 0x02, 0x00, 0x02,
         "192.0.2.7", StandinSocksOutcome::NOT_ALLOWED},
        {"nothing listens there", QByteArray("\x02", 1), kUtf8Password, false, baClosed, 0x02, 0x00,
         0x05, "127.0.0.1", StandinSocksOutcome::REFUSED},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        const size_t uiServed = stServer.Requests().size();
        StandinSocksProxy stProxy;
        ASSERT_TRUE(stProxy.Listening());
        stProxy.RequireAuth(kUtf8User, kUtf8Password);
        stProxy.Refuse(stCase.bRefuse);
        RawClient stClient(stProxy.Port());
        ASSERT_TRUE(stClient.Connected());

        // The greeting: a version byte, the count of methods, then the methods.
        stClient.Send(QByteArray(1, 0x05) + static_cast<char>(stCase.baMethods.size()) +
                      stCase.baMethods);
        // The proxy answers with two bytes, its version and the method it chose.
        EXPECT_EQ(stClient.Read(2), QByteArray(1, 0x05) + stCase.cMethod);
        if (stCase.oLoginStatus) {
            // The login carries single-byte lengths, which both of these fit under.
            stClient.Send(QByteArray(1, 0x01) + static_cast<char>(kUtf8User.size()) + kUtf8User +
                          static_cast<char>(stCase.baPassword.size()) + stCase.baPassword);
            // A failing status ends the case, since the proxy closes the connection.
            EXPECT_EQ(stClient.Read(2), QByteArray(1, 0x01) + *stCase.oLoginStatus);
        }
        if (stCase.oReply) {
            stClient.Send(QByteArray("\x05\x01\x00", 3) + stCase.baTarget);
            // Only the first four bytes are compared: the rest of the reply is the bound address
            // and port.
            const QByteArray baReply = stClient.Read(10);
            ASSERT_EQ(baReply.size(), 10);
            EXPECT_EQ(baReply.left(4),
                      QByteArray("\x05", 1) + *stCase.oReply + QByteArray("\x00\x01", 2));
        }
        if (stCase.eOutcome == StandinSocksOutcome::CONNECTED) {
            // Connection: close makes the server close after answering, so ReadToClose returns
            // once the relay has passed it on.
            stClient.Send("GET /pkg HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            QByteArray baAnswer;
            EXPECT_TRUE(stClient.ReadToClose(&baAnswer));
            EXPECT_TRUE(baAnswer.startsWith("HTTP/1.1 200 ")) << baAnswer.toStdString();
            EXPECT_TRUE(baAnswer.endsWith("\r\n\r\npackage")) << baAnswer.toStdString();
        } else {
            // Every refusal ends the connection.
            EXPECT_TRUE(stClient.ReadToClose());
        }

        const StandinSocksLog stLog = stProxy.Log();
        // One connection, nothing malformed, and the greeting logged as its method bytes.
        EXPECT_EQ(stLog.uiAccepted, 1u);
        EXPECT_EQ(stLog.uiMalformed, 0u);
        EXPECT_EQ(stLog.vGreetings, std::vector<QByteArray>{stCase.baMethods});
        if (stCase.oLoginStatus) {
            ExpectLogins(stLog.vLogins,
                         {{1, kUtf8User, stCase.baPassword, *stCase.oLoginStatus == 0x00}});
        } else {
            EXPECT_TRUE(stLog.vLogins.empty());
        }
        if (stCase.oReply) {
            ASSERT_EQ(stLog.vRequests.size(), 1u);
            EXPECT_EQ(stLog.vRequests[0].ucCommand, 0x01);
            EXPECT_EQ(stLog.vRequests[0].baHost, stCase.baHost);
            EXPECT_EQ(stLog.vRequests[0].eOutcome, stCase.eOutcome);
        } else {
            EXPECT_TRUE(stLog.vRequests.empty());
        }
        // The server got a request only when the relay connected.
        EXPECT_EQ(stServer.Requests().size(),
                  uiServed + (stCase.eOutcome == StandinSocksOutcome::CONNECTED ? 1u : 0u));
    }
}

// Checks that a client aborting a held slow body is logged with the bytes sent, as closed and not
// answered, over all four transports.
TEST(StandinHttp, ASlowBodyCutShortByTheClientIsSeenClosed) {
    StandinHttpServer stPlain;
    StandinHttpServer stTls(StandinHttpScheme::HTTPS);
    StandinHttpProxy stProxy;
    // A 1,000,000-byte body that is held long before its end.
    StandinHttpRoute stRoute = StandinHttpRoute::Slow(Pattern(1000000), 4096, 1);
    // Held mid-way, so the client is sure to cancel a transfer that is still running.
    stRoute.oHoldAfter = 40000;
    stPlain.SetRoute("/slow", stRoute);
    stTls.SetRoute("/slow", stRoute);
    struct {
        const char *pscName;
        StandinHttpServer *pstServer;
        bool bProxy;
    } const astCases[] = {
        {"direct", &stPlain, false},
        {"https", &stTls, false},
        {"through the proxy", &stPlain, true},
        {"https through the proxy", &stTls, true},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer &stServer = *stCase.pstServer;
        QNetworkAccessManager stManager;
        if (stCase.bProxy) {
            stManager.setProxy(stProxy.Proxy());
        }
        Fetch stFetch(stManager, stServer.Url("/slow"), SelfSigned());
        // The server has sent up to the hold, and the client has every one of those bytes before
        // it aborts.
        ASSERT_TRUE(stServer.WaitBodySent("/slow", 40000, kBound));
        ASSERT_TRUE(WaitQt([&] { return stFetch.Received() == 40000; }, kBound));
        stFetch.Reply().abort();
        // The server must notice the abort, even through the proxy's tunnel or forwarding.
        ASSERT_TRUE(stServer.WaitClientClosed("/slow", kBound));
        const StandinHttpRequest stLast = stServer.Requests("/slow").back();
        // Exactly the bytes before the hold were sent, and the answer never finished.
        EXPECT_EQ(stLast.ullBodySent, 40000u);
        EXPECT_FALSE(stLast.bAnswered);
        EXPECT_TRUE(stLast.bClosed);
        // After the abort the reply is closed, so Finish skips its read and reports the
        // cancellation.
        EXPECT_EQ(stFetch.Finish().eError, QNetworkReply::OperationCanceledError);
    }
}

// Checks that a held answer finishes once released, both when the release comes during the hold
// and when it comes before the hold is reached.
TEST(StandinHttp, AHeldAnswerGoesOnWhenReleased) {
    StandinHttpServer stServer;
    const QByteArray baBody = Pattern(30000);
    StandinHttpRoute stRoute = StandinHttpRoute::Chunked(baBody, 3000);
    // Holds after 10000 of 30000 body bytes, partway through the chunks.
    stRoute.oHoldAfter = 10000;
    stServer.SetRoute("/held", stRoute);
    QNetworkAccessManager stManager;

    // Released while it waits.
    Fetch stWaiting(stManager, stServer.Url("/held"));
    ASSERT_TRUE(stServer.WaitBodySent("/held", 10000, kBound));
    ASSERT_TRUE(WaitQt([&] { return stWaiting.Received() == 10000; }, kBound));
    // Held, so the client has 10000 bytes and the reply is still open.
    EXPECT_FALSE(stWaiting.Reply().isFinished());
    stServer.Release("/held");
    Fetched stGot = stWaiting.Finish();
    // Once released, the same reply runs to its end with the whole body.
    EXPECT_EQ(stGot.eError, QNetworkReply::NoError);
    EXPECT_EQ(stGot.baBody, baBody);

    // Released before it comes to the hold: it does not stop there.
    stServer.Release("/held");
    stGot = Get(stManager, stServer.Url("/held"));
    EXPECT_EQ(stGot.eError, QNetworkReply::NoError);
    EXPECT_EQ(stGot.baBody, baBody);
    // Two requests, one for each release.
    EXPECT_EQ(stServer.Requests("/held").size(), 2u);
}

// Checks that destroying a server in the middle of an answer cuts the client off after exactly the
// bytes sent so far.
TEST(StandinHttp, StoppingWithAnAnswerUnderWayEndsItsConnection) {
    for (StandinHttpScheme eScheme : {StandinHttpScheme::HTTP, StandinHttpScheme::HTTPS}) {
        SCOPED_TRACE(eScheme == StandinHttpScheme::HTTP ? "http" : "https");
        QNetworkAccessManager stManager;
        // Held in a unique_ptr so the server can be destroyed while the fetch is still under way.
        auto pstServer = std::make_unique<StandinHttpServer>(eScheme);
        StandinHttpRoute stRoute = StandinHttpRoute::Known(Pattern(10000));
        stRoute.oHoldAfter = 1000;
        pstServer->SetRoute("/pkg", stRoute);
        Fetch stFetch(stManager, pstServer->Url("/pkg"), SelfSigned());
        ASSERT_TRUE(pstServer->WaitBodySent("/pkg", 1000, kBound));
        // Destroys the server while its answer is held after 1000 body bytes.
        pstServer.reset();
        const Fetched stGot = stFetch.Finish();
        ASSERT_TRUE(stGot.bFinished);
        // HTTP here is plain and direct, so it gets the lenient check.
        ExpectCutReported(stGot, eScheme == StandinHttpScheme::HTTP);
        // The client keeps exactly the first 1000 bytes.
        EXPECT_EQ(stGot.baBody, Pattern(1000));
    }
}

// A client that stops reading closes its receive window while the answer still has bytes to go:
// that goes on record with how far the body had come, and once the client reads again the answer
// goes on to its end.
TEST(StandinHttp, AClientThatStopsReadingIsSeenToCloseItsWindow) {
    // Checks that a client that stops reading is logged with its window closed, and that the
    // answer finishes once the client reads again.
    StandinHttpServer stServer;
    // Well beyond what the two sides' buffers in the system take.
    const QByteArray baBody = Pattern(32 * 1024 * 1024);
    stServer.SetRoute("/big", StandinHttpRoute::Known(baBody));
    // A raw POSIX socket, so the test can stop reading entirely while Qt's event loop is not
    // involved.
    const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(iFd, 0);
    // A small receive buffer of a fixed size: the window closes long before the body's end.
    const int iBuffer = 64 * 1024;
    // Set before connect, so the small buffer applies from the start of the connection.
    ASSERT_EQ(0, setsockopt(iFd, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer)));
    const sockaddr_in stAddr = Loopback(stServer.Port());
    ASSERT_EQ(0, connect(iFd, reinterpret_cast<const sockaddr *>(&stAddr), sizeof(stAddr)));
    const QByteArray baRequest = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the whole request must go in a single
    // send.
    ASSERT_EQ(baRequest.size(), send(iFd, baRequest.constData(), baRequest.size(), MSG_NOSIGNAL));

    // The client reads nothing until the server logs the closed window.
    ASSERT_TRUE(stServer.WaitUntil(
        [](const StandinHttpLog &stLog) {
            return !stLog.vRequests.empty() && stLog.vRequests.back().bWindowClosed;
        },
        kBound));
    const StandinHttpRequest stHeld = stServer.Requests("/big").back();
    EXPECT_FALSE(stHeld.bAnswered);
    EXPECT_GT(stHeld.ullSentWhenClosed, 0u);
    // Some body was sent, but less than half of the 32 MiB, that is under 16 MiB.
    EXPECT_LT(stHeld.ullSentWhenClosed, static_cast<uint64_t>(baBody.size()) / 2);

    // The rest comes once the client reads again.
    QByteArray baGot;
    // Room for the whole body plus the head, so appends do not reallocate.
    baGot.reserve(baBody.size() + 4096);
    char acBuf[65536];
    const auto fnBodyIn = [&baGot, &baBody] {
        const int iHead = baGot.indexOf("\r\n\r\n");
        // Example: with the empty line found at index 100, the body is complete once the size is
        // at least 104 plus 33554432.
        return iHead >= 0 && baGot.size() - iHead - 4 >= baBody.size();
    };
    while (!fnBodyIn()) {
        const ssize_t iRead = recv(iFd, acBuf, sizeof(acBuf), 0);
        // A 0 means the server closed before the body was complete, which fails the test; a
        // negative value fails it as well.
        ASSERT_GT(iRead, 0);
        baGot.append(acBuf, static_cast<int>(iRead));
    }
    close(iFd);
    // The bytes after the head must be exactly the body.
    EXPECT_TRUE(baGot.mid(baGot.indexOf("\r\n\r\n") + 4) == baBody);
    EXPECT_TRUE(stServer.WaitUntil(
        [](const StandinHttpLog &stLog) { return stLog.vRequests.back().bAnswered; }, kBound));
}

}  // namespace
