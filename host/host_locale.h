// The user's interface language, as the Windows-style language identifier (LANGID: primary
// language in the low 10 bits, region above) that the client's language tables are keyed by.
#ifndef NORVANE_HOST_HOST_LOCALE_H
#define NORVANE_HOST_HOST_LOCALE_H

#include <cstdint>

// The identifier of US English, the answer whenever the language is unknown.
constexpr uint16_t HOST_LANG_ID_DEFAULT = 1033;

// The language of the user's messages: the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty, mapped by HostLocaleLanguageId. Never fails.
uint16_t HostUiLanguageGet(void);

// Maps a locale name "language[_REGION][.codeset][@modifier]" (a "-" may stand for the "_"; letter
// case is ignored) to its language identifier, for example "de_DE.UTF-8" to 1031, "zh_HK" to 3076
// and "pt_BR" to 1046. A known language with an unknown or missing region gives the language's
// main region ("fr" and "fr_XX" give 1036). Spanish of Spain gives 1034. An unknown language,
// "C", "POSIX", an empty text and null give HOST_LANG_ID_DEFAULT.
uint16_t HostLocaleLanguageId(const char *pscLocale);

#endif
