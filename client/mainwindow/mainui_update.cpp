// The main window's automatic update check: after a first connect that succeeded, a newer client
// that the gateway offers is downloaded through the download dialog and handed to the background
// service, which starts the updater; otherwise the login goes on.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <memory>

#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/diagnostics/dialog.h"
#include "client/diagnostics/download_file.h"
#include "client/mainwindow/mainui.h"
#include "client/mainwindow/update_rules.h"
#include "servicelink/engine_requests.h"
#include "servicelink/local_helpers.h"

using namespace WindowTexts;

namespace {

constexpr int kGoOn = 1;
constexpr int kHandedOff = 0;
// Why an offered update was skipped, as bits of what the user was told.
constexpr uint32_t kSkipNoFolder = 1u << 0;
constexpr uint32_t kSkipDiskLow = 1u << 1;

// A file that holds something now, as opposed to a name that is free.
bool FileThere(const QString &strPath) {
    return QFileInfo::exists(strPath);
}

}  // namespace

int MainUI::MainUI_UI_Update(UISSL_FIRST_CONN *sslFirstConn,
                             UIFIRST_CONNECT_CONF_S *firstConnectReturn) {
    if (sslFirstConn == nullptr || firstConnectReturn == nullptr) {
        return kGoOn;
    }
    UIContext *pstContext = UIContext::instance();
    Log(kLogInfo, QStringLiteral("[Show mainUI login key][") + DownloadTempFolder() + "]");
    UpdateStartRecord stRecord;
    (void)ProcessMemsetS(&stRecord, sizeof(stRecord), 0, sizeof(stRecord));

    // Every way out passes here: whatever the check decided, the login form reads the gateway's
    // authentication type, and a download folder that holds nothing (no download, a failed one)
    // goes.
    auto fnEnd = [this, pstContext, firstConnectReturn](int iResult) {
        DownloadFolderRemoveIfEmpty();
        Log(kLogInfo, QStringLiteral("[Downloading][Download is end]"));
        MainUI_SysTrayIcon_Changed(QStringLiteral("00"));
        pstContext->setAuthType(firstConnectReturn->cauthType);
        return iResult;
    };

    const UpdateGate stGate =
        UpdateGateDecide(ProcessUpdateCheck(static_cast<uint32_t>(firstConnectReturn->versionMs),
                                            static_cast<uint32_t>(firstConnectReturn->versionLs)),
                         PluginMode(), TextFieldBytes(pstContext->pluginArgs()->updateOption),
                         SystemProfile::instance()->latestVersionCheck());
    pstContext->setLatestVersion(stGate.bLatestVersion);
    if (!stGate.bDownload) {
        return fnEnd(kGoOn);
    }

    const int32_t iEnoughDisk = ProcessEnoughDisk();
    Log(kLogInfo, QStringLiteral("[Downloading][need update]"));
    auto pstDialog = std::make_unique<Dialog>();

    UpdateSource stSource;
    stSource.strReplyAddress = TextFieldText(firstConnectReturn->newClientAddress);
    stSource.iSystemType = pstContext->systemType();
    if (stSource.iSystemType == 0) {
        stSource.iWin64 = ProcessCheckWin64();
    }
    stSource.iAutoBest = m_pstSslProfile->autoBest;
    const GatewayEntry *pstBest = pstContext->bestGateway();
    stSource.strBestAddress = TextFieldText(pstBest->address);
    stSource.iBestPort = pstBest->port;
    stSource.strLoginAddress = TextFieldText(sslFirstConn->lastLoginAddress);
    stSource.strAppDir = QCoreApplication::applicationDirPath();
    const UpdateTarget stTarget = UpdateTargetOf(stSource);
    if (stTarget.ePackage == UpdatePackage::NotDownloadable) {
        Log(kLogError, stTarget.strLog);
        return fnEnd(kGoOn);
    }
    if (stTarget.ePackage == UpdatePackage::WrongType) {
        Log(kLogError, stTarget.strLog);
        showUpdateFailedBox(stTarget.strAddress);
        return fnEnd(kGoOn);
    }
    if (!stTarget.strLog.isEmpty()) {
        Log(kLogInfo, stTarget.strLog);
    }

    const QString &strLocal = stTarget.strLocalFile;
    if (strLocal.isEmpty()) {
        Log(kLogError, QStringLiteral("[Downloading][no private download folder in ") +
                           DownloadTempFolder() + QLatin1Char(']'));
        tellUpdateSkipped(kSkipNoFolder,
                          Text("/UI_MAIN/UI_MAIN_UPDATE_NO_FOLDER").arg(DownloadTempFolder()));
        return fnEnd(kGoOn);
    }
    UpdateRecordFill(&stRecord, stTarget.strUpdaterPath, strLocal, stTarget.strAddress,
                     stGate.bPluginFlag);
    pstDialog->setUrl(stTarget.strAddress);
    pstDialog->setProxy(UpdateProxyOf(*SystemProfile::instance()->config()));
    pstDialog->setGatewayAddress(stTarget.strGatewayHost, stTarget.usGatewayPort);

    // Known before anything is moved: a package of an earlier attempt stays where it is.
    if (iEnoughDisk != 1) {
        Log(kLogWarn, QStringLiteral("[Downloading][not enough free disk in ") +
                          DownloadTempFolder() + QStringLiteral(", the update is skipped]"));
        tellUpdateSkipped(kSkipDiskLow,
                          Text("/UI_MAIN/UI_MAIN_UPDATE_DISK_LOW").arg(DownloadTempFolder()));
        return fnEnd(kGoOn);
    }

    // The package of an earlier attempt goes aside, to come back if this download fails. A ".bak"
    // left from before would make the move fail and is out of date anyway.
    const QString strBak = strLocal + QStringLiteral(".bak");
    if (FileThere(strLocal)) {
        if (FileThere(strBak)) {
            (void)QFile::remove(strBak);
        }
        (void)QFile::rename(strLocal, strBak);
        Log(kLogInfo, QStringLiteral("[Downloading][there is a old version norvane file.]"));
    }

    // The window stays out of the way while the dialog runs, and comes back as it was when the
    // login goes on.
    const bool bWasVisible = isVisible();
    hide();
    auto fnRestoreWindow = [this, bWasVisible] {
        if (bWasVisible) {
            show();
        }
    };
    Log(kLogInfo, QStringLiteral("[Downloading][enough free disk supplied]"));
    const int iAnswer = pstDialog->exec();
    // Only a file this run's dialog finished writing is the new client: a file of that name may
    // be one an earlier run left.
    bool bDownloaded = iAnswer == QDialog::Accepted && pstDialog->downloadedFile() == strLocal &&
                       FileThere(strLocal);
    // A package this system cannot run is of a wrong type whatever its name said.
    const bool bNoProgram = bDownloaded && !DownloadIsProgram(strLocal);
    if (bNoProgram) {
        (void)QFile::remove(strLocal);
        bDownloaded = false;
    }
    int iResult = kGoOn;
    if (bDownloaded) {
        Log(kLogInfo, QStringLiteral("[Downloading][Download seccessful. new file is exist.]"));
        Log(kLogInfo, QStringLiteral("isPlugin is ") +
                          (stGate.bPluginFlag ? QStringLiteral("Y") : QString()));
        if (!UpdateLanguageNote(LanguageSetting::instance()->currentLanguage())) {
            Log(kLogWarn, QStringLiteral("[Downloading][the language for the updater is not "
                                         "noted in the settings file]"));
        }
        UpdateStartRecord stSend;
        (void)ProcessMemcpyS(&stSend, sizeof(stSend), &stRecord, sizeof(stRecord));
        const uint32_t uiSent = ProcessUpdateStart(&stSend, sizeof(stSend));
        if (FileThere(strBak)) {
            (void)QFile::remove(strBak);
        }
        if (uiSent == 0) {
            iResult = kHandedOff;
        } else {
            // Nobody will start the updater: the user logs in with this client, and the package
            // stays for the next attempt.
            Util::showMessage(OvertimeText(), QStringLiteral("MainUI"), -1);
            fnRestoreWindow();
        }
    } else {
        Log(kLogWarn, QStringLiteral("[Downloading][Download failed. new file is not exist.]"));
        // The dialog leaves no file of a failed run, so the name is free unless the old package
        // could not go aside; then it simply stays.
        if (FileThere(strBak)) {
            (void)QFile::rename(strBak, strLocal);
        }
        if (bNoProgram) {
            Log(kLogError, QStringLiteral("[Downloading][the type is mistake, ") +
                               DownloadFileName(QUrl(stTarget.strAddress, QUrl::TolerantMode)) +
                               QLatin1Char(']'));
            showUpdateFailedBox(stTarget.strAddress);
        }
        fnRestoreWindow();
    }
    pstDialog.reset();
    return fnEnd(iResult);
}

