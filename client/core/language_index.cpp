#include "client/core/language_index.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QVariant>

QString ShownLanguageName(const QString &strValue) {
    return strValue.mid(strValue.lastIndexOf(QLatin1Char('-')) + 1);
}

QVector<LanguageEntry> LanguageEntries(const QString &strAppDir) {
    QVector<LanguageEntry> vecEntries;
    // The folder's own listing: its default filter and order.
    const QStringList lstNames = QDir(strAppDir + QStringLiteral("language")).entryList();
    if (lstNames.isEmpty()) {
        return vecEntries;
    }
    QSettings stNames(strAppDir + QStringLiteral("language/language.ini"), QSettings::IniFormat);
    // Without a codec the settings class would take each byte of a name as a Latin-1 character.
    stNames.setIniCodec("UTF-8");
    for (const QString &strName : lstNames) {
        vecEntries.append({strName, ShownLanguageName(stNames.value(strName).toString())});
    }
    return vecEntries;
}
