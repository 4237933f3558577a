/*
 * Runs the update window: a second after it is built a single-shot timer starts the installer
 * named in the update list, which is opened and judged once and then run from that same held file,
 * in a process group of its own with its standard streams tied to the null device. While it runs,
 * updateThread sends a progress value every 201 ms to the bar, and a single-shot limit timer ends
 * the whole group if the installer overruns. When the installer ends, or when a step before it
 * fails, the package and its folder are removed, the window is allowed to close, a result box
 * gives the outcome in the chosen language (then English, then the built-in text), the running
 * client is asked to show itself or to end, and the application exits.
 */
#include "updater/updatewindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstring>

#include "host/host_command.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "servicelink/ddm_log.h"
#include "ui_updatewindow.h"
#include "updater/updater_main.h"
#include "updater/updater_rules.h"
#include "updater/updater_texts.h"

namespace {

// The window shows for this long before startTimer opens the installer.
constexpr int kStartDelayMs = 1000;
// How long waitForStarted may block the event loop before the start counts as failed.
constexpr int kStartWaitMs = 30000;
// The pause between two progress values; paceStep cuts it short only when finish is requested.
constexpr std::chrono::milliseconds kStepTime(201);
// While the thread runs the bar never passes this value; 100 is never sent.
constexpr int kLastValue = 99;
constexpr int kStopUntil = 49;  // after a stop the ticker goes on up to this value
// aotoCloseMsgBox accepts its box by itself after this long.
constexpr int kAutoCloseMs = 1000;
// The size of each path buffer in restorePluginBackup; a plug-in folder whose paths do not fit is
// skipped.
constexpr uint32_t kRestorePathLen = 1024;
// The English language file is always loaded as the second source of texts.
constexpr int kEnglish = 1033;
// Room for "/proc/self/fd/<n>".
constexpr uint32_t kExecPathLen = 64;

// Levels handed to writeUpdateLog with the update module.
constexpr int kLogInfo = 1;
constexpr int kLogWarn = 2;

// The installer's exit codes.
constexpr int kInstallerSuccess = 4;
// The two exit codes that lead to the two bitness error texts; every other code counts as a broken
// installation.
constexpr int kInstaller32On64 = 8;
constexpr int kInstaller64On32 = 9;

// Folders looked for under the data folder, each of which may hold the plug-in library and its
// backup.
const char *const kPluginFolders[] = {"zrtagt32", "zrtagt64"};
constexpr char kPluginLibrary[] = "npzrtagent.dll";
constexpr char kPluginBackup[] = "npzrtagent.dll.bak";

// The log's result is dropped: a log that cannot be written never stops the update.
void updateLog(int iLevel, const QString &strText) {
    (void)writeUpdateLog(DDM_LOG_MOD_UPDATE, iLevel, strText);
}

// The installer's process: a group of its own, so that what it starts ends with it when it has to
// be ended.
class InstallerProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    // Runs in the child before the installer's program replaces it, so the group exists before the
    // installer can start anything; the result is not checked and the installer starts either way.
    void setupChildProcess() override { (void)HostProcessGroupOwn(); }
};

// The text the result box shows for most failures.
constexpr char kBreakKey[] = "/UI_UPDATE/UI_UPDATE_ERROR_BREAK";

// 600000 ms divides by 60000 and reads "10 minutes"; a test limit of 1500 ms does not and reads
// "1500 ms".
UpdaterReason Overran(int iMs) {
    return iMs % 60000 == 0
               ? UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_OVERRAN_MINUTES",
                               {QString::number(iMs / 60000)})
               : UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_OVERRAN_MS", {QString::number(iMs)});
}

// What the end of the installer leads to.
struct InstallerOutcome {
    // True: the plug-in's backup is put back and the client is asked to show its window; false:
    // the client is asked to end.
    bool bRestore;
    // The key of the result box's main text.
    const char *pscTextKey;
    // The level of the log line below.
    int iLevel;
    // The log line written after the box is closed.
    const char *pscLog;
};