void MainUI::tellUpdateSkipped(uint32_t uiCause, const QString &strText) {
    if ((m_uiUpdateSkipsTold & uiCause) != 0) {
        return;
    }
    m_uiUpdateSkipsTold |= uiCause;
    Util::showMessage(strText, QStringLiteral("MainUI"), -1);
}

void MainUI::showUpdateFailedBox(QString url) {
    UiMessage stBox;
    stBox.eKind = UiMessage::Kind::Information;
    stBox.strTitle = Text("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_TITLE");
    stBox.strText = Text("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_MASSAGE");
    stBox.vecButtons = {
        {Text("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_DOWN_NEW"), QMessageBox::AcceptRole},
        {Text("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_USE_OLD"), QMessageBox::RejectRole}};
    stBox.pstParent = nullptr;
    const int iChoice = UiMessageShow(stBox);
    if (iChoice == 0) {
        Log(kLogInfo, QStringLiteral("[Main ui update failed][choose OK]"));
        (void)QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    } else if (iChoice == 1) {
        Log(kLogInfo, QStringLiteral("[Main ui update failed][choose CANCEL]"));
    } else {
        Log(kLogInfo, QStringLiteral("[Main ui update failed][choose default]"));
    }
}

QString MainUI::MainUI_UI_GetNewVersion(QString newClientPath) {
    QSettings stIni(newClientPath, QSettings::IniFormat);
    stIni.setIniCodec("UTF-8");
    const QString strVersion = stIni.value(QStringLiteral("GLOBAL/ClientVersion")).toString();
    Log(kLogDebug,
        QStringLiteral("[Main ui get new version][strLanguageName is ") + strVersion + "]");
    return strVersion;
}
