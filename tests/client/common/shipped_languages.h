// The two languages the client ships, as the parameters of a test run once in each: its LCID and
// the suffix its screenshots and test names carry.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct ShippedLanguage {
    int iLcid;
    const char *pscSuffix;
};

inline const ShippedLanguage kShippedLanguages[] = {{1033, "en"}, {2052, "zh"}};

// Test messages show a language by its LCID.
inline void PrintTo(const ShippedLanguage &stLanguage, std::ostream *pstOut) {
    *pstOut << stLanguage.iLcid;
}

// The test names' suffix: "en" or "zh".
inline std::string ShippedLanguageName(const ::testing::TestParamInfo<ShippedLanguage> &stInfo) {
    return stInfo.param.pscSuffix;
}
