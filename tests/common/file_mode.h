// A file's permission bits, and the process's file-creation mask set for the life of an object:
// what a file is created with depends on the mask unless the code that creates it says otherwise.
// And the cases a writer of private files must come through with each file at 600.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_text.h"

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

// The process's mask while the files are written, and the mode an earlier writer left them at (0:
// none there): a mask that lets others read, and files already open to others.
struct MaskCase {
    mode_t uiMask;
    unsigned uiEarlier;

    // "mask 022, earlier files 644", for the trace of a test that goes through the cases.
    std::string Trace() const {
        char acTrace[64];
        std::snprintf(acTrace, sizeof(acTrace), "mask %03o, earlier files %03o",
                      static_cast<unsigned>(uiMask), uiEarlier);
        return acTrace;
    }
    // Leaves each file as the case has it before the writer runs: none, or holding "earlier" at
    // the case's mode. False when a mode could not be set.
    bool LeaveEarlier(const std::vector<std::string> &vFiles) const {
        for (const std::string &strFile : vFiles) {
            std::filesystem::remove(strFile);
            if (uiEarlier != 0) {
                WriteAll(strFile, "earlier\n");
                if (chmod(strFile.c_str(), uiEarlier) != 0) {
                    return false;
                }
            }
        }
        return true;
    }
};

inline constexpr MaskCase kMaskCases[] = {{0, 0}, {022, 0}, {0, 0666}, {022, 0644}};
