// The helpers every window of the client leans on, called without an object: input validators,
// small text and number rules, the red border of a field in error, the windows' log entry, the
// client's log folder, the installed-language test, the version comparison, the recursive file
// listing of the fault report, the start of the browser plug-in channel, and the boxes, bubbles
// and plug-in tips through which messages reach the user.
//
// All run in the GUI thread, except Util::log, which the worker threads call as well.
#ifndef NORVANE_CLIENT_CORE_UTIL_H
#define NORVANE_CLIENT_CORE_UTIL_H

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

class Util {
public:
    // Validators. Each call installs a new validator that the edit owns; an empty text is
    // always accepted.
    // At most 127 characters, none from U+4E00 to U+9FA5 (password and key fields).
    static void setNoChineseValidator(QLineEdit *pstEdit);
    // At most 127 ASCII letters, digits, "." and "_", or ideographs of U+4E00 to U+9FA5.
    static void setProfileNameValidator(QLineEdit *pstEdit);
    // At most 127 ASCII letters, digits and the signs !@#$%^&*()<>?~_:
    static void setPasswordCharsValidator(QLineEdit *pstEdit);

    // The profile's file name: the name of a profile towards the engine and the key of its
    // session entry.
    static QString toProfileFileName(const QString &strName);
    // The text before and after the last ":" (the whole text when it holds none).
    static QString hostOfAddress(const QString &strAddress);
    static QString portOfAddress(const QString &strAddress);
    // The text before the last "." (the whole text when it holds none): 1.2.3 for 1.2.3.4.
    static QString versionWithoutBuild(const QString &strVersion);
    static QString leftOfLastDot(const QString &strText);
    // The decimal value after the last "."; 0 when that part is not a number.
    static int lastDotNumber(const QString &strText);
    // The first octet of a dotted address held to 1..223: 230.1.2.3 gives 223.1.2.3, 0.1.2.3 and
    // x.1.2.3 give 1.1.2.3. A text whose first part is empty stays as it is.
    static QString clampFirstOctet(const QString &strText);
    // The port when below 65536, else 443.
    static unsigned int validPort(unsigned int uiPort);
    // Whether the text's UTF-8 form is at most iMaxBytes bytes.
    static bool utf8LengthWithin(const QString &strText, const int &iMaxBytes);
    static bool listContains(const QStringList &stList, const QString &strText);
    // Whether some index holds a in the first list and b in the second.
    static bool containsPair(const QStringList &stFirst, const QStringList &stSecond,
                             const QString &strA, const QString &strB);

    // The red one-pixel border of a field in error, and its removal. The text is not shown.
    static void setErrorStyle(QWidget *pstWidget, const QString &strText = QString());
    static void clearErrorStyle(QWidget *pstWidget);

    // One line of the client's log, written literally: module 0 is "UI", levels 0 DEBUG,
    // 1 INFO, 2 WARN, 3 ERROR.
    static void log(int iModule, int iLevel, const QString &strText);
    // The client's log folder below the application data; empty when that is unknown.
    static QString logDir();
    // Whether the application folder's "language" folder holds an entry named after the LCID
    // that "language/language.ini" gives a display name.
    static bool isLanguageAvailable(int iLcid);
    // Whether the new dotted version of four numbers is above the old one; false unless both
    // have four parts.
    static bool compareVersion(const QString &strNew, const QString &strOld);
    // Appends the absolute path of every file below each existing folder whose name matches a
    // filter (symbolic links and hidden entries skipped); true when a folder existed.
    static bool listFilesRecursive(const QStringList &stFolders, const QStringList &stNameFilters,
                                   QStringList &stOut);
    // Starts the browser plug-in channel; false when it could not be started.
    static bool startPluginThread();

    // Messages. In plug-in mode a message with a category goes to the plug-in as a tip with the
    // flag (0 success, 1 failure, -1 no outcome) instead of a box; otherwise a warning (or error)
    // box with the shared OK button, returning when it is closed.
    static void showMessage(const QString &strText, const QString &strCategory, int iFlag);
    static void showError(const QString &strText, const QString &strCategory, int iFlag);
    // Always a box, even in plug-in mode: true only when OK was chosen.
    static bool askQuestion(const QString &strText);
    // An urgent event's status text by its show type: 1 an error box, 2 a notice bubble, any
    // other nothing (the text is logged in every case).
    static void uiShowStyle(int iShowType, const QString &strKey);
    static void showBubble(const QString &strText);
    // The text (at most 1023 UTF-8 bytes, else empty) and flag to the plug-in, with the code of
    // the plug-in request being served, on the connection that request came on; the outcome is
    // only logged.
    static void sendTipToPlugin(const QString &strText, int iFlag);
    // Connects to the background service and the engine: true when both answered; every false
    // has shown its box.
    static bool checkService();
};

#endif
