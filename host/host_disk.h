// The temporary folder and the free space of the disk that holds a folder.
#ifndef NORVANE_HOST_HOST_DISK_H
#define NORVANE_HOST_HOST_DISK_H

#include <cstdint>

// Room for any folder path these functions hand out, terminator included.
constexpr uint32_t HOST_FOLDER_BUF = 4096;

// The folder downloads go to: $TMPDIR when it is an absolute path that names something, else
// "/tmp" (a $TMPDIR that does not exist would have the folder made, as root anywhere); without a
// trailing "/" (unless it is "/"). 0, or -1 with the buffer emptied (when uiSize > 0) when it does
// not fit.
int32_t HostTempDirGet(char *pscBuf, uint32_t uiSize);
// The bytes an unprivileged user may still write on the file system of the path: 0, or -1 when
// the path cannot be examined.
int32_t HostDiskFreeBytesGet(const char *pscPath, uint64_t *pullBytes);

#endif
