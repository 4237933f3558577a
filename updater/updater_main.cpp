#include "updater/updater_main.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "host/host_display.h"
#include "platform/sched/qel_platform.h"
#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers.h"
#include "updater/updater_rules.h"
#include "updater/updatewindow.h"

namespace {

constexpr char kLogSeries[] = "NorvaneUpdate";

// Says so when $TMPDIR names no folder the downloads can have gone to, and /tmp is looked at
// instead (as the client then downloads there).
void LogTempDirFallback() {
    const QByteArray baEnv = qgetenv("TMPDIR");
    const bool bAbsolute = baEnv.startsWith('/');
    if (baEnv.isEmpty() || (bAbsolute && QFileInfo::exists(QFile::decodeName(baEnv)))) {
        return;
    }
    (void)writeUpdateLog(DDM_LOG_MOD_UPDATE, DDM_LOG_WARN,
                         QStringLiteral("[Update start][TMPDIR ") + QFile::decodeName(baEnv) +
                             (bAbsolute ? QStringLiteral(" does not exist")
                                        : QStringLiteral(" is no absolute path")) +
                             QStringLiteral(", the temporary folder is /tmp]"));
}

}  // namespace

int updaterMain(int argc, char **argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        return 0;
    }
    // The service puts the whole list where the program's name would be.
    const QByteArray baList(argv[0]);
    const UpdaterArguments stArgs = UpdaterArgumentsRead(baList);
    const QString strInstaller = UpdaterListField(stArgs.strFields, 0);
    const bool bInTempDir = UpdaterInstallerInTempDir(strInstaller);
    // Started with no update list at all (from a desktop entry, say): nothing to do, and nothing
    // to say. Any list the service sent is answered, if only with the reason it is refused: the
    // client has handed the update over and hidden its window.
    if (!bInTempDir && !baList.contains(';')) {
        return 0;
    }
    // Decided before the toolkit starts, which would abort the process without a display.
    if (!HostDisplayReady(argc, argv, "NorvaneUpdate")) {
        return 1;
    }
    (void)updateInit();

    QApplication stApp(argc, argv);
    // The desktop's task bar finds the program's entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("NorvaneUpdate"));
    // The window closes before the result box opens; the box must stay until the user has read
    // it, so the end of the update ends the program, not the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    updateWindow stWindow;
    stWindow.setPluginFlag(stArgs.strFlag);
    (void)writeUpdateLog(
        DDM_LOG_MOD_UPDATE, DDM_LOG_INFO,
        QStringLiteral("[Update start][flagStr is ") + stArgs.strFlag + QStringLiteral(" ]"));
    (void)writeUpdateLog(DDM_LOG_MOD_UPDATE, DDM_LOG_INFO,
                         QStringLiteral("[Update start][get buff is ") + QString::fromUtf8(baList) +
                             QStringLiteral(" ]"));
    LogTempDirFallback();
    if (UpdaterListTooLong(stArgs.strWhole)) {
        stWindow.refuseStart(UpdaterReason(
            "/UI_UPDATE/UI_UPDATE_REASON_LIST_TOO_LONG",
            {QString::number(baList.size()), QString::number(UPDATER_LIST_MAX_BYTES)}));
        return 0;
    }
    if (!bInTempDir) {
        stWindow.refuseStart(UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_OUTSIDE_TEMP",
                                           {strInstaller, UpdaterTempDir()}));
        return 0;
    }
    stWindow.parseArguments(stArgs.strFields);
    stWindow.show();
    return QApplication::exec();
}

int updateInit() {
    if (QEL_PlatformStart() != 0) {
        // The log writer starts whatever step failed; named, its lines stay out of the series of
        // the service, which keeps its log in the same folder.
        (void)DdmLogSetProcessName(kLogSeries);
        (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_ERROR, "QEL start failed!");
        return 1;
    }
    if (DdmLogSetProcessName(kLogSeries) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_ERROR, "VUZA logfile name failed!");
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_INFO, "[Update init ok]");
    return 0;
}

int writeUpdateLog(int iModule, int iLevel, const QString &strText) {
    return ProcessWriteLog(iModule, iLevel, strText.toUtf8().constData());
}
