// How often a piece of text stands in a text (a log, a program's output).
#pragma once

#include <cstddef>
#include <string>

// The places strPart starts at in strText, overlapping ones included.
inline size_t Occurrences(const std::string &strText, const std::string &strPart) {
    size_t uvCount = 0;
    for (size_t uvAt = strText.find(strPart); uvAt != std::string::npos;
         uvAt = strText.find(strPart, uvAt + 1)) {
        ++uvCount;
    }
    return uvCount;
}
