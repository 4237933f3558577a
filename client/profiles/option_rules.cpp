/*
 * Pure conversions behind the options dialog, with no widget and no state of their own. The
 * language list is built from the folder's entries and the LCID in use, and a shown name is turned
 * back into an LCID. The record's four settings become dialog boxes and are stored back, next to
 * the version-note test and the start-up command. OptionSetUI calls them when it opens and again
 * on Apply.
 */
#include "client/profiles/option_rules.h"

#include <QFileInfo>

namespace OptionRules {

LanguageList LanguageListOf(const QVector<LanguageEntry> &vecEntries, int iLanguageId) {
    LanguageList stList;
    // A negative LCID gives the empty list with iCurrent -1, so the combo box starts with no items
    // at all.
    if (iLanguageId < 0) {
        return stList;
    }
    const QString strCurrent = QString::number(iLanguageId);
    for (const LanguageEntry &stEntry : vecEntries) {
        if (stEntry.strShown.isEmpty()) {
            continue;
        }
        stList.lstItems.append(stEntry.strShown);
        // The comparison is made as text: LCID 2052 matches an entry named "2052", not "02052". If
        // two entries match, the later one becomes current.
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
    // Each field gets exactly 0 or 1. For example, an AutoBoot of 5 in the record shows as checked
    // and is written back as 1.
    pstConfig->ServerCheck = stBoxes.bBlockConnection ? 1 : 0;
    pstConfig->AutoBoot = stBoxes.bStartUp ? 1 : 0;
    pstConfig->LatestVersionCheck = stBoxes.bLatestVersion ? 1 : 0;
}

bool ShowsVersionTip(bool bLatestVersion, bool bUpdateCheckOn) {
    return !bLatestVersion && !bUpdateCheckOn;
}

QString StartUpCommand(const QString &strProgramPath) {
    return QFileInfo(strProgramPath).absoluteFilePath();
}

}  // namespace OptionRules
