// The new-client download dialog: asks whether to download the client the gateway offers and,
// when the user agrees, downloads it over HTTP or HTTPS into this user's private download folder
// below the temporary folder (DownloadFolder) while a progress window runs. It never starts the
// installer; the update check judges its outcome by exec() ending Accepted and by
// downloadedFile().
//
// Every way a download ends (finished, failed, refused redirect, cancelled) hides the progress
// window, so its modal run returns, and only a complete 2xx body of at least one byte is left on
// disk, made readable,
// writable and runnable by its owner alone (0700): a failed or cancelled run deletes the file it
// started. Redirects are never followed by themselves: each
// one is put to the user, and a run ends as failed at a redirect back to an address it has been
// at, or beyond ten redirects. TLS errors are ignored only for the gateway's own host and port
// (setGatewayAddress), which presents a certificate of its own; each one ignored is logged.
//
// Through a proxy that asks for an account, the proxy's stored account is offered once per
// download, as the UTF-8 bytes of its texts; a proxy that asks again has refused it, and the
// download ends there, as it does without sending it when a SOCKS5 login cannot carry it (beyond
// 255 bytes of user name or password). A failure that comes from the proxy names the proxy
// (host:port); a connection closed once the proxy has put it through blames neither side.
//
// A download from which nothing arrives for a minute ends as failed, saying so. The time the
// client itself holds the body back (the window thread busy, the file slow) is not the server's
// silence.
//
// The body comes no faster than the file takes it: directly and through an HTTP proxy the reply
// holds a bounded part of it, so a package of any size on a link of any speed costs the same
// memory. Through SOCKS5, whose transport reads ahead of any bound, the reply takes what the
// transport hands it. Either way the file, and the window thread, take at most that bound at
// once. The progress window shows what the file holds, from a timer of its own, and nothing of
// the transfer ever runs an event loop; so the user's cancel (the button, Escape, closing the
// window) is reached at once, also on a machine that gives the window thread little time.
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_DIALOG_H
#define NORVANE_CLIENT_DIAGNOSTICS_DIALOG_H

#include <QDialog>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <memory>

class QAuthenticator;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QProgressDialog;
class QTimer;
class Ui_Dialog;

class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

    // The download address, read in tolerant mode.
    void setUrl(const QString &address);
    // The proxy of the download; it becomes the application's proxy when a request starts.
    void setProxy(const QNetworkProxy &proxy);
    // The host and port whose certificate errors are ignored (and logged); any other address,
    // a redirect target included, must pass full verification.
    void setGatewayAddress(const QString &host, quint16 port);
    // The file this run finished writing (the complete body of a 2xx answer); empty otherwise.
    QString downloadedFile() const;

public slots:
    void on_downloadButton_clicked();

private slots:
    void on_quitButton_clicked();
    void httpReadyRead();
    void httpDownloadFinished();
    void updateDownloadProgesss(qint64 bytesReceived, qint64 bytesTotal);
    void cancelDownload();
    void autoCloseMsgBox(QString msgBoxInfo);

private:
    void startRequest(QUrl address);
    void retranslateTexts();
    void retranslateProgressTexts();

    bool isGatewayAddress(const QUrl &address) const;
    // The manager's question for the proxy's account: the stored one the first time, none after.
    void offerProxyAccount(QAuthenticator *pstAuth);
    // Why the finished reply failed, the proxy named where the failure is the proxy's.
    QString replyFailure() const;
    // Why the reply's answer, of a status that is no download, is no download.
    QString answerFailure() const;
    // Ends the transfer as stalled when nothing has come from the server for the limit and the
    // client holds nothing of it back.
    void checkStalled();
    // The reason of a stalled run: the limit, and the proxy the bytes would have come through.
    QString stallFailure() const;
    // Whether the request went to a proxy that forwards it and passes the server's answer on.
    bool isForwardedByProxy() const;
    QString proxyAddress() const;
    // The end of a failed run: the file gone, the failure text in the label and in the
    // failure message with the reason (it stays until answered), the dialog closed with
    // Rejected.
    void failDownload(const QString &reason);
    // Closes and deletes the file this run started, if any.
    void removePartialFile();
    // Lets go of the reply and the manager (later: a signal of theirs may be on the stack) and
    // hides the progress window.
    void endTransfer();
    // The body's length as far as it is known: 0 not yet, -1 never (no length announced).
    qint64 expectedBytes() const;
    // Shows in the progress window what the file holds of the body.
    void showProgress();

    std::unique_ptr<Ui_Dialog> m_pstUi;
    QProgressDialog *progressDialog = nullptr;
    QUrl url;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QFile *file = nullptr;
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    bool downloadAborted = false;

    QString m_strGatewayHost;  // as QUrl keeps a host; empty: no gateway given
    quint16 m_usGatewayPort = 0;
    QString m_strFilePath;             // the file of the running download
    qint64 m_llWritten = 0;            // body bytes in the file
    qint64 m_llTotal = 0;              // the body's length the toolkit last reported; 0 none yet
    QProgressBar *m_pstBar = nullptr;  // the progress window's bar
    QTimer *m_pstProgressTimer = nullptr;  // shows the progress while a transfer runs
    QTimer *m_pstStallTimer = nullptr;     // runs out when nothing has come for the limit
    bool m_bMoreQueued = false;            // a read of what the reply still holds is queued
    QString m_strWriteError;  // why the file could not take the body; empty while it could
    QString m_strTlsErrors;   // why the request's host failed verification
    QString m_strDownloaded;
    bool m_bProxyAccountOffered = false;  // the stored account went to the proxy in this download
    bool m_bProxyAccountRefused = false;  // and the proxy asked again after it
    bool m_bProxyAccountTooLong = false;  // the account was too long for a SOCKS5 login
    bool m_bStalled = false;              // nothing came from the server for the limit
    // The addresses this run has asked for: the first and each redirect followed.
    QList<QUrl> m_lstVisited;
};

#endif
