// System-wide named mutexes, the stand-in for the kernel objects of the "Global\" namespace that
// keep a program from running twice.
//
// A named mutex exists while some process holds it: a second creation of the same name, from
// another process or from the same one, is told that it already exists and gets no handle. The
// name is freed when its holder closes it or ends in any way (a killed holder included), so a
// crashed program never locks out the next start. Handles are not inherited by programs the
// holder starts.
//
// Names are per user: two users may each hold a mutex of the same name, and no other account can
// take or hold a name of this user (the mutexes live in the user's runtime folder,
// HostRuntimeDirGet). Any byte sequence is a valid name; names are compared exactly (letter case
// counts).
#ifndef NORVANE_HOST_HOST_NAMED_MUTEX_H
#define NORVANE_HOST_HOST_NAMED_MUTEX_H

#include <cstdint>

typedef uintptr_t HostNamedMutex;
constexpr HostNamedMutex HOST_NAMED_MUTEX_NONE = 0;

// Results of HostNamedMutexCreate.
enum : int32_t {
    HOST_NAMED_MUTEX_CREATED = 0,   // the caller now holds the name
    HOST_NAMED_MUTEX_EXISTS = 1,    // someone holds it already; *phMutex is HOST_NAMED_MUTEX_NONE
    HOST_NAMED_MUTEX_FAILED = -1,   // null or empty name, null out-pointer, no runtime folder, or a
                                    // system failure
    HOST_NAMED_MUTEX_REFUSED = -2,  // the runtime folder is refused (HOST_RUNTIME_DIR_REFUSED), or
                                    // the name's file there is not a file of the user (a link, a
                                    // folder, another account's file)
};

// Creates the mutex of the given name and holds it until HostNamedMutexClose or the end of the
// process.
int32_t HostNamedMutexCreate(const char *pscName, HostNamedMutex *phMutex);
// The file that stands for the name in the user's runtime folder (made if missing): 0, or -1 (null
// or empty name, no runtime folder, or a path that does not fit; the buffer is emptied), or
// HOST_NAMED_MUTEX_REFUSED (the runtime folder is refused; the buffer is emptied).
int32_t HostNamedMutexPathGet(const char *pscName, char *pscBuf, uint32_t uiSize);
// Frees the name: 0, or -1 for HOST_NAMED_MUTEX_NONE or a close that failed.
int32_t HostNamedMutexClose(HostNamedMutex hMutex);

#endif
