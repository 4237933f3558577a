#include "client/diagnostics/fault_archive.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// What the archive writer met with one file.
enum class Added { WHOLE, SKIPPED, FAILED };

QString ErrnoText(int iError) {
    return QString::fromLocal8Bit(std::strerror(iError));
}

// Copies the open file into the open entry. A failed write of the archive is FAILED; a read error
// is SKIPPED with its reason, the entry keeping what was read.
Added CopyIntoEntry(zipFile pZip, FILE *pstFile, const QString &strPath, QString *pstrReason) {
    char *pscBuffer = static_cast<char *>(std::malloc(kReadSize));
    if (pscBuffer == nullptr) {
        LogFailure("allocate buffer", strPath);
        return Added::FAILED;
    }
    Added eResult = Added::WHOLE;
    uint64_t ulCopied = 0;
    for (;;) {
        const size_t uvRead = std::fread(pscBuffer, 1, kReadSize, pstFile);
        if (uvRead == 0) {
            break;
        }
        if (zipWriteInFileInZip(pZip, pscBuffer, static_cast<unsigned>(uvRead)) != ZIP_OK) {
            LogFailure("write entry", strPath);
            eResult = Added::FAILED;
            break;
        }
        ulCopied += uvRead;
    }
    if (eResult == Added::WHOLE && std::ferror(pstFile) != 0) {
        const int iError = errno;
        LogFailure("read file", strPath);
        *pstrReason = QStringLiteral("read failed after %1 bytes (%2); the entry holds those bytes")
                          .arg(ulCopied)
                          .arg(ErrnoText(iError));
        eResult = Added::SKIPPED;
    }
    std::free(pscBuffer);
    return eResult;
}

bool OpenEntry(zipFile pZip, const QString &strName, const zip_fileinfo &stInfo) {
    const QByteArray baName = QFile::encodeName(strName);
    return zipOpenNewFileInZip3_64(pZip, baName.constData(), &stInfo, nullptr, 0, nullptr, 0,
                                   kEntryComment, Z_DEFLATED, 1, 0, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 1) == ZIP_OK;
}

// One entry named after the file alone, its whole content deflated. A file that cannot be read
// is SKIPPED with its reason and gets no entry; a failed step of the archive is FAILED.
Added AddFileToZip(zipFile pZip, const QString &strPath, QString *pstrReason) {
    const QFileInfo stFile(strPath);
    // Only a regular file: opening a pipe would wait for a writer that may never come.
    if (!stFile.exists()) {
        *pstrReason = QStringLiteral("the file no longer exists");
        LogFailure("find file", strPath);
        return Added::SKIPPED;
    }
    if (!stFile.isFile()) {
        *pstrReason = QStringLiteral("not a regular file");
        LogFailure("read file", strPath);
        return Added::SKIPPED;
    }
    zip_fileinfo stInfo{};
    if (!EntryInfoOf(strPath, &stInfo)) {
        *pstrReason = QStringLiteral("its modification time cannot be read");
        LogFailure("read file time", strPath);
        return Added::SKIPPED;
    }
    FILE *pstFile = std::fopen(QFile::encodeName(strPath).constData(), "rb");
    if (pstFile == nullptr) {
        *pstrReason = ErrnoText(errno);
        LogFailure("open file", strPath);
        return Added::SKIPPED;
    }
    if (!OpenEntry(pZip, FaultArchiveEntryName(strPath), stInfo)) {
        std::fclose(pstFile);
        LogFailure("open entry", strPath);
        return Added::FAILED;
    }
    const Added eCopied = CopyIntoEntry(pZip, pstFile, strPath, pstrReason);
    std::fclose(pstFile);
    if (eCopied == Added::FAILED) {
        return Added::FAILED;
    }
    if (zipCloseFileInZip(pZip) != ZIP_OK) {
        LogFailure("close entry", strPath);
        return Added::FAILED;
    }
    return eCopied;
}

// The note that names what was left out, dated now.
bool AddSkippedNote(zipFile pZip, const QVector<FaultArchiveSkip> &vecSkipped) {
    QByteArray baNote = "Files left out of this fault report:\n";
    for (const FaultArchiveSkip &stSkip : vecSkipped) {
        baNote += stSkip.strPath.toUtf8() + ": " + stSkip.strReason.toUtf8() + "\n";
    }
    zip_fileinfo stInfo{};
    const time_t tNow = std::time(nullptr);
    struct tm stLocal {};
    if (localtime_r(&tNow, &stLocal) != nullptr) {
        stInfo.tmz_date.tm_sec = static_cast<uInt>(stLocal.tm_sec);
        stInfo.tmz_date.tm_min = static_cast<uInt>(stLocal.tm_min);
        stInfo.tmz_date.tm_hour = static_cast<uInt>(stLocal.tm_hour);
        stInfo.tmz_date.tm_mday = static_cast<uInt>(stLocal.tm_mday);
        stInfo.tmz_date.tm_mon = static_cast<uInt>(stLocal.tm_mon);
        stInfo.tmz_date.tm_year = static_cast<uInt>(stLocal.tm_year);
    }
    if (!OpenEntry(pZip, QString::fromLatin1(kFaultArchiveSkippedEntry), stInfo) ||
        zipWriteInFileInZip(pZip, baNote.constData(), static_cast<unsigned>(baNote.size())) !=
            ZIP_OK ||
        zipCloseFileInZip(pZip) != ZIP_OK) {
        LogFailure("write note", QString::fromLatin1(kFaultArchiveSkippedEntry));
        return false;
    }
    return true;
}

}  // namespace

const char kFaultArchiveSkippedEntry[] = "skipped_files.txt";

QString FaultArchiveEntryName(const QString &strPath) {
    QString strName = QFileInfo(strPath).fileName();
    strName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return strName;
}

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

bool FaultArchiveWrite(const QStringList &stFiles, const QString &strZipPath,
                       QVector<FaultArchiveSkip> *pvecSkipped) {
    const QByteArray baZipPath = QFile::encodeName(strZipPath);
    zipFile pZip = zipOpen64(baZipPath.constData(), APPEND_STATUS_CREATE);
    if (pZip == nullptr) {
        // Nothing was created; whatever is at the path stays as it was.
        LogFailure("create archive", strZipPath);
        return false;
    }
    // One file that cannot be read (another account's log, a log rotated away meanwhile) must not
    // cost the user the whole report.
    QVector<FaultArchiveSkip> vecSkipped;
    bool bOk = true;
    for (const QString &strFile : stFiles) {
        QString strReason;
        const Added eAdded = AddFileToZip(pZip, strFile, &strReason);
        if (eAdded == Added::FAILED) {
            bOk = false;
            break;
        }
        if (eAdded == Added::SKIPPED) {
            Util::log(0, kLogWarn,
                      QStringLiteral("[To compress errorreport][file left out][") + strFile +
                          QStringLiteral("][") + strReason + QStringLiteral("]"));
            vecSkipped.append({strFile, strReason});
        }
    }
    if (bOk && !vecSkipped.isEmpty()) {
        bOk = AddSkippedNote(pZip, vecSkipped);
    }
    if (zipClose(pZip, nullptr) != ZIP_OK && bOk) {
        LogFailure("close archive", strZipPath);
        bOk = false;
    }
    // The file is ours (created or truncated above): an incomplete report must not look like one.
    if (!bOk && !QFile::remove(strZipPath)) {
        LogFailure("remove archive", strZipPath);
    }
    if (pvecSkipped != nullptr) {
        *pvecSkipped = bOk ? vecSkipped : QVector<FaultArchiveSkip>();
    }
    return bOk;
}
