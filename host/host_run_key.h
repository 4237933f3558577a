// The current user's list of programs to start with the system. The client was written against a
// registry key holding one value per program (named after the program, holding the command that
// starts it); on this system the same list is the desktop's autostart folder: one desktop entry
// per program, "<name>.desktop" in $XDG_CONFIG_HOME/autostart (when that variable is an absolute
// path) or else ~/.config/autostart, which every XDG desktop reads when the user logs in.
//
// The entry written starts one program, given by its absolute path, without arguments; its Exec
// line quotes and escapes the path as the desktop-entry format asks, so a folder with a
// blank, a quote or a "%" in its name still names the program. Names are texts without "/";
// paths and names are UTF-8. Every call reads the folder afresh. A failure also becomes the
// thread's last error (HostLastErrorSet).
#ifndef NORVANE_HOST_HOST_RUN_KEY_H
#define NORVANE_HOST_HOST_RUN_KEY_H

#include <cstdint>

// Results.
enum : int32_t {
    HOST_RUN_KEY_OK = 0,
    HOST_RUN_KEY_NOT_FOUND = 1,  // no entry, one the user switched off (Hidden), or one that is
                                 // not this store's (a NUL in its Exec value)
    HOST_RUN_KEY_MORE_DATA = 2,  // the buffer is too small; it is left empty
    HOST_RUN_KEY_INVALID = 3,    // a null argument, an empty name or one holding "/", a program
                                 // path that is not absolute or not UTF-8, or holds a control
                                 // character
    HOST_RUN_KEY_IO = 4,         // the folder or the entry cannot be named, read or written, or
                                 // the entry is not a regular file (never waited for)
};

// Writes the entry named pscName (created, or replaced whole) that starts the program at
// pscProgram.
int32_t HostRunValueSet(const char *pscName, const char *pscProgram);
// Removes the entry named pscName; one that does not exist is no failure.
int32_t HostRunValueRemove(const char *pscName);
// The program the entry named pscName starts (its Exec line's first argument, unquoted),
// terminated, into a buffer of uiSize bytes.
int32_t HostRunValueGet(const char *pscName, char *pscBuf, uint32_t uiSize);

#endif
