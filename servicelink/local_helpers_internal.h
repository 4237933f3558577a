// Internal parts of the local helpers, open to their tests.
#ifndef NORVANE_SERVICELINK_LOCAL_HELPERS_INTERNAL_H
#define NORVANE_SERVICELINK_LOCAL_HELPERS_INTERNAL_H

#include <cstdint>

// Test hook: a text put in front of every mutex name, so that test runs going on at the same time
// never meet each other's mutexes (or a running client's). Empty (the names as they are) unless a
// test sets it; null empties it. At most 63 characters; a longer text is refused (1).
uint32_t ProcessMutexScopeSet(const char *pscScope);

// The client's languages: the identifier kept, mapped (3076 to 1028) or replaced by 1033.
uint32_t ProcessUiLanguageReduce(uint32_t uiLangId);

#endif
