// NorvaneUpdate's only window: a small progress window that the user cannot close. One second
// after it is built it runs the downloaded installer silently ("/S"), moves its bar while the
// installer runs, and reports the installer's exit code in a box (4 success, 8 and 9 the two
// word-size mismatches, anything else a failed installation); after a failure it first puts the
// browser plug-in's library back from its backup.
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_UPDATER_UPDATEWINDOW_H
#define NORVANE_UPDATER_UPDATEWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class QCloseEvent;
class QProcess;
class QSettings;
class QTimer;
class Ui_updateWindow;

// The progress ticker: one step every 201 ms, held at 99.
class updateThread : public QThread {
    Q_OBJECT

public:
    updateThread();
    // Asks the ticker to end: it still steps until its counter has passed 49, then sends 99.
    void stop();

signals:
    void signal_updateProgress(int iValue);

protected:
    void run() override;

private:
    std::atomic<bool> stopRequested{false};
};

class updateWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit updateWindow(QWidget *pstParent = nullptr);
    ~updateWindow() override;

    // Field 0 of the list (fields separated by ";") as the installer path, field 1 as the
    // download address; a missing field gives an empty text.
    void parseArguments(const QString &strList);
    void setPluginFlag(const QString &strFlag);
    // The language file's text of the key; empty when missing.
    QString languageText(const QString &strKey) const;
    void retranslateTexts();

private slots:
    void on_updateButton_clicked();
    void updateDir(QString newVersionDir, QString oldVersionDir);
    void updateFile(QString newFilePath, QString oldFilePath);
    void startUpdateWindows();
    void updateFinished();
    void updateSlot(int x);
    void aotoCloseMsgBox(QString msgBoxInfo);
    void aotoMsgBox(QString msgBoxInfo);
    void UpdateFileMsgBox(QString msgBoxInfo);
    void killClient();
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui_updateWindow> m_pstUi;
    QString reservedText;
    QString installerPath;
    QString downloadUrl;
    QProcess *installerProcess = nullptr;
    std::unique_ptr<QSettings> languageSettings;
    updateThread *progressThread = nullptr;
    QTimer *startTimer = nullptr;
    QString pluginFlag;
    bool closeAllowed = false;
};

// Puts the browser plug-in's library back from its backup in the plug-in folders beside the
// program's folder.
void restorePluginBackup(const char *pscDir);

#endif
