// The link's fixed values: the service and plug-in ports and the waits for a reply. The program
// always uses them as they are. Tests start their own stand-in peers on free ports and cannot wait
// 40 seconds for a time-out, so in a build configured for tests (test_seams.h; in any other build
// they read as unset) these environment variables, read by LinkOverridesLoad, replace them (the
// README lists them):
//   NORVANE_TEST_SERVICE_PORT   the background service's port (1 to 65535)
//   NORVANE_TEST_PLUGIN_PORT    the first port the plug-in channel tries (1 to 65535)
//   NORVANE_TEST_REPLY_WAIT_MS  the wait for a reply (1 to 3,600,000)
//   NORVANE_TEST_LOGOUT_WAIT_MS the logout wait: the SSL logout's first reply, and both logouts'
//                               whole wait (1 to 3,600,000)
//   NORVANE_TEST_PLUGIN_QUIET_MS how long the plug-in channel lets a client hold a slot without
//                               sending a whole packet (1 to 3,600,000)
//   NORVANE_TEST_FREE_DISK_BYTES the free space the update's disk check sees (0 or more), in
//                               place of the temporary folder's disk
//   NORVANE_TEST_MUTEX_SCOPE    a prefix of the named client mutexes (ProcessMutexScopeSet)
// A value that is not a number in its range is ignored with a log line.
#ifndef NORVANE_SERVICELINK_LINK_OVERRIDES_H
#define NORVANE_SERVICELINK_LINK_OVERRIDES_H

#include <cstdint>

constexpr uint16_t LINK_SERVICE_PORT = 29191;
constexpr uint16_t LINK_PLUGIN_PORT = 29192;
constexpr uint32_t LINK_REPLY_WAIT_MS = 40000;
constexpr uint32_t LINK_LOGOUT_WAIT_MS = 90000;
// The plug-in channel closes a client silent this long since it was accepted, or quiet this long
// in the middle of a packet.
constexpr uint32_t LINK_PLUGIN_QUIET_MS = 5000;

// Reads the variables again (any thread; the start-up sequence calls it once the log exists).
void LinkOverridesLoad(void);
uint16_t LinkServicePort(void);
uint16_t LinkPluginPort(void);
uint32_t LinkReplyWaitMs(void);
uint32_t LinkLogoutWaitMs(void);
uint32_t LinkPluginQuietMs(void);
// True, with the figure, while the free-space override is set.
bool LinkFreeDiskOverride(uint64_t *pullBytes);

#endif
