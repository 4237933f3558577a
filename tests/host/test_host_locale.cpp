/*
 * Checks two things: how HostLocaleLanguageId turns a locale name into a 16-bit language number,
 * and how HostUiLanguageGet picks the locale name from LC_ALL, LC_MESSAGES and LANG. Language and
 * region are matched regardless of case, and "-" works like "_". A ".charset" or "@modifier"
 * suffix does not stop a match. A known language with an unknown or missing region gets that
 * language's own number; anything else gets 1033.
 */
#include "host/host_locale.h"

#include <gtest/gtest.h>

#include "common/env_guard.h"

namespace {

struct LocaleCase {
    const char *pscLocale;
    uint16_t usWant;
};

// Rows are compared one by one and report the failing name; a null name must give
// HOST_LANG_ID_DEFAULT.
TEST(HostLocale, LocaleNamesMapToLanguageIds) {
    const LocaleCase astCases[] = {
        {"de_DE.UTF-8", 1031},
        {"es_ES.UTF-8", 1034},
        {"fr_FR", 1036},
        {"it_IT.UTF-8", 1040},
        {"ja_JP.eucJP", 1041},
        {"ko_KR.UTF-8", 1042},
        {"ru_RU.KOI8-R", 1049},
        {"zh_CN.GB18030", 2052},
        {"zh_TW.UTF-8", 1028},
        {"zh_HK.UTF-8", 3076},
        {"pt_PT.UTF-8", 2070},
        {"pt_BR.UTF-8", 1046},
        {"ar_AE.UTF-8", 14337},
        {"ar_QA.UTF-8", 16385},
        {"en_GB.UTF-8", 2057},
        {"en_US.UTF-8", 1033},
        {"de_AT@euro", 3079},
        {"fr-CA", 3084},
        {"DE_de", 1031},
        // A known language with a region the table does not hold, or without one.
        {"fr", 1036},
        {"fr_SN.UTF-8", 1036},
        {"zh.UTF-8", 2052},
        {"de_DEU", 1031},
        // Nothing to go by.
        {"C", 1033},
        {"C.UTF-8", 1033},
        {"POSIX", 1033},
        {"", 1033},
        {"xx_YY", 1033},
        {"e", 1033},
        {"english", 1033},
    };
    for (const LocaleCase &stCase : astCases) {
        EXPECT_EQ(HostLocaleLanguageId(stCase.pscLocale), stCase.usWant) << stCase.pscLocale;
    }
    EXPECT_EQ(HostLocaleLanguageId(nullptr), HOST_LANG_ID_DEFAULT);
}

struct EnvCase {
    const char *pscAll;
    const char *pscMessages;
    const char *pscLang;
    uint16_t usWant;
};

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides, and an empty one is
// skipped. A set "C" still decides, giving 1033 even when a later variable names a language.
TEST(HostLocale, MessagesCategoryPrecedence) {
    const EnvCase astCases[] = {
        {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", 1041},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", 1031},
        {"", "de_DE.UTF-8", "fr_FR.UTF-8", 1031},
        {nullptr, nullptr, "fr_FR.UTF-8", 1036},
        {nullptr, "", "ru_RU.UTF-8", 1049},
        // The first one set decides, even when it names no language.
        {"C", "de_DE.UTF-8", "fr_FR.UTF-8", 1033},
        {nullptr, nullptr, nullptr, 1033},
    };
    for (const EnvCase &stCase : astCases) {
        EnvGuard stAll("LC_ALL", stCase.pscAll);
        EnvGuard stMessages("LC_MESSAGES", stCase.pscMessages);
        EnvGuard stLang("LANG", stCase.pscLang);
        EXPECT_EQ(HostUiLanguageGet(), stCase.usWant)
            << (stCase.pscAll ? stCase.pscAll : "-") << " "
            << (stCase.pscMessages ? stCase.pscMessages : "-") << " "
            << (stCase.pscLang ? stCase.pscLang : "-");
    }
}

}  // namespace
