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
// owned by the effective user, mode 0700. pscKeep (a full path, or null) stays. Everything goes
// through descriptors: pscParent is opened once, each folder in it by name without following a
// link and judged on that descriptor, and what it holds is removed by name relative to it, so a
// name swapped for a link meanwhile (pscParent may be writable by others) leads nowhere. Links
// inside are removed as links. A folder goes only while its name still names the folder that was
// emptied. The number of folders removed, or -1 when pscParent cannot be read.
int32_t HostPrivateDirsRemove(const char *pscParent, const char *pscPrefix, const char *pscKeep);
// The same for the one folder pscName in pscParent, judged by the same rules (its name pscPrefix
// and six characters); with bOnlyEmpty it goes only when it holds nothing, and nothing in it is
// touched. 0 when it went, else -1.
int32_t HostPrivateDirRemove(const char *pscParent, const char *pscName, const char *pscPrefix,
                             bool bOnlyEmpty);

// Tests only: called with the folder's name once HostPrivateDirsRemove has judged it this user's
// and before anything in it goes, so a test can swap the name for a link there. Null: none.
using HostPrivateDirsRemoveHook = void (*)(const char *pscFolder);
void HostPrivateDirsRemoveHookSet(HostPrivateDirsRemoveHook pfnHook);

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

// A file opened once through the folders that hold it and never looked up by its path again: the
// parent folder by its path, the folder by its name in the parent and the file by its name in the
// folder, neither of the two through a link. What is known of the folder and the file comes from
// the open descriptors, so what was checked is what was opened, and running the file by
// HostHeldFileExecPath runs that very file whatever is renamed or swapped meanwhile.
struct HostHeldFile {
    int32_t iParentFd = -1;
    int32_t iFolderFd = -1;
    int32_t iFileFd = -1;  // read-only
    int32_t iCopyFd = -1;  // the sealed copy in memory that runs in its place, when one was made
    HostPathInfo stFolder;
    HostPathInfo stFile;
    uint32_t uiLinks = 0;  // the file's hard-link count
    char acFolder[256] = {};
    char acName[256] = {};
};

// Results of HostHeldFileOpen; on any but HOST_HELD_OK nothing stays open.
enum : int32_t {
    HOST_HELD_OK = 0,
    HOST_HELD_NO_PARENT = 1,        // the parent folder cannot be opened
    HOST_HELD_FOLDER_NOT_REAL = 2,  // the folder is missing, a link, or no folder
    HOST_HELD_FILE_LINK = 3,        // the file's name is a symbolic link
    HOST_HELD_FILE_MISSING = 4,
    HOST_HELD_FILE_FAILED = 5,    // any other refusal (also a name with "/", "." or "..")
    HOST_HELD_FOLDER_DENIED = 6,  // the folder may not be entered by this user
};
int32_t HostHeldFileOpen(const char *pscParent, const char *pscFolder, const char *pscName,
                         HostHeldFile *pstHeld);
// How HostHeldFileExecPath lets the opened file run.
enum : int32_t {
    HOST_HELD_RUN_FILE = 0,  // the file itself
    // Its file system does not let programs run from it ("noexec", a common hardening of /tmp): a
    // copy in memory, made from the opened file and sealed before it runs (no write, no change of
    // size, no further seal), that nothing but this process and its children can name.
    HOST_HELD_RUN_COPY = 1,
    // Its file system does not let programs run, and the system refuses a copy in memory that may
    // run too (*piErr: errno of the refusal).
    HOST_HELD_RUN_NOEXEC = 2,
    HOST_HELD_RUN_FAILED = -1,  // nothing held, or the name does not fit (*piErr: errno)
};
// "/proc/self/fd/<n>", the name by which a program started from this process runs the opened file
// or its copy (a script's interpreter opens it by that name too); the descriptor then stays open
// across exec. HOST_HELD_RUN_FILE or HOST_HELD_RUN_COPY; otherwise the buffer is emptied (when
// uiSize > 0) and *piErr (when given) says why.
int32_t HostHeldFileExecPath(HostHeldFile *pstHeld, char *pscBuf, uint32_t uiSize, int32_t *piErr);
// Removes the file's name while it still names the opened file, then the folder while it still is
// the opened one and holds nothing else; closes everything. 0 when the file's name went, else -1.
int32_t HostHeldFileRemove(HostHeldFile *pstHeld);
// Closes what is open (any number of times).
void HostHeldFileClose(HostHeldFile *pstHeld);

// The path itself (a link at its end is reported as a link): 0, or -1 with MISSING when it
// cannot be examined.
int32_t HostPathInfoGet(const char *pscPath, HostPathInfo *pstInfo);

// The effective user id of this process.
uint32_t HostEffectiveUserGet(void);

#endif
