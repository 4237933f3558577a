#include "client/diagnostics/fault_archive.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "client/core/uicontext.h"
#include "client/core/util.h"

namespace {

constexpr int kSystemWindows = 0;
constexpr int kLogWarn = 2;

// One read of a source file; each file gets a buffer of its own.
constexpr size_t kReadSize = 16384;

const char kEntryComment[] = "models package.";

void LogFailure(const char *pscStep, const QString &strPath) {
    Util::log(0, kLogWarn,
              QStringLiteral("[To compress errorreport][") + QLatin1String(pscStep) +
                  QStringLiteral(" failed][") + strPath + QStringLiteral("]"));
}

// The file's modification time as the entry's date, read as local time.
bool EntryInfoOf(const QString &strPath, zip_fileinfo *pstInfo) {
    const QDateTime stModified = QFileInfo(strPath).lastModified();
    if (!stModified.isValid()) {
        return false;
    }
    // Seconds since 1970 as an unsigned 32-bit count, as every earlier archive dated its entries.
    const time_t tTime = static_cast<time_t>(static_cast<uint32_t>(stModified.toSecsSinceEpoch()));
    struct tm stLocal {};
    if (localtime_r(&tTime, &stLocal) == nullptr) {
        return false;
    }
    pstInfo->tmz_date.tm_sec = static_cast<uInt>(stLocal.tm_sec);
    pstInfo->tmz_date.tm_min = static_cast<uInt>(stLocal.tm_min);
    pstInfo->tmz_date.tm_hour = static_cast<uInt>(stLocal.tm_hour);
    pstInfo->tmz_date.tm_mday = static_cast<uInt>(stLocal.tm_mday);
    pstInfo->tmz_date.tm_mon = static_cast<uInt>(stLocal.tm_mon);
    pstInfo->tmz_date.tm_year = static_cast<uInt>(stLocal.tm_year);
    pstInfo->dosDate = 0;
    pstInfo->internal_fa = 0;
    pstInfo->external_fa = 0;
    return true;
}

// Copies the open file into the open entry: false at the first failed write or a read error.
bool CopyIntoEntry(zipFile pZip, FILE *pstFile, const QString &strPath) {
    char *pscBuffer = static_cast<char *>(std::malloc(kReadSize));
    if (pscBuffer == nullptr) {
        LogFailure("allocate buffer", strPath);
        return false;
    }
    bool bOk = true;
    for (;;) {
        const size_t uvRead = std::fread(pscBuffer, 1, kReadSize, pstFile);
        if (uvRead == 0) {
            break;
        }
        if (zipWriteInFileInZip(pZip, pscBuffer, static_cast<unsigned>(uvRead)) != ZIP_OK) {
            LogFailure("write entry", strPath);
            bOk = false;
            break;
        }
    }
    // A short read that was no end of file would leave a truncated entry behind.
    if (bOk && std::ferror(pstFile) != 0) {
        LogFailure("read file", strPath);
        bOk = false;
    }
    std::free(pscBuffer);
    return bOk;
}

// One entry named after the file alone, its whole content deflated: true only when every step
// succeeded.
bool AddFileToZip(zipFile pZip, const QString &strPath) {
    zip_fileinfo stInfo{};
    if (!EntryInfoOf(strPath, &stInfo)) {
        LogFailure("read file time", strPath);
        return false;
    }
    const QByteArray baName = QFile::encodeName(QFileInfo(strPath).fileName());
    if (zipOpenNewFileInZip3_64(pZip, baName.constData(), &stInfo, nullptr, 0, nullptr, 0,
                                kEntryComment, Z_DEFLATED, 1, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 1) != ZIP_OK) {
        LogFailure("open entry", strPath);
        return false;
    }
    FILE *pstFile = std::fopen(QFile::encodeName(strPath).constData(), "rb");
    if (pstFile == nullptr) {
        LogFailure("open file", strPath);
        return false;
    }
    const bool bCopied = CopyIntoEntry(pZip, pstFile, strPath);
    std::fclose(pstFile);
    if (!bCopied) {
        return false;
    }
    if (zipCloseFileInZip(pZip) != ZIP_OK) {
        LogFailure("close entry", strPath);
        return false;
    }
    return true;
}

}  // namespace

QStringList FaultReportFolders() {
    const UIContext *pstContext = UIContext::instance();
    return {pstContext->logDir(), pstContext->appDir() + QStringLiteral("log")};
}

QString FaultArchiveFolder(int iSystemType, const QString &strLogDir, const QString &strAppDir) {
    if (iSystemType == kSystemWindows) {
        return strLogDir;
    }
    // An installation folder the user cannot write into would only give a failed report.
    const QFileInfo stApp(strAppDir);
    if (!strAppDir.isEmpty() && stApp.isDir() && stApp.isWritable()) {
        return strAppDir;
    }
    return QDir::homePath();
}

QString FaultArchivePath(const QString &strFolder, int iSystemType, const QDateTime &stNow) {
    if (strFolder.isEmpty()) {
        return QString();
    }
    QString strPath = strFolder;
    if (!strPath.endsWith(QLatin1Char('/')) && !strPath.endsWith(QLatin1Char('\\'))) {
        strPath += QLatin1Char('/');
    }
    strPath += QStringLiteral("NorvaneFaultReport") +
               stNow.toString(QStringLiteral("yyyyMMddhhmmssdd")) + QStringLiteral(".zip");
    if (iSystemType == kSystemWindows) {
        strPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return strPath;
}

bool FaultArchiveFiles(const QStringList &stFolders, const QString &strZipPath,
                       QStringList &stFiles) {
    QStringList stListed;
    if (!Util::listFilesRecursive(stFolders, QStringList(), stListed)) {
        return false;
    }
    // An archive written over an earlier one in a listed folder would otherwise read the file it
    // is truncating.
    const QFileInfo stZip(strZipPath);
    const QString strZipAbsolute =
        strZipPath.isEmpty() ? QString() : QDir::cleanPath(stZip.absoluteFilePath());
    const QString strZipCanonical = strZipPath.isEmpty() ? QString() : stZip.canonicalFilePath();
    for (const QString &strFile : stListed) {
        const bool bIsArchive =
            (!strZipAbsolute.isEmpty() && QDir::cleanPath(strFile) == strZipAbsolute) ||
            (!strZipCanonical.isEmpty() &&
             QFileInfo(strFile).canonicalFilePath() == strZipCanonical);
        if (!bIsArchive) {
            stFiles.append(strFile);
        }
    }
    return true;
}

bool FaultArchiveWrite(const QStringList &stFiles, const QString &strZipPath) {
    const QByteArray baZipPath = QFile::encodeName(strZipPath);
    zipFile pZip = zipOpen64(baZipPath.constData(), APPEND_STATUS_CREATE);
    if (pZip == nullptr) {
        // Nothing was created; whatever is at the path stays as it was.
        LogFailure("create archive", strZipPath);
        return false;
    }
    bool bOk = true;
    for (const QString &strFile : stFiles) {
        if (!AddFileToZip(pZip, strFile)) {
            bOk = false;
            break;
        }
    }
    if (zipClose(pZip, nullptr) != ZIP_OK && bOk) {
        LogFailure("close archive", strZipPath);
        bOk = false;
    }
    // The file is ours (created or truncated above): an incomplete report must not look like one.
    if (!bOk && !QFile::remove(strZipPath)) {
        LogFailure("remove archive", strZipPath);
    }
    return bOk;
}
