// The running process's own places and identity: the user's roaming application-data folder,
// the user name, the program's path and the process id.
//
// Each text function writes a terminated text into a buffer of uiSize bytes and returns 0, or
// returns -1 with the buffer emptied (when uiSize > 0) when the value is unknown or does not fit.
#ifndef NORVANE_HOST_HOST_FOLDER_H
#define NORVANE_HOST_HOST_FOLDER_H

#include <cstdint>

// The roaming application-data folder, without a trailing "/": $APPDATA when set and not empty,
// else $XDG_CONFIG_HOME when it is an absolute path, else the home folder's ".config" ($HOME, or
// the password database's home folder).
int32_t HostAppDataDirGet(char *pscBuf, uint32_t uiSize);
// Result of HostRuntimeDirGet for a folder that is there but not the user's alone.
constexpr int32_t HOST_RUNTIME_DIR_REFUSED = -2;
// The user's runtime folder of this program, where its lock files and local sockets live, out of
// every other account's reach: "$XDG_RUNTIME_DIR/Norvane" when XDG_RUNTIME_DIR is an absolute path
// of a folder of the user that nobody else may enter, else "Norvane/run" below the
// application-data folder (see HostAppDataDirGet). Made when missing (user-only, with whatever
// folders above it are missing). One that exists is taken only as it is: a folder (not a link) of
// the user with no rights for anyone else, holding nothing of another account. Otherwise
// HOST_RUNTIME_DIR_REFUSED with the folder's path in the buffer (when it fits), and the folder is
// left as it was: making it private would keep what others put into it while it was open. -1 (and
// nothing made) when no folder can be had at all.
int32_t HostRuntimeDirGet(char *pscBuf, uint32_t uiSize);
// The user's home folder, without a trailing "/" (unless it is "/"): $HOME when it is an absolute
// path, else the password database's home folder when that is one.
int32_t HostHomeDirGet(char *pscBuf, uint32_t uiSize);
// The name of the user the process runs as, from the password database.
int32_t HostUserNameGet(char *pscBuf, uint32_t uiSize);
// The absolute path of the running executable.
int32_t HostProgramPathGet(char *pscBuf, uint32_t uiSize);

uint32_t HostProcessIdGet(void);

#endif
