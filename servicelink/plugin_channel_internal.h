// Internal parts of the plug-in channel, open to its tests.
#ifndef NORVANE_SERVICELINK_PLUGIN_CHANNEL_INTERNAL_H
#define NORVANE_SERVICELINK_PLUGIN_CHANNEL_INTERNAL_H

#include <cstdint>

#include "platform/core/qel_socket.h"

// Test hook: called by "PLUR" in place of its select over the read set (with the same time-out
// and results as QEL_Select), so that a test can make the select fail; null goes back to
// QEL_Select. Read before every select.
typedef int32_t (*PluginSelectHook)(QEL_FD_SET *pstRead, const struct timeval *pstTimeout);
void PluginSelectHookSet(PluginSelectHook pfnHook);

#endif
