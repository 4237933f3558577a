/*
 * Checks on profile files that need no window. Each one answers from the file system or from the
 * text alone and keeps nothing between calls.
 */
#include "client/profiles/profile_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace ProfileFiles {

bool IsNameTaken(const QString &strFolder, const QString &strName) {
    const QDir stFolder(strFolder);
    if (strFolder.isEmpty() || !stFolder.exists()) {
        return false;
    }
    // Case is folded on both sides, so the name "Office" is taken by office.ini as well as by
    // OFFICE.INI.
    const QString strWanted = strName.toLower() + QStringLiteral(".ini");
    const QStringList lstEntries =
        stFolder.entryList({QStringLiteral("*.ini")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &strEntry : lstEntries) {
        if (strEntry.toLower() == strWanted) {
            return true;
        }
    }
    return false;
}

bool IsImportableFile(const QString &strPath) {
    const QRegularExpressionValidator stValidator(
        QRegularExpression(QStringLiteral("^[a-zA-Z0-9._\u4e00-\u9fa5]{0,127}")));
    QString strBase = QFileInfo(strPath).baseName();
    int iPos = 0;
    // Both Intermediate and Acceptable pass. Only a base name that can never become a match of the
    // pattern, such as one of 128 characters or one with a space, is refused.
    return stValidator.validate(strBase, iPos) != QValidator::Invalid;
}

QString ImportedConnectionName(const QString &strPath) {
    return QFileInfo(strPath).completeBaseName();
}

bool FitsField(const QString &strText, size_t uiWidth) {
    // The strict less-than keeps a byte for the terminator. With a 128-byte field, 127 UTF-8 bytes
    // fit and 128 do not; an ideograph counts as three bytes, so 43 of them fill 129 bytes and
    // fail.
    return static_cast<size_t>(strText.toUtf8().size()) < uiWidth;
}

}  // namespace ProfileFiles
