// The options dialog's rules apart from its widgets: the languages it offers (from the entries of
// the application's language folder and the names "language/language.ini" gives them, read by
// client/core/language_index.h), the
// language a shown name stands for, the four settings between the record and the boxes, the note
// about a newer client, and the command that starts the client with the system.
#ifndef NORVANE_CLIENT_PROFILES_OPTION_RULES_H
#define NORVANE_CLIENT_PROFILES_OPTION_RULES_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "client/core/language_index.h"
#include "servicelink/engine_records.h"

namespace OptionRules {

struct LanguageList {
    QStringList lstItems;  // the names offered, in the folder's order
    int iCurrent = -1;     // the item whose entry is named by the language in use; -1 when none
};
// The entries with a name to show, the current one named by the LCID in decimal; a negative LCID
// offers nothing. Only the name is kept: the entry is found again from it.
LanguageList LanguageListOf(const QVector<LanguageEntry> &vecEntries, int iLanguageId);

// The LCID that a shown name stands for: the name of the last entry that shows it, read as a
// decimal number (0 when it is not one); 0 when no entry shows it. An empty name is shown by every
// entry without a name of its own.
int LanguageIdOf(const QVector<LanguageEntry> &vecEntries, const QString &strShown);

// The three switches of the dialog and its language.
struct OptionBoxes {
    bool bStartUp = false;
    bool bBlockConnection = false;
    bool bLatestVersion = false;
    int iLanguageId = 0;
};
// The boxes a record shows: any value other than 0 checks its box.
OptionBoxes OptionBoxesOf(const SystemConfig &stConfig);
// Stores the boxes into the record's four fields: 1 for a checked box, 0 for an unchecked one.
void StoreOptionBoxes(const OptionBoxes &stBoxes, SystemConfig *pstConfig);

// Whether the note "not the latest version" shows: only when a newer client is known and the
// update check is off.
bool ShowsVersionTip(bool bLatestVersion, bool bUpdateCheckOn);

// The program that the desktop starts with the user's session: its absolute path.
QString StartUpCommand(const QString &strProgramPath);

}  // namespace OptionRules

#endif
