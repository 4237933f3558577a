// A small reader and writer of INI text files. It works on one in-memory image of one file at a
// time: IniLoad reads the whole file, lookups search the image, and every change rewrites the file
// from the image and loads it again. The module state has no lock: one caller at a time.
//
// How the file is read (bytes, no character-set conversion):
//   - A line ends at CR, LF or a NUL byte, or at the end of the file. The break after a line is at
//     most two characters (CR LF, LF CR, CR CR or LF LF), so one empty line right after a line
//     ended by LF alone belongs to that line's break. A NUL is a break of its own.
//   - A line's content is the line without leading and trailing white space. Kinds, in order:
//     blank; section header ("[" ... "]", the name between the brackets trimmed); entry (contains
//     "="; key before the first "=", value after it, both trimmed); other (anything else, and any
//     line whose content is longer than 1023 characters), which is ignored.
//   - Entries ahead of the first header form the leading section, named by a null section name.
//   - Section names and keys compare case-insensitively for the ASCII letters only.
//   - Only the first occurrence of a section is searched; within it the first entry of a key wins.
//   - There are no comments: "; x = 1" is an entry with the key "; x". Quotes belong to the value.
#ifndef NORVANE_SERVICELINK_INI_FILE_H
#define NORVANE_SERVICELINK_INI_FILE_H

#include <cstdint>

constexpr uint32_t INI_PATH_LEN = 260;   // a path must be shorter
constexpr uint32_t INI_LINE_LEN = 1024;  // a line's content holds at most 1023 characters
constexpr uint32_t INI_NUMBER_LEN = 64;  // text of a number read or written

// The largest file that is loaded: the files are small settings files, and a larger one is taken
// for a damaged one rather than read whole into memory.
constexpr uint32_t INI_FILE_MAX = 1024 * 1024;

// Unloads the current image, stores the path and reads the whole file into a new image.
// 0; 1 (no image then) when the path is null or 260 characters or longer, or the file cannot be
// opened, sized or read, or no memory is left. Only a regular file of at most INI_FILE_MAX bytes
// is read, and opening it never waits (a pipe or a device counts as unreadable); anything else
// but a missing file gets a warning line in the log.
uint32_t IniLoad(const char *pscPath);
// Frees the image; the path stays.
void IniUnload(void);

// 1 when the key is found with a non-empty value: the value, cut to uiSize - 1 characters, is
// copied. 0 otherwise: the default is copied the same way (an empty text for a null default).
// A null destination gives only the result. With no image or a null key the destination is
// emptied and the result is 0.
uint32_t IniGetString(const char *pscSection, const char *pscKey, char *pscDst, uint32_t uiSize,
                      const char *pscDefault);
// As IniGetString; a found value that begins and ends with the same quote character (' or ") loses
// that pair.
uint32_t IniGetStringUnquoted(const char *pscSection, const char *pscKey, char *pscDst,
                              uint32_t uiSize, const char *pscDefault);
// The value read as a C integer (decimal, "0x" hexadecimal, leading "0" octal; reading stops at
// the first unfit character, "abc" gives 0; held to the 32-bit range), or the default when absent.
int32_t IniGetInt(const char *pscSection, const char *pscKey, int32_t iDefault);
// The value read as a decimal number and cut to its whole part toward zero (2.7 gives 2.0), or the
// default, unchanged, when absent.
double IniGetFloat(const char *pscSection, const char *pscKey, double dDefault);

// Sets (a null value deletes) the key in the loaded file and loads the new file. Every other byte
// of the file stays as it was; a replaced line keeps its line break and becomes "key = value".
// A new key goes after the section's last entry and the blank lines that follow it; a new
// section is appended ("[GLOBAL]" and its leading parts without a blank line before it).
// The new file replaces the old one only once it is whole on disk: a crash or a full disk leaves
// the old file as it was. A link is followed (the file it names is replaced); the file keeps its
// permissions, and one the caller may not write is left alone.
// 1 when the file was written; 0 when nothing was written: no image, a null key, a key, value or
// section holding a line break, nothing to delete, or a file that could not be written (file and
// image then stay as they were).
uint32_t IniSetString(const char *pscSection, const char *pscKey, const char *pscValue);
// Writes the integer as "0%o" for base 8, "0x%x" for base 16, "%d" otherwise, with IniSetString.
uint32_t IniSetInt(const char *pscSection, const char *pscKey, int32_t iValue, int32_t iBase);

// Reads ClientLogLevel of section GLOBAL of the file (1 when absent or unreadable) and unloads.
// 0; 1 with an error log line for a null argument.
uint32_t IniGetLogLevel(const char *pscPath, int32_t *piLevel);

// Helpers.

// Kinds of line.
enum : uint32_t {
    INI_LINE_BLANK = 0,
    INI_LINE_SECTION = 1,
    INI_LINE_ENTRY = 2,
    INI_LINE_OTHER = 3,
};

// One scanned line; offsets count from the position given to IniParseLine.
struct IniLine {
    uint32_t uiKind;
    uint32_t uiLineEnd;            // where the line's break begins
    uint32_t uiNextStart;          // where the next line begins
    char acContent[INI_LINE_LEN];  // the trimmed content; empty for blank and over-long lines
};

// Trims white space at both ends of the text in place (null is ignored).
void IniTrim(char *pscText);
// Compares with the ASCII letters folded: the difference of the first differing folded bytes,
// 0 when equal, 1 when either text is null.
int32_t IniStrCaseCmp(const char *pscA, const char *pscB);
// Scans the line that starts at pscPos, with uiLeft bytes left; returns its kind.
uint32_t IniParseLine(const char *pscPos, uint32_t uiLeft, IniLine *pstLine);
// Finds the first occurrence of a section in the image (null: the first entry ahead of any
// header): 0 with the offset of its body (the line after the header; the first entry for null)
// and of its insertion point (the start of the line after the section's last blank line, header
// or entry); 1 when there is no image or no such section.
uint32_t IniFindSection(const char *pscSection, uint32_t *puiBody, uint32_t *puiInsert);
// Splits an entry's content at its first "=" in place and trims both parts: 0, or 1 when there
// is no "=".
uint32_t IniSplitKeyValue(char *pscContent, char **ppscKey, char **ppscValue);

#endif