// bExited is false both for a signal and for an overrun, so an installer ended by the limit is a
// failure whatever code it left.
InstallerOutcome installerOutcome(bool bExited, int iExitCode, const QString &strPluginFlag) {
    // An installer ended by a signal failed whatever number Qt reports for it.
    if (bExited && iExitCode == kInstallerSuccess) {
        return {false,
                strPluginFlag == QLatin1String("Y") ? "/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN"
                                                    : "/UI_UPDATE/UI_UPDATE_SECCESS",
                kLogInfo, "[update seccess]"};
    }
    // Codes 8 and 9 count only for a normal exit; a killed installer with code 8 still gets the
    // break text.
    if (bExited && iExitCode == kInstaller32On64) {
        return {true, "/UI_UPDATE/UI_UPDATE_ERROR_64_32", kLogWarn,
                "[update failed][You are attempting to run the 32-bit installer on a 64-bit "
                "version of Windows.]"};
    }
    if (bExited && iExitCode == kInstaller64On32) {
        return {true, "/UI_UPDATE/UI_UPDATE_ERROR_32_64", kLogWarn,
                "[update failed][You are attempting to run the 64-bit installer on a 32-bit "
                "version of Windows.]"};
    }
    // Every other code, a crash or an overrun ends here.
    return {true, kBreakKey, kLogWarn, "[update failed][Installation file damage.]"};
}

}  // namespace

updateThread::updateThread() = default;

// Only sets the flag and does not wake the thread: run goes on until its value passes kStopUntil,
// so the bar still moves after a failure.
void updateThread::stop() {
    stopRequested.store(true);
}

// The flag is set under the mutex so that a paceStep between testing it and starting to wait
// cannot miss it; notify_all then wakes it at once.
void updateThread::finish() {
    {
        std::lock_guard<std::mutex> stLock(m_mtxPace);
        finishRequested.store(true);
    }
    m_cvPace.notify_all();
}

// False when the deadline passes before the thread has ended; the caller must then not free the
// thread.
bool updateThread::waitEnded(QDeadlineTimer stDeadline) {
    if (!wait(stDeadline)) {
        return false;
    }
    // QThread hands the thread's end over inside Qt; the lock the thread took last orders it.
    std::lock_guard<std::mutex> stLock(m_mtxPace);
    return true;
}

// True when finish was requested, before the wait or during it; false after a whole step with no
// request. The predicate is tested first, so a finish set earlier is never slept through.
bool updateThread::paceStep() {
    std::unique_lock<std::mutex> stLock(m_mtxPace);
    return m_cvPace.wait_for(stLock, kStepTime, [this] { return finishRequested.load(); });
}

// The values go 0, 1, 2... one per step and stay at 99 once there. A stop at value 30 lets the
// values run on through 49, then the loop ends and 99 is sent; a stop at 80 ends the loop after
// the current step. A finish ends it at once with no last value.
void updateThread::run() {
    int i = 0;
    bool bFinish = false;
    do {
        emit signal_updateProgress(i);
        ++i;
        bFinish = paceStep();
        if (i > kLastValue) {
            i = kLastValue;
        }
    } while (!bFinish && (!stopRequested.load() || i <= kStopUntil));
    // A finish means the window is going, so nothing more is sent to it.
    if (!bFinish) {
        emit signal_updateProgress(kLastValue);
    }
    // The thread's last act, which waitEnded takes after it.
    std::lock_guard<std::mutex> stLock(m_mtxPace);
}

