// Something other than the file a program reads or appends to, put under the file's name: a pipe
// (whose opening waits for the other end), a folder, or a file of 1 GB (sparse: it takes no disk,
// but a reader that reads it whole fills its memory). What the end-to-end tests of the files read
// at start put there, and whether it is still there as it was put.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/fifo_rescue.h"
#include "common/file_text.h"

enum class FileStandIn { kNone, kPipe, kFolder, kHugeFile };

constexpr uint64_t kFileStandInHugeBytes = 1024ull * 1024 * 1024;

// Puts it at the path, its folders made first (nothing for kNone); a huge file begins with
// strHead. Whether it is there.
inline bool FileStandInPlace(const std::string &strPath, FileStandIn eKind,
                             const std::string &strHead) {
    if (eKind == FileStandIn::kNone) {
        return true;
    }
    std::error_code stErr;
    std::filesystem::remove_all(strPath, stErr);
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path(), stErr);
    if (eKind == FileStandIn::kPipe) {
        return FifoRescue::Make(strPath);
    }
    if (eKind == FileStandIn::kFolder) {
        return mkdir(strPath.c_str(), 0700) == 0;
    }
    WriteAll(strPath, strHead);
    return truncate(strPath.c_str(), static_cast<off_t>(kFileStandInHugeBytes)) == 0;
}

// Whether the path still holds what was put there (a pipe, a folder, a file of the same size).
inline bool FileStandInUnchanged(const std::string &strPath, FileStandIn eKind) {
    struct stat stInfo = {};
    if (eKind == FileStandIn::kNone || lstat(strPath.c_str(), &stInfo) != 0) {
        return eKind == FileStandIn::kNone;
    }
    switch (eKind) {
        case FileStandIn::kPipe:
            return S_ISFIFO(stInfo.st_mode);
        case FileStandIn::kFolder:
            return S_ISDIR(stInfo.st_mode);
        default:
            return S_ISREG(stInfo.st_mode) &&
                   static_cast<uint64_t>(stInfo.st_size) == kFileStandInHugeBytes;
    }
}
