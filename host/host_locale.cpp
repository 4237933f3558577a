#include "host/host_locale.h"

#include <cstdlib>
#include <cstring>

namespace {

struct LocaleLangId {
    char acLang[4];    // lower case
    char acRegion[4];  // upper case; the first row of a language is its main region
    uint16_t usLangId;
};

// Windows language identifiers of the locales a desktop is commonly set to. Spain's Spanish is
// given the traditional-sort identifier, the one the client's language table knows: a locale
// name carries no sort order to choose by.
const LocaleLangId kLocaleTable[] = {
    {"ar", "SA", 1025},  {"ar", "EG", 3073},  {"ar", "AE", 14337}, {"ar", "QA", 16385},
    {"bg", "BG", 1026},  {"ca", "ES", 1027},  {"cs", "CZ", 1029},  {"da", "DK", 1030},
    {"de", "DE", 1031},  {"de", "CH", 2055},  {"de", "AT", 3079},  {"de", "LU", 4103},
    {"de", "LI", 5127},  {"el", "GR", 1032},  {"en", "US", 1033},  {"en", "GB", 2057},
    {"en", "AU", 3081},  {"en", "CA", 4105},  {"en", "NZ", 5129},  {"en", "IE", 6153},
    {"en", "ZA", 7177},  {"en", "IN", 16393}, {"en", "SG", 18441}, {"es", "ES", 1034},
    {"es", "MX", 2058},  {"es", "CO", 9226},  {"es", "AR", 11274}, {"es", "CL", 13322},
    {"es", "US", 21514}, {"fi", "FI", 1035},  {"fr", "FR", 1036},  {"fr", "BE", 2060},
    {"fr", "CA", 3084},  {"fr", "CH", 4108},  {"fr", "LU", 5132},  {"he", "IL", 1037},
    {"hr", "HR", 1050},  {"hu", "HU", 1038},  {"id", "ID", 1057},  {"it", "IT", 1040},
    {"it", "CH", 2064},  {"ja", "JP", 1041},  {"ko", "KR", 1042},  {"nb", "NO", 1044},
    {"nl", "NL", 1043},  {"nl", "BE", 2067},  {"nn", "NO", 2068},  {"pl", "PL", 1045},
    {"pt", "BR", 1046},  {"pt", "PT", 2070},  {"ro", "RO", 1048},  {"ru", "RU", 1049},
    {"sk", "SK", 1051},  {"sv", "SE", 1053},  {"th", "TH", 1054},  {"tr", "TR", 1055},
    {"uk", "UA", 1058},  {"vi", "VN", 1066},  {"zh", "CN", 2052},  {"zh", "TW", 1028},
    {"zh", "HK", 3076},  {"zh", "SG", 4100},  {"zh", "MO", 5124},
};

char localeLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char localeUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool localeIsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies a run of two or three letters, case-folded; false when the run has another length.
bool localePart(const char **ppscText, char *pscOut, bool bUpper) {
    size_t uiLen = 0;
    const char *p = *ppscText;
    while (localeIsAlpha(p[uiLen])) {
        if (uiLen == 3) {
            return false;
        }
        pscOut[uiLen] = bUpper ? localeUpper(p[uiLen]) : localeLower(p[uiLen]);
        ++uiLen;
    }
    if (uiLen < 2) {
        return false;
    }
    pscOut[uiLen] = '\0';
    *ppscText = p + uiLen;
    return true;
}

}  // namespace

uint16_t HostLocaleLanguageId(const char *pscLocale) {
    if (pscLocale == nullptr) {
        return HOST_LANG_ID_DEFAULT;
    }
    char acLang[4] = {};
    char acRegion[4] = {};
    const char *p = pscLocale;
    if (!localePart(&p, acLang, false)) {
        return HOST_LANG_ID_DEFAULT;  // also "C" and "POSIX"
    }
    if (*p == '_' || *p == '-') {
        ++p;
        if (!localePart(&p, acRegion, true)) {
            acRegion[0] = '\0';
        }
    }
    const LocaleLangId *pstMain = nullptr;
    for (const LocaleLangId &stRow : kLocaleTable) {
        if (std::strcmp(stRow.acLang, acLang) != 0) {
            continue;
        }
        if (pstMain == nullptr) {
            pstMain = &stRow;
        }
        if (std::strcmp(stRow.acRegion, acRegion) == 0) {
            return stRow.usLangId;
        }
    }
    return (pstMain != nullptr) ? pstMain->usLangId : HOST_LANG_ID_DEFAULT;
}

uint16_t HostUiLanguageGet(void) {
    // The precedence of the locale categories for messages.
    const char *const apscVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char *pscVar : apscVars) {
        const char *pscValue = std::getenv(pscVar);
        if (pscValue != nullptr && pscValue[0] != '\0') {
            return HostLocaleLanguageId(pscValue);
        }
    }
    return HOST_LANG_ID_DEFAULT;
}
