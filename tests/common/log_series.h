// The files of one log series in a folder read back as text, in the folder's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/file_text.h"
#include "common/folder_entries.h"

// Everything the files whose names begin with strPrefix hold. A pipe or a folder under such a
// name is passed over, as the writer does; so is a file far beyond what the writer lets one grow
// to (a test's stand-in of a huge file), which the writer never writes into and which would take
// a look at the log seconds to read.
inline std::string LogSeriesText(const std::string &strDir, const std::string &strPrefix) {
    constexpr std::uintmax_t kBeyondAnyLogFile = 64u * 1024u * 1024u;
    std::string strText;
    for (const std::string &strName : FolderEntries(strDir)) {
        const std::string strPath = strDir + "/" + strName;
        std::error_code stErr;
        if (strName.rfind(strPrefix, 0) != 0 || !std::filesystem::is_regular_file(strPath, stErr)) {
            continue;
        }
        const std::uintmax_t uxSize = std::filesystem::file_size(strPath, stErr);
        if (!stErr && uxSize <= kBeyondAnyLogFile) {
            strText += ReadAll(strPath);
        }
    }
    return strText;
}
