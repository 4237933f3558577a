// The names a folder holds, to see what a test left behind there.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Every entry's name (files, folders, links), sorted; empty when the folder cannot be read.
inline std::vector<std::string> FolderEntries(const std::string &strDir) {
    std::vector<std::string> vNames;
    std::error_code stErr;
    for (const auto &stEntry : std::filesystem::directory_iterator(strDir, stErr)) {
        vNames.push_back(stEntry.path().filename().string());
    }
    std::sort(vNames.begin(), vNames.end());
    return vNames;
}
