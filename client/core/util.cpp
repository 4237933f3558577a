/*
 * Collects the client's small helpers: regex validators owned by each line edit, splitting of
 * host:port and dotted texts, a clamp for an address's first octet, version comparison,
 * error-style toggles, and thin wrappers over the service link's log, log-folder and plug-in
 * thread calls.
 */
#include "client/core/util.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRegExp>
#include <QRegExpValidator>
#include <QWidget>

#include <algorithm>

#include "client/core/language_index.h"
#include "client/core/shared_ui_constants.h"
#include "client/core/uicontext.h"
#include "servicelink/local_helpers.h"
#include "servicelink/plugin_channel.h"

namespace {
void InstallValidator(QLineEdit *pstEdit, const char *pscPattern) {
    if (pstEdit == nullptr) {
        return;
    }
    // The edit owns it: a validator without owner would outlive or, worse, be shared past the
    // edit that uses it.
    pstEdit->setValidator(
        new QRegExpValidator(QRegExp(QString::fromUtf8(pscPattern), Qt::CaseSensitive), pstEdit));
}

QString BeforeLast(const QString &strText, QChar chSep) {
    const int iAt = strText.lastIndexOf(chSep);
    return iAt < 0 ? strText : strText.left(iAt);
}

// Without the separator, both splitters return the whole text.
QString AfterLast(const QString &strText, QChar chSep) {
    const int iAt = strText.lastIndexOf(chSep);
    return iAt < 0 ? strText : strText.mid(iAt + 1);
}

// A decimal text's value; 0 when the text is not a decimal number.
qlonglong DecimalOrZero(const QString &strText) {
    bool bOk = false;
    const qlonglong llValue = strText.toLongLong(&bOk, 10);
    return bOk ? llValue : 0;
}
}  // namespace

void Util::setNoChineseValidator(QLineEdit *pstEdit) {
    // The validator matches the whole text, so it accepts up to 127 characters, none of them in
    // the range U+4E00 to U+9FA5.
    InstallValidator(pstEdit, "[^\u4e00-\u9fa5]{0,127}");
}

void Util::setProfileNameValidator(QLineEdit *pstEdit) {
    InstallValidator(pstEdit, "^[a-zA-Z0-9._\u4e00-\u9fa5]{0,127}");
}

void Util::setPasswordCharsValidator(QLineEdit *pstEdit) {
    InstallValidator(pstEdit, "[A-Za-z0-9!@#$%^&*()<>?~_:]{0,127}");
}

QString Util::toProfileFileName(const QString &strName) {
    return strName + QLatin1String(SharedUiConstants::kProfileSuffix);
}

QString Util::hostOfAddress(const QString &strAddress) {
    return BeforeLast(strAddress, ':');
}

QString Util::portOfAddress(const QString &strAddress) {
    return AfterLast(strAddress, ':');
}

QString Util::versionWithoutBuild(const QString &strVersion) {
    return BeforeLast(strVersion, '.');
}

QString Util::leftOfLastDot(const QString &strText) {
    return BeforeLast(strText, '.');
}

int Util::lastDotNumber(const QString &strText) {
    bool bOk = false;
    const int iValue = AfterLast(strText, '.').toInt(&bOk, 10);
    return bOk ? iValue : 0;
}

QString Util::clampFirstOctet(const QString &strText) {
    const int iDot = strText.indexOf('.');
    QString strFirst = iDot < 0 ? strText : strText.left(iDot);
    const QString strRest = iDot < 0 ? QString() : strText.mid(iDot);
    if (strFirst.isEmpty()) {
        return strText;
    }
    if (DecimalOrZero(strFirst) >= 224) {
        strFirst = QStringLiteral("223");
    }
    if (DecimalOrZero(strFirst) <= 0) {
        strFirst = QStringLiteral("1");
    }
    return strFirst + strRest;
}

unsigned int Util::validPort(unsigned int uiPort) {
    // 0 to 65535 pass unchanged, 0 included; 65536 and above become 443.
    return uiPort < 65536u ? uiPort : 443u;
}

bool Util::utf8LengthWithin(const QString &strText, const int &iMaxBytes) {
    // Counts UTF-8 bytes, not characters: a CJK letter takes three, so with a limit of 127, 42
    // such letters fit and 43 do not.
    return strText.toUtf8().size() <= iMaxBytes;
}

