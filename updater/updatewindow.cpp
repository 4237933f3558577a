#include "updater/updatewindow.h"

#include <QCloseEvent>
#include <QSettings>

#include "ui_updatewindow.h"

updateThread::updateThread() = default;

void updateThread::stop() {
    stopRequested.store(true);
}

void updateThread::run() {}

updateWindow::updateWindow(QWidget *pstParent)
    : QMainWindow(pstParent), m_pstUi(std::make_unique<Ui_updateWindow>()) {
    m_pstUi->setupUi(this);
}

updateWindow::~updateWindow() = default;

void updateWindow::parseArguments(const QString &) {}

void updateWindow::setPluginFlag(const QString &strFlag) {
    pluginFlag = strFlag;
}

QString updateWindow::languageText(const QString &) const {
    return QString();
}

void updateWindow::retranslateTexts() {}

void updateWindow::on_updateButton_clicked() {}

void updateWindow::updateDir(QString, QString) {}

void updateWindow::updateFile(QString, QString) {}

void updateWindow::startUpdateWindows() {}

void updateWindow::updateFinished() {}

void updateWindow::updateSlot(int) {}

void updateWindow::aotoCloseMsgBox(QString) {}

void updateWindow::aotoMsgBox(QString) {}

void updateWindow::UpdateFileMsgBox(QString) {}

void updateWindow::killClient() {}

void updateWindow::closeEvent(QCloseEvent *event) {
    event->accept();
}

void restorePluginBackup(const char *) {}
