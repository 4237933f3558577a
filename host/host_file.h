// Files and folders over POSIX: C library streams for the runtime's file wrappers, plain
// descriptors for the log writer's append-per-line files, and folder listing.
#ifndef NORVANE_HOST_HOST_FILE_H
#define NORVANE_HOST_HOST_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Streams. Open returns null on failure; the stream is not inherited by child programs.
FILE *HostFileOpen(const char *pscPath, const char *pscMode);
// 0, or -1 (the stream is gone either way).
int32_t HostFileClose(FILE *pstFile);
// Bytes read; *pbError tells whether the stream reported a read error.
size_t HostFileRead(void *pvBuf, size_t uiLen, FILE *pstFile, bool *pbError);
size_t HostFileWrite(const void *pvData, size_t uiLen, FILE *pstFile);
// Current position of the stream: 0, or -1.
int32_t HostFileTell(FILE *pstFile, int64_t *pllPos);
// Moves the stream (pending output is written first): iWhence SEEK_SET, SEEK_CUR or SEEK_END.
int32_t HostFileSeek(FILE *pstFile, int64_t llOffset, int32_t iWhence);

// Paths: each 0 or -1.
int32_t HostFileRemove(const char *pscPath);
int32_t HostFileRename(const char *pscFrom, const char *pscTo);
// Creates one folder level with the given permission bits (umask applies).
int32_t HostDirMake(const char *pscPath, uint32_t uiMode);
int32_t HostDirRemove(const char *pscPath);
// 0 when the path exists (file or folder).
int32_t HostPathExists(const char *pscPath);
bool HostPathIsDir(const char *pscPath);
// Size in bytes of the file at the path: 0, or -1 when it cannot be read (missing file).
int32_t HostFileSizeGet(const char *pscPath, uint64_t *pullSize);

// Descriptors for append-only text files that only the user may read (created 0600). Only a
// regular file is opened, without waiting: a pipe would wait for a reader, a device take the
// text somewhere else. The descriptor, or -1 with *piErr (errno) set; ENOENT means the folder is
// missing, EINVAL that the path names something other than a regular file.
int32_t HostFileAppendOpen(const char *pscPath, int32_t *piErr);
// Size in bytes of an open file: 0, or -1.
int32_t HostFdSizeGet(int32_t iFd, uint64_t *pullSize);
// The same for a file opened to append, read by moving its offset to the end (where every
// append goes anyway); a fraction of what fstat costs per line. 0, or -1.
int32_t HostFdAppendSizeGet(int32_t iFd, uint64_t *pullSize);
// Writes all bytes (retrying short and interrupted writes): 0, or -1.
int32_t HostFdWriteAll(int32_t iFd, const void *pvData, size_t uiLen);
int32_t HostFdClose(int32_t iFd);

// Creates the file or empties it, readable and writable by its owner alone either way, as
// HostFilePrivateCreate does: 0, or -1.
int32_t HostFileCreateEmpty(const char *pscPath);
// A stream to write the file, created or emptied, readable and writable by its owner alone (an
// existing file is made so); only a regular file is opened (never waiting for a pipe's reader).
// Null on failure, leaving whatever is at the path as it was.
FILE *HostFilePrivateCreate(const char *pscPath);
// A descriptor to read the file: the descriptor, or -1.
int32_t HostFdReadOpen(const char *pscPath);
// A descriptor to read the regular file at the path (a link followed), opened without waiting:
// a pipe would wait for a writer that may never come, a device never end. Anything but a regular
// file is refused. The descriptor, or -1 with *piErr set (errno; EINVAL for anything other than
// a regular file). *pllModified, when given, gets the file's modification time (seconds since
// 1970).
int32_t HostRegularFileOpen(const char *pscPath, int64_t *pllModified, int32_t *piErr);
// What a path names, a link itself (not followed).
enum : uint32_t {
    HOST_PATH_FILE = 0,   // a regular file
    HOST_PATH_DIR = 1,    // a folder
    HOST_PATH_LINK = 2,   // a symbolic link
    HOST_PATH_OTHER = 3,  // a pipe, socket or device
};
// The kind of the path: 0, or -1 (errno set) when it names nothing that can be looked at.
int32_t HostPathKindGet(const char *pscPath, uint32_t *puiKind);
// Reads up to uiLen bytes (retrying interrupted reads): the count (0 at the end), or -1.
int64_t HostFdRead(int32_t iFd, void *pvBuf, size_t uiLen);
// The offset of the file's end, to which the descriptor is moved: 0, or -1.
int32_t HostFdSeekEnd(int32_t iFd, uint64_t *pullEnd);
// Takes (waiting while another process holds it) or gives up a write lock on uiLen bytes from
// ullOffset (ullLen above 0); the locks are advisory, between processes that ask for them. 0, or
// -1.
int32_t HostFdLockRange(int32_t iFd, uint64_t ullOffset, uint64_t ullLen);
int32_t HostFdUnlockRange(int32_t iFd, uint64_t ullOffset, uint64_t ullLen);

// Whole-file replacement that a crash or a full disk cannot leave half done: the new bytes go to
// a temporary file beside the old one, reach the disk, and are then renamed over it, so the path
// names either the old contents or the new ones at every moment.
struct HostFilePiece {
    const void *pvData;
    size_t uiLen;
};
// Replaces the contents of the regular file at the path with the pieces, one after the other.
// A symbolic link is followed: the file it names is replaced and the link stays a link. The new
// file keeps the old one's permission bits, and its owner and group as far as the process may
// set them. Only a file the process may write in place is replaced, so a file made read-only
// stays as it is although its folder would allow the rename.
// 0; or -1 with errno set (the old file untouched, no temporary file left): ENOENT for a missing
// file or the missing target of a link, EISDIR or EINVAL for something other than a regular
// file, EACCES or EPERM for a file the process may not write, or what the failing step gave.
int32_t HostFileReplace(const char *pscPath, const HostFilePiece *pstPieces, size_t uiPieces);

// The steps of HostFileReplace, as its test hook sees them.
enum : uint32_t {
    HOST_REPLACE_CREATE = 0,  // the temporary file
    HOST_REPLACE_WRITE = 1,   // one piece
    HOST_REPLACE_SYNC = 2,    // the temporary file's bytes to the disk
    HOST_REPLACE_CLOSE = 3,
    HOST_REPLACE_RENAME = 4,  // over the old file
};
// Test hook: called before every step; a non-zero result (an errno value) makes the step fail
// with it instead of running. Null removes the hook.
typedef int32_t (*HostFileReplaceHook)(uint32_t uiStep);
void HostFileReplaceHookSet(HostFileReplaceHook pfnHook);

// Calls pfnVisit for every entry of the folder, "." and ".." left out, in the order the file
// system gives; a visit returning false ends the walk. 0, or -1 when the folder cannot be read.
typedef bool (*HostDirVisit)(const char *pscName, bool bIsDir, void *pvCtx);
int32_t HostDirScan(const char *pscPath, HostDirVisit pfnVisit, void *pvCtx);

#endif
