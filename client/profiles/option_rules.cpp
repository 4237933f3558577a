#include "client/profiles/option_rules.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

namespace OptionRules {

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

LanguageList LanguageListOf(const QVector<LanguageEntry> &vecEntries, int iLanguageId) {
    LanguageList stList;
    if (iLanguageId < 0) {
        return stList;
    }
    const QString strCurrent = QString::number(iLanguageId);
    for (const LanguageEntry &stEntry : vecEntries) {
        if (stEntry.strShown.isEmpty()) {
            continue;
        }
        stList.lstItems.append(stEntry.strShown);
        if (stEntry.strEntry == strCurrent) {
            stList.iCurrent = stList.lstItems.size() - 1;
        }
    }
    return stList;
}

int LanguageIdOf(const QVector<LanguageEntry> &vecEntries, const QString &strShown) {
    int iLanguageId = 0;
    for (const LanguageEntry &stEntry : vecEntries) {
        if (stEntry.strShown == strShown) {
            // Not a number: 0.
            iLanguageId = stEntry.strEntry.toInt(nullptr, 10);
        }
    }
    return iLanguageId;
}

OptionBoxes OptionBoxesOf(const SystemConfig &stConfig) {
    OptionBoxes stBoxes;
    stBoxes.bStartUp = stConfig.AutoBoot != 0;
    stBoxes.bBlockConnection = stConfig.ServerCheck != 0;
    stBoxes.bLatestVersion = stConfig.LatestVersionCheck != 0;
    stBoxes.iLanguageId = stConfig.LanguageID;
    return stBoxes;
}

void StoreOptionBoxes(const OptionBoxes &stBoxes, SystemConfig *pstConfig) {
    pstConfig->LanguageID = stBoxes.iLanguageId;
    pstConfig->ServerCheck = stBoxes.bBlockConnection ? 1 : 0;
    pstConfig->AutoBoot = stBoxes.bStartUp ? 1 : 0;
    pstConfig->LatestVersionCheck = stBoxes.bLatestVersion ? 1 : 0;
}

bool ShowsVersionTip(bool bLatestVersion, bool bUpdateCheckOn) {
    return !bLatestVersion && !bUpdateCheckOn;
}

QString StartUpCommand(const QString &strProgramPath) {
    QString strCommand = strProgramPath;
    strCommand.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return strCommand;
}

}  // namespace OptionRules
