#include "client/diagnostics/dialog.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <climits>
#include <cstring>

#include "client/core/language_setting.h"
#include "client/core/test_override.h"
#include "client/core/util.h"
#include "client/diagnostics/download_file.h"
#include "ui_dialog.h"

namespace {

// The longest temporary folder (with its "/", in the local 8-bit form) a download goes below.
constexpr int kMaxFolderBytes = 260;
// The question's width in the form.
constexpr int kQuestionMinWidth = 225;
// The redirects one download follows at most (each one put to the user): a package lies one or two
// hops from the address offered, and a server that sends the download on and on is broken.
constexpr int kRedirectsMax = 10;
constexpr int kLogWarn = 2;
// What the reply may hold of the body before the file has taken it: beyond it the toolkit stops
// reading the connection and the server waits, so a fast link cannot fill the memory while the
// window thread writes, and the window thread is never given more than this at once.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// How long a download may go without a byte from the server (or the proxy it comes through)
// before it is given up: a server or proxy that is still at work sends something well within
// it, and the user is not left watching a window that will never move.
constexpr int64_t kStallLimitMs = 60000;
constexpr const char *kStallLimitVariable = "NORVANE_TEST_DOWNLOAD_STALL_MS";
// A SOCKS5 login carries the user name and the password each behind a length of one byte.
constexpr int kSocksLoginFieldMax = 255;
// How often the progress window shows what the file holds: often enough to look alive, seldom
// enough that painting it costs the transfer nothing.
constexpr int kProgressIntervalMs = 100;

QString Text(const char *pscKey) {
    return LanguageSetting::instance()->text(QLatin1String(pscKey));
}

// A host as QUrl keeps it (lower case, an IPv6 address without brackets), so that a configured
// host and a request's compare alike.
QString UrlHost(const QString &strHost) {
    QUrl stUrl;
    stUrl.setHost(strHost);
    return stUrl.host();
}

int DefaultPort(const QUrl &stUrl) {
    return stUrl.scheme() == QLatin1String("https") ? 443 : 80;
}

// Read at every download, so a test may shorten it for one; a build not made for tests reads the
// fixed value.
int StallLimitMs() {
    return static_cast<int>(TestOverrideNumber(kStallLimitVariable, 1, kStallLimitMs, kStallLimitMs,
                                               "[Download stall limit]"));
}

// Qt 5 puts the user name and password of a proxy's Basic (or Digest) login and of a SOCKS5 login
// on the wire as Latin-1, with "?" for every character Latin-1 lacks. A text of one character per
// UTF-8 byte of the account goes out as exactly the bytes the settings hold.
QString AsWireBytes(const QString &strText) {
    return QString::fromLatin1(strText.toUtf8());
}

// The certificate's SHA-256 digest as upper-case hex pairs joined by ":".
QString Fingerprint(const QSslCertificate &stCert) {
    if (stCert.isNull()) {
        return QStringLiteral("none");
    }
    return QString::fromLatin1(stCert.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

}  // namespace

Dialog::Dialog(QWidget *parent) : QDialog(parent), m_pstUi(std::make_unique<Ui_Dialog>()) {
    m_pstUi->setupUi(this);
    retranslateTexts();
    m_pstUi->statusLabel->setWordWrap(true);
    m_pstUi->downloadButton->setDefault(true);
    m_pstUi->quitButton->setAutoDefault(false);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

Dialog::~Dialog() {
    // Nothing of a transfer may reach this half-destroyed dialog, and a run its owner did not
    // wait for leaves no partial file behind.
    if (progressDialog != nullptr) {
        progressDialog->disconnect(this);
    }
    if (m_pstProgressTimer != nullptr) {
        m_pstProgressTimer->stop();
    }
    if (m_pstStallTimer != nullptr) {
        m_pstStallTimer->stop();
    }
    if (manager != nullptr) {
        manager->disconnect(this);
    }
    if (reply != nullptr) {
        reply->disconnect(this);
        reply->abort();
    }
    delete manager;
    removePartialFile();
    delete progressDialog;
}

void Dialog::setUrl(const QString &address) {
    url = QUrl(address, QUrl::TolerantMode);
}

void Dialog::setProxy(const QNetworkProxy &newProxy) {
    proxy = newProxy;
}

void Dialog::setGatewayAddress(const QString &host, quint16 port) {
    m_strGatewayHost = UrlHost(host);
    m_usGatewayPort = port;
}

QString Dialog::downloadedFile() const {
    return m_strDownloaded;
}

void Dialog::on_downloadButton_clicked() {
    if (reply != nullptr || file != nullptr) {
        return;
    }
    m_strDownloaded.clear();
    m_strWriteError.clear();
    m_lstVisited = {url};
    if (!IsDownloadAddress(url)) {
        failDownload(tr("Only http and https addresses can be downloaded: %1").arg(url.toString()));
        return;
    }
    const QString strTemp = DownloadTempFolder();
    if ((strTemp + QLatin1Char('/')).toLocal8Bit().size() > kMaxFolderBytes) {
        return;
    }
    const QString strPath = DownloadFilePath(url);
    if (strPath.isEmpty()) {
        Util::showMessage(Text("/UI_DOWNLOAD/UI_DOWNLOAD_UNABLE_SAVE") + strTemp +
                              QLatin1Char(':') +
                              tr("No private folder can be made for the download"),
                          QStringLiteral("dialog"), -1);
        return;
    }
    if (manager == nullptr) {
        manager = new QNetworkAccessManager(this);
        connect(
            manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &, QAuthenticator *pstAuth) { offerProxyAccount(pstAuth); });
    }
    // Unbuffered, so a short write (a full disk) shows at the write that fell short.
    file = new QFile(strPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Util::showMessage(Text("/UI_DOWNLOAD/UI_DOWNLOAD_UNABLE_SAVE") + strPath +
                              QLatin1Char(':') + file->errorString(),
                          QStringLiteral("dialog"), -1);
        delete file;
        file = nullptr;
        return;
    }
    m_strFilePath = strPath;
    m_llWritten = 0;
    m_bProxyAccountOffered = false;
    m_bProxyAccountRefused = false;
    m_bProxyAccountTooLong = false;
    m_bStalled = false;
    downloadAborted = false;
    if (progressDialog == nullptr) {
        progressDialog = new QProgressDialog(this);
        // Only the end of the transfer hides the window, never the value reaching the maximum:
        // its modal run must last until the reply has finished and the file is complete.
        progressDialog->setAutoReset(false);
        progressDialog->setAutoClose(false);
        // The bar is set directly: the window's own setValue runs the event loop while the window
        // is modal, and the transfer's handlers would then run inside one another.
        m_pstBar = new QProgressBar;
        progressDialog->setBar(m_pstBar);
        m_pstProgressTimer = new QTimer(this);
        m_pstProgressTimer->setInterval(kProgressIntervalMs);
        connect(m_pstProgressTimer, &QTimer::timeout, this, [this] { showProgress(); });
        m_pstStallTimer = new QTimer(this);
        m_pstStallTimer->setSingleShot(true);
        // What the server sent before the limit ran out may wait in the window thread's queue
        // behind the timer (the thread was busy, or the file slow): it is seen first.
        connect(m_pstStallTimer, &QTimer::timeout, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { checkStalled(); }, Qt::QueuedConnection);
        });
    }
    m_pstStallTimer->setInterval(StallLimitMs());
    progressDialog->setLabelText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING"));
    connect(progressDialog, &QProgressDialog::canceled, this, &Dialog::cancelDownload,
            Qt::UniqueConnection);
    retranslateProgressTexts();
    m_pstBar->setRange(0, 100);
    m_pstBar->setValue(0);
    progressDialog->setFixedSize(320, 71);

    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    m_pstUi->downloadButton->setEnabled(false);
    startRequest(url);
    if (reply == nullptr) {
        failDownload(tr("The request could not be started"));
        return;
    }
    // The question goes; the owner's modal run ends once this returns to it.
    close();
    m_pstProgressTimer->start();
    progressDialog->setWindowFlags(Qt::WindowCloseButtonHint);
    progressDialog->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    progressDialog->exec();
    // The window went away while the transfer still runs (Escape, the window manager): that is
    // the user's cancel.
    if (reply != nullptr) {
        cancelDownload();
    }
}