bool Util::listContains(const QStringList &stList, const QString &strText) {
    return stList.contains(strText, Qt::CaseSensitive);
}

bool Util::containsPair(const QStringList &stFirst, const QStringList &stSecond,
                        const QString &strA, const QString &strB) {
    // Pairs are compared position by position up to the end of the shorter list; entries past it
    // in the longer list never match.
    const int iCount = qMin(stFirst.size(), stSecond.size());
    for (int i = 0; i < iCount; ++i) {
        if (stFirst.at(i) == strA && stSecond.at(i) == strB) {
            return true;
        }
    }
    return false;
}

void Util::setErrorStyle(QWidget *pstWidget, const QString &) {
    if (pstWidget != nullptr) {
        pstWidget->setStyleSheet(
            QStringLiteral("border:1px solid #e1e0e0;border-color: rgb(255, 0, 0);"));
    }
}

void Util::clearErrorStyle(QWidget *pstWidget) {
    if (pstWidget != nullptr) {
        // The whole style sheet is replaced, so clearing it also removes any other style the
        // widget had.
        pstWidget->setStyleSheet(QString());
    }
}

void Util::log(int iModule, int iLevel, const QString &strText) {
    const QByteArray baText = strText.toUtf8();
    ProcessWriteLog(iModule, iLevel, baText.constData());
}

QString Util::logDir() {
    char acDir[1024];
    ProcessMemsetS(acDir, sizeof(acDir), 0, sizeof(acDir));
    // On a failed read the buffer is emptied, so an empty folder name is logged and returned.
    if (ProcessGetLogDir(acDir, sizeof(acDir)) != 0) {
        acDir[0] = '\0';
    }
    // The folder is a file name of this system: decoded as the file system names it, so a
    // home folder with non-ASCII letters comes back as it is.
    const QString strDir = QFile::decodeName(acDir);
    log(0, 1, QStringLiteral("[Util get logDir][logDir is ") + strDir + QStringLiteral("]"));
    return strDir;
}

// A language is available when the application folder's language list has an entry equal to the
// LCID's decimal text with a non-empty shown name.
bool Util::isLanguageAvailable(int iLcid) {
    const QString strKey = QString::number(iLcid);
    const QVector<LanguageEntry> vecEntries = LanguageEntries(UIContext::instance()->appDir());
    return std::any_of(vecEntries.cbegin(), vecEntries.cend(),
                       [&strKey](const LanguageEntry &stEntry) {
                           return stEntry.strEntry == strKey && !stEntry.strShown.isEmpty();
                       });
}

bool Util::compareVersion(const QString &strNew, const QString &strOld) {
    const QStringList stNew = strNew.split('.', Qt::SkipEmptyParts);
    const QStringList stOld = strOld.split('.', Qt::SkipEmptyParts);
    if (stNew.size() != 4 || stOld.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const qlonglong llNew = DecimalOrZero(stNew.at(i));
        const qlonglong llOld = DecimalOrZero(stOld.at(i));
        if (llNew != llOld) {
            log(0, 1,
                QStringLiteral("[Downloading][* intold is") + QString::number(llOld) +
                    QStringLiteral("]"));
            log(0, 1,
                QStringLiteral("[Downloading][* intnew is") + QString::number(llNew) +
                    QStringLiteral("]"));
            return llNew > llOld;
        }
    }
    return false;
}

bool Util::listFilesRecursive(const QStringList &stFolders, const QStringList &stNameFilters,
                              QStringList &stOut) {
    bool bFound = false;
    for (const QString &strFolder : stFolders) {
        if (strFolder.isEmpty() || !QDir(strFolder).exists()) {
            continue;
        }
        // Found means at least one folder exists, even one with no matching file; symlinks are
        // skipped, and absolute paths are appended to stOut without clearing it.
        bFound = true;
        QDirIterator stIt(strFolder, stNameFilters, QDir::Files | QDir::NoSymLinks,
                          QDirIterator::Subdirectories);
        while (stIt.hasNext()) {
            stIt.next();
            stOut.append(stIt.fileInfo().absoluteFilePath());
        }
    }
    return bFound;
}

bool Util::startPluginThread() {
    // The call counts as a success only when it returns 0.
    return ProcessCreatePluginThread() == 0;
}