updateWindow::updateWindow(QWidget *pstParent)
    : QMainWindow(pstParent), m_pstUi(std::make_unique<Ui_updateWindow>()) {
    m_pstUi->setupUi(this);
    m_pstUi->progressBar->setValue(0);
    m_pstUi->updateButton->hide();
    m_pstUi->updateButton->setEnabled(false);

    // The installer is opened from the event loop, after the window has been shown, not inside the
    // constructor.
    startTimer = new QTimer(this);
    startTimer->setInterval(kStartDelayMs);
    startTimer->setSingleShot(true);
    connect(startTimer, &QTimer::timeout, this, &updateWindow::on_updateButton_clicked);
    startTimer->start();

    // The close button is taken away; closeEvent also refuses any close until closeAllowed is set.
    setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint) | Qt::WindowStaysOnTopHint);

    const QString strProgramDir = QCoreApplication::applicationDirPath();
    // The language counts only when its file exists, so the file opened below is the chosen one or
    // the English one.
    const int iLanguageId = UpdaterLanguageChoose(strProgramDir, UpdaterSettingsPath());
    setFont(QFont(QStringLiteral("Arial"), 10));
    // The chosen file is asked first and the English file second; both are read as UTF-8.
    languageSettings = std::make_unique<QSettings>(UpdaterLanguageFile(strProgramDir, iLanguageId),
                                                   QSettings::IniFormat);
    languageSettings->setIniCodec("UTF-8");
    m_pstEnglishTexts = std::make_unique<QSettings>(UpdaterLanguageFile(strProgramDir, kEnglish),
                                                    QSettings::IniFormat);
    m_pstEnglishTexts->setIniCodec("UTF-8");
    updateLog(kLogInfo,
              QStringLiteral("[update][language is ") + QString::number(iLanguageId) + "]");
    retranslateTexts();
    // Every way out of the update sets this to true just before close().
    closeAllowed = false;
}

// The installer is ended and disconnected first, so updateFinished cannot run on a half-destroyed
// window; then the ticker thread is woken and waited for before it is freed.
updateWindow::~updateWindow() {
    if (installerProcess != nullptr) {
        // An installer still running is ended with the window; its end must not reach a window
        // that is going.
        disconnect(installerProcess, nullptr, this, nullptr);
        // The whole group is ended, with what the installer started; the result is not checked.
        if (installerProcess->state() != QProcess::NotRunning) {
            (void)HostProcessGroupKill(installerProcess->processId());
        }
        delete installerProcess;
        installerProcess = nullptr;
    }
    // finish wakes the thread from its pause, so the wait below lasts at most one loop pass.
    if (progressThread != nullptr) {
        progressThread->finish();
        (void)progressThread->waitEnded();
        delete progressThread;
        progressThread = nullptr;
    }
    delete startTimer;
    // Last, after the installer no longer runs from the held file.
    HostHeldFileClose(&m_stInstaller);
}

// Fields 0 and 1 of the list; for "a;b;c" the installer is "a" and the download address "b", and a
// missing field leaves its value empty.
void updateWindow::parseArguments(const QString &strList) {
    installerPath = UpdaterListField(strList, 0);
    downloadUrl = UpdaterListField(strList, 1);
}

void updateWindow::setPluginFlag(const QString &strFlag) {
    pluginFlag = strFlag;
}

void updateWindow::setReservedText(const QString &strText) {
    reservedText = strText;
}

// A value that exists but is empty counts as missing and falls through to the next source.
QString updateWindow::languageText(const QString &strKey) const {
    // A box without a title, text or button name tells the user nothing: what the chosen file
    // lacks comes from the English one, and what every file lacks (a damaged one has nothing) from
    // the program itself.
    QString strText = languageSettings->value(strKey).toString();
    if (strText.isEmpty()) {
        strText = m_pstEnglishTexts->value(strKey).toString();
    }
    return strText.isEmpty() ? UpdaterBuiltInText(strKey) : strText;
}

// Reason texts are looked up along the same three sources as the window's own texts.
QString updateWindow::reasonText(const UpdaterReason &stReason) const {
    return stReason.text([this](const QString &strKey) { return languageText(strKey); });
}

