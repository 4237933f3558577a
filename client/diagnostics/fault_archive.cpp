#include "client/diagnostics/fault_archive.h"

#include "client/core/uicontext.h"
#include "client/core/util.h"

QStringList FaultReportFolders() {
    const UIContext *pstContext = UIContext::instance();
    return {pstContext->logDir(), pstContext->appDir() + QStringLiteral("log")};
}

QString FaultArchiveFolder(int, const QString &, const QString &) {
    return QString();
}

QString FaultArchivePath(const QString &, int, const QDateTime &) {
    return QString();
}

bool FaultArchiveFiles(const QStringList &stFolders, const QString &, QStringList &stFiles) {
    return Util::listFilesRecursive(stFolders, QStringList(), stFiles);
}

bool FaultArchiveWrite(const QStringList &, const QString &) {
    return false;
}