void Dialog::on_quitButton_clicked() {
    close();
}

void Dialog::httpReadyRead() {
    if (file == nullptr || reply == nullptr) {
        return;
    }
    // A bounded reply holds little more than the bound, all of it taken at once (the transport
    // goes on meanwhile). From one without a bound at most the bound at a time: what the user
    // does meanwhile (Cancel) is reached between two parts, and the rest follows from the queue.
    const QByteArray abData =
        reply->readBufferSize() != 0 ? reply->readAll() : reply->read(kReadBufferBytes);
    if (abData.isEmpty()) {
        return;
    }
    // A write that takes only part (the disk filled up in the middle of it) reports no error
    // of its own; the write of the rest then fails with the system's reason.
    qint64 llDone = 0;
    while (llDone < abData.size()) {
        const qint64 llWritten = file->write(abData.constData() + llDone, abData.size() - llDone);
        if (llWritten <= 0) {
            break;
        }
        llDone += llWritten;
        m_llWritten += llWritten;
    }
    if (llDone != abData.size()) {
        m_strWriteError = file->error() != QFileDevice::NoError
                              ? file->errorString()
                              : QString::fromLocal8Bit(std::strerror(ENOSPC));
        // Its finished() ends the run as a failure with the write error.
        reply->abort();
        return;
    }
    if (reply->bytesAvailable() > 0 && !m_bMoreQueued) {
        m_bMoreQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bMoreQueued = false;
                httpReadyRead();
            },
            Qt::QueuedConnection);
    }
}