void updateWindow::retranslateTexts() {
    setWindowTitle(languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_TITLE")));
    m_pstUi->label->setText(languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_UPDATING")));
}

// The event loop ends with 0 whatever the update's outcome.
void updateWindow::endRun() {
    QCoreApplication::exit(0);
}

// The timer is stopped first, so the refused list never reaches startUpdateWindows.
void updateWindow::refuseStart(const UpdaterReason &stReason) {
    startTimer->stop();
    updateLog(kLogWarn, QStringLiteral("[update failed][the update list is refused: ") +
                            stReason.english() + QLatin1Char(']'));
    failUpdate(kBreakKey, stReason, nullptr);
}

// The held file is removed and closed first; then the folder is removed by path, which
// UpdaterDownloadFolderRemove does only for one of the client's download folders. Both results are
// ignored.
void updateWindow::removePackage() {
    (void)HostHeldFileRemove(&m_stInstaller);
    HostHeldFileClose(&m_stInstaller);
    if (!installerPath.isEmpty()) {
        (void)UpdaterDownloadFolderRemove(installerPath);
    }
}

// The order matters: the ticker is stopped and the package removed before the box, the window is
// hidden before the box appears, and the client is asked to show its window only after the user
// has closed the box. A null pscLog writes no extra line.
void updateWindow::failUpdate(const char *pscTextKey, const UpdaterReason &stReason,
                              const char *pscLog) {
    if (progressThread != nullptr) {
        progressThread->stop();
    }
    removePackage();
    closeAllowed = true;
    close();
    resultBox(languageText(QLatin1String(pscTextKey)), reasonText(stReason));
    if (pscLog != nullptr) {
        updateLog(kLogWarn, QLatin1String(pscLog));
    }
    updateLog(kLogInfo,
              UpdaterClientShow()
                  ? QStringLiteral("[update][the client was asked to show its window]")
                  : QStringLiteral("[update][no client took the knock to show its window]"));
    endRun();
}

// Does nothing when the installer has already ended. The reason set here makes updateFinished
// treat the end as a failure whatever code the installer leaves.
void updateWindow::installerOverran() {
    if (installerProcess == nullptr || installerProcess->state() == QProcess::NotRunning) {
        return;
    }
    m_stOutcomeReason = Overran(UpdaterInstallerLimitMs());
    updateLog(kLogWarn,
              QStringLiteral("[update failed][") + m_stOutcomeReason.english() + QLatin1Char(']'));
    // A nonzero result from the group kill falls back to killing the installer's own process.
    if (HostProcessGroupKill(installerProcess->processId()) != 0) {
        installerProcess->kill();
    }
}

void updateWindow::on_updateButton_clicked() {
    updateLog(kLogInfo, QStringLiteral("[update][win begin update.]"));
    startUpdateWindows();
}

// Counts every entry first to give the bar its maximum, then copies entry by entry; with new
// "/a/new" and old "/a/old", "/a/new/lib/x.so" goes to "/a/old/lib/x.so". A missing folder shows a
// box and copies nothing.
void updateWindow::updateDir(QString newVersionDir, QString oldVersionDir) {
    m_pstUi->updateButton->setEnabled(false);
    for (const QString &strDir : {newVersionDir, oldVersionDir}) {
        if (!QDir(strDir).exists()) {
            QMessageBox::information(this, tr("update"), tr("%1 not exist").arg(strDir),
                                     QMessageBox::Ok);
            return;
        }
    }
    const auto eFilter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    int iCount = 0;
    for (QDirIterator stAll(newVersionDir, eFilter, QDirIterator::Subdirectories); stAll.hasNext();
         stAll.next()) {
        ++iCount;
    }
    m_pstUi->progressBar->setMaximum(iCount);
    const QString strNewRoot = QDir(newVersionDir).absolutePath();
    const QString strOldRoot = QDir(oldVersionDir).absolutePath();
    int iDone = 0;
    QDirIterator stWalk(newVersionDir, eFilter, QDirIterator::Subdirectories);
    while (stWalk.hasNext()) {
        const QString strSource = QFileInfo(stWalk.next()).absoluteFilePath();
        m_pstUi->progressBar->setValue(++iDone);
        updateFile(strSource, strOldRoot + strSource.mid(strNewRoot.size()));
    }
    m_pstUi->updateButton->setEnabled(false);
    closeAllowed = true;
    close();
    endRun();
}

// A folder is only created; a file in a folder named "update", or named sysconfig.ini, is left as
// it is, and a file that cannot be opened on either side is skipped without a word.
void updateWindow::updateFile(QString newFilePath, QString oldFilePath) {
    const QFileInfo stSource(newFilePath);
    if (stSource.isDir()) {
        if (!QDir(oldFilePath).exists()) {
            (void)QDir().mkpath(oldFilePath);
        }
        return;
    }
    const QFileInfo stTarget(oldFilePath);
    if (stTarget.dir().dirName() == QLatin1String("update") ||
        stSource.fileName() == QLatin1String("sysconfig.ini")) {
        return;
    }
    // Only logged: this file is still copied below.
    if (stSource.fileName() == QLatin1String("NorvaneUpdate")) {
        updateLog(kLogInfo, QStringLiteral("[update ][NorvaneUpdate is not ingnore]"));
    }
    QFile stIn(newFilePath);
    if (!stIn.open(QIODevice::ReadOnly)) {
        return;
    }
    if (!stTarget.dir().exists()) {
        (void)QDir().mkpath(stTarget.absolutePath());
    }
    QFile stOut(oldFilePath);
    if (!stOut.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    (void)stOut.write(stIn.readAll());
}

// Each failure below goes through failUpdate, which removes the package and ends the run, so a
// return follows each.
void updateWindow::startUpdateWindows() {
    m_pstUi->updateButton->setEnabled(false);
    updateLog(kLogInfo, QStringLiteral("[update][system is WIN.]"));
    // The temporary folder may be shared by every user here: the installer is opened once and
    // judged on what was opened, and that very file is what runs.
    bool bMissing = false;
    const UpdaterReason stRefusal = UpdaterInstallerOpen(installerPath, &m_stInstaller, &bMissing);
    // A missing file is told apart from a refused one, so the box names the path that was not
    // there.
    if (bMissing) {
        updateLog(kLogWarn, QStringLiteral("[update failed][norvane-win-XX.exe is not exists]"));
        failUpdate(kBreakKey, UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_MISSING", {installerPath}),
                   nullptr);
        return;
    }
    updateLog(kLogInfo, QStringLiteral("[update][norvane-win-XX.exe is exists]"));
    // The refusal becomes the inner reason, so the box reads "the installer is not run: <why>".
    if (!stRefusal.isEmpty()) {
        UpdaterReason stNotRun("/UI_UPDATE/UI_UPDATE_REASON_NOT_RUN");
        stNotRun.pstInner = std::make_shared<const UpdaterReason>(stRefusal);
        updateLog(kLogWarn,
                  QStringLiteral("[update failed][") + stNotRun.english() + QLatin1Char(']'));
        failUpdate(kBreakKey, stNotRun, "[update failed][Installation file damage.]");
        return;
    }
    // Runs after the judgement and before the run, where a test may change what the path names;
    // the held file is what runs either way.
    if (UpdaterCheckedHook pfnHook = UpdaterCheckedHookGet()) {
        pfnHook(installerPath);
    }
    char acExec[kExecPathLen];
    int32_t iErr = 0;
    // Gives the path the held file runs by: the file itself, or a copy in memory when the
    // temporary folder does not allow programs to run.
    const int32_t iRun = HostHeldFileExecPath(&m_stInstaller, acExec, sizeof(acExec), &iErr);
    if (iRun == HOST_HELD_RUN_NOEXEC) {
        // Nothing is wrong with the package: the system lets it run neither where it lies nor
        // from memory.
        const UpdaterReason stNoexec =
            UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_NOEXEC",
                          {UpdaterTempDir(), QString::fromLocal8Bit(std::strerror(iErr))});
        updateLog(kLogWarn,
                  QStringLiteral("[update failed][") + stNoexec.english() + QLatin1Char(']'));
        failUpdate("/UI_UPDATE/UI_UPDATE_ERROR_NOEXEC", stNoexec, nullptr);
        return;
    }
    // Any other result means the held file has no name a program can be started by.
    if (iRun != HOST_HELD_RUN_FILE && iRun != HOST_HELD_RUN_COPY) {
        updateLog(kLogWarn, QStringLiteral("[update failed][update process is not started.]"));
        failUpdate(kBreakKey, UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_UNNAMED"), nullptr);
        return;
    }
    if (iRun == HOST_HELD_RUN_COPY) {
        updateLog(kLogInfo, QStringLiteral("[update][the temporary folder does not allow programs "
                                           "to run: the installer runs from a sealed copy in "
                                           "memory]"));
    }

    // A child of the window, so it goes with it; the destructor ends and deletes it itself first.
    installerProcess = new InstallerProcess(this);
    // Nothing is ever written to the installer, and nothing it writes is read: one that waits
    // for input must see its end at once, and one that talks much must not fill our memory.
    installerProcess->setStandardInputFile(QProcess::nullDevice());
    installerProcess->setStandardOutputFile(QProcess::nullDevice());
    installerProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(installerProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &updateWindow::updateFinished);
    // The held file's path with "/S" as its one argument.
    installerProcess->start(QString::fromLatin1(acExec), QStringList{QStringLiteral("/S")});

    // Started only once, and also when the installer then fails to start, so failUpdate has a
    // ticker to stop.
    if (progressThread == nullptr) {
        progressThread = new updateThread();
        connect(progressThread, &updateThread::signal_updateProgress, this,
                &updateWindow::updateSlot);
        progressThread->start(QThread::InheritPriority);
    }

    // The limit timer runs only once the installer is running; from then on only updateFinished
    // ends the run.
    if (installerProcess->waitForStarted(kStartWaitMs)) {
        updateLog(kLogInfo, QStringLiteral("[update][update process is started.]"));
        m_pstLimit = new QTimer(this);
        m_pstLimit->setSingleShot(true);
        connect(m_pstLimit, &QTimer::timeout, this, &updateWindow::installerOverran);
        m_pstLimit->start(UpdaterInstallerLimitMs());
        return;
    }
    updateLog(kLogWarn, QStringLiteral("[update failed][update process is not started.]"));
    failUpdate(
        kBreakKey,
        UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_NOT_STARTED", {installerProcess->errorString()}),
        nullptr);
}

// Reached only through the installer's finished signal, so installerProcess is set here.
void updateWindow::updateFinished() {
    if (m_pstLimit != nullptr) {
        m_pstLimit->stop();
    }
    if (progressThread != nullptr) {
        progressThread->stop();
    }
    // The package has served its turn, and its folder with it.
    removePackage();
    closeAllowed = true;
    close();
    // A crash or an overrun gives false, so only an installer that left on its own with code 4
    // counts as a success.
    const InstallerOutcome stOutcome = installerOutcome(
        installerProcess->exitStatus() == QProcess::NormalExit && m_stOutcomeReason.isEmpty(),
        installerProcess->exitCode(), pluginFlag);
    if (stOutcome.bRestore) {
        // The folder as the file system names it: a folder outside Latin-1 is still found.
        restorePluginBackup(QFile::encodeName(QCoreApplication::applicationDirPath()).constData());
    } else {
        // The old client still runs, hidden since it handed the update over: it ends now, while
        // the box is read, so that the next start is the new client's.
        updateLog(kLogInfo, UpdaterClientEnd()
                                ? QStringLiteral("[update][the client was asked to end]")
                                : QStringLiteral("[update][no client took the knock to end]"));
    }
    // The reason is empty unless the installer overran, and an empty reason leaves the box with no
    // detail line.
    resultBox(languageText(QLatin1String(stOutcome.pscTextKey)), reasonText(m_stOutcomeReason));
    updateLog(stOutcome.iLevel, QLatin1String(stOutcome.pscLog));
    // The client is asked to show its window only after a failure, and only after the box is
    // closed.
    if (stOutcome.bRestore) {
        updateLog(kLogInfo,
                  UpdaterClientShow()
                      ? QStringLiteral("[update][the client was asked to show its window]")
                      : QStringLiteral("[update][no client took the knock to show its window]"));
    }
    endRun();
}

// The maximum is set again because updateDir may have set it to its file count.
void updateWindow::updateSlot(int x) {
    m_pstUi->progressBar->setMaximum(100);
    m_pstUi->progressBar->setValue(x);
}

// The timer is deleted after exec has returned, so it cannot accept a box that no longer exists.
void updateWindow::aotoCloseMsgBox(QString msgBoxInfo) {
    QMessageBox stBox(QMessageBox::Information, tr("update"), msgBoxInfo, QMessageBox::Ok, nullptr,
                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *pstTimer = new QTimer(this);
    pstTimer->setSingleShot(true);
    connect(pstTimer, &QTimer::timeout, &stBox, &QMessageBox::accept);
    pstTimer->start(kAutoCloseMs);
    (void)stBox.exec();
    delete pstTimer;
}

void updateWindow::aotoMsgBox(QString msgBoxInfo) {
    resultBox(msgBoxInfo, QString());
}

// One OK button named in the chosen language; an empty detail shows no second line.
void updateWindow::resultBox(const QString &strText, const QString &strDetail) {
    QMessageBox stBox(
        QMessageBox::Information, languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_TITLE")),
        strText, QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    stBox.setInformativeText(strDetail);
    stBox.setModal(true);
    (void)stBox.addButton(languageText(QStringLiteral("/GLOBAL/OK")), QMessageBox::AcceptRole);
    (void)stBox.exec();
}

// The argument is not read; the download address opens only when the download button was pressed.
void updateWindow::UpdateFileMsgBox(QString) {
    QMessageBox stBox(
        QMessageBox::Information, languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_TITLE")),
        languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_ERROR_TXT")), QMessageBox::NoButton,
        nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPushButton *pstDownload = stBox.addButton(
        languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_DOWN_NEW")), QMessageBox::AcceptRole);
    (void)stBox.addButton(languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_USE_OLD")),
                          QMessageBox::RejectRole);
    (void)stBox.exec();
    if (stBox.clickedButton() == pstDownload) {
        (void)QDesktopServices::openUrl(QUrl(downloadUrl));
    }
}

// Each name is ended by signal 9 at once, with no chance to clean up; exit codes are ignored.
void updateWindow::killClient() {
    // Exact process names, without a shell: "Norvane" alone would also match this program and
    // the other two.
    for (const char *pscName : {"NorvanePromoteService", "NorvaneCS", "Norvane"}) {
        (void)QProcess::execute(
            QStringLiteral("pkill"),
            QStringList{QStringLiteral("-9"), QStringLiteral("-x"), QString::fromLatin1(pscName)});
    }
}

// Any close before closeAllowed is set, even by the system, is ignored.
void updateWindow::closeEvent(QCloseEvent *event) {
    if (!closeAllowed) {
        event->ignore();
        return;
    }
    event->accept();
}

// For each plug-in folder under the data folder, the backup library replaces the library. A folder
// whose paths do not fit, or that is missing, or that has no backup, is skipped and the rest are
// still handled.
void restorePluginBackup(const char *pscDir) {
    char acBase[kRestorePathLen];
    // A nonzero result means no data folder fits the buffer, so nothing is restored.
    if (UpdaterDataDirGet(pscDir, acBase, sizeof(acBase)) != 0) {
        return;
    }
    for (const char *pscName : kPluginFolders) {
        char acFolder[kRestorePathLen];
        char acLibrary[kRestorePathLen];
        char acBackup[kRestorePathLen];
        if (QEL_sprintf_s(acFolder, sizeof(acFolder), "%s/%s", acBase, pscName) < 0 ||
            QEL_sprintf_s(acLibrary, sizeof(acLibrary), "%s/%s", acFolder, kPluginLibrary) < 0 ||
            QEL_sprintf_s(acBackup, sizeof(acBackup), "%s/%s", acFolder, kPluginBackup) < 0) {
            continue;
        }
        // QEL_IsFileExist gives 0 for a path that exists.
        if (QEL_IsFileExist(acFolder) != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_INFO, "[update][ %s is not exit]",
                              acFolder);
            continue;
        }
        // Without its backup the library stays: a plug-in with an old library still works, one
        // without any does not.
        if (QEL_IsFileExist(acBackup) != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_INFO, "[update][ %s is not exit]",
                              acBackup);
            continue;
        }
        // The rename puts the backup over the library in one step.
        (void)QEL_Rename(acBackup, acLibrary);
    }
}
