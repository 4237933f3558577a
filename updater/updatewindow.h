// NorvaneUpdate's only window: a small progress window that the user cannot close. One second
// after it is built it runs the downloaded installer silently ("/S"), moves its bar while the
// installer runs, and reports the installer's exit code in a box (4 success, 8 and 9 the two
// word-size mismatches, anything else a failed installation); after a failure it first puts the
// browser plug-in's library back from its backup.
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_UPDATER_UPDATEWINDOW_H
#define NORVANE_UPDATER_UPDATEWINDOW_H

#include <QDeadlineTimer>
#include <QMainWindow>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "host/host_private_dir.h"
#include "updater/updater_texts.h"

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
    // Asks the ticker to end at once, before the window it reports to goes: no further step and
    // no last 99. The caller then waits for the thread.
    void finish();
    // Waits for the thread to end, at most until the deadline; whether it ended. All the thread
    // did comes before whatever the caller does next (deleting it included).
    bool waitEnded(QDeadlineTimer stDeadline = QDeadlineTimer(QDeadlineTimer::Forever));

signals:
    void signal_updateProgress(int iValue);

protected:
    void run() override;

private:
    // Waits one step's time, or less once finish() is asked; whether finish() was asked.
    bool paceStep();

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finishRequested{false};
    std::mutex m_mtxPace;
    std::condition_variable m_cvPace;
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
    void setReservedText(const QString &strText);
    // The text of the key in the chosen language, else in the English file, else built in.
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
public:
    // The update list itself is refused (too long, or its installer lies outside the temporary
    // folder): the failure box with the reason, before the window was ever shown.
    void refuseStart(const UpdaterReason &stReason);

private:
    // The update is over (the installer is missing or did not start, or its result was seen):
    // the program's event loop ends.
    void endRun();
    // The end of an update that installed nothing and never ran the installer to its end: the
    // package goes, the window goes, the failure box (its text the key's) says why, the log line
    // follows, and the client is asked to show its window again.
    void failUpdate(const char *pscTextKey, const UpdaterReason &stReason, const char *pscLog);
    // The package and the client's download folder that held it go, whatever came of the update
    // (the folder only when it is the client's: HostPrivateDirRemove's rules).
    void removePackage();
    // A reason in the texts the window shows.
    QString reasonText(const UpdaterReason &stReason) const;
    // The result box with a second line of detail under its text (none when empty).
    void resultBox(const QString &strText, const QString &strDetail);
    // The installer has run longer than it may: it is ended with what it started.
    void installerOverran();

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
    // The English texts, for every key the chosen language's file lacks.
    std::unique_ptr<QSettings> m_pstEnglishTexts;
    // The installer, open from its check until the update has ended.
    HostHeldFile m_stInstaller;
    QTimer *m_pstLimit = nullptr;
    // Why the installer's end counts as a failure, when not by its code.
    UpdaterReason m_stOutcomeReason;
};

// Puts the browser plug-in's library back from its backup in the two plug-in folders of the
// folder that holds the language files (UpdaterDataDirGet of the program's folder pscDir). A
// folder without a backup keeps its library.
void restorePluginBackup(const char *pscDir);

#endif
