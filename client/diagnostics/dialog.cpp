#include "client/diagnostics/dialog.h"

#include <QFile>

#include "ui_dialog.h"

Dialog::Dialog(QWidget *parent) : QDialog(parent), m_pstUi(std::make_unique<Ui_Dialog>()) {
    m_pstUi->setupUi(this);
}

Dialog::~Dialog() {
    delete file;
}

void Dialog::setUrl(const QString &address) {
    url = QUrl(address, QUrl::TolerantMode);
}

void Dialog::setProxy(const QNetworkProxy &newProxy) {
    proxy = newProxy;
}

void Dialog::on_downloadButton_clicked() {}

void Dialog::on_quitButton_clicked() {
    close();
}

void Dialog::httpReadyRead() {}

void Dialog::httpDownloadFinished() {}

void Dialog::updateDownloadProgesss(qint64, qint64) {}

void Dialog::cancelDownload() {}

void Dialog::autoCloseMsgBox(QString) {}

void Dialog::startRequest(QUrl) {}

void Dialog::retranslateTexts() {}

void Dialog::retranslateProgressTexts() {}
