/*
 * Keeps the built-in English texts in one table keyed by their full path and finds a key by a
 * linear scan, adding the leading "/" when the caller left it out. UpdaterReason::text builds a
 * reason's sentence: it takes the key's text from the lookup it is given, renders the inner reason
 * through that same lookup as the last argument, and fills the placeholders in one arg call.
 * english() takes this same path with the built-in table as the lookup, so the log and the result
 * box word a reason alike.
 */
#include "updater/updater_texts.h"

#include <QLatin1String>

namespace {

// One row of the table: a key with its leading "/" and its English text, both static strings.
struct BuiltInText {
    const char *pscKey;
    const char *pscText;
};

// As the shipped English language file has them.
constexpr BuiltInText kTexts[] = {
    {"/GLOBAL/OK", "OK"},
    {"/UI_UPDATE/UI_UPDATE_DOWN_NEW", "Download New Version"},
    {"/UI_UPDATE/UI_UPDATE_ERROR_32_64",
     "The update failed: the 64-bit installer cannot run on a 32-bit version of Windows."},
    {"/UI_UPDATE/UI_UPDATE_ERROR_64_32",
     "The update failed: the 32-bit installer cannot run on a 64-bit version of Windows."},
    {"/UI_UPDATE/UI_UPDATE_ERROR_BREAK",
     "The update failed: the installation was interrupted or the installation file is damaged. "
     "Please download the client again."},
    {"/UI_UPDATE/UI_UPDATE_ERROR_TXT",
     "The client could not be updated. Do you want to download the new version, or keep using the "
     "current version?"},
    {"/UI_UPDATE/UI_UPDATE_SECCESS", "The client has been updated. Please start Norvane again."},
    {"/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN",
     "The client has been updated. Please reload the web page and log in again."},
    {"/UI_UPDATE/UI_UPDATE_TITLE", "Norvane Update"},
    {"/UI_UPDATE/UI_UPDATE_UPDATING", "Updating the client, please wait..."},
    {"/UI_UPDATE/UI_UPDATE_USE_OLD", "Use Current Version"},
    {"/UI_UPDATE/UI_UPDATE_ERROR_NOEXEC",
     "The update failed: the temporary folder does not allow programs to run, so the installer "
     "cannot be started."},
    {"/UI_UPDATE/UI_UPDATE_REASON_LIST_TOO_LONG", "the update list is %1 bytes long, more than %2"},
    {"/UI_UPDATE/UI_UPDATE_REASON_OUTSIDE_TEMP",
     "the installer %1 does not lie in the temporary folder %2"},
    {"/UI_UPDATE/UI_UPDATE_REASON_MISSING", "the installer %1 does not exist"},
    {"/UI_UPDATE/UI_UPDATE_REASON_NOT_RUN", "the installer is not run: %1"},
    {"/UI_UPDATE/UI_UPDATE_REASON_NOT_DOWNLOAD_FOLDER",
     "its folder is no download folder of the client's in the temporary folder"},
    {"/UI_UPDATE/UI_UPDATE_REASON_TEMP_UNOPENED", "the temporary folder cannot be opened"},
    {"/UI_UPDATE/UI_UPDATE_REASON_GONE", "it does not exist"},
    {"/UI_UPDATE/UI_UPDATE_REASON_FOLDER_NOT_REAL", "its folder is no real folder"},
    {"/UI_UPDATE/UI_UPDATE_REASON_FOLDER_DENIED", "its folder is not accessible"},
    {"/UI_UPDATE/UI_UPDATE_REASON_LINK", "it is a symbolic link"},
    {"/UI_UPDATE/UI_UPDATE_REASON_UNOPENED", "it cannot be opened"},
    {"/UI_UPDATE/UI_UPDATE_REASON_FOLDER_MODE", "its folder's mode is %1, not 0700"},
    {"/UI_UPDATE/UI_UPDATE_REASON_FOLDER_OWNER", "its folder belongs to user %1, not to user %2"},
    {"/UI_UPDATE/UI_UPDATE_REASON_NOT_REGULAR", "it is no regular file"},
    {"/UI_UPDATE/UI_UPDATE_REASON_WRITABLE", "group or others may write it (mode %1)"},
    {"/UI_UPDATE/UI_UPDATE_REASON_OWNER", "it belongs to user %1, not to user %2"},
    {"/UI_UPDATE/UI_UPDATE_REASON_LINKS", "it has %1 names (hard links), not 1"},
    {"/UI_UPDATE/UI_UPDATE_REASON_UNNAMED", "the opened installer cannot be named for its run"},
    {"/UI_UPDATE/UI_UPDATE_REASON_NOT_STARTED", "the installer could not be started: %1"},
    {"/UI_UPDATE/UI_UPDATE_REASON_OVERRAN_MINUTES",
     "the installer did not end within %1 minutes and was ended"},
    {"/UI_UPDATE/UI_UPDATE_REASON_OVERRAN_MS",
     "the installer did not end within %1 ms and was ended"},
    {"/UI_UPDATE/UI_UPDATE_REASON_NOEXEC",
     "the temporary folder %1 does not allow programs to run, and the system refuses to run a "
     "copy in memory too: %2"},
};

}  // namespace

// "UI_UPDATE/UI_UPDATE_TITLE" becomes "/UI_UPDATE/UI_UPDATE_TITLE" and matches the title row; a
// key in no row falls through to an empty string, which callers treat as "no text".
QString UpdaterBuiltInText(const QString &strKey) {
    const QString strFull =
        strKey.startsWith(QLatin1Char('/')) ? strKey : QLatin1Char('/') + strKey;
    // The table is small, so the first row with an equal key wins; keys are compared whole and
    // case-sensitively.
    for (const BuiltInText &stText : kTexts) {
        if (strFull == QLatin1String(stText.pscKey)) {
            return QString::fromUtf8(stText.pscText);
        }
    }
    return QString();
}

// Keys come back in the table's order, each with its leading "/".
QStringList UpdaterBuiltInKeys() {
    QStringList lstKeys;
    for (const BuiltInText &stText : kTexts) {
        lstKeys.append(QLatin1String(stText.pscKey));
    }
    return lstKeys;
}

QString UpdaterReason::text(const std::function<QString(const QString &)> &fnText) const {
    if (isEmpty()) {
        return QString();
    }
    // A copy, so that the inner reason's sentence can be appended without changing this reason.
    QStringList lstAll = lstArgs;
    // The inner reason is rendered through the same fnText, so both parts come out in one
    // language, and it always takes the last place: "/UI_UPDATE/UI_UPDATE_REASON_NOT_RUN" with an
    // inner LINK reason gives "the installer is not run: it is a symbolic link".
    if (pstInner) {
        lstAll.append(pstInner->text(fnText));
    }
    // One pass: an argument that holds "%2" itself stays as it is.
    const QString strText = fnText(QLatin1String(pscKey));
    // Only the first two arguments are used; a text whose key has no arguments is returned exactly
    // as fnText gave it.
    switch (lstAll.size()) {
        case 0:
            return strText;
        case 1:
            return strText.arg(lstAll.at(0));
        default:
            // OWNER with {"1000", "0"} gives "it belongs to user 1000, not to user 0".
            return strText.arg(lstAll.at(0), lstAll.at(1));
    }
}