void Dialog::httpDownloadFinished() {
    if (downloadAborted) {
        removePartialFile();
        endTransfer();
        m_pstUi->downloadButton->setEnabled(true);
        reject();
        close();
        return;
    }
    if (reply == nullptr) {
        return;
    }
    // The reply is done: whatever comes now (the redirect question) waits on the user.
    m_pstStallTimer->stop();
    if (m_bStalled) {
        failDownload(stallFailure());
        return;
    }
    while (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0 &&
           m_strWriteError.isEmpty()) {
        httpReadyRead();
        if (reply == nullptr) {
            return;
        }
    }
    // The window shows how far the file came before the outcome is judged.
    showProgress();
    if (!m_strWriteError.isEmpty()) {
        failDownload(m_strWriteError);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failDownload(replyFailure());
        return;
    }
    const QVariant stTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (stTarget.isValid()) {
        const QUrl stNewUrl = url.resolved(stTarget.toUrl());
        if (!IsDownloadAddress(stNewUrl)) {
            failDownload(
                tr("Only http and https addresses can be downloaded: %1").arg(stNewUrl.toString()));
            return;
        }
        // A server that sends the download round in a circle, or on without end, would ask the
        // user for ever.
        if (m_lstVisited.contains(stNewUrl)) {
            failDownload(Text("/UI_DOWNLOAD/UI_DOWNLOAD_REDIRECT_LOOP").arg(stNewUrl.toString()));
            return;
        }
        if (m_lstVisited.size() > kRedirectsMax) {
            failDownload(Text("/UI_DOWNLOAD/UI_DOWNLOAD_REDIRECT_TOO_MANY")
                             .arg(QString::number(kRedirectsMax), stNewUrl.toString()));
            return;
        }
        const QMessageBox::StandardButton eAnswer =
            QMessageBox::question(this, Text("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING_TITLE"),
                                  tr("Redirect to %1 ").arg(stNewUrl.toString()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (eAnswer != QMessageBox::Yes) {
            failDownload(tr("Redirect to %1 refused").arg(stNewUrl.toString()));
            return;
        }
        // The download starts again from nothing at the new address.
        url = stNewUrl;
        m_lstVisited.append(url);
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
        m_llWritten = 0;
        if (!file->resize(0) || !file->seek(0)) {
            failDownload(file->errorString());
            return;
        }
        m_pstBar->setRange(0, 100);
        m_pstBar->setValue(0);
        startRequest(url);
        if (reply == nullptr) {
            failDownload(tr("The request could not be started"));
        }
        return;
    }
    const int iStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (iStatus < 200 || iStatus > 299) {
        failDownload(answerFailure());
        return;
    }
    // The toolkit at times takes an answer cut short for a whole one; an announced length
    // that the body did not reach (or went past) is a failed download.
    const QVariant stLength = reply->header(QNetworkRequest::ContentLengthHeader);
    if (stLength.isValid() && stLength.toLongLong() != m_llWritten) {
        failDownload(tr("The answer ended after %1 of its %2 bytes")
                         .arg(m_llWritten)
                         .arg(stLength.toLongLong()));
        return;
    }
    // A body of nothing is no package, whatever the answer's framing said.
    if (m_llWritten == 0) {
        failDownload(tr("The answer held no bytes"));
        return;
    }
    // The package is run as it is: only its owner may read, change or run it.
    if (!file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner)) {
        failDownload(file->errorString());
        return;
    }
    file->close();
    if (file->error() != QFileDevice::NoError) {
        failDownload(file->errorString());
        return;
    }
    m_strDownloaded = m_strFilePath;
    m_pstUi->statusLabel->setText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_SUCCESS"));
    delete file;
    file = nullptr;
    endTransfer();
    m_pstUi->downloadButton->setEnabled(true);
    accept();
    close();
}

void Dialog::updateDownloadProgesss(qint64 bytesReceived, qint64 bytesTotal) {
    Q_UNUSED(bytesReceived)
    // The window shows what the file holds, not what has arrived, on its own timer.
    if (bytesTotal == 0 || downloadAborted || reply == nullptr) {
        return;
    }
    m_llTotal = bytesTotal;
}

void Dialog::cancelDownload() {
    m_pstUi->statusLabel->setText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_CANCLE_LABEL"));
    downloadAborted = true;
    if (reply != nullptr) {
        reply->abort();
    }
    m_pstUi->downloadButton->setEnabled(true);
    httpDownloadFinished();
}

void Dialog::autoCloseMsgBox(QString msgBoxInfo) {
    // It only ever tells of a failed download, and stays until the user has read it: a box
    // that closed itself after a second told nobody why the update did not come.
    const QPointer<QMessageBox> pstBox =
        new QMessageBox(QMessageBox::Warning, Text("/UI_DOWNLOAD/UI_DOWNLOAD_TITLE"), msgBoxInfo,
                        QMessageBox::Ok, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    pstBox->exec();
    delete pstBox;
}

void Dialog::startRequest(QUrl address) {
    QNetworkProxy::setApplicationProxy(proxy);
    if (manager == nullptr) {
        return;
    }
    // The manager's own proxy as well: the application's proxy is passed by for loopback
    // addresses, and the download goes exactly the way it was configured. Without the account,
    // which only offerProxyAccount gives: Qt would send an account it finds on the proxy by
    // itself, before anyone is asked, and in Latin-1.
    QNetworkProxy stWithoutAccount = proxy;
    stWithoutAccount.setUser(QString());
    stWithoutAccount.setPassword(QString());
    manager->setProxy(stWithoutAccount);
    QNetworkRequest stRequest(address);
    stRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                           QNetworkRequest::ManualRedirectPolicy);
    // The package as it is stored: the body's length is then the announced one.
    stRequest.setRawHeader("Accept-Encoding", "identity");
    reply = manager->get(stRequest);
    if (reply == nullptr) {
        return;
    }
    m_llTotal = 0;
    // Through SOCKS5 the toolkit's socket reads ahead into a buffer of its own, and a bounded
    // reply that has been drained is not told again that more waits there: the download stopped
    // short for good, the bound holding nothing back meanwhile. There the reply takes what the
    // transport hands it; every other way keeps the bound. The manager goes through exactly this
    // proxy (set above), a typed-in one and the system's alike.
    //
    // The toolkit hands a new bound at once to the connection the request is queued on, and a bound
    // given while that connection is still being set up (a proxy asking for its account, a
    // handshake) at times crashes its network thread. So the bound is given with the answer's
    // head, once the connection carries the answer; the body comes after it.
    QNetworkReply *const pstReply = reply;
    if (proxy.type() != QNetworkProxy::Socks5Proxy) {
        connect(reply, &QNetworkReply::metaDataChanged, this, [pstReply] {
            if (pstReply->readBufferSize() == 0) {
                pstReply->setReadBufferSize(kReadBufferBytes);
            }
        });
    }
    // The gateway presents a certificate of its own, which cannot pass verification: its errors
    // alone are let through, each one on record. Any other host keeps full verification, and
    // the errors that failed it are the reason the user is given.
    m_strTlsErrors.clear();
    const bool bGateway = isGatewayAddress(address);
    const QString strWhere =
        address.host() + QLatin1Char(':') + QString::number(address.port(DefaultPort(address)));
    connect(reply, &QNetworkReply::sslErrors, this,
            [this, pstReply, bGateway, strWhere](const QList<QSslError> &vecErrors) {
                const QSslCertificate stPeer = pstReply->sslConfiguration().peerCertificate();
                QStringList lstTexts;
                for (const QSslError &stError : vecErrors) {
                    lstTexts.append(stError.errorString());
                    Util::log(0, kLogWarn,
                              QStringLiteral("[Download][TLS error ") +
                                  (bGateway ? QStringLiteral("ignored for the gateway ")
                                            : QStringLiteral("refused for ")) +
                                  strWhere + QStringLiteral("][") + stError.errorString() +
                                  QStringLiteral("][SHA-256 ") +
                                  Fingerprint(stPeer.isNull() ? stError.certificate() : stPeer) +
                                  QStringLiteral("]"));
                }
                if (bGateway) {
                    pstReply->ignoreSslErrors(vecErrors);
                } else {
                    m_strTlsErrors = lstTexts.join(QStringLiteral("; "));
                }
            });
    connect(reply, &QNetworkReply::readyRead, this, &Dialog::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &Dialog::updateDownloadProgesss);
    connect(reply, &QNetworkReply::finished, this, &Dialog::httpDownloadFinished);
    // Anything that came from the server (or from the proxy, for it) starts the limit again.
    const auto fnArrived = [this] { m_pstStallTimer->start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, fnArrived);
    connect(reply, &QNetworkReply::encrypted, this, fnArrived);
    connect(reply, &QNetworkReply::readyRead, this, fnArrived);
    connect(reply, &QNetworkReply::downloadProgress, this, fnArrived);
    m_pstStallTimer->start();
}

void Dialog::retranslateTexts() {
    setWindowTitle(Text("/UI_DOWNLOAD/UI_DOWNLOAD_TITLE"));
    m_pstUi->statusLabel->setText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_LABEL"));
    m_pstUi->downloadButton->setText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_OK"));
    m_pstUi->quitButton->setText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_CANCLE"));
    // The height is fixed for one line of question: the window widens, as far as its maximum
    // width allows, until the question's text fits on that line.
    QLabel *pstLabel = m_pstUi->statusLabel;
    const QMargins stMargins = layout()->contentsMargins();
    const int iRoom = maximumWidth() - stMargins.left() - stMargins.right();
    const int iLine = pstLabel->fontMetrics().horizontalAdvance(pstLabel->text()) +
                      pstLabel->fontMetrics().averageCharWidth();
    pstLabel->setMinimumWidth(qBound(kQuestionMinWidth, iLine, iRoom));
    resize(qMax(width(), pstLabel->minimumWidth() + stMargins.left() + stMargins.right()),
           height());
}

void Dialog::retranslateProgressTexts() {
    if (progressDialog == nullptr) {
        return;
    }
    progressDialog->setWindowTitle(Text("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING_TITLE"));
    progressDialog->setLabelText(Text("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING"));
    progressDialog->setCancelButtonText(LanguageSetting::instance()->globalTexts().cancel);
}

void Dialog::offerProxyAccount(QAuthenticator *pstAuth) {
    // Qt's CONNECT and SOCKS5 engines ask again after every refusal, and each time given the
    // account they would try it again, thousands of times a second: a proxy that checks a company
    // directory locks the user's account. Asked again, the dialog gives nothing, so the request
    // ends at once.
    if (m_bProxyAccountOffered) {
        m_bProxyAccountRefused = true;
        return;
    }
    if (proxy.user().isEmpty() && proxy.password().isEmpty()) {
        return;
    }
    // Each text goes out as its UTF-8 bytes (AsWireBytes) behind a length of one byte: a longer
    // one would go out with its length wrapped round, a login the proxy cannot read or reads as
    // another account. None is sent, and the request ends here.
    if (proxy.type() == QNetworkProxy::Socks5Proxy &&
        (proxy.user().toUtf8().size() > kSocksLoginFieldMax ||
         proxy.password().toUtf8().size() > kSocksLoginFieldMax)) {
        m_bProxyAccountTooLong = true;
        Util::log(0, kLogWarn,
                  QStringLiteral("[Download][the account set for the proxy ") + proxyAddress() +
                      QStringLiteral(" is beyond 255 bytes of user name or password, not sent]"));
        return;
    }
    m_bProxyAccountOffered = true;
    // A SOCKS5 login, and a Basic or Digest one (the challenges that name a realm), carry the
    // texts as Latin-1; NTLM and Negotiate carry them as Unicode and take them as they are.
    const bool bLatin1OnTheWire = proxy.type() == QNetworkProxy::Socks5Proxy ||
                                  pstAuth->options().contains(QStringLiteral("realm"));
    pstAuth->setUser(bLatin1OnTheWire ? AsWireBytes(proxy.user()) : proxy.user());
    pstAuth->setPassword(bLatin1OnTheWire ? AsWireBytes(proxy.password()) : proxy.password());
}

QString Dialog::replyFailure() const {
    const QNetworkReply::NetworkError eError = reply->error();
    QString strReason = reply->errorString();
    if (eError == QNetworkReply::SslHandshakeFailedError && !m_strTlsErrors.isEmpty()) {
        strReason += QStringLiteral(": ") + m_strTlsErrors;
    }
    if (proxy.type() == QNetworkProxy::NoProxy) {
        return strReason;
    }
    if (m_bProxyAccountTooLong) {
        return Text("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ACCOUNT_TOO_LONG").arg(proxyAddress());
    }
    if (m_bProxyAccountRefused) {
        return Text("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ACCOUNT_REFUSED").arg(proxyAddress());
    }
    // Once the proxy has put the connection through, its close may be the server's doing as
    // much as the proxy's: the box blames neither.
    if (eError == QNetworkReply::RemoteHostClosedError) {
        return Text("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_CLOSED").arg(proxyAddress());
    }
    // Every connection goes to the proxy: the toolkit's texts of a failed connection ("Connection
    // refused") and of a refusal it does not class as the proxy's (a refused CONNECT, "Proxy
    // denied connection"; a SOCKS5 rule) would read as the server's.
    const bool bProxyError = eError >= QNetworkReply::ProxyConnectionRefusedError &&
                             eError <= QNetworkReply::UnknownProxyError;
    const bool bConnectError = eError == QNetworkReply::ConnectionRefusedError ||
                               eError == QNetworkReply::HostNotFoundError ||
                               eError == QNetworkReply::TimeoutError ||
                               eError == QNetworkReply::UnknownNetworkError;
    if (bProxyError || bConnectError) {
        return Text("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_FAILED").arg(proxyAddress(), strReason);
    }
    if (isForwardedByProxy() &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return answerFailure();
    }
    return strReason;
}

void Dialog::checkStalled() {
    // A reply done, or a new one (a redirect followed), or something that arrived meanwhile.
    if (reply == nullptr || downloadAborted || m_pstStallTimer->isActive()) {
        return;
    }
    // Bytes the reply holds that the window thread has not taken yet came from the server: the
    // wait is the client's own.
    if (reply->bytesAvailable() > 0) {
        m_pstStallTimer->start();
        return;
    }
    Util::log(0, kLogWarn,
              QStringLiteral("[Download][nothing arrived for ") +
                  QString::number(m_pstStallTimer->interval()) + QStringLiteral(" ms after ") +
                  QString::number(m_llWritten) +
                  QStringLiteral(" bytes, the download is given up]"));
    m_bStalled = true;
    // Its finished() ends the run as a failure that says why.
    reply->abort();
}

QString Dialog::stallFailure() const {
    const QString strSeconds = QString::number((m_pstStallTimer->interval() + 999) / 1000);
    if (proxy.type() == QNetworkProxy::NoProxy) {
        return Text("/UI_DOWNLOAD/UI_DOWNLOAD_STALLED").arg(strSeconds);
    }
    return Text("/UI_DOWNLOAD/UI_DOWNLOAD_STALLED_PROXY").arg(proxyAddress(), strSeconds);
}

QString Dialog::answerFailure() const {
    const int iStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString strPhrase =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // A forwarding proxy answers its own refusals the way the server answers: either may have.
    if (isForwardedByProxy()) {
        return Text("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ANSWERED")
            .arg(proxyAddress(), QString::number(iStatus) + QLatin1Char(' ') + strPhrase);
    }
    return tr("The server answered %1 %2").arg(iStatus).arg(strPhrase);
}

bool Dialog::isForwardedByProxy() const {
    // https goes through a CONNECT tunnel, where every answer is the server's.
    return (proxy.type() == QNetworkProxy::HttpProxy ||
            proxy.type() == QNetworkProxy::HttpCachingProxy) &&
           reply != nullptr && reply->url().scheme() == QLatin1String("http");
}

QString Dialog::proxyAddress() const {
    return proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
}

qint64 Dialog::expectedBytes() const {
    if (m_llTotal != 0) {
        return m_llTotal;
    }
    // Before the toolkit's first report: the announced length once the answer's head is in.
    if (reply == nullptr || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return 0;
    }
    const QVariant stLength = reply->header(QNetworkRequest::ContentLengthHeader);
    return stLength.isValid() ? stLength.toLongLong() : -1;
}

void Dialog::showProgress() {
    if (m_pstBar == nullptr || downloadAborted) {
        return;
    }
    const qint64 llTotal = expectedBytes();
    if (llTotal == 0) {
        return;
    }
    if (llTotal < 0) {
        // An unknown length: the busy indicator.
        m_pstBar->setRange(0, 0);
        return;
    }
    // Both values halved together until the total fits the bar, which keeps their ratio.
    qint64 llMaximum = llTotal;
    qint64 llValue = m_llWritten;
    while (llMaximum > INT_MAX) {
        llMaximum >>= 1;
        llValue >>= 1;
    }
    m_pstBar->setRange(0, static_cast<int>(llMaximum));
    m_pstBar->setValue(static_cast<int>(qBound<qint64>(0, llValue, llMaximum)));
}

bool Dialog::isGatewayAddress(const QUrl &address) const {
    return !m_strGatewayHost.isEmpty() && address.host() == m_strGatewayHost &&
           address.port(DefaultPort(address)) == m_usGatewayPort;
}

void Dialog::failDownload(const QString &reason) {
    removePartialFile();
    endTransfer();
    m_pstUi->downloadButton->setEnabled(true);
    const QString strFailed = Text("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED");
    m_pstUi->statusLabel->setText(strFailed);
    setResult(QDialog::Rejected);
    close();
    autoCloseMsgBox(strFailed + QLatin1Char(':') + reason);
}

void Dialog::removePartialFile() {
    if (file == nullptr) {
        return;
    }
    file->remove();
    delete file;
    file = nullptr;
}

void Dialog::endTransfer() {
    if (reply != nullptr) {
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
    }
    if (manager != nullptr) {
        manager->disconnect(this);
        manager->deleteLater();
        manager = nullptr;
    }
    if (m_pstProgressTimer != nullptr) {
        m_pstProgressTimer->stop();
    }
    if (m_pstStallTimer != nullptr) {
        m_pstStallTimer->stop();
    }
    if (progressDialog != nullptr) {
        progressDialog->hide();
        progressDialog->reset();
    }
}
