// Internal steps of the settings store, open to its tests.
#ifndef NORVANE_HOST_HOST_SETTINGS_INTERNAL_H
#define NORVANE_HOST_HOST_SETTINGS_INTERNAL_H

#include <string>

// The PRETTY_NAME assignment of an os-release text (the last one when there are several), with
// its quoting undone: double quotes with backslash escapes, single quotes, or a bare word. False
// when the text assigns none.
bool HostSettingsPrettyName(const std::string &strText, std::string *pstrName);

// The bytes of "DefaultConnectionSettings" for the proxy environment as it stands now.
std::string HostSettingsProxyValue(void);

#endif
