// The rules of the profile editor's file flows that need no window: whether a connection name is
// taken in the profile folder, which files may be imported and under which connection name, and
// whether a text fits the record field it is stored in.
#ifndef NORVANE_CLIENT_PROFILES_PROFILE_FILES_H
#define NORVANE_CLIENT_PROFILES_PROFILE_FILES_H

#include <QString>

#include <cstddef>

namespace ProfileFiles {

// Whether the folder holds a profile file of the name, compared without regard to case ("Office"
// is taken by office.ini). A folder that does not exist takes no name.
bool IsNameTaken(const QString &strFolder, const QString &strName);

// Whether the file's base name (its name up to the first ".") may become a profile: at most 127
// ASCII letters, digits, "." and "_" or ideographs of U+4E00 to U+9FA5. The empty base name of
// ".ini" is accepted.
bool IsImportableFile(const QString &strPath);
// The connection an imported file becomes: its name up to the last "." (x.y.ini gives x.y), the
// whole name when it has no ".".
QString ImportedConnectionName(const QString &strPath);

// Whether the text's UTF-8 form fits a record field of the width with its terminator. A text
// that does not fit would reach the engine as an empty field.
bool FitsField(const QString &strText, size_t uiWidth);
template <size_t N>
bool FitsField(const QString &strText, const char (&)[N]) {
    return FitsField(strText, N);
}

}  // namespace ProfileFiles

#endif
