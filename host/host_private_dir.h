// Folders that belong to one user alone below a shared folder (the temporary folder is shared by
// every user of the machine), and what a path is as the file system reports it without following
// a link at its end.
#ifndef NORVANE_HOST_HOST_PRIVATE_DIR_H
#define NORVANE_HOST_HOST_PRIVATE_DIR_H

#include <cstdint>

// A new folder pscParent + "/" + pscPrefix + six random characters, mode 0700, made in one step
// (nobody can have put anything there before). Its path into the buffer: 0, or -1 with the buffer
// emptied (when uiSize > 0) when it cannot be made or does not fit.
int32_t HostPrivateDirCreate(const char *pscParent, const char *pscPrefix, char *pscBuf,
                             uint32_t uiSize);

// Removes, with everything inside, each folder directly in pscParent that HostPrivateDirCreate
// made with the prefix for this user: named pscPrefix + six characters, a real folder (no link),
// owned by the effective user, mode 0700. pscKeep (a full path, or null) stays. Links inside are
// removed as links, never followed. The number of folders removed, or -1 when pscParent cannot
// be read.
int32_t HostPrivateDirsRemove(const char *pscParent, const char *pscPrefix, const char *pscKeep);

enum class HostPathKind : uint32_t {
    MISSING = 0,
    REGULAR = 1,
    DIRECTORY = 2,
    LINK = 3,
    OTHER = 4,  // a device, a pipe, a socket
};

struct HostPathInfo {
    HostPathKind eKind = HostPathKind::MISSING;
    uint32_t uiMode = 0;  // the permission bits with set-user, set-group and sticky (07777)
    uint32_t uiOwner = 0;
};

// The path itself (a link at its end is reported as a link): 0, or -1 with MISSING when it
// cannot be examined.
int32_t HostPathInfoGet(const char *pscPath, HostPathInfo *pstInfo);

// The effective user id of this process.
uint32_t HostEffectiveUserGet(void);

#endif
