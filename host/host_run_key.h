// The current user's list of programs to start with the system, in the layout of the registry key
// the client was written against: under the current user's "Run" key (HOST_RUN_KEY_PATH) one text
// value per program, named after the program and holding the command that starts it.
//
// This system has no such registry, so the key lives in an INI file of Qt's settings format whose
// group is the key path: by default "Norvane/run_key.ini" below the roaming application-data
// folder (HostAppDataDirGet), so that nothing outside the client's own folder is written. Nothing
// on this system reads that file at log-on: the store keeps the setting, it starts nothing.
//
// Value names are texts without "/" (Qt's group separator); names and commands are UTF-8. Every
// call reads the file afresh. A failure also becomes the thread's last error (HostLastErrorSet).
#ifndef NORVANE_HOST_HOST_RUN_KEY_H
#define NORVANE_HOST_HOST_RUN_KEY_H

#include <cstdint>

#define HOST_RUN_KEY_PATH "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"

// Results.
enum : int32_t {
    HOST_RUN_KEY_OK = 0,
    HOST_RUN_KEY_NOT_FOUND = 1,  // no such value
    HOST_RUN_KEY_MORE_DATA = 2,  // the buffer is too small; it is left empty
    HOST_RUN_KEY_INVALID = 3,    // a null argument, an empty name or one holding "/"
    HOST_RUN_KEY_IO = 4,         // the file cannot be named, read or written
};

// Sets the value named pscName to the command.
int32_t HostRunValueSet(const char *pscName, const char *pscCommand);
// Removes the value named pscName; a value that does not exist is no failure, and then nothing is
// written.
int32_t HostRunValueRemove(const char *pscName);
// The command of the value named pscName, terminated, into a buffer of uiSize bytes.
int32_t HostRunValueGet(const char *pscName, char *pscBuf, uint32_t uiSize);

// Test seam: the store's file from now on; null goes back to the default file.
void HostRunKeyFileSet(const char *pscFile);

#endif
