// The new-client download dialog: asks whether to download the client the gateway offers and,
// when the user agrees, downloads it over HTTP or HTTPS into the temporary folder while a
// progress window runs. It never starts the installer; the update check judges its outcome.
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_DIALOG_H
#define NORVANE_CLIENT_DIAGNOSTICS_DIALOG_H

#include <QDialog>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class Ui_Dialog;

class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

    // The download address, read in tolerant mode.
    void setUrl(const QString &address);
    void setProxy(const QNetworkProxy &proxy);
    void setGatewayAddress(const QString &host, quint16 port);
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

    std::unique_ptr<Ui_Dialog> m_pstUi;
    QProgressDialog *progressDialog = nullptr;
    QUrl url;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QFile *file = nullptr;
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    bool downloadAborted = false;
};

#endif
