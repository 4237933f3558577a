// A file's permission bits, and the process's file-creation mask set for the life of an object:
// what a file is created with depends on the mask unless the code that creates it says otherwise.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// The permission bits (with set-id and sticky) in octal, as "600"; "none" when the path names
// nothing.
inline std::string FileMode(const std::string &strPath) {
    struct stat stInfo {};
    if (lstat(strPath.c_str(), &stInfo) != 0) {
        return "none";
    }
    char acMode[8];
    std::snprintf(acMode, sizeof(acMode), "%o", static_cast<unsigned>(stInfo.st_mode & 07777));
    return acMode;
}

// The mask is the whole process's: while the object lives, every thread creates with it.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t uiMask) : m_uiBefore(umask(uiMask)) {}
    ~UmaskGuard() { (void)umask(m_uiBefore); }
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
    mode_t m_uiBefore;
};
